#pragma once

#include "tests/stress_history.h"
#include "tests/stress_schedule.h"

#include <deque>

// Runs a round's schedule against the tool (race::tool_path()) in an isolated home of its own and
// records its history: what each launch printed and how it ended, what each send said, what the
// mailbox still held after the final drain. The final drain lets a listener run until every
// message sent has come out or nothing more comes, then runs a last hook-check, stops the
// listener and looks into the agent's mailbox folders.
namespace stress {

// The run's unit of time in milliseconds: the median of a few runs of hook-check that each hand
// one message over, measured on this machine.
double measure_unit_ms();

// The unit as the run goes on: the median run of the last hook-checks of the rounds, so that the
// schedule's moments follow the machine when its load changes.
class Unit {
public:
    explicit Unit(double ms) : m_ms(ms) {}
    double ms() const { return m_ms; }
    void learn(const History& history);

private:
    double m_ms;
    std::deque<double> m_runs;
};

// How far into a contending hook-check's run the listener is let go, as a factor of the moment
// the schedule drew: it follows the run's shares of the contended messages, so that the stream
// and the hook both keep winning a good part of them where the listener's pace and the
// hook-check's differ from this machine's usual (a loaded machine, Wine): below 35 % for the
// stream it lets the listener go earlier, above 65 % later.
class ContendScale {
public:
    double scale() const { return m_scale; }
    void learn(const Counts& total);

private:
    double m_scale = 1.0;
};

History run_round(const Schedule& schedule, double unit_ms, double contend_scale = 1.0);

} // namespace stress
