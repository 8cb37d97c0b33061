// The floor under showing a test's captured output: the same bytes written to a temporary file in
// the same pieces, then read back and copied to standard output. OUTPUT_MIB MiB, 100 by default.

#include "bench/child_cost.h"
#include "bench/output/text.h"

#include "platform/stdio.h"
#include "platform/system.h"
#include "platform/temp_file.h"

#include <string>

int main() {
    const auto start = std::chrono::steady_clock::now();
    const auto value = platform::get_env("OUTPUT_MIB");
    const std::size_t bytes = (value ? std::stoul(*value) : 100) << 20;
    platform::set_binary_stdio();
    platform::TempFile file = platform::TempFile::create("", "output-floor-");
    std::uint64_t size = 0;
    output_bench::write_text(bytes, [&](std::string_view piece) {
        file.write_at(size, piece);
        size += piece.size();
    });
    std::string piece(64u << 10, '\0');
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t got = file.read_at(offset, piece.data(), piece.size());
        platform::write_std(platform::StdStream::Out, std::string_view(piece.data(), got));
        offset += got;
    }
    bench::report_cost(start);
    return 0;
}
