// The process around the library: a fork while other threads log and mark,
// and an exit while another thread still marks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "morvik/core/runlog.h"
#include "morvik/platform/halder/basedoc.h"
#include "morvik/platform/halder/textelement.h"
#include "morvik/platform/win32/process_locks.h"
#include "morvik/text/fonts.h"
#include "morvik/text/vartext.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/text/text_test_util.h"

namespace {

// A document with one serial text "Q<number>" of its own, marked piece by
// piece: every piece makes new character fills (type names, GUIDs, the
// font engine) and takes the text's lock.
struct SerialDesk {
    CBaseDoc doc;
    CBaseView view{&doc};
    CFonts* text = nullptr;
    explicit SerialDesk(int64_t start) {
        text = new CFonts();
        text->SetDocView(&doc, &view);
        text->InitFontsPath({1.5f, -0.75f}, CString(L"x"), CString(L"DejaVu Sans"), false);
        doc.AddShape(text);
        auto fixed = std::make_shared<TEXT_ELEMENT>();
        fixed->m_strText = L"Q";
        auto sn = std::make_shared<TEXT_SN_PAR>();
        sn->nStart = sn->nCurrent = start;
        sn->nStep = 7;
        sn->nWidth = 5;
        VARTEXT_PAR v;
        v.bEnable = 1;
        v.arrElements = {fixed, sn};
        TextContent c(text);
        text->SetFonts(c.text, c.type, c.face, c.fonts, c.codebar, v, 0, 1, false);
    }
    bool Piece() {
        tagMarkDataPar out;
        return text->GetMarkData(out, nullptr) && !out.arrPaths.empty();
    }
};

}  // namespace

// A child forked while four threads log, mark and make events finds every
// process-wide lock free: it logs its own line, lays out a text, waits on an
// event, and ends; none hangs, and every child's line reaches the file.
TEST(ProcessEdges, ChildrenForkedWhileThreadsLogAndMarkWriteTheirLineAndEnd) {
#if defined(__SANITIZE_ADDRESS__)
    // This AddressSanitizer's allocator takes no lock around fork(): a child
    // forked while another thread allocates can wait in operator new for
    // ever, whatever the library does. The plain build runs it (`make fork`).
    GTEST_SKIP() << "the sanitizer's allocator does not survive fork()";
#endif
    text_test::TempRunLog log("process-edges");
    RunLog* runLog = RunLog::Instance(nullptr);
    constexpr int kChildren = 100;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            SerialDesk desk(10 * t + 3);
            while (!stop.load()) {
                if (t % 2 == 0) {
                    runLog->WriteFormat(L"parent thread %d round %d", t, rounds.load());
                    HANDLE ev = CreateEventW(nullptr, FALSE, TRUE, nullptr);
                    WaitForSingleObject(ev, 0);
                    CloseHandle(ev);
                } else {
                    desk.Piece();
                }
                rounds.fetch_add(1);
            }
        });
    }
    while (rounds.load() < 40) std::this_thread::yield();

    std::vector<int> failed;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            RunLog::Instance(nullptr)->WriteFormat(L"child %03d", child);
            SerialDesk desk(1000 + child);
            const bool marked = desk.Piece();
            HANDLE ev = desk.text->GetMarkEvent();
            const bool free = WaitForSingleObject(ev, 1000) == WAIT_OBJECT_0 && SetEvent(ev);
            const bool flushed = RunLog::Flush(10000);
            ::_exit((marked ? 0 : 1) | (free ? 0 : 2) | (flushed ? 0 : 4));
        }
        ASSERT_GT(pid, 0);
        const int status = testsupport::WaitChild(pid, 20000);
        if (status != 0) failed.push_back(child * 1000 + status);
    }
    stop.store(true);
    for (auto& th : threads) th.join();
    EXPECT_TRUE(failed.empty()) << failed.size() << " children failed or hung (child * 1000 + status), first "
                                << failed.front();

    // Each child's line, whole, in the log files (the day's file of every
    // process is the same one).
    RunLog::Flush(INFINITE);
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(log.Dir()))
        if (e.is_regular_file()) all += testsupport::ReadAll(e.path());
    std::set<int> seen;
    size_t at = 0;
    while ((at = all.find("]child ", at)) != std::string::npos) {
        const size_t end = all.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string number = all.substr(at + 7, end - at - 7);
        ASSERT_EQ(number.size(), 3u) << number;
        seen.insert(std::stoi(number));
        at = end;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kChildren));
}

// exit() on one thread while another marks a serial text and logs: the
// objects the marking thread still uses outlive the exit, so every run ends
// with the exit's own status and no sanitizer report.
TEST(ProcessEdges, ExitWhileAnotherThreadMarksEndsCleanly) {
    testsupport::TempDir dir("morvik-process-exit");
    constexpr int kRuns = 20;
    int clean = 0;
    std::string firstReport;
    for (int run = 0; run < kRuns; ++run) {
        const std::string errPath = dir.File("stderr-" + std::to_string(run) + ".txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(4);
            RunLog::Instance(nullptr)->SetLogFolder(CString((dir.Dir() + "/log/").c_str()));
            std::atomic<int> pieces{0};
            // Detached on purpose: it marks until the process is gone.
            std::thread([&pieces, run] {
                SerialDesk desk(run * 100);
                for (;;) {
                    desk.Piece();
                    RunLog::Instance(nullptr)->WriteFormat(L"piece %d", pieces.load());
                    pieces.fetch_add(1);
                }
            }).detach();
            while (pieces.load() < 1 + run % 4) std::this_thread::yield();
            std::exit(37);
        }
        ASSERT_GT(pid, 0);
        const int status = testsupport::WaitChild(pid, 20000);
        const std::string err = testsupport::ReadAll(errPath);
        if (status == 37 && err.find("Sanitizer") == std::string::npos &&
            err.find("runtime error") == std::string::npos) {
            ++clean;
        } else if (firstReport.empty()) {
            firstReport = "status " + std::to_string(status) + ": " + err.substr(0, 2000);
        }
    }
    EXPECT_EQ(clean, kRuns) << firstReport;
}

// A thread that holds a lock kept across fork registers another while a
// fork is being prepared, takes the new one and lets the first go: the fork
// is not held up by the registration, waits for the new lock too, and the
// grandchild finds both free. Run in a child, so a deadlock is a status.
TEST(ProcessEdges, LockRegisteredWhileAForkIsPreparedIsFreeInTheChild) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto* held = new std::mutex;  // never freed: registered locks outlive their users
        auto* late = new std::timed_mutex;
        win32::KeepAcrossFork(win32::ForkRank::kHost, *held);
        std::atomic<bool> holding{false};
        std::thread registrar([&] {
            held->lock();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            win32::KeepAcrossFork(win32::ForkRank::kLeaves, *late);
            late->lock();
            held->unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            late->unlock();
        });
        while (!holding) std::this_thread::yield();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            const bool heldFree = held->try_lock();
            const bool lateFree = late->try_lock_for(std::chrono::milliseconds(10));
            ::_exit((heldFree ? 0 : 1) | (lateFree ? 0 : 2));
        }
        registrar.join();
        ::_exit(grandchild > 0 ? testsupport::WaitChild(grandchild, 5000) & 0x7f : 9);
    }
    ASSERT_GT(pid, 0);
    EXPECT_EQ(testsupport::WaitChild(pid, 20000), 0);
}
