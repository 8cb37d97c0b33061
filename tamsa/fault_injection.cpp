/*
 * Turns the value of TAMSA_FAULT into at most one fault for this process. configure looks the name
 * up in a table and stores its point if the role fits; active only compares with that stored
 * point, so no fault acts before configure has run.
 */
#include "tamsa/fault_injection.h"

#ifndef TAMSA_FAULT_INJECTION
#error "only the faulty build of the tool holds the fault points"
#endif

#include "platform/system.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace tamsa::fault {
namespace {

struct Known {
    std::string_view name;
    Point point;
    Role role; // Other: every role
};

constexpr std::array<Known, 9> known{{
    {"both_channels", Point::BothChannels, Role::HookCheck},
    {"neither", Point::Neither, Role::Other},
    {"copy_claim", Point::CopyClaim, Role::Other},
    {"hook_prints_unclaimed", Point::HookPrintsUnclaimed, Role::HookCheck},
    {"hook_idle", Point::HookIdle, Role::HookCheck},
    {"crash_after_print", Point::CrashAfterPrint, Role::Listener},
    {"crash_after_claim", Point::CrashAfterClaim, Role::Listener},
    {"print_twice", Point::PrintTwice, Role::Other},
    {"slow_listener", Point::SlowListener, Role::Listener},
}};

// A status no tool command exits with, so that a crash stands out.
constexpr int crash_status = 70;

// While this is empty, comparing it with a point yields false, so active needs no separate check.
std::optional<Point> chosen;

} // namespace

std::optional<std::string> configure(Role role) {
    const std::string name = platform::get_env("TAMSA_FAULT").value_or("");
    if (name.empty())
        return std::nullopt;
    for (const Known& fault : known) {
        if (fault.name != name)
            continue;
        // A known fault of another role is no error: crash_after_print in a hook-check leaves
        // chosen empty.
        if (fault.role == Role::Other || fault.role == role)
            chosen = fault.point;
        return std::nullopt;
    }
    return "TAMSA_FAULT names no fault: " + name;
}

bool active(Point point) {
    return chosen == point;
}

void crash() {
    std::_Exit(crash_status);
}

} // namespace tamsa::fault
