#pragma once

#include "runner/core/records.h"
#include "runner/exec/process_end.h"
#include "runner/supervise/last_words.h"

#include <optional>
#include <string>

// The words in which a run says why a test that ended its process failed; they go into the test's
// captured output after everything it printed.
namespace runner::supervise {

// The line about a test's thread that ended the process, from its last words:
// "thread 'parse::crashes' (4242) killed by signal 11 (SIGSEGV)", "thread 't' (1) called exit(0)
// inside the test"; nothing when the test's output says it already (a failure that cannot unwind).
// An exit's status comes from the words where the C runtime told it, else from the process's end,
// but only when the test ran `alone`: another test's _Exit or crash may have ended the process
// first.
std::optional<std::string> last_words_line(const LastWords& words, const ProcessEnd& end,
                                           bool alone);

// The line when nobody said who ended the process: "the test's process was killed by signal 9
// (SIGKILL)".
std::string process_end_line(const ProcessEnd& end);

// Adds the line to the test's output, set apart as a failure report is.
void add_cause(CapturedOutput& output, const std::string& line);

} // namespace runner::supervise
