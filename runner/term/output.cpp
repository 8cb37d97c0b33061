/*
 * Forwards bytes unchanged to the platform layer's standard output stream.
 */
#include "runner/term/output.h"

#include "platform/stdio.h"

namespace runner {

void StdoutSink::write(std::string_view bytes) {
    platform::write_std(platform::StdStream::Out, bytes);
}

} // namespace runner
