// The files a run writes for its caller (XML_OUTPUT_FILE, --logfile, TEST_PREMATURE_EXIT_FILE,
// TEST_SHARD_STATUS_FILE), run as a user runs them, with something planted at their paths: a link
// to a file of the user's, a link to nothing, a directory. The run refuses each with an "error: "
// line that names the file, status 101 and no test run, and touches nothing outside.

#include "runner/e2e/e2e_support.h"

#include "platform/file.h"
#include "platform/temp_dir.h"
#include "runner/core/quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using runner::e2e::Env;
using runner::e2e::ProgramRun;
using runner::e2e::run;

struct CallerFile {
    const char* name; // as the error names it
    // The arguments and environment that hand the run `path`.
    std::vector<std::string> (*args)(const std::string& path);
    Env (*env)(const std::string& path);
};

std::vector<std::string> no_args(const std::string&) {
    return {};
}
Env no_env(const std::string&) {
    return {};
}

const CallerFile caller_files[] = {
    {"XML_OUTPUT_FILE", no_args,
     [](const std::string& path) {
         return Env{{"XML_OUTPUT_FILE", path}};
     }},
    {"--logfile",
     [](const std::string& path) {
         return std::vector<std::string>{"--logfile", path};
     },
     no_env},
    {"TEST_PREMATURE_EXIT_FILE", no_args,
     [](const std::string& path) {
         return Env{{"TEST_PREMATURE_EXIT_FILE", path}};
     }},
    {"TEST_SHARD_STATUS_FILE", no_args,
     [](const std::string& path) {
         return Env{{"TEST_TOTAL_SHARDS", "1"},
                    {"TEST_SHARD_INDEX", "0"},
                    {"TEST_SHARD_STATUS_FILE", path}};
     }},
};

struct Planted {
    const char* what;
    const char* why; // the error's reason
    void (*plant)(const std::string& dir, const std::string& path);
};

const Planted planted[] = {
#ifndef _WIN32
    {"a link to a file of the user's", "it is a symbolic link",
     [](const std::string& dir, const std::string& path) {
         platform::write_file(dir + "/precious", "precious\n");
         std::filesystem::create_symlink(dir + "/precious", path);
     }},
    {"a link to nothing", "it is a symbolic link",
     [](const std::string& dir, const std::string& path) {
         std::filesystem::create_symlink(dir + "/made_through_the_link", path);
     }},
    {"a pipe", "it is not a regular file",
     [](const std::string&, const std::string& path) { ::mkfifo(path.c_str(), 0600); }},
#endif
    {"a directory", "it is not a regular file",
     [](const std::string&, const std::string& path) { platform::create_private_directory(path); }},
};

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    platform::list_directory(dir,
                             [&](const platform::DirEntry& entry) { names.push_back(entry.name); });
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RunnerCallerFileE2eTest, APlantedLinkOrAFileOfAnotherKindIsRefusedAndNothingOutsideIsTouched) {
    for (const CallerFile& file : caller_files) {
        for (const Planted& plant : planted) {
            const platform::TempDir dir = platform::TempDir::create("caller_file_e2e");
            const std::string path = dir.path() + "/report";
            plant.plant(dir.path(), path);
            const std::vector<std::string> before = names_in(dir.path());
            std::vector<std::string> args = file.args(path);
            args.insert(args.end(), {"--exact", "checks::passes"});
            const ProgramRun r = run(BASIC_FIXTURE, args, file.env(path));
            const std::string line = "error: cannot create " + std::string(file.name) + " " +
                                     runner::quoted(path) + ": " + plant.why + "\n";
            EXPECT_EQ(r.err, line) << file.name << ", " << plant.what;
            EXPECT_EQ(r.out.find("running"), std::string::npos) << file.name << ", " << plant.what;
            EXPECT_EQ(r.status, 101) << file.name << ", " << plant.what;
            // No file made through the link, none truncated, no temporary file left.
            EXPECT_EQ(names_in(dir.path()), before) << file.name << ", " << plant.what;
            if (platform::file_type(dir.path() + "/precious") != platform::FileType::NotFound) {
                EXPECT_EQ(platform::read_file(dir.path() + "/precious", 100), "precious\n")
                    << file.name;
            }
        }
    }
}

// A report takes its place whole as the run ends, with nothing else left beside it.
TEST(RunnerCallerFileE2eTest, AReportReplacesTheFileAtItsPathAndLeavesNoTemporaryFile) {
    const platform::TempDir dir = platform::TempDir::create("caller_file_e2e");
    const std::string xml = dir.path() + "/report.xml";
    const std::string log = dir.path() + "/run.log";
    platform::write_file(xml, "an old report\n");
    platform::write_file(log, "an old log\n");
    const ProgramRun r = run(BASIC_FIXTURE, {"--exact", "checks::passes", "--logfile", log},
                             {{"XML_OUTPUT_FILE", xml}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"report.xml", "run.log"}));
    EXPECT_EQ(platform::read_file(log, 1000), "ok checks::passes\n");
    const std::optional<std::string> report = platform::read_file(xml, 100000);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>", 0), 0u)
        << *report;
}

} // namespace
