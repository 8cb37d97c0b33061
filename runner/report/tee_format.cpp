#include "runner/report/tee_format.h"

#include "platform/file.h"

#include <cerrno>
#include <system_error>

namespace runner {

namespace {

class TeeFormat final : public ReportFormatter {
public:
    TeeFormat(std::unique_ptr<ReportFormatter> first, std::unique_ptr<ReportFormatter> second)
        : m_first(std::move(first)), m_second(std::move(second)) {}

    void on_discovery_start() override {
        m_second->on_discovery_start();
        m_first->on_discovery_start();
    }
    void on_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        m_second->on_test_discovered(desc, kind);
        m_first->on_test_discovered(desc, kind);
    }
    void on_discovery_finish(const DiscoveryState& state) override {
        m_second->on_discovery_finish(state);
        m_first->on_discovery_finish(state);
    }
    void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        m_second->on_run_start(count, seed);
        m_first->on_run_start(count, seed);
    }
    void on_test_start(const TestDescriptor& desc) override {
        m_second->on_test_start(desc);
        m_first->on_test_start(desc);
    }
    void on_timeout(const TestDescriptor& desc) override {
        m_second->on_timeout(desc);
        m_first->on_timeout(desc);
    }
    // Each format takes what it keeps of the output: the second gets a copy of its own, and what
    // the first leaves goes on to the run state.
    void on_result(const TestDescriptor& desc, const TestResult& result,
                   std::optional<Duration> exec_time, CapturedOutput& stdout_bytes,
                   const RunState& state) override {
        CapturedOutput copy;
        stdout_bytes.for_each_piece([&copy](std::string_view piece) { copy.append(piece); });
        m_second->on_result(desc, result, exec_time, copy, state);
        m_first->on_result(desc, result, exec_time, stdout_bytes, state);
    }
    bool on_run_finish(RunState& state) override {
        m_second->on_run_finish(state);
        return m_first->on_run_finish(state);
    }

private:
    std::unique_ptr<ReportFormatter> m_first;
    std::unique_ptr<ReportFormatter> m_second;
};

} // namespace

std::unique_ptr<ReportFormatter> make_tee_format(std::unique_ptr<ReportFormatter> first,
                                                 std::unique_ptr<ReportFormatter> second) {
    return std::make_unique<TeeFormat>(std::move(first), std::move(second));
}

FileSink::FileSink(const std::string& path, std::string what) : m_what(std::move(what)) {
    errno = 0;
    m_file.open(platform::u8path(path), std::ios::binary | std::ios::trunc);
    if (!m_file.is_open())
        fail();
}

void FileSink::write(std::string_view bytes) {
    errno = 0;
    m_file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!m_file)
        fail();
}

void FileSink::flush() {
    errno = 0;
    m_file.flush();
    if (!m_file)
        fail();
}

void FileSink::fail() {
    // The C library leaves errno behind on the systems we build for; when it does not, the error
    // is a plain I/O error.
    const int error = errno;
    throw std::system_error(error != 0 ? std::error_code(error, std::generic_category())
                                       : std::make_error_code(std::errc::io_error),
                            m_what);
}

} // namespace runner
