/*
 * Turns the name in TAMSA_FAULT into at most one active fault point for the process. configure
 * looks the name up in a constant table and stores its point if the fault fits the process's role;
 * active compares against that stored point. Until configure has run, every point is inactive, so
 * it has to come before the code that asks. The stored point has no lock, so it should be set
 * before other threads start.
 */
#include "tamsa/fault_injection.h"

#ifndef TAMSA_FAULT_INJECTION
#error "only the faulty build of the tool holds the fault points"
#endif

#include "platform/system.h"

#include <array>
#include <string_view>
#include <utility>

namespace tamsa::fault {
namespace {

struct Known {
    std::string_view name;
    Point point;
    // In this table Other matches any process, while as the argument of configure it matches only
    // faults that are marked Other.
    Role role; // Other: every role
};

// The role matters where commands share code: slow_listener and slow_hook guard the same sleep in
// hand_over, and only the role decides which process is slowed. A new Point can be chosen only
// once it has a row here.
constexpr std::array<Known, 49> known{{
    {"both_channels", Point::BothChannels, Role::HookCheck},
    {"neither", Point::Neither, Role::Other},
    {"copy_claim", Point::CopyClaim, Role::Other},
    {"hook_prints_unclaimed", Point::HookPrintsUnclaimed, Role::HookCheck},
    {"hook_idle", Point::HookIdle, Role::HookCheck},
    {"crash_after_print", Point::CrashAfterPrint, Role::Listener},
    {"crash_after_claim", Point::CrashAfterClaim, Role::Listener},
    {"print_twice", Point::PrintTwice, Role::Other},
    {"drop_tenth", Point::DropTenth, Role::Other},
    {"hook_first_only", Point::HookFirstOnly, Role::HookCheck},
    {"cut_long_bodies", Point::CutLongBodies, Role::Other},
    {"stale_body", Point::StaleBody, Role::Other},
    {"newest_first", Point::NewestFirst, Role::Other},
    {"send_streams", Point::SendStreams, Role::Other},
    {"no_recovery", Point::NoRecovery, Role::Other},
    {"recover_live", Point::RecoverLive, Role::Other},
    {"stop_drops_claimed", Point::StopDropsClaimed, Role::Listener},
    {"stop_clears_inbox", Point::StopClearsInbox, Role::Listener},
    {"keep_printed", Point::KeepPrinted, Role::Other},
    {"listener_skips_empty", Point::ListenerSkipsEmpty, Role::Listener},
    {"chatty_hook", Point::ChattyHook, Role::HookCheck},
    {"stop_exit1", Point::StopExit1, Role::Stop},
    {"buffered_stream", Point::BufferedStream, Role::Listener},
    {"setup_wipes", Point::SetupWipes, Role::Listener},
    {"unsorted_look", Point::UnsortedLook, Role::Other},
    {"coarse_names", Point::CoarseNames, Role::Other},
    {"trim_body", Point::TrimBody, Role::Other},
    {"nul_cut", Point::NulCut, Role::Other},
    {"hook_exit1_idle", Point::HookExit1Idle, Role::HookCheck},
    {"stop_returns_early", Point::StopReturnsEarly, Role::Stop},
    {"hook_no_recovery", Point::HookNoRecovery, Role::HookCheck},
    {"late_first_look", Point::LateFirstLook, Role::Listener},
    {"empty_body_newline", Point::EmptyBodyNewline, Role::Other},
    {"print_then_claim", Point::PrintThenClaim, Role::Other},
    {"stale_stop", Point::StaleStop, Role::Other},
    {"stop_drops_late", Point::StopDropsLate, Role::Listener},
    {"hook_one_batch", Point::HookOneBatch, Role::HookCheck},
    {"hook_env_first", Point::HookEnvFirst, Role::HookCheck},
    {"hook_compact_only", Point::HookCompactOnly, Role::HookCheck},
    {"hook_any_session", Point::HookAnySession, Role::HookCheck},
    {"recover_by_age", Point::RecoverByAge, Role::Other},
    {"leak_descriptors", Point::LeakDescriptors, Role::Other},
    {"slow_listener", Point::SlowListener, Role::Listener},
    {"slow_hook", Point::SlowHook, Role::HookCheck},
    {"slow_claim", Point::SlowClaim, Role::Other},
    {"slow_send", Point::SlowSend, Role::Other},
    {"slow_stop", Point::SlowStop, Role::Listener},
    {"slow_hook_start", Point::SlowHookStart, Role::HookCheck},
}};

std::optional<Point> chosen;

} // namespace

std::optional<std::string> configure(Role role) {
    const std::string name = platform::get_env("TAMSA_FAULT").value_or("");
    // Unset and empty are treated alike: no fault is chosen and no error is given.
    if (name.empty())
        return std::nullopt;
    for (const Known& fault : known) {
        if (fault.name != name)
            continue;
        // A known fault of another role is no error. With stop_exit1, a listener finds the row,
        // leaves chosen empty and runs normally, so one environment setting can serve all the
        // commands of a check.
        if (fault.role == Role::Other || fault.role == role)
            chosen = fault.point;
        return std::nullopt;
    }
    // Reached only when no row matches exactly, including case: "Neither" is refused although
    // "neither" is known.
    return "TAMSA_FAULT names no fault: " + name;
}

bool active(Point point) {
    // An empty optional never equals a value, so with no fault chosen this is false for every
    // point.
    return chosen == point;
}

} // namespace tamsa::fault
