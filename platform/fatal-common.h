#pragma once

#include "platform/fatal.h"

// What the POSIX and Windows files of fatal.h share; for platform/ only.
namespace platform::detail {

// Hands `ending` to the observer, when one is installed. Async-signal-safe.
void report_fatal_ending(const FatalEnding& ending) noexcept;

// Stores the observer and registers the exit handlers, once.
void set_fatal_observer(FatalObserver observer);

// The platform's own handlers: signals, exception filters, runtime hooks; and the calling thread's
// preparation for a stack overflow.
void install_fatal_handlers();

} // namespace platform::detail
