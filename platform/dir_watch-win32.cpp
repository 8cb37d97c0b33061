#include "platform/dir_watch.h"

#include "platform/common-win32.h"

#include <algorithm>
#include <vector>

namespace platform {

class DirWatch::Impl {
public:
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        for (HANDLE handle : handles) {
            FindCloseChangeNotification(handle);
        }
    }

    // Change notification handles: closed with FindCloseChangeNotification, not CloseHandle.
    std::vector<HANDLE> handles;
    bool reliable = true;
};

DirWatch DirWatch::start(const std::vector<std::string>& dirs) {
    if (dirs.empty() || dirs.size() > MAXIMUM_WAIT_OBJECTS) {
        throw win32::system_error(ERROR_INVALID_PARAMETER, "watch directories");
    }
    auto impl = std::make_unique<Impl>();
    for (const std::string& dir : dirs) {
        HANDLE handle = FindFirstChangeNotificationW(win32::extended_path(dir).c_str(), FALSE,
                                                     FILE_NOTIFY_CHANGE_FILE_NAME);
        if (handle == INVALID_HANDLE_VALUE) {
            win32::throw_last_error("watch directory " + dir);
        }
        impl->handles.push_back(handle);
    }
    return DirWatch(std::move(impl));
}

DirWatch::DirWatch(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DirWatch::DirWatch(DirWatch&&) noexcept = default;
DirWatch& DirWatch::operator=(DirWatch&&) noexcept = default;
DirWatch::~DirWatch() = default;

DirWatch::Wake DirWatch::wait(std::chrono::milliseconds timeout) {
    const DWORD wait_ms =
        static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
    std::vector<HANDLE>& handles = m_impl->handles;
    if (handles.empty()) {
        Sleep(wait_ms);
        return Wake::TimedOut;
    }
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD result = WaitForMultipleObjects(count, handles.data(), FALSE, wait_ms);
    if (result == WAIT_TIMEOUT) {
        return Wake::TimedOut;
    }
    if (result >= WAIT_OBJECT_0 + count) {
        win32::throw_last_error("wait for directory changes");
    }
    // Re-arm each handle that fired. A change made after a notification and before its re-arm is
    // recorded by the system and fires the handle again at once, so nothing falls in between.
    std::vector<HANDLE> kept;
    kept.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        HANDLE handle = handles[i];
        const bool fired =
            i == result - WAIT_OBJECT_0 || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
        if (fired && !FindNextChangeNotification(handle)) {
            // The directory is gone; its handle would stay signalled, so it is dropped.
            FindCloseChangeNotification(handle);
            m_impl->reliable = false;
            continue;
        }
        kept.push_back(handle);
    }
    handles = std::move(kept);
    return Wake::Changed;
}

bool DirWatch::reliable() const {
    return m_impl->reliable;
}

} // namespace platform
