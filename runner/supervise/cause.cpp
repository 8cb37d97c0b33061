#include "runner/supervise/cause.h"

namespace runner::supervise {

namespace {

// "(0)" when the status is known: from the words, else from the process's end when nothing else
// could have ended the process (no other test running, no crash: a signal, a system status).
std::string status_argument(const LastWords& words, const ProcessEnd& end, bool alone) {
    if (words.status_known)
        return "(" + std::to_string(static_cast<int>(words.code)) + ")";
    if (!alone || !end.exit_code || is_system_status(*end.exit_code))
        return "";
    return "(" + std::to_string(*end.exit_code) + ")";
}

} // namespace

std::optional<std::string> last_words_line(const LastWords& words, const ProcessEnd& end,
                                           bool alone) {
    std::string what;
    switch (words.ending) {
    case Ending::Signal:
        what = signal_text(static_cast<int>(words.code));
        break;
    case Ending::Exception:
        what = "ended by exception " + status_text(words.code);
        break;
    case Ending::InvalidParameter:
        what = "ended by an invalid parameter passed to the C runtime";
        break;
    case Ending::PureCall:
        what = "ended by a call of a pure virtual function";
        break;
    case Ending::Exit:
        what = "called exit" + status_argument(words, end, alone) + " inside the test";
        break;
    case Ending::QuickExit:
        what = "called quick_exit" + status_argument(words, end, alone) + " inside the test";
        break;
    case Ending::NonUnwinding:
        return std::nullopt;
    case Ending::Terminate:
        what = "ended the process: " + words.message;
        break;
    }
    return "thread '" + words.thread_name + "' (" + std::to_string(words.thread_id) + ") " + what;
}

std::string process_end_line(const ProcessEnd& end) {
    return "the test's process " + process_end_text(end);
}

void add_cause(CapturedOutput& output, const std::string& line) {
    output.append("\n" + line + "\n");
}

} // namespace runner::supervise
