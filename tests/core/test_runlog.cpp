// The run log: dated folders under a settable base, the line format, the
// ten-second give-up when the lock is held, a writer that never waits on
// storage, the flush at exit, and the lines handed to the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "morvik/core/runlog.h"
#include "morvik/platform/host/recording_host.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// What the file holds once every line written so far is through.
std::string ReadAll(const std::string& path) {
    RunLog::Flush(INFINITE);
    return testsupport::ReadAll(path);
}

// Tells the parent, from a forked child's exit, how many lines were counted
// as dropped. A static of this file is made before the log is, so its end
// comes after the log's exit flush (and before the leak check, which the
// child skips).
struct ExitReport {
    int fd = -1;
    uint64_t before = 0;
    ~ExitReport() {
        if (fd < 0) return;
        // Also: nothing is left for a flush after the exit's.
        const uint64_t report[2] = {RunLog::GetDroppedLines() - before, RunLog::Flush(0) ? 1u : 0u};
        (void)!::write(fd, report, sizeof report);
        ::_exit(0);
    }
} g_exitReport;

size_t OpenFiles() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log = RunLog::Instance(nullptr);
        m_savedFolder = m_log->GetLogFolder();
        m_log->SetLogFolder(CString(Utf8ToWide(m_dir + "/Log/").c_str()));
    }
    void TearDown() override {
        RunLog::SetFileHooks({});
        m_log->SetClock(nullptr);
        m_log->SetLockTimeout(10000);
        m_log->SetLogFolder(m_savedFolder);
        RunLog::Instance(nullptr);
    }
    static void Clock(SYSTEMTIME* st, int year, int month, int day) {
        *st = SYSTEMTIME{static_cast<WORD>(year), static_cast<WORD>(month), 0, static_cast<WORD>(day), 7, 5, 9, 42};
    }
    testsupport::TempDir m_tmp{"morvik-runlog"};
    std::string m_dir = m_tmp.Dir();
    RunLog* m_log = nullptr;
    CString m_savedFolder;
};

}  // namespace

// One folder a day, each line stamped; a log of another name beside it and
// back to the run log with an empty name; a long formatted text cut, not fatal.
TEST_F(RunLogTest, LinesGoToOneFolderPerDayWithTheirStamp) {
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 3, 1); });
    m_log->Write(L"first");
    m_log->WriteFormat(L"%s=%d %.2f", L"count", 3, 0.5);
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 3, 2); });
    m_log->Write(L"two\nlines");
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260301/run.log"),
              "[2026-03-01 07:05:09.042]first\n[2026-03-01 07:05:09.042]count=3 0.50\n");
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260302/run.log"), "[2026-03-02 07:05:09.042]two\nlines\n");

    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 1, 9); });
    RunLog::Instance(L"other.log")->Write(L"a");
    RunLog::Instance(L"")->Write(L"b");
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260109/other.log"), "[2026-01-09 07:05:09.042]a\n");
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260109/run.log"), "[2026-01-09 07:05:09.042]b\n");

    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 1, 10); });
    m_log->WriteFormat(L"%s", std::wstring(5000, L'x').c_str());
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260110/run.log").size(), std::string("[2026-01-10 07:05:09.042]").size() + 2047);
}

