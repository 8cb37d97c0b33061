/*
 * Turns the plan, signals and reports that a run and its worker exchange into frames, and frames
 * back into values. Each encoder writes a kind byte and then its fields in a fixed order, without
 * names or tags, and the decoder reads them in that same order. Small put and get pairs handle the
 * parts that nest, such as lists, thresholds and results. Decoders read on to the end and ask the
 * reader once whether it ran short, returning nothing if it did. Only values that would be wrong
 * to cast or use are checked on their own.
 */
#include "runner/supervise/messages.h"

#include <utility>

namespace runner::supervise {

namespace {

namespace kind {
constexpr std::uint8_t plan = 'P';
constexpr std::uint8_t go = 'G';
constexpr std::uint8_t started = 'S';
// Used in both directions: from the worker it asks for a drain, from the run it says that the
// drain is done. The side that reads the frame decides which is meant.
constexpr std::uint8_t drain = 'D';
constexpr std::uint8_t output = 'O';
constexpr std::uint8_t warned = 'W';
constexpr std::uint8_t completed = 'C';
constexpr std::uint8_t finished = 'F';
constexpr std::uint8_t refused = 'R';
} // namespace kind

void put_texts(wire::FrameWriter& out, const std::vector<std::string>& texts) {
    out.u64(texts.size());
    for (const std::string& text : texts)
        out.text(text);
}

// A count read from a frame is held against the bytes left, so that a damaged one cannot ask for
// more memory than the frame holds.
std::uint64_t get_count(wire::FrameReader& in, std::size_t least_item_size) {
    const std::uint64_t count = in.u64();
    // Dividing avoids the overflow that multiplying a huge count could cause. With 40 bytes left
    // and items of at least 8, a count of 5 passes and 6 is refused.
    if (count > in.remaining() / least_item_size) {
        in.text_view(); // fails the reader: the count cannot be right
        // The caller goes on with an empty list, and the failed reader makes the decoder reject
        // the whole frame at its end.
        return 0;
    }
    return count;
}

std::vector<std::string> get_texts(wire::FrameReader& in) {
    // An empty text still takes 8 bytes for its length, so 8 is the least size of an item.
    std::vector<std::string> texts(static_cast<std::size_t>(get_count(in, 8)));
    for (std::string& text : texts)
        text = in.text();
    return texts;
}

void put_ids(wire::FrameWriter& out, const std::vector<TestId>& ids) {
    out.u64(ids.size());
    for (const TestId id : ids)
        out.u64(id);
}

std::vector<TestId> get_ids(wire::FrameReader& in) {
    std::vector<TestId> ids(static_cast<std::size_t>(get_count(in, 8)));
    for (TestId& id : ids)
        id = static_cast<TestId>(in.u64());
    return ids;
}

void put_duration(wire::FrameWriter& out, Duration duration) {
    // The count is in Duration's own ticks and no unit is sent, so both ends must use the same
    // Duration type.
    out.u64(static_cast<std::uint64_t>(duration.count()));
}

Duration get_duration(wire::FrameReader& in) {
    return Duration(static_cast<Duration::rep>(in.u64()));
}

void put_threshold(wire::FrameWriter& out, const TimeThreshold& threshold) {
    put_duration(out, threshold.warn);
    put_duration(out, threshold.critical);
}

TimeThreshold get_threshold(wire::FrameReader& in) {
    TimeThreshold threshold;
    threshold.warn = get_duration(in);
    threshold.critical = get_duration(in);
    return threshold;
}

void put_summary(wire::FrameWriter& out, const Summary& s) {
    // Fourteen doubles with no count before them. get_summary lists the same members in the same
    // order, and a member added to one list must go to the same place in the other.
    for (const double value :
         {s.sum, s.min, s.max, s.mean, s.median, s.var, s.std_dev, s.std_dev_pct, s.median_abs_dev,
          s.median_abs_dev_pct, s.quartiles[0], s.quartiles[1], s.quartiles[2], s.iqr})
        out.f64(value);
}

Summary get_summary(wire::FrameReader& in) {
    Summary s;
    for (double* value : {&s.sum, &s.min, &s.max, &s.mean, &s.median, &s.var, &s.std_dev,
                          &s.std_dev_pct, &s.median_abs_dev, &s.median_abs_dev_pct, &s.quartiles[0],
                          &s.quartiles[1], &s.quartiles[2], &s.iqr})
        *value = in.f64();
    return s;
}

void put_result(wire::FrameWriter& out, const TestResult& result) {
    // The variant's index is the tag on the wire, so reordering the alternatives of TestResult
    // changes the meaning of the case numbers in get_result. Alternatives without data send the
    // tag alone.
    out.u8(static_cast<std::uint8_t>(result.index()));
    if (const auto* failed = std::get_if<result::FailedWithMessage>(&result)) {
        out.text(failed->message);
    } else if (const auto* bench = std::get_if<result::Bench>(&result)) {
        put_summary(out, bench->samples.summary);
        out.u64(bench->samples.mb_s);
    }
}

std::optional<TestResult> get_result(wire::FrameReader& in) {
    switch (in.u8()) {
    case 0:
        return result::Ok{};
    case 1:
        return result::Failed{};
    case 2:
        return result::FailedWithMessage{in.text()};
    case 3:
        return result::Ignored{};
    case 4: {
        result::Bench bench;
        bench.samples.summary = get_summary(in);
        bench.samples.mb_s = static_cast<std::size_t>(in.u64());
        return bench;
    }
    case 5:
        return result::TimeLimitExceeded{};
    // An unknown tag leaves no way to tell how many bytes follow, so decoding stops here.
    default:
        return std::nullopt;
    }
}

// The shared form of the messages that carry nothing but a test's id.
std::string id_frame(std::uint8_t frame_kind, TestId id) {
    wire::FrameWriter out(frame_kind);
    out.u64(id);
    return out.bytes();
}

} // namespace

std::string encode_plan(const WorkerPlan& plan) {
    const RunOptions& o = plan.options;
    wire::FrameWriter out(kind::plan);
    out.u64(plan.table.count).u64(plan.table.names_hash);
    put_texts(out, o.filters);
    put_texts(out, o.skip);
    out.u8(o.exact).u8(o.exclude_should_panic).u8(static_cast<std::uint8_t>(o.ignored_mode));
    out.u8(o.run_tests).u8(o.run_benchmarks);
    // All three fields are sent even without a shard, as 0, 0, 1. Shard 1 of 3 is sent as 1, 1, 3.
    out.u8(o.shard.has_value()).u64(o.shard ? o.shard->index : 0).u64(o.shard ? o.shard->total : 1);
    out.u8(o.no_capture).u8(o.fail_fast);
    // Unlike the shard, the time options are left out altogether when absent, so the decoder must
    // test this flag before it reads on.
    out.u8(o.time_options.has_value());
    if (o.time_options) {
        out.u8(o.time_options->ensure_time);
        put_threshold(out, o.time_options->unit_threshold);
        put_threshold(out, o.time_options->integration_threshold);
        put_threshold(out, o.time_options->doc_threshold);
    }
    out.u64(plan.concurrency);
    out.text(plan.shared_state_name);
    put_ids(out, plan.tests);
    put_ids(out, plan.benchmarks);
    out.u8(plan.backtrace_note_written).u8(plan.await_go);
    return out.bytes();
}

std::optional<WorkerPlan> decode_plan(wire::FrameReader& in) {
    if (in.kind() != kind::plan)
        return std::nullopt;
    WorkerPlan plan;
    RunOptions& o = plan.options;
    plan.table.count = in.u64();
    plan.table.names_hash = in.u64();
    o.filters = get_texts(in);
    o.skip = get_texts(in);
    o.exact = in.u8() != 0;
    o.exclude_should_panic = in.u8() != 0;
    const std::uint8_t ignored_mode = in.u8();
    // The bound is tested before the cast and relies on OnlyIgnored being the highest mode.
    if (ignored_mode > static_cast<std::uint8_t>(IgnoredMode::OnlyIgnored))
        return std::nullopt;
    o.ignored_mode = static_cast<IgnoredMode>(ignored_mode);
    o.run_tests = in.u8() != 0;
    o.run_benchmarks = in.u8() != 0;
    const bool sharded = in.u8() != 0;
    // Both numbers are read whether or not the flag is set, since they are in the frame either
    // way. Skipping them would shift every later field.
    Shard shard;
    shard.index = static_cast<std::size_t>(in.u64());
    shard.total = static_cast<std::size_t>(in.u64());
    if (sharded)
        o.shard = shard;
    o.no_capture = in.u8() != 0;
    o.fail_fast = in.u8() != 0;
    if (in.u8() != 0) {
        TimeOptions time;
        time.ensure_time = in.u8() != 0;
        time.unit_threshold = get_threshold(in);
        time.integration_threshold = get_threshold(in);
        time.doc_threshold = get_threshold(in);
        o.time_options = time;
    }
    plan.concurrency = static_cast<std::size_t>(in.u64());
    plan.shared_state_name = in.text();
    plan.tests = get_ids(in);
    plan.benchmarks = get_ids(in);
    plan.backtrace_note_written = in.u8() != 0;
    plan.await_go = in.u8() != 0;
    // A plan that decodes cleanly may still be unusable: no concurrency at all, or a shard index
    // outside its total. Index 2 of 3 passes, 3 of 3 does not, and a total of 0 fails for every
    // index. The shard is checked only when the flag said there is one.
    if (!in.ok() || plan.concurrency == 0 || (sharded && shard.index >= shard.total))
        return std::nullopt;
    return plan;
}

std::string encode_go() {
    return wire::FrameWriter(kind::go).bytes();
}

bool is_go(const wire::FrameReader& frame) {
    // The kind alone decides, as a go carries no fields.
    return frame.kind() == kind::go;
}

std::string encode_drained() {
    return wire::FrameWriter(kind::drain).bytes();
}

bool is_drained(const wire::FrameReader& frame) {
    return frame.kind() == kind::drain;
}

std::string encode_started(TestId id) {
    return id_frame(kind::started, id);
}

std::string encode_output(TestId id, std::string_view bytes) {
    wire::FrameWriter out(kind::output);
    out.u64(id).text(bytes);
    return out.bytes();
}

std::string encode_warned(TestId id) {
    return id_frame(kind::warned, id);
}

std::string encode_completed(const TestOutcome& outcome, bool backtrace_note_written) {
    wire::FrameWriter out(kind::completed);
    out.u64(outcome.test_id);
    put_result(out, outcome.result);
    out.u8(outcome.exec_time.has_value());
    // A missing time is sent as zero behind a false flag, so a test measured at zero still differs
    // from one that was not timed.
    put_duration(out, outcome.exec_time.value_or(Duration::zero()));
    out.text(outcome.stdout_bytes.to_string());
    out.u8(backtrace_note_written);
    return out.bytes();
}

std::string encode_finished() {
    return wire::FrameWriter(kind::finished).bytes();
}

std::string encode_drain_asked() {
    // The same bytes as encode_drained(), sent the other way.
    return wire::FrameWriter(kind::drain).bytes();
}

std::string encode_refused(std::string_view reason) {
    wire::FrameWriter out(kind::refused);
    out.text(reason);
    return out.bytes();
}

// The kind picks the alternative, and the fields are read straight into it. A message is handed
// out only after the reader's final check, so callers never see one built from a frame that was
// cut short.
std::optional<WorkerMessage> decode_worker_message(wire::FrameReader& in) {
    std::optional<WorkerMessage> message;
    switch (in.kind()) {
    case kind::started:
        message = message::Started{static_cast<TestId>(in.u64())};
        break;
    case kind::output: {
        const auto id = static_cast<TestId>(in.u64());
        // The bytes are a view into the frame and are not copied, so the message must be used
        // while the stream that holds the frame is alive and unchanged.
        message = message::Output{id, in.text_view()};
        break;
    }
    case kind::warned:
        message = message::Warned{static_cast<TestId>(in.u64())};
        break;
    case kind::completed: {
        message::Completed completed;
        completed.id = static_cast<TestId>(in.u64());
        std::optional<TestResult> result = get_result(in);
        // Returns at once, because the fields after an unreadable result cannot be located.
        if (!result)
            return std::nullopt;
        completed.result = std::move(*result);
        const bool timed = in.u8() != 0;
        // Read even when the flag is false, because encode_completed writes it regardless.
        const Duration time = get_duration(in);
        if (timed)
            completed.exec_time = time;
        completed.stdout_bytes = in.text();
        completed.backtrace_note_written = in.u8() != 0;
        message = std::move(completed);
        break;
    }
    case kind::finished:
        message = message::Finished{};
        break;
    case kind::drain:
        message = message::DrainAsked{};
        break;
    case kind::refused:
        message = message::Refused{in.text()};
        break;
    default:
        return std::nullopt;
    }
    if (!in.ok())
        return std::nullopt;
    return message;
}

} // namespace runner::supervise
