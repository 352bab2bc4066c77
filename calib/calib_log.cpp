// The run log as the calibration library writes to it: the day's file under
// "Log/" beside the host executable, one stamped line per call, the same
// layout as the shape library's log. Best effort and never blocking: a log
// that cannot be reached at once loses the line. Each line goes to the
// host's hook first, so that a host hears the reason even then.
#include "calib_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

namespace calib {

namespace {

std::string ExeFolder() {
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

using Hook = void (*)(int level, const char* text, void* user);

// The host's hook and the calls of it under way, counted by the hook
// generation they took: a new hook waits until no call of an older one is
// left, so a hook is never called once it has been replaced.
struct HookState {
    std::mutex lock;
    std::condition_variable done;
    Hook hook = nullptr;
    void* user = nullptr;
    std::uint64_t generation = 0;
    std::map<std::uint64_t, int> running;  // generation -> calls under way
    // Of those, the calls waiting in SetCalibLogHook themselves: they
    // cannot end before it returns, so no one waits for them.
    std::map<std::uint64_t, int> replacing;
};

// Never destroyed: a line may be written while the process unloads.
HookState& Hooks() {
    static HookState* const state = new HookState;
    return *state;
}

// Set while this thread is inside the hook: lines it causes there go to the
// file only, and a new hook it installs does not wait for this call.
thread_local bool t_inHook = false;
thread_local std::uint64_t t_generation = 0;

void Deliver(int level, const std::string& text) noexcept {
    if (t_inHook) return;
    HookState& s = Hooks();
    Hook hook = nullptr;
    void* user = nullptr;
    std::uint64_t generation = 0;
    try {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.hook == nullptr) return;
        hook = s.hook;
        user = s.user;
        generation = s.generation;
        ++s.running[generation];
    } catch (...) {
        return;
    }
    t_inHook = true;
    t_generation = generation;
    try {
        hook(level, text.c_str(), user);
    } catch (...) {
        // A host's exception does not cross the library's C interface.
    }
    t_inHook = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const auto it = s.running.find(generation);
        if (it != s.running.end() && --it->second == 0) s.running.erase(it);
    }
    s.done.notify_all();
}

}  // namespace

void LogLine(int level, const std::string& text) noexcept {
    Deliver(level, text);
    try {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        std::tm t{};
        ::localtime_r(&now.tv_sec, &t);
        // Room for any int the fields could hold, so no stamp is ever cut.
        char day[40], stamp[96];
        std::snprintf(day, sizeof day, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
        const std::string folder = ExeFolder();
        if (folder.empty()) return;
        const std::string logFolder = folder + "Log";
        const std::string dayFolder = logFolder + "/" + day;
        ::mkdir(logFolder.c_str(), 0777);
        ::mkdir(dayFolder.c_str(), 0777);
        const int fd = ::open((dayFolder + "/run.log").c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return;
        struct stat st {};
        // Only a regular file: a pipe or a device there would hold the line
        // (and the caller) up.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            const std::string line = stamp + text + "\n";
            ssize_t n;
            do {
                n = ::write(fd, line.data(), line.size());
            } while (n < 0 && errno == EINTR);
        }
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace calib

CALIB_API void SetCalibLogHook(void (*hook)(int level, const char* text, void* user), void* user) {
    using namespace calib;
    HookState& s = Hooks();
    try {
        std::unique_lock<std::mutex> guard(s.lock);
        s.hook = hook;
        s.user = hook != nullptr ? user : nullptr;
        const std::uint64_t now = ++s.generation;
        // A hook that replaces the hook (on one thread or on several at
        // once) does not wait for its own call.
        if (t_inHook) ++s.replacing[t_generation];
        s.done.notify_all();
        s.done.wait(guard, [&] {
            int older = 0;
            for (const auto& [generation, calls] : s.running)
                if (generation < now) older += calls;
            for (const auto& [generation, calls] : s.replacing)
                if (generation < now) older -= calls;
            return older <= 0;
        });
        if (t_inHook) {
            const auto it = s.replacing.find(t_generation);
            if (it != s.replacing.end() && --it->second == 0) s.replacing.erase(it);
        }
    } catch (...) {
    }
}
