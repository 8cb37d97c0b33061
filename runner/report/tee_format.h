#pragma once

#include "runner/report/formatter.h"
#include "runner/term/output.h"

#include "platform/report_file.h"

#include <memory>
#include <optional>
#include <string>

namespace runner {

// One report in two formats at once: every call goes to `second`, then to `first`, whose success
// flag is the run's. The second is the file report, which thus has each event before a console
// error can end the run; it gets a copy of each test's captured output.
std::unique_ptr<ReportFormatter> make_tee_format(std::unique_ptr<ReportFormatter> first,
                                                 std::unique_ptr<ReportFormatter> second);

// A sink that writes a file whole: into a temporary file beside the path, which commit() renames
// over it (platform::ReplacingFile; a link or a file of another kind at the path is refused with
// its code). Every other error is thrown as std::system_error naming `what`.
class FileSink final : public OutputSink {
public:
    FileSink(const std::string& path, std::string what);
    void write(std::string_view bytes) override;
    void flush() override;
    // The file takes the place of the path: a reader sees the whole report or none.
    void commit();

private:
    [[noreturn]] void fail(const std::system_error& error);

    std::optional<platform::ReplacingFile> m_file;
    std::string m_what;
    std::string m_buffer; // written in pieces of some size rather than a system call a write
};

} // namespace runner
