// The process-wide diagnostic log: one text file per day under the host
// executable's folder ("Log/YYYYMMDD/run.log"), each line stamped with the
// local time to the millisecond. Lines from any thread keep their order.
//
// A write only queues its line: the file work (folders, open, write) is
// done by a writer thread of the log, which keeps the day's file open while
// lines come and writes what has queued up in one go, so a caller never
// waits on storage. Lines that cannot be written, or do not fit the queue,
// are dropped and counted. At a normal exit the queue is flushed for a
// bounded time and what is left is counted as dropped.
//
// Every line is also handed to the host services (OnRunLogLine) on the
// writing thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <mutex>

#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/afx/morvik_api.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/platform/win32/windows.h"

class MORVIK_API RunLog {
public:
    // Creates the log on first use and selects the file name (null or empty:
    // "run.log").
    static RunLog* Instance(const wchar_t* fileName);

    void Write(const wchar_t* text);
    void Write(RunLogLevel level, const wchar_t* text);
    // MSVC-style wide format; a text longer than 2046 characters is cut.
    void WriteFormat(const wchar_t* format, ...);
    // Creates every missing folder of the path up to its last separator.
    static void CreateDirs(const wchar_t* path);

    // The folder the dated folders go under (default: "Log/" beside the host
    // executable). Lines written before the change are in their files when
    // it returns (unless storage holds them longer than the lock wait).
    void SetLogFolder(const CString& folder);
    CString GetLogFolder() const;
    // Where the time comes from; null restores the local clock.
    void SetClock(std::function<void(SYSTEMTIME*)> clock);
    // How long a writer waits for its turn, in milliseconds.
    void SetLockTimeout(DWORD ms) { m_timeout = ms; }
    HANDLE GetLockEvent() const { return m_hLock; }
    // Lines dropped since the process started because the writer could not
    // take or write them in time, or the file could not be written.
    static uint64_t GetDroppedLines();
    // Waits until every line written before the call has reached the file
    // or been dropped, for at most `timeoutMs` (INFINITE: no limit); true
    // when none was left waiting.
    static bool Flush(DWORD timeoutMs);
    // How long the exit waits for the queue (default 2000 ms).
    static void SetExitFlushTimeout(DWORD ms);

    // Seen by the writer thread: the day's file opened, and each write to
    // it before it is made (a test may stall there as slow storage would).
    struct FileHooks {
        std::function<void(const std::string& path)> opened;
        std::function<void(const std::string& path, size_t bytes)> writing;
    };
    static void SetFileHooks(FileHooks hooks);

    ~RunLog();

private:
    RunLog();
    void WriteLine(RunLogLevel level, const CString& text);
    static void Enqueue(std::string dayFolder, std::string path, std::string bytes);
    static void FlushAtExit();

    HANDLE m_hLock = nullptr;
    // Instance() may set the name from any thread while others write.
    mutable std::mutex m_nameLock;
    CString m_strFileName;
    CString m_strLogFolder;
    std::function<void(SYSTEMTIME*)> m_clock;
    DWORD m_timeout = 10000;
};
