#pragma once

// The runner's public surface: all a test executable includes. Link it with the CMake target
// runner::runner; runner/README.md shows a whole executable.
//
//   run_static_tests, EntryConfig        the entry for main (runner/entry.h)
//   test, bench, table, ignored,         table entries with their names and places, made by the
//   should_panic, category, Marks,       compiler for literal names (runner/register.h)
//   ends_process                         (with EndsProcess, runner/core/records.h)
//   RUNNER_TEST, RUNNER_BENCH,           tests registered where they are written, in any file
//   RUNNER_REGISTER, registered_tests    (runner/registry.h)
//   cases, CaseTable                     a data table as one test per row (runner/cases.h)
//   as_test, as_bench                    plain functions as test bodies (runner/test_fn.h)
//   panic                                failing a test (runner/core/panic.h)
//   assert_eq, assert_ne, assert_near,   checks that show what they compared, and their forms
//   assert_throws, assert_true, expect_*  that let the test go on (runner/core/checks.h)
//   spawn_thread, JoinHandle             threads whose output and failures belong to the test
//                                        (runner/core/spawn.h)
//   print_out, print_err,                output that the test's capture takes
//   thread_out, thread_err               (runner/core/capture.h)
//   answer_child_invocation              for tests built to end their process on a failure
//                                        (runner/exec/child_side.h)

#include "runner/cases.h"
#include "runner/core/capture.h"
#include "runner/core/checks.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/entry.h"
#include "runner/exec/child_side.h"
#include "runner/register.h"
#include "runner/registry.h"
#include "runner/test_fn.h"
