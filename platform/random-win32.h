#pragma once

#include <cstddef>

// The two generators behind fill_random on Windows, named apart so that the tests reach each.
namespace platform::win32 {

// The processor's generator (RDRAND, a DRBG that the hardware reseeds from its own entropy
// source). False when the processor has none or it fails; `buffer` then holds anything.
bool fill_random_from_processor(void* buffer, std::size_t size);

// The system's generator (BCryptGenRandom), its DLL loaded at the first call.
void fill_random_from_system(void* buffer, std::size_t size);

} // namespace platform::win32
