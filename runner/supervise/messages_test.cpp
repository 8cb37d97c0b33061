/*
 * Sends plans and worker messages through their encoders, a frame stream and their decoders, and
 * compares what comes out. Worker messages share a helper that keeps the stream alive next to the
 * decoded message, while the plan is decoded directly because it has a decoder of its own. The
 * last test also feeds in a shortened frame and one of an unknown kind, which must give no
 * message.
 */
#include "runner/supervise/messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace runner::supervise {
namespace {

// A decoded message, with the stream whose bytes it may point into.
struct Decoded {
    // On the heap, so the stream keeps its address when a Decoded is moved, and an Output's view
    // into it stays valid.
    std::unique_ptr<wire::FrameStream> stream = std::make_unique<wire::FrameStream>();
    std::optional<WorkerMessage> message;
};

Decoded round_trip(const std::string& bytes) {
    Decoded decoded;
    decoded.stream->add(bytes);
    // The message stays empty both when no whole frame comes out and when the decoder refuses the
    // frame.
    if (std::optional<wire::FrameReader> frame = decoded.stream->next())
        decoded.message = decode_worker_message(*frame);
    return decoded;
}

TEST(MessagesTest, APlanComesBackWhole) {
    WorkerPlan plan;
    // The hash fills all eight bytes with differing values, so lost or swapped bytes would show.
    plan.table = {12, 0x1234567890ABCDEFu};
    plan.options.filters = {"a::", "b"};
    plan.options.skip = {"slow"};
    plan.options.exact = true;
    plan.options.ignored_mode = IgnoredMode::OnlyIgnored;
    plan.options.run_benchmarks = true;
    // Set opposite to run_benchmarks, so that decoding the two neighbouring flags in the wrong
    // order would fail the test.
    plan.options.run_tests = false;
    plan.options.shard = Shard{1, 3};
    plan.options.no_capture = true;
    plan.options.fail_fast = true;
    TimeOptions time;
    time.ensure_time = true;
    // Warn and critical differ in each threshold, and the three thresholds differ from one
    // another, so a mix-up cannot pass as equal.
    time.unit_threshold = {std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    time.integration_threshold = {std::chrono::seconds(1), std::chrono::seconds(2)};
    time.doc_threshold = {std::chrono::seconds(3), std::chrono::seconds(4)};
    plan.options.time_options = time;
    plan.concurrency = 8;
    // Just text here: nothing in this test opens it.
    plan.shared_state_name = "/proc/1/fd/3";
    // Out of numeric order on purpose of the check below: the list has to come back in running
    // order, not sorted.
    plan.tests = {5, 3, 4};
    plan.benchmarks = {11};
    plan.backtrace_note_written = true;
    plan.await_go = true;

    wire::FrameStream stream;
    stream.add(encode_plan(plan));
    std::optional<wire::FrameReader> frame = stream.next();
    // An assertion that stops the test, since the next line dereferences the frame.
    ASSERT_TRUE(frame);
    const std::optional<WorkerPlan> back = decode_plan(*frame);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->table, plan.table);
    EXPECT_EQ(back->options.filters, plan.options.filters);
    EXPECT_EQ(back->options.skip, plan.options.skip);
    EXPECT_TRUE(back->options.exact);
    EXPECT_EQ(back->options.ignored_mode, IgnoredMode::OnlyIgnored);
    EXPECT_TRUE(back->options.run_benchmarks);
    EXPECT_FALSE(back->options.run_tests);
    ASSERT_TRUE(back->options.shard);
    EXPECT_EQ(back->options.shard->index, 1u);
    EXPECT_EQ(back->options.shard->total, 3u);
    EXPECT_TRUE(back->options.no_capture);
    EXPECT_TRUE(back->options.fail_fast);
    ASSERT_TRUE(back->options.time_options);
    EXPECT_TRUE(back->options.time_options->ensure_time);
    EXPECT_EQ(back->options.time_options->unit_threshold.warn, std::chrono::milliseconds(50));
    EXPECT_EQ(back->options.time_options->doc_threshold.critical, std::chrono::seconds(4));
    EXPECT_EQ(back->concurrency, 8u);
    EXPECT_EQ(back->shared_state_name, "/proc/1/fd/3");
    EXPECT_EQ(back->tests, plan.tests);
    EXPECT_EQ(back->benchmarks, plan.benchmarks);
    EXPECT_TRUE(back->backtrace_note_written);
    EXPECT_TRUE(back->await_go);
}

TEST(MessagesTest, EveryResultComesBackInACompletedMessage) {
    result::Bench bench;
    bench.samples.summary.median = 1234.5;
    bench.samples.summary.quartiles = {1, 2, 3};
    bench.samples.mb_s = 77;
    // One value for each tag that get_result accepts, in the order of its cases, 0 to 5.
    const std::vector<TestResult> results = {
        result::Ok{},
        result::Failed{},
        result::FailedWithMessage{"why\nit failed"},
        result::Ignored{},
        bench,
        result::TimeLimitExceeded{},
    };
    for (const TestResult& result : results) {
        TestOutcome outcome;
        outcome.test_id = 42;
        outcome.result = result;
        outcome.exec_time = std::chrono::microseconds(51);
        outcome.stdout_bytes = CapturedOutput(std::string("kept\n"));
        // The whole message is encoded around each result, so a result that read too few or too
        // many bytes would also spoil the time and output behind it.
        const Decoded back = round_trip(encode_completed(outcome, true));
        ASSERT_TRUE(back.message);
        const auto& completed = std::get<message::Completed>(*back.message);
        EXPECT_EQ(completed.id, 42u);
        // Compares which alternative came back; the data of those that carry some is compared
        // further down.
        EXPECT_EQ(completed.result.index(), result.index());
        EXPECT_EQ(completed.exec_time, outcome.exec_time);
        EXPECT_EQ(completed.stdout_bytes, "kept\n");
        EXPECT_TRUE(completed.backtrace_note_written);
        if (const auto* failed = std::get_if<result::FailedWithMessage>(&completed.result)) {
            EXPECT_EQ(failed->message, "why\nit failed");
        }
        if (const auto* measured = std::get_if<result::Bench>(&completed.result)) {
            EXPECT_EQ(measured->samples.summary.median, 1234.5);
            EXPECT_EQ(measured->samples.summary.quartiles[2], 3);
            EXPECT_EQ(measured->samples.mb_s, 77u);
        }
    }
}

TEST(MessagesTest, TheSmallMessagesComeBackAndDamagedOnesDoNot) {
    EXPECT_EQ(std::get<message::Started>(*round_trip(encode_started(7)).message).id, 7u);
    EXPECT_EQ(std::get<message::Warned>(*round_trip(encode_warned(8)).message).id, 8u);
    EXPECT_TRUE(
        std::holds_alternative<message::DrainAsked>(*round_trip(encode_drain_asked()).message));
    // Kept in a variable because the bytes checked below point into its stream. The one-line
    // checks around it use a temporary that lives until their statement ends.
    const Decoded output = round_trip(encode_output(9, "printed"));
    EXPECT_EQ(std::get<message::Output>(*output.message).id, 9u);
    EXPECT_EQ(std::get<message::Output>(*output.message).bytes, "printed");
    EXPECT_TRUE(std::holds_alternative<message::Finished>(*round_trip(encode_finished()).message));
    EXPECT_EQ(std::get<message::Refused>(*round_trip(encode_refused("no")).message).reason, "no");

    std::string cut = encode_started(7);
    cut.erase(cut.size() - 1); // one byte short of its id
    // The lowest byte of the length goes from 9 (kind and id) to 8, to match the shortened frame.
    // Without this the stream would still be waiting for a byte, and the decoder would never be
    // tried on a short id.
    cut[0] = static_cast<char>(cut[0] - 1);
    EXPECT_FALSE(round_trip(cut).message);
    // A well-formed frame whose kind no worker message uses.
    EXPECT_FALSE(round_trip(wire::FrameWriter('?').bytes()).message);
}

} // namespace
} // namespace runner::supervise