TEST_F(RunLogTest, WriterThatCannotGetTheLockDropsItsLineAndLeavesTheLock) {
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 1, 11); });
    m_log->SetLockTimeout(50);
    ASSERT_EQ(WaitForSingleObject(m_log->GetLockEvent(), 0), WAIT_OBJECT_0);
    m_log->Write(L"dropped");
    // Still held: the dropping writer did not release someone else's lock.
    EXPECT_EQ(WaitForSingleObject(m_log->GetLockEvent(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(m_log->GetLockEvent());
    m_log->Write(L"kept");
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260111/run.log"), "[2026-01-11 07:05:09.042]kept\n");
}

TEST_F(RunLogTest, CreatesEveryMissingLevel) {
    RunLog::CreateDirs(Utf8ToWide(m_dir + "/a/b/c/").c_str());
    EXPECT_TRUE(std::ofstream(m_dir + "/a/b/c/x").good());
}

// The writer held inside its first write as by storage that never answers:
// the writes of a marking pass still return, and once storage answers the
// lines land in order through one opening of each day's file.
TEST_F(RunLogTest, WritesOnlyQueueAndLandInOrderThroughOneOpenFilePerDay) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::string> opened;
    RunLog::SetFileHooks({[&](const std::string& path) {
                              std::lock_guard<std::mutex> lock(m);
                              opened.push_back(path);
                          },
                          [&](const std::string&, size_t) {
                              std::unique_lock<std::mutex> lock(m);
                              cv.wait(lock, [&] { return release; });
                          }});
    int day = 20;
    m_log->SetClock([&day](SYSTEMTIME* st) { Clock(st, 2026, 2, day); });
    std::string expected[2];
    std::thread marking([&] {
        for (int i = 0; i < 300; ++i) {
            if (i == 210) day = 21;
            m_log->WriteFormat(L"piece %d", i * 7 % 1000);
            expected[i < 210 ? 0 : 1] += "[2026-02-" + std::to_string(i < 210 ? 20 : 21) + " 07:05:09.042]piece " +
                                         std::to_string(i * 7 % 1000) + "\n";
        }
    });
    marking.join();  // would never end if a write waited for storage
    EXPECT_FALSE(RunLog::Flush(20));
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(RunLog::Flush(INFINITE));
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260220/run.log"), expected[0]);
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260221/run.log"), expected[1]);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(opened, (std::vector<std::string>{m_dir + "/Log/20260220/run.log", m_dir + "/Log/20260221/run.log"}));
}

// At exit the queue is flushed for a bounded time: storage that keeps up
// gets every line, storage too slow for the bound loses lines that are all
// counted. The exit runs in a forked child, which reports its count.
TEST_F(RunLogTest, ExitFlushKeepsOrCountsEveryLine) {
    struct Case {
        int delayMs;
        DWORD boundMs;
        bool allKept;
    };
    int day = 1;
    for (const Case c : {Case{15, 10000, true}, Case{400, 60, false}}) {
        ++day;
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            g_exitReport.before = RunLog::GetDroppedLines();
            g_exitReport.fd = fds[1];
            RunLog::SetExitFlushTimeout(c.boundMs);
            RunLog::SetFileHooks({nullptr, [c](const std::string&, size_t) {
                                      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
                                  }});
            m_log->SetClock([day](SYSTEMTIME* st) { Clock(st, 2026, 4, day); });
            for (int i = 0; i < 20; ++i) m_log->WriteFormat(L"line %02d", 19 - i);
            std::exit(0);
        }
        ASSERT_GT(pid, 0);
        ::close(fds[1]);
        EXPECT_EQ(testsupport::WaitChild(pid, 30000), 0);
        uint64_t report[2] = {~0ull, 0};
        EXPECT_EQ(::read(fds[0], report, sizeof report), static_cast<ssize_t>(sizeof report));
        const uint64_t dropped = report[0];
        EXPECT_EQ(report[1], 1u);
        ::close(fds[0]);
        const std::string file = testsupport::ReadAll(m_dir + "/Log/2026040" + std::to_string(day) + "/run.log");
        std::string all;
        for (int i = 0; i < 20; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "[2026-04-%02d 07:05:09.042]line %02d\n", day, 19 - i);
            all += line;
        }
        // The lines that landed are the first ones, in order; the rest counted.
        EXPECT_EQ(file, all.substr(0, file.size())) << c.delayMs;
        const size_t kept = static_cast<size_t>(std::count(file.begin(), file.end(), '\n'));
        EXPECT_EQ(kept + dropped, 20u) << c.delayMs;
        EXPECT_EQ(kept == 20, c.allKept) << c.delayMs;
    }
}

