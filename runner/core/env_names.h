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
// How many bytes of a test's captured output stay in memory, and where the rest goes.
inline constexpr const char* capture_limit = "TESTRUN_CAPTURE_LIMIT";
inline constexpr const char* spill_dir = "TESTRUN_SPILL_DIR";
// Seconds after which a test still running fails as timed out; unset: no limit.
inline constexpr const char* test_timeout = "TESTRUN_TEST_TIMEOUT";
// Set by the runner for the worker copy of a program that it supervises: the side pipes of the
// worker's channel to the runner.
inline constexpr const char* worker = "TESTRUN_WORKER";

// Sharding, under the names that build and test systems already set for their test programs. The
// TEST_ pair wins: when either of its variables is set, the GTEST_ pair is not read.
inline constexpr const char* total_shards = "TEST_TOTAL_SHARDS";
inline constexpr const char* shard_index = "TEST_SHARD_INDEX";
inline constexpr const char* gtest_total_shards = "GTEST_TOTAL_SHARDS";
inline constexpr const char* gtest_shard_index = "GTEST_SHARD_INDEX";
inline constexpr const char* shard_status_file = "TEST_SHARD_STATUS_FILE";

// A run's JUnit report also goes to this file, whatever the console format; and this file exists
// while a run is under way, so that a caller can tell a run that died from one that ended.
inline constexpr const char* xml_output_file = "XML_OUTPUT_FILE";
inline constexpr const char* premature_exit_file = "TEST_PREMATURE_EXIT_FILE";

} // namespace runner::env
