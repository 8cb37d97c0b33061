#include "platform/process_info.h"

#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <limits>
#include <sys/types.h>
#include <system_error>
#include <time.h>
#include <vector>

namespace platform {

namespace {

// The first line of a small file under /proc; nothing when it cannot be read. Not through a
// stream: the first stream of a process sets up the C++ locale, which cost the listener 70 us of
// its start before it publishes its session.
std::optional<std::string> read_proc_line(const std::string& path) {
    std::optional<std::string> text;
    try {
        text = read_file(path, 4096);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!text || text->empty()) {
        return std::nullopt;
    }
    text->resize(std::min(text->find('\n'), text->size()));
    return text;
}

const std::string& boot_id() {
    static const std::string id =
        read_proc_line("/proc/sys/kernel/random/boot_id").value_or(std::string());
    return id;
}

struct ProcStat {
    char state = '?';
    std::string start_ticks;
};

// /proc/<pid>/stat: "pid (comm) state ppid ...", with the start time as field 22. The command
// name may hold spaces and parentheses, so fields are counted from the last ')'.
std::optional<ProcStat> read_proc_stat(std::uint32_t pid) {
    std::optional<std::string> line = read_proc_line("/proc/" + std::to_string(pid) + "/stat");
    if (!line) {
        return std::nullopt;
    }
    const std::size_t close = line->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // After the name: " state ppid ...", one space between fields.
    std::vector<std::string_view> fields;
    const std::string_view rest = std::string_view(*line).substr(close + 1);
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t start = rest.find_first_not_of(' ', at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(rest.find(' ', start), rest.size());
        fields.push_back(rest.substr(start, end - start));
        at = end;
    }
    // fields[0] is field 3 (the state), so field 22 (the start time) is fields[19].
    if (fields.size() < 20 || fields[0].size() != 1 || fields[19].empty()) {
        return std::nullopt;
    }
    ProcStat stat;
    stat.state = fields[0][0];
    stat.start_ticks = std::string(fields[19]);
    return stat;
}

bool has_ended(char state) {
    return state == 'Z' || state == 'X' || state == 'x';
}

bool proc_is_mounted() {
    static const bool mounted = read_proc_line("/proc/self/stat").has_value();
    return mounted;
}

} // namespace

std::optional<std::string> process_start_mark(std::uint32_t pid) {
    std::optional<ProcStat> stat = read_proc_stat(pid);
    if (!stat || has_ended(stat->state)) {
        return std::nullopt;
    }
    return boot_id() + "/" + stat->start_ticks;
}

bool process_is_running(std::uint32_t pid, std::string_view start_mark) {
    // 0 and ids beyond pid_t would name a process group or every process to kill().
    if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
        return false;
    }
    if (proc_is_mounted()) {
        std::optional<ProcStat> stat = read_proc_stat(pid);
        if (!stat) {
            return false;
        }
        if (has_ended(stat->state)) {
            return false;
        }
        return start_mark.empty() || start_mark == boot_id() + "/" + stat->start_ticks;
    }
    // Without /proc only the id can be checked. EPERM: it exists, but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::chrono::nanoseconds> process_cpu_time(std::uint32_t pid) {
    clockid_t clock;
    if (::clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0) {
        return std::nullopt;
    }
    timespec used{};
    if (::clock_gettime(clock, &used) != 0) {
        return std::nullopt;
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace platform