// The host gets every line with its level, also a line the file loses;
// what the host itself logs from there reaches the file only.
TEST_F(RunLogTest, HostReceivesEveryLineWithItsLevel) {
    struct EchoHost : RecordingHost {
        void OnRunLogLine(RunLogLevel level, const std::wstring& text) override {
            RecordingHost::OnRunLogLine(level, text);
            RunLog::Instance(nullptr)->Write(RunLogLevel::Warning, (L"echo " + text).c_str());
        }
    };
    auto host = std::make_shared<EchoHost>();
    SetHost(host);
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 5, 3); });
    m_log->Write(RunLogLevel::Error, L"refused: no grid");
    m_log->WriteFormat(L"%d of %d", 3, 25);
    m_log->SetLockTimeout(0);
    ASSERT_EQ(WaitForSingleObject(m_log->GetLockEvent(), 0), WAIT_OBJECT_0);
    m_log->Write(nullptr);  // the file loses it: the lock is held
    SetEvent(m_log->GetLockEvent());
    SetHost(nullptr);
    const std::vector<RecordedLogLine> lines = host->LogLines();
    host->ClearRecords();
    EXPECT_TRUE(host->LogLines().empty());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].level, RunLogLevel::Error);
    EXPECT_EQ(lines[0].text, L"refused: no grid");
    EXPECT_EQ(lines[1].level, RunLogLevel::Info);
    EXPECT_EQ(lines[1].text, L"3 of 25");
    EXPECT_EQ(lines[2].text, L"");
    // The host has each line before the file does.
    EXPECT_EQ(ReadAll(m_dir + "/Log/20260503/run.log"),
              "[2026-05-03 07:05:09.042]echo refused: no grid\n[2026-05-03 07:05:09.042]refused: no grid\n"
              "[2026-05-03 07:05:09.042]echo 3 of 25\n[2026-05-03 07:05:09.042]3 of 25\n");
}

// Moving the log waits for the lines of the old folder, so that the old
// folder can be cleared at once.
TEST_F(RunLogTest, AFolderChangeFirstLandsTheLinesOfTheOldFolder) {
    RunLog::SetFileHooks({nullptr, [](const std::string&, size_t) {
                              std::this_thread::sleep_for(std::chrono::milliseconds(30));
                          }});
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 6, 7); });
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        m_log->WriteFormat(L"old %d", 5 - i);
        expected += "[2026-06-07 07:05:09.042]old " + std::to_string(5 - i) + "\n";
    }
    m_log->SetLogFolder(CString(Utf8ToWide(m_dir + "/Moved/").c_str()));
    EXPECT_EQ(testsupport::ReadAll(m_dir + "/Log/20260607/run.log"), expected);
}

// The log moved or deleted between lines: the next line goes to a file of
// the log's name again, not to the one that was open.
TEST_F(RunLogTest, ALogDeletedOrMovedBetweenLinesIsMadeAgain) {
    m_log->SetClock([](SYSTEMTIME* st) { Clock(st, 2026, 7, 8); });
    const std::string file = m_dir + "/Log/20260708/run.log";
    m_log->Write(L"one");
    EXPECT_EQ(ReadAll(file), "[2026-07-08 07:05:09.042]one\n");
    std::filesystem::rename(file, m_dir + "/kept.log");
    m_log->Write(L"two");
    EXPECT_EQ(ReadAll(file), "[2026-07-08 07:05:09.042]two\n");
    std::filesystem::remove_all(m_dir + "/Log");
    m_log->Write(L"three");
    EXPECT_EQ(ReadAll(file), "[2026-07-08 07:05:09.042]three\n");
    EXPECT_EQ(testsupport::ReadAll(m_dir + "/kept.log"), "[2026-07-08 07:05:09.042]one\n");
    // One file open at a time, however many days go by.
    const size_t open = OpenFiles();
    for (int day = 1; day <= 28; ++day) {
        m_log->SetClock([day](SYSTEMTIME* st) { Clock(st, 2026, 8, day); });
        m_log->Write(L"day");
        RunLog::Flush(INFINITE);
    }
    EXPECT_LE(OpenFiles(), open + 1);
}
