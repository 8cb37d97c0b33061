// Rounds per second of race_stress against the real tool, one round at a time (--jobs 1) and with
// its default number of rounds at once, for the same seed and rounds; and each run's share of the
// contended messages that each channel won, which must stay at a fifth or more for the rounds to
// have raced them.
//
//   race_stress_jobs [ROUNDS]   (default 200)
#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    std::string jobs;
    long contended = 0;
    long stream = 0;
    long hook = 0;
};

// Runs race_stress to its end; exits when a round failed or the output has no summary.
Run run_stress(const std::string& rounds, std::vector<std::string> more) {
    std::vector<std::string> args{"--rounds", rounds, "--seed", "20270105"};
    args.insert(args.end(), more.begin(), more.end());
    const auto start = Clock::now();
    const platform::ChildOutput out =
        platform::ChildProcess::start(platform::piped_launch(RACE_STRESS, args)).collect();
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::smatch jobs;
    std::smatch contended;
    if (out.exit_code != 0 || !std::regex_search(out.out, jobs, std::regex("; jobs ([0-9]+)\n")) ||
        !std::regex_search(out.out, contended,
                           std::regex("contended messages ([0-9]+): stream ([0-9]+), hook "
                                      "([0-9]+)\n"))) {
        std::fprintf(stderr, "race_stress failed:\n%s%s\n", out.out.c_str(), out.err.c_str());
        std::exit(1);
    }
    run.jobs = jobs[1];
    run.contended = std::stol(contended[1]);
    run.stream = std::stol(contended[2]);
    run.hook = std::stol(contended[3]);
    return run;
}

void show(const char* what, const Run& run, double rounds) {
    const double total = run.contended > 0 ? static_cast<double>(run.contended) : 1.0;
    std::printf("  %-22s jobs %3s  %7.1f s  %7.2f rounds/s  contended %ld: stream %.0f %%, hook "
                "%.0f %%\n",
                what, run.jobs.c_str(), run.seconds, rounds / run.seconds, run.contended,
                100.0 * static_cast<double>(run.stream) / total,
                100.0 * static_cast<double>(run.hook) / total);
}

} // namespace

int main(int argc, char** argv) {
    const std::string rounds = argc > 1 ? argv[1] : "200";
    const double count = std::atof(rounds.c_str());
    std::printf("race_stress rounds in parallel (%s rounds, %u processors)\n", rounds.c_str(),
                std::thread::hardware_concurrency());
    const Run alone = run_stress(rounds, {"--jobs", "1"});
    show("one at a time", alone, count);
    const Run parallel = run_stress(rounds, {});
    show("default --jobs", parallel, count);
    std::printf("  speed-up                    %7.2fx   (goal: 4x or more on 15 processors)\n",
                alone.seconds / parallel.seconds);
    return 0;
}
