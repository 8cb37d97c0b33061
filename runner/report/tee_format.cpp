/*
 * Sends each event of a run to two formatters in a fixed order, and gives file reports a buffered
 * sink. FileSink collects writes in memory, passes them on in large pieces, and puts the file in
 * place only on commit(). Its failures, apart from a refused path, leave through fail(), which
 * swaps the text but keeps the code.
 */
#include "runner/report/tee_format.h"

#include "platform/file.h"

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
        // The copy is taken before either format runs, because a format may empty the output it is
        // given, as the console formats do for ignored tests.
        CapturedOutput copy;
        stdout_bytes.for_each_piece([&copy](std::string_view piece) { copy.append(piece); });
        m_second->on_result(desc, result, exec_time, copy, state);
        m_first->on_result(desc, result, exec_time, stdout_bytes, state);
    }
    bool on_run_finish(RunState& state) override {
        // The second format's flag is dropped. If this call throws, the first format is not asked
        // to finish.
        m_second->on_run_finish(state);
        return m_first->on_run_finish(state);
    }
    void on_run_stopped(RunState& state) override {
        m_second->on_run_stopped(state);
        m_first->on_run_stopped(state);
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
    try {
        // Opened in the body, not in the initializer list: m_file is declared before m_what, and
        // fail() needs m_what already set.
        m_file.emplace(path);
    } catch (const std::system_error& error) {
        if (error.code().category() == platform::path_refusal_category())
            throw;
        fail(error);
    }
}

void FileSink::write(std::string_view bytes) {
    m_buffer.append(bytes);
    // Flushes once 65536 bytes have gathered, so a shorter rest can stay in memory until flush()
    // or commit().
    if (m_buffer.size() >= 64 * 1024)
        flush();
}

void FileSink::flush() {
    try {
        m_file->write(m_buffer);
    } catch (const std::system_error& error) {
        fail(error);
    }
    // Reached only after a successful write; when fail() throws, the buffer keeps its bytes.
    m_buffer.clear();
}

void FileSink::commit() {
    // The buffered rest must reach the file before the rename, or the report would lose its end.
    flush();
    try {
        m_file->commit();
    } catch (const std::system_error& error) {
        fail(error);
    }
}

void FileSink::fail(const std::system_error& error) {
    throw std::system_error(error.code(), m_what);
}

} // namespace runner
