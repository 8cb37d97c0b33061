// The verdict on a recorded round, for histories made by hand: each case one way for a tool to go
// wrong, or one thing a correct tool may do that must not count against it.
#include "tests/stress_history.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace stress {
namespace {

// Three messages from s0 and one from s1, sent in that order.
Schedule four_messages() {
    Schedule schedule;
    // The first two values are the sender and the body size. Names carry the index over the whole
    // schedule, not a count per sender, so these are s0-000, s0-001, s1-002 and s0-003: message 2
    // is the first and only one of s1.
    schedule.messages = {{0, 5, Content::Text, 1},
                         {0, 0, Content::Text, 2},
                         {1, 9000, Content::Binary, 3},
                         {0, 70, Content::Crlf, 4}};
    Step send;
    send.kind = Step::Kind::Send;
    send.messages = {0, 1, 2, 3};
    // The steps play no part in the made-up outputs; they are here for the schedule that the
    // failure report prints.
    schedule.steps = {Step{}, send};
    schedule.steps[0].kind = Step::Kind::Listen;
    return schedule;
}

// The list is the order of printing and may repeat or leave out messages: {0, 1, 1, 2, 3} prints
// message 1 twice. Each copy carries the default mark.
std::string out_of(const Schedule& schedule, const std::vector<std::size_t>& messages) {
    std::string out;
    for (const std::size_t m : messages)
        out += rendered(sender_name(schedule, m), body_of(schedule.messages[m]));
    return out;
}

Launch launch(Launch::Role role, std::size_t number, std::string out) {
    Launch made;
    made.role = role;
    made.number = number;
    made.out = std::move(out);
    // An empty exit code stands for a launch that a signal ended or that did not end, so an
    // ordinary launch needs its 0. Cases that want another status overwrite it.
    made.exit_code = 0;
    return made;
}

// Every message acknowledged, listener #1 prints `listener`, hook-check #1 prints `hook`; a
// stop and the final hook-check that said nothing.
History history_of(const Schedule& schedule, const std::vector<std::size_t>& listener,
                   const std::vector<std::size_t>& hook = {}) {
    History history;
    // Without a send that exited 0 a message is not acknowledged and drops out of the counts, as
    // the last case of the table shows.
    history.sends.assign(schedule.messages.size(), SendRecord{true, 0, ""});
    // The cases reach into this list by index: 0 is the listener, 1 the hook-check, 2 the final
    // hook-check, 3 the stop. Keep the order, and append new launches or insert them only after
    // the index uses they would shift.
    history.launches = {launch(Launch::Role::Listener, 1, out_of(schedule, listener)),
                        launch(Launch::Role::HookCheck, 1, out_of(schedule, hook)),
                        launch(Launch::Role::FinalHookCheck, 1, ""),
                        launch(Launch::Role::Stop, 1, "")};
    return history;
}

struct Case {
    const char* name;
    // Gets an empty history and has to fill all of it, normally by assigning history_of and then
    // spoiling one thing.
    std::function<void(const Schedule&, History&)> make;
    // messages M: stream S, hook H, both B, neither Z, corrupted C, out of order O, left over L,
    // misrouted R, tool faults F
    std::string counts;

