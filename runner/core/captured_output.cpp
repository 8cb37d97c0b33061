/*
 * Keeps a byte sequence as a file prefix followed by a memory tail, so reading the file up to its
 * recorded size and then the memory gives the bytes in append order. Appending fills memory up to
 * the policy's limit, then moves the tail to the file in large writes. A failure to create or
 * write the file is remembered and ends spilling for that store, whereas a read failure reaches
 * the caller as an exception. Nothing here locks, so threads sharing a store must serialize their
 * calls.
 */
#include "runner/core/captured_output.h"

#include "platform/system.h"
#include "runner/core/env_names.h"
#include "runner/core/env_number.h"
#include "runner/core/panic.h"

#include <algorithm>
#include <utility>

namespace runner {

namespace {

SpillPolicy read_process_policy() {
    SpillPolicy policy;
    if (const auto value = platform::get_env(env::capture_limit)) {
        const auto limit = parse_env_number(*value);
        if (!limit)
            panic(std::string(env::capture_limit) + " is `" + *value +
                  "`, should be a number of bytes.");
        policy.memory_limit = *limit;
    }
    if (const auto directory = platform::get_env(env::spill_dir))
        policy.directory = *directory;
    return policy;
}

} // namespace

const SpillPolicy& SpillPolicy::of_process() {
    static const SpillPolicy policy = read_process_policy();
    return policy;
}

CapturedOutput::CapturedOutput() : CapturedOutput(SpillPolicy::of_process()) {}

CapturedOutput::CapturedOutput(const SpillPolicy& policy) : m_policy(&policy) {}

CapturedOutput::CapturedOutput(std::string bytes)
    : m_policy(&SpillPolicy::of_process()), m_memory(std::move(bytes)) {}

CapturedOutput::CapturedOutput(CapturedOutput&& other) noexcept
    : m_policy(other.m_policy), m_memory(std::move(other.m_memory)),
      m_file(std::move(other.m_file)), m_file_size(std::exchange(other.m_file_size, 0)),
      m_spill_error(std::move(other.m_spill_error)) {
    // A moved-from optional stays engaged and a moved-from string has unspecified content, so both
    // are reset to leave the source empty and ready for further appends under the same policy.
    other.m_memory.clear();
    other.m_file.reset();
    other.m_spill_error.clear();
}

CapturedOutput& CapturedOutput::operator=(CapturedOutput&& other) noexcept {
    // Without this check, a self-move would clear the store's own bytes below.
    if (this != &other) {
        m_policy = other.m_policy;
        m_memory = std::move(other.m_memory);
        m_file = std::move(other.m_file);
        m_file_size = std::exchange(other.m_file_size, 0);
        m_spill_error = std::move(other.m_spill_error);
        other.m_memory.clear();
        other.m_file.reset();
        other.m_spill_error.clear();
    }
    return *this;
}

CapturedOutput::~CapturedOutput() = default;

void CapturedOutput::append(std::string_view bytes) {
    // The limit is inclusive: with 4096, 4090 held bytes plus 6 stay in memory, and one more byte
    // creates the file.
    if (!m_spill_error.empty() ||
        (!m_file && m_memory.size() + bytes.size() <= m_policy->memory_limit)) {
        m_memory.append(bytes);
        return;
    }
    if (!m_file) {
        try {
            m_file = platform::TempFile::create(m_policy->directory, "testrun-output-");
        } catch (const std::system_error& error) {
            m_spill_error = error.what();
            m_memory.append(bytes);
            return;
        }
    }
    // Small appends wait here even though the file exists, so it can still be empty just after the
    // limit is passed.
    if (m_memory.size() + bytes.size() < piece_size) {
        m_memory.append(bytes);
        return;
    }
    // The held bytes come first in order, so they must be written before the new ones.
    write_to_file(m_memory);
    if (!m_spill_error.empty()) {
        m_memory.append(bytes);
        return;
    }
    // What was held in memory before the store spilled is not needed there any more.
    if (m_memory.capacity() > 2 * piece_size)
        std::string().swap(m_memory);
    m_memory.clear();
    if (bytes.size() < piece_size) {
        m_memory.append(bytes);
        return;
    }
    write_to_file(bytes);
    if (!m_spill_error.empty())
        m_memory.append(bytes);
}

void CapturedOutput::write_to_file(std::string_view bytes) {
    try {
        // The size grows only after the write returns, so whatever a failed write left beyond it
        // is never read back.
        m_file->write_at(m_file_size, bytes);
        m_file_size += bytes.size();
    } catch (const std::system_error& error) {
        // The file keeps what it took before; the rest stays in memory, after it.
        m_spill_error = error.what();
    }
}

void CapturedOutput::for_each_piece(const std::function<void(std::string_view)>& visit) const {
    if (m_file) {
        // One buffer serves all file pieces, so a view is valid only during its visit. A file of
        // 150000 bytes yields 65536, 65536 and 18928.
        std::string piece(
            static_cast<std::size_t>(std::min<std::uint64_t>(m_file_size, piece_size)), '\0');
        for (std::uint64_t offset = 0; offset < m_file_size;) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_file_size - offset, piece_size));
            const std::size_t got = m_file->read_at(offset, piece.data(), wanted);
            if (got != wanted)
                throw std::system_error(std::make_error_code(std::errc::io_error),
                                        "the file of spilled captured output ended early");
            visit(std::string_view(piece.data(), got));
            offset += got;
        }
    }
    if (!m_memory.empty())
        visit(m_memory);
}

std::string CapturedOutput::to_string() const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size()));
    for_each_piece([&](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

} // namespace runner
