/*
 * Spells each variable name once, as a compile-time, null-terminated string that lives as long as
 * the process, so a pointer to it can be kept or passed straight to calls such as std::getenv; the
 * constants hold names only, no values or defaults.
 */
#pragma once

// The runner's environment variables.
namespace runner::env {

inline constexpr const char* threads = "TESTRUN_THREADS";
inline constexpr const char* min_stack = "TESTRUN_MIN_STACK";
inline constexpr const char* backtrace = "TESTRUN_BACKTRACE";
inline constexpr const char* nocapture = "TESTRUN_NOCAPTURE";
inline constexpr const char* invoke = "TESTRUN_INVOKE";
inline constexpr const char* bench = "TESTRUN_BENCH";
inline constexpr const char* bootstrap = "TESTRUN_BOOTSTRAP";
inline constexpr const char* shuffle = "TESTRUN_SHUFFLE";
inline constexpr const char* shuffle_seed = "TESTRUN_SHUFFLE_SEED";
inline constexpr const char* time_unit = "TESTRUN_TIME_UNIT";
inline constexpr const char* time_integration = "TESTRUN_TIME_INTEGRATION";
inline constexpr const char* time_doc = "TESTRUN_TIME_DOC";

} // namespace runner::env