    // GoogleTest finds this by argument-dependent lookup and prints the name for a failing
    // parameter instead of its raw bytes.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class Verdicts : public testing::TestWithParam<Case> {};

TEST_P(Verdicts, CountEachMessageOnce) {
    const Schedule schedule = four_messages();
    History history;
    GetParam().make(schedule, history);
    const Verdict verdict = check(schedule, history);
    // Comparing the whole line makes a case fail as well when its fault is also booked under a
    // heading where it does not belong.
    EXPECT_EQ(verdict.counts.text(), GetParam().counts)
        << describe_failure(schedule, history, verdict);
}

const std::string corrupted_body_of_2 = [] {
    const Schedule schedule = four_messages();
    std::string body = body_of(schedule.messages[2]);
    // Flips one bit in the middle of the 9000 bytes. The length and the header stay true, so only
    // a comparison of the bytes themselves can tell.
    body[4500] ^= 1;
    return rendered(sender_name(schedule, 2), body);
}();

// In each expected line stream, hook, both and neither add up to messages, since a message falls
// under exactly one of them. The other counts come on top: a message can be under neither and
// corrupted at once.
INSTANTIATE_TEST_SUITE_P(
    Stress, Verdicts,
    testing::Values(
        Case{"each_once",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 2}, {1, 3});
             },
             "messages 4: stream 2, hook 2, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"one_in_both_channels",
             [](const Schedule& s, History& h) {
                 // Message 2 comes out of the listener and the hook-check, so it moves from stream
                 // to both: 3 + 0 + 1 + 0 = 4.
                 h = history_of(s, {0, 1, 2, 3}, {2});
             },
             "messages 4: stream 3, hook 0, both 1, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"an_ended_sessions_hook_hands_over_what_the_next_listener_prints",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 // The copy from the ended session counts as misrouted and not as a second whole
                 // one, so message 3 stays under stream and both stays 0.
                 h.launches.push_back(launch(Launch::Role::EndedHookCheck, 2, out_of(s, {3})));
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 1, tool faults 0"},
        Case{"an_ended_sessions_hook_takes_a_message_for_good",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2});
                 // Here the misrouted copy is the only one. It does not count as a delivery, so
                 // message 3 is under neither as well as misrouted.
                 h.launches.push_back(launch(Launch::Role::EndedHookCheck, 2, out_of(s, {3})));
             },
             "messages 4: stream 3, hook 0, both 0, neither 1, corrupted 0, out of order 0, left "
             "over 0, misrouted 1, tool faults 0"},
        Case{"an_ended_sessions_hook_may_say_it_has_no_agent",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 2}, {1, 3});
                 Launch ended = launch(Launch::Role::EndedHookCheck, 2, "");
                 // On an ordinary hook-check any such line would be out of place; for an ended
                 // session this one is allowed and adds no tool fault.
                 ended.err = "hook-check: no listening agent has session \"abc\"\n";
                 h.launches.push_back(ended);
             },
             "messages 4: stream 2, hook 2, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"one_twice_in_one_output",
             [](const Schedule& s, History& h) {
                 // "Both" means more than one whole copy, even when all of them came from the same
                 // process.
                 h = history_of(s, {0, 1, 1, 2, 3});
             },
             "messages 4: stream 3, hook 0, both 1, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"one_lost",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 3});
             },
             "messages 4: stream 3, hook 0, both 0, neither 1, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"one_byte_changed",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1});
                 // The damaged copy is no whole one, so message 2 counts as corrupted and as
                 // neither. Message 3 after it must still be recognised, which keeps stream at 3.
                 h.launches[0].out += corrupted_body_of_2 + out_of(s, {3});
             },
             "messages 4: stream 3, hook 0, both 0, neither 1, corrupted 1, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"cut_by_a_stop",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 3});
                 // A cut copy can only stand at the end of an output, hence message 2 after 3. Its
                 // header is complete, so the message is known. The listener was not killed, so
                 // nothing excuses the cut.
                 h.launches[0].out += out_of(s, {2}).substr(0, 4000);
             },
             "messages 4: stream 3, hook 0, both 0, neither 1, corrupted 1, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"younger_before_older_of_one_sender",
             [](const Schedule& s, History& h) {
                 // Messages 1 and 3 are both from s0 and come out reversed, which counts once.
                 // Message 2 between them is from s1 and has no order to keep with them.
                 h = history_of(s, {0, 3, 2, 1});
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 1, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"other_senders_may_interleave",
             [](const Schedule& s, History& h) {
                 // Message 2 comes before the older 0 and 1, but from another sender; those of s0
                 // still run 0, 1, 3.
                 h = history_of(s, {2, 0, 1, 3});
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"order_across_processes_is_free",
             [](const Schedule& s, History& h) {
                 // Order is judged within one output. Message 3 from the listener and 0 and 1 from
                 // the hook-check are not compared, as nothing tells which process printed first.
                 h = history_of(s, {3}, {0, 1, 2});
             },
             "messages 4: stream 1, hook 3, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"a_killed_claimer_s_message_comes_late",
             [](const Schedule& s, History& h) {
                 // In the hook-check's output 1 follows 3, which would be out of order. The killed
                 // listener still held 1, so recovery may bring it late.
                 h = history_of(s, {0}, {3, 1, 2});
                 h.launches[0].killed = true;
                 h.launches[0].claimed_at_kill = {1};
             },
             "messages 4: stream 1, hook 3, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"printed_as_killed_and_recovered",
             [](const Schedule& s, History& h) {
                 // Message 1 is the last thing the killed listener printed and was still in its
                 // claim folder. That copy is discounted and the hook-check's is the one that
                 // counts: stream 1, hook 3.
                 h = history_of(s, {0, 1}, {1, 2, 3});
                 h.launches[0].killed = true;
                 // Killed by a signal, it has no exit code. As the round did the killing, this is
                 // no tool fault.
                 h.launches[0].exit_code.reset();
                 h.launches[0].signal = 9;
                 h.launches[0].claimed_at_kill = {1};
             },
             "messages 4: stream 1, hook 3, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"printed_as_killed_by_two_listeners_in_turn",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1}, {1, 2, 3});
                 h.launches[0].killed = true;
                 h.launches[0].claimed_at_kill = {1};
                 Launch second = launch(Launch::Role::Listener, 2, out_of(s, {1}));
                 second.killed = true;
                 second.claimed_at_kill = {1};
                 // Three whole copies of message 1, two of them explained by a kill each, leave
                 // the one from the hook-check. The second listener goes in behind index 0, before
                 // the hook-check.
                 h.launches.insert(h.launches.begin() + 1, second);
             },
             "messages 4: stream 1, hook 3, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"a_kill_explains_one_repeat_only",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1}, {1, 2, 3});
                 h.launches[0].killed = true;
                 h.launches[0].claimed_at_kill = {1};
                 // The second listener was not killed, so of three copies only the first is
                 // explained. Two remain, and message 1 counts under both.
                 h.launches.insert(h.launches.begin() + 1,
                                   launch(Launch::Role::Listener, 2, out_of(s, {1})));
             },
             "messages 4: stream 1, hook 2, both 1, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"printed_twice_by_a_killed_process_not_holding_it",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1}, {1, 2, 3});
                 // The claim folder was empty at the kill, so recovery had no reason to hand
                 // message 1 over again, and its second copy counts.
                 h.launches[0].killed = true;
             },
             "messages 4: stream 1, hook 2, both 1, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"cut_by_the_kill_and_handed_over_again",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1}, {2, 3});
                 // The same kind of cut as in cut_by_a_stop, but this listener was killed, so the
                 // cut is expected. The whole copy from the hook-check is the delivery.
                 h.launches[0].out += out_of(s, {2}).substr(0, 300);
                 h.launches[0].killed = true;
                 h.launches[0].claimed_at_kill = {2};
             },
             "messages 4: stream 2, hook 2, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"left_in_rejected_after_printing",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 // A file whose message is known counts against that message, even though it was
                 // printed whole. One that names no message can only be a tool fault.
                 h.leftovers = {{"rejected", "x.msg", 2}, {"inbox", "stray.tmp", std::nullopt}};
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 1, misrouted 0, tool faults 1"},
        Case{"still_owed_at_the_final_hook_check",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2});
                 // Index 2 is the final hook-check. What it still finds counts as delivered by a
                 // hook, but also as left over, since the listener had its chance before.
                 h.launches[2].out = out_of(s, {3});
             },
             "messages 4: stream 3, hook 1, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 1, misrouted 0, tool faults 0"},
        Case{"standard_error_and_statuses",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 // Three launches, one fault each: a hook-check that wrote to standard error, a
                 // listener and a stop that exited 1.
                 h.launches[1].err = "tamsa: hook-check: delivered 0 message(s)\n";
                 h.launches[0].exit_code = 1;
                 h.launches[3].exit_code = 1;
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 3"},
        Case{"stop_gives_up_on_a_slow_listener",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 h.launches[3].exit_code = 1;
                 h.launches[3].err =
                     "tamsa: listener pid 42 has not stopped yet; the request stays filed\n";
                 // The listener really took 6 seconds to end, so stop may exit 1 and say that it
                 // gave up.
                 h.launches[3].listener_end_ms = 6000;
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 0"},
        Case{"stop_gives_up_on_a_quick_listener",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 h.launches[3].exit_code = 1;
                 h.launches[3].err =
                     "tamsa: listener pid 42 has not stopped yet; the request stays filed\n";
                 // The same status and words as in the case before, but the listener ended after
                 // 30 ms, so giving up was wrong. Status and message together make one fault.
                 h.launches[3].listener_end_ms = 30;
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 1"},
        Case{"no_message_of_this_round",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2, 3});
                 // Two faults: bytes that are no message, and a well-formed message from a sender
                 // the schedule does not have.
                 h.launches[1].out = "hello\n" + rendered("s7-001", "x");
             },
             "messages 4: stream 4, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 2"},
        Case{"only_the_hook_could_deliver",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2}, {3});
                 // Message 3 came from the hook-check as it had to. Message 2 came from the
                 // listener, which could not have delivered it: one tool fault, while it still
                 // counts under stream.
                 h.owed_to_hook = {2, 3};
             },
             "messages 4: stream 3, hook 1, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 1"},
        Case{"unacknowledged_send",
             [](const Schedule& s, History& h) {
                 h = history_of(s, {0, 1, 2});
                 // The tool never accepted message 3, so its absence is no loss: messages falls to
                 // 3 and neither stays 0. The failed send itself is the tool fault.
                 h.sends[3] = {true, 1, "tamsa: disk full\n"};
             },
             "messages 3: stream 3, hook 0, both 0, neither 0, corrupted 0, out of order 0, left "
             "over 0, misrouted 0, tool faults 1"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StressVerdict, FailureReportNamesTheMessageWhereItCameOutAndTheSchedule) {
    const Schedule schedule = four_messages();
    // Message 2 comes out twice and the hook-check writes to standard error, so the report has
    // both a message and a tool fault to show.
    History history = history_of(schedule, {0, 1, 2, 3}, {2});
    history.launches[1].err = "oops\n";
    const Verdict verdict = check(schedule, history);
    ASSERT_TRUE(verdict.failed());
    const std::string report = describe_failure(schedule, history, verdict);
    // The first line quotes the start of a generated body, so only its two ends are compared; the
    // rest of the report is compared exactly. Should there be no newline, npos + 1 wraps to 0 and
    // the empty line fails the checks.
    const std::string first_line = report.substr(0, report.find('\n') + 1);
    // The body's first bytes, escaped, stand between the two.
    EXPECT_TRUE(first_line.starts_with(
        "  message s1-002 (number 1 of sender s1; 9000 bytes of binary, beginning \""))
        << first_line;
    EXPECT_TRUE(first_line.ends_with("\"...): came out whole 2 times\n")) << first_line;
    // Items count from 1 within each output, so message 2 is item 3 of the listener and item 1 of
    // the hook-check.
    EXPECT_EQ(report.substr(first_line.size()),
              "    listener #1, item 3: whole\n"
              "    hook-check #1, item 1: whole\n"
              "  tool faults:\n"
              "    hook-check #1: standard error \"oops\\n\"\n"
              "  launches: listener #1 exit 0; hook-check #1 exit 0, stderr \"oops\\n\"; the "
              "final hook-check exit 0; stop #1 exit 0\n"
              "  schedule:\n"
              "  1. start a listener\n"
              "  2. send: s0-000 (5) s0-001 (0) s1-002 (9000) s0-003 (70)\n");
}

TEST(StressVerdict, RenderedMessagesEndInTheClosingLineOfTheirMark) {
    const std::string end = "--- end of message 0123456789abcdef ---\n";
    // An empty body adds no line of its own: the closing line follows the header directly.
    EXPECT_EQ(rendered("a", "", "0123456789abcdef"),
              "--- message from a (0 bytes) mark 0123456789abcdef ---\n" + end);
    // A body without a final newline gets one, so that the closing line starts a line. The header
    // still gives the size as sent, 1 byte.
    EXPECT_EQ(rendered("a", "x", "0123456789abcdef"),
              "--- message from a (1 byte) mark 0123456789abcdef ---\nx\n" + end);
    // A body that ends in a newline gets no second one. It prints just like "x" above, and only
    // the byte count in the header tells the two apart.
    EXPECT_EQ(rendered("a", "x\n", "0123456789abcdef"),
              "--- message from a (2 bytes) mark 0123456789abcdef ---\nx\n" + end);
}

} // namespace
} // namespace stress
