#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Waiting for entries to appear in directories, so that a poller can sleep until there is
// something to look at. Linux uses inotify (entries created in or moved into a directory);
// Windows uses FindFirstChangeNotificationW (any file name change in a directory, which includes
// removals and renames out of it: a caller must treat a wake as "look again", never as proof).
namespace platform {

class DirWatch {
public:
    enum class Wake { Changed, TimedOut };

    // Starts watching each directory (UTF-8 paths). Throws std::system_error when the system
    // refuses a watch (a missing directory, the per-user inotify limit).
    static DirWatch start(const std::vector<std::string>& dirs);

    DirWatch(DirWatch&&) noexcept;
    DirWatch& operator=(DirWatch&&) noexcept;
    ~DirWatch();

    // Waits until an entry has appeared in a watched directory since the previous wait returned
    // (or since start), or until `timeout` has passed. A change that happened before the call is
    // reported at once; several changes may be reported by one wake. Throws std::system_error.
    Wake wait(std::chrono::milliseconds timeout);

    // False once the system has dropped a watch (the directory was removed or moved away): from
    // then on changes can go unnoticed, and a caller must fall back to looking on its own. Linux
    // reports a removed directory; Windows may not (Wine does not), so a caller that needs to know
    // still looks now and then. A wait after that still waits out its timeout.
    bool reliable() const;

    class Impl;

private:
    explicit DirWatch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
