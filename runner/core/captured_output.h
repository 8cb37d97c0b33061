#pragma once

#include "platform/temp_file.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A test's captured output, held once: in memory up to a limit, past it in a temporary file of its
// own that goes when the store goes (platform::TempFile), and read back in pieces when shown. Moved
// from the capture buffer through the outcome to the report, never copied.
namespace runner {

// When captured output leaves memory and where it goes.
struct SpillPolicy {
    // Small enough that a run's kept failures weigh little, large enough that most tests never need
    // a file; touching fresh memory costs about as much as writing the file.
    static constexpr std::size_t default_memory_limit = std::size_t{1} << 20;

    // The bytes a store keeps in memory; what goes past them moves to its file.
    std::size_t memory_limit = default_memory_limit;
    // Where the files are made; the system temporary directory when empty.
    std::string directory;

    // This process's policy, from TESTRUN_CAPTURE_LIMIT (a number of bytes) and TESTRUN_SPILL_DIR,
    // read once; a limit that is not a number aborts (panics) the calling thread.
    static const SpillPolicy& of_process();
};

class CapturedOutput {
public:
    // The size of the pieces in which a file is read back and written: big enough that the
    // system calls cost little, small enough not to count as memory.
    static constexpr std::size_t piece_size = std::size_t{64} << 10;

    // Empty, spilling by this process's policy.
    CapturedOutput();
    // Empty, spilling by `policy`, which outlives the store.
    explicit CapturedOutput(const SpillPolicy& policy);
    // These bytes, in memory whatever their size; what is appended later spills as usual.
    explicit CapturedOutput(std::string bytes);

    CapturedOutput(CapturedOutput&& other) noexcept;
    CapturedOutput& operator=(CapturedOutput&& other) noexcept;
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
    ~CapturedOutput();

    // Appends in order. Past the memory limit the bytes move to the file; when the file cannot be
    // made or written, they stay in memory, nothing is lost and spill_error() says why.
    void append(std::string_view bytes);

    std::uint64_t size() const { return m_file_size + m_memory.size(); }
    bool empty() const { return size() == 0; }
    // Whether part of the bytes stands in the file.
    bool spilled() const { return m_file.has_value(); }
    // Why the bytes could not move to a file, when they could not; empty otherwise.
    const std::string& spill_error() const { return m_spill_error; }

    // Calls `visit` with every byte, in order and in pieces: what stands in the file in pieces of
    // piece_size, what is in memory as one. A failure to read the file throws std::system_error.
    void for_each_piece(const std::function<void(std::string_view)>& visit) const;
    // Every byte in one string, the file read back: for outputs known to be short, and tests.
    std::string to_string() const;

private:
    void write_to_file(std::string_view bytes);

    const SpillPolicy* m_policy;
    // The bytes after those in the file: all of them until the store spills, then those waiting
    // to be written in a piece.
    std::string m_memory;
    std::optional<platform::TempFile> m_file;
    std::uint64_t m_file_size = 0;
    std::string m_spill_error;
};

} // namespace runner
