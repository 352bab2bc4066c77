#include "morvik/core/runlog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <system_error>
#include <thread>

#include "morvik/core/text_utils.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/platform/win32/process_locks.h"

namespace {
constexpr int kMaxFormatted = 2046;

std::atomic<RunLog*> g_log{nullptr};

// Lines waiting for the writer; more are dropped.
constexpr size_t kMaxQueued = 4096;
// The most one write to the file takes from the queue.
constexpr size_t kMaxBatchBytes = 256 * 1024;
// The day's file is closed once no line has come for this long, so that it
// can be read, moved or deleted between bursts of lines.
constexpr auto kIdleClose = std::chrono::seconds(1);

struct PendingLine {
    std::string dayFolder;
    std::string path;
    std::string bytes;
    uint64_t seq = 0;
};

// The writer thread and its queue. Never destroyed: a writer held up in the
// file system may outlive main.
struct LogWriter {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    std::deque<PendingLine> queue;
    uint64_t nextSeq = 1;
    uint64_t finished = 0;  // lines are finished (written or dropped) in order
    bool running = false;
    // Set by the exit flush: what is left has been counted, and later lines
    // are dropped at once.
    bool closed = false;
    DWORD exitFlushMs = 2000;
    RunLog::FileHooks hooks;
    std::atomic<uint64_t> dropped{0};
    // The writer thread's own: the file it keeps open.
    int fd = -1;
    std::string openPath;
};

// The writer of this process. A forked child has the queue but not the
// thread, and the lock and the condition variables it took over may hold
// the parent's waiters: it starts afresh with a writer of its own.
LogWriter* g_writer = nullptr;
LogWriter* g_retired = nullptr;  // the parent's, kept reachable
std::once_flag g_writerOnce;

void BeforeFork() { g_writer->mutex.lock(); }
void AfterForkParent() { g_writer->mutex.unlock(); }
void AfterForkChild() {
    auto* fresh = new LogWriter;
    fresh->dropped.store(g_writer->dropped.load());
    fresh->exitFlushMs = g_writer->exitFlushMs;
    fresh->hooks = g_writer->hooks;
    g_retired = g_writer;
    g_writer = fresh;
}

LogWriter& Writer() {
    std::call_once(g_writerOnce, [] {
        g_writer = new LogWriter;
        pthread_atfork(&BeforeFork, &AfterForkParent, &AfterForkChild);
    });
    return *g_writer;
}

void CreateFolders(const std::string& p) {
    const size_t last = p.find_last_of("/\\");
    if (last == std::string::npos) return;
    if (access(p.substr(0, last + 1).c_str(), F_OK) == 0) return;
    for (size_t i = 1; i <= last; ++i) {
        if (p[i] == '/' || p[i] == '\\') mkdir(p.substr(0, i).c_str(), 0777);
    }
}

void CloseFile(LogWriter* w) {
    if (w->fd >= 0) ::close(w->fd);
    w->fd = -1;
    w->openPath.clear();
}

// The file of these lines, kept open for as long as lines keep coming.
// Only a regular file takes lines: a pipe or a device could hold the writer.
bool EnsureFile(LogWriter* w, const PendingLine& first, const RunLog::FileHooks& hooks) {
    if (w->fd >= 0 && w->openPath == first.path) {
        // Still the file of that name: one moved or deleted meanwhile takes
        // no more lines.
        struct stat named {}, open {};
        if (::stat(first.path.c_str(), &named) == 0 && ::fstat(w->fd, &open) == 0 && named.st_dev == open.st_dev &&
            named.st_ino == open.st_ino)
            return true;
    }
    CloseFile(w);
    CreateFolders(first.dayFolder);
    const int fd = ::open(first.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    w->fd = fd;
    w->openPath = first.path;
    if (hooks.opened) hooks.opened(first.path);
    return true;
}

// Writes the lines of one file in one go; the count of lines that reached
// it whole (a line written in part counts as lost).
size_t WriteBatch(LogWriter* w, const std::vector<PendingLine>& lines, const RunLog::FileHooks& hooks) {
    if (!EnsureFile(w, lines.front(), hooks)) return 0;
    std::string bytes;
    for (const PendingLine& line : lines) bytes += line.bytes;
    size_t done = 0;
    while (done < bytes.size()) {
        if (hooks.writing) hooks.writing(w->openPath, bytes.size() - done);
        const ssize_t n = ::write(w->fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // A failed write may have left the file in a bad state: open it afresh.
    if (done < bytes.size()) CloseFile(w);
    size_t whole = 0, end = 0;
    for (const PendingLine& line : lines) {
        end += line.bytes.size();
        if (end > done) break;
        ++whole;
    }
    return whole;
}

void WriterLoop(LogWriter* w) {
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        if (w->queue.empty() && w->fd >= 0) {
            if (!w->work.wait_for(lock, kIdleClose, [w] { return !w->queue.empty(); })) {
                CloseFile(w);
                continue;
            }
        }
        w->work.wait(lock, [w] { return !w->queue.empty(); });
        // The lines queued for the same file, in order, as one write.
        std::vector<PendingLine> batch;
        size_t bytes = 0;
        while (!w->queue.empty() &&
               (batch.empty() || (w->queue.front().path == batch.front().path && bytes < kMaxBatchBytes))) {
            bytes += w->queue.front().bytes.size();
            batch.push_back(std::move(w->queue.front()));
            w->queue.pop_front();
        }
        const RunLog::FileHooks hooks = w->hooks;
        lock.unlock();
        const size_t whole = WriteBatch(w, batch, hooks);
        lock.lock();
        // After the exit flush gave up on them, these lines were counted.
        if (w->closed) continue;
        w->dropped.fetch_add(batch.size() - whole);
        w->finished = batch.back().seq;
        w->done.notify_all();
    }
}

// Message boxes of the headless host land in the log, under whatever file
// name the log currently has.
void LogSink(const std::wstring& line) {
    if (RunLog* log = g_log.load()) {
        log->Write(line.c_str());
    }
}
}  // namespace

namespace {
// Whether the forking thread took the log's settings before the fork: a
// thread formats a line under them for microseconds, so a wait that long is
// one only the forking thread itself can cause (it holds them): it forks
// without them then.
bool g_settingsTakenForFork = false;
constexpr DWORD kForkWaitMs = 2000;

void GiveSettingsAfterFork(void* log) {
    if (g_settingsTakenForFork) SetEvent(static_cast<RunLog*>(log)->GetLockEvent());
    g_settingsTakenForFork = false;
}
}  // namespace

RunLog* RunLog::Instance(const wchar_t* fileName) {
    // Never destroyed: a thread may still log while the process exits (the
    // lines queued by then are flushed at exit all the same). Its locks are
    // free in a forked child.
    static RunLog& log = *[] {
        auto* made = new RunLog;
        std::atexit(&RunLog::FlushAtExit);
        win32::KeepAcrossFork(
            win32::ForkRank::kLogSettings, made,
            [](void* p) {
                g_settingsTakenForFork =
                    WaitForSingleObject(static_cast<RunLog*>(p)->m_hLock, kForkWaitMs) == WAIT_OBJECT_0;
            },
            &GiveSettingsAfterFork, &GiveSettingsAfterFork);
        win32::KeepAcrossFork(win32::ForkRank::kLogName, made->m_nameLock);
        return made;
    }();
    CString name = (fileName == nullptr || fileName[0] == 0) ? CString(L"run.log") : CString(fileName);
    std::lock_guard<std::mutex> lock(log.m_nameLock);
    if (log.m_strFileName != name) {
        log.m_strFileName = name;
    }
    return &log;
}

RunLog::RunLog() {
    m_hLock = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    m_strLogFolder = GetExeFolder() + L"Log/";
    m_strFileName = L"run.log";
    g_log.store(this);
    SetHostLogSink(&LogSink);
}

RunLog::~RunLog() {
    SetHostLogSink(nullptr);
    g_log.store(nullptr);
    FlushAtExit();
    CloseHandle(m_hLock);
}

void RunLog::SetLogFolder(const CString& folder) {
    // The lines written so far go to the folder they were written for
    // before the change returns: whoever moves the log may then clear the
    // old folder.
    Flush(m_timeout);
    WaitForSingleObject(m_hLock, INFINITE);
    m_strLogFolder = folder;
    if (!m_strLogFolder.IsEmpty() && m_strLogFolder.Right(1) != L"/") {
        m_strLogFolder += L"/";
    }
    SetEvent(m_hLock);
}

CString RunLog::GetLogFolder() const { return m_strLogFolder; }

void RunLog::SetClock(std::function<void(SYSTEMTIME*)> clock) {
    WaitForSingleObject(m_hLock, INFINITE);
    m_clock = std::move(clock);
    SetEvent(m_hLock);
}

void RunLog::Write(const wchar_t* text) { Write(RunLogLevel::Info, text); }

void RunLog::Write(RunLogLevel level, const wchar_t* text) {
    WriteLine(level, CString(text != nullptr ? text : L""));
}

void RunLog::WriteFormat(const wchar_t* format, ...) {
    if (format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    CString text;
    text.FormatV(format, args);
    va_end(args);
    if (text.GetLength() > kMaxFormatted) {
        text = text.Left(kMaxFormatted);
    }
    WriteLine(RunLogLevel::Info, text);
}

namespace {
// Set while this thread hands a line to the host: what the host logs from
// there goes to the file only.
thread_local bool t_toHost = false;

void ToHost(RunLogLevel level, const CString& text) {
    if (t_toHost) return;
    t_toHost = true;
    try {
        HostServicesPtr()->OnRunLogLine(level, std::wstring(text.GetString()));
    } catch (...) {
        // The host's trouble is no reason to lose the line or the caller.
    }
    t_toHost = false;
}
}  // namespace

void RunLog::WriteLine(RunLogLevel level, const CString& text) {
    ToHost(level, text);
    if (WaitForSingleObject(m_hLock, m_timeout) != WAIT_OBJECT_0) {
        return;
    }
    SYSTEMTIME st{};
    if (m_clock) {
        m_clock(&st);
    } else {
        GetLocalTime(&st);
    }
    CString line;
    line.Format(L"[%04d-%02d-%02d %02d:%02d:%02d.%03d]", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond, st.wMilliseconds);
    line += text;

    CString day;
    day.Format(L"%s%04d%02d%02d/", static_cast<const wchar_t*>(m_strLogFolder), st.wYear, st.wMonth, st.wDay);
    CString name;
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        name = m_strFileName;
    }
    const CString path = day + (name.IsEmpty() ? CString(L"run.log") : name);
    // The lock guards the log's settings only: the file work is the writer's.
    SetEvent(m_hLock);
    Enqueue(WidePathToUtf8(day), WidePathToUtf8(path), WideToAnsiString(line) + '\n');
}

void RunLog::Enqueue(std::string dayFolder, std::string path, std::string bytes) {
    LogWriter& w = Writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.closed || w.queue.size() >= kMaxQueued) {
        w.dropped.fetch_add(1);
        return;
    }
    if (!w.running) {
        try {
            std::thread(WriterLoop, &w).detach();
            w.running = true;
        } catch (const std::system_error&) {
            w.dropped.fetch_add(1);
            return;
        }
    }
    w.queue.push_back(PendingLine{std::move(dayFolder), std::move(path), std::move(bytes), w.nextSeq++});
    w.work.notify_one();
}

bool RunLog::Flush(DWORD timeoutMs) {
    LogWriter& w = Writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    const uint64_t last = w.nextSeq - 1;
    const auto written = [&w, last] { return w.finished >= last; };
    if (timeoutMs == INFINITE) {
        w.done.wait(lock, written);
        return true;
    }
    return w.done.wait_for(lock, std::chrono::milliseconds(timeoutMs), written);
}

void RunLog::FlushAtExit() {
    LogWriter& w = Writer();
    DWORD bound;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        bound = w.exitFlushMs;
    }
    Flush(bound);
    std::lock_guard<std::mutex> lock(w.mutex);
    // The lines still queued, and those the writer is still busy with, did
    // not reach the file.
    const uint64_t last = w.nextSeq - 1;
    w.dropped.fetch_add(last - w.finished);
    w.finished = last;
    w.queue.clear();
    w.closed = true;
    w.done.notify_all();
}

void RunLog::SetExitFlushTimeout(DWORD ms) {
    LogWriter& w = Writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.exitFlushMs = ms;
}

void RunLog::SetFileHooks(FileHooks hooks) {
    LogWriter& w = Writer();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.hooks = std::move(hooks);
}

uint64_t RunLog::GetDroppedLines() { return Writer().dropped.load(); }

void RunLog::CreateDirs(const wchar_t* path) {
    if (path == nullptr) {
        return;
    }
    CreateFolders(WidePathToUtf8(path));
}
