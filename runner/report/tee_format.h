#pragma once

#include "runner/report/formatter.h"
#include "runner/term/output.h"

#include <fstream>
#include <memory>
#include <string>

namespace runner {

// One report in two formats at once: every call goes to `second`, then to `first`, whose success
// flag is the run's. The second is the file report, which thus has each event before a console
// error can end the run; it gets a copy of each test's captured output.
std::unique_ptr<ReportFormatter> make_tee_format(std::unique_ptr<ReportFormatter> first,
                                                 std::unique_ptr<ReportFormatter> second);

// A sink that writes a file, created or truncated now; every error is thrown as std::system_error
// naming `what` (flush() reports the ones the file's buffer held back).
class FileSink final : public OutputSink {
public:
    FileSink(const std::string& path, std::string what);
    void write(std::string_view bytes) override;
    void flush() override;

private:
    [[noreturn]] void fail();

    std::ofstream m_file;
    std::string m_what;
};

} // namespace runner
