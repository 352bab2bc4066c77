// Events, waits, threads and GUIDs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "morvik/platform/win32/windows.h"

namespace {

constexpr int kWorkers = 4;

// Workers that each wait once on `gate`, then set their own `done` event.
struct Crowd {
    struct Worker {
        HANDLE gate, done;
    };
    std::array<Worker, kWorkers> workers;
    std::array<HANDLE, kWorkers> threads{};
    std::vector<HANDLE> pending;  // done events not yet seen

    explicit Crowd(HANDLE gate) {
        for (int i = 0; i < kWorkers; ++i) {
            workers[i] = {gate, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
            pending.push_back(workers[i].done);
            threads[i] = CreateThread(
                nullptr, 0, [](void* p) -> DWORD {
                    auto* w = static_cast<Worker*>(p);
                    return WaitForSingleObject(w->gate, INFINITE) == WAIT_OBJECT_0 && SetEvent(w->done) ? 0 : 1;
                },
                &workers[i], 0, nullptr);
        }
    }
    ~Crowd() {
        WaitForMultipleObjects(kWorkers, threads.data(), TRUE, INFINITE);
        for (int i = 0; i < kWorkers; ++i) {
            CloseHandle(threads[i]);
            CloseHandle(workers[i].done);
        }
    }
    // Waits for one more worker to come through; WAIT_TIMEOUT if none does.
    DWORD NextThrough(DWORD ms) {
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(pending.size()), pending.data(), FALSE, ms);
        if (r < pending.size()) pending.erase(pending.begin() + r);
        return r;
    }
};

// An auto-reset event lets exactly one waiter through per set and is
// consumed; a manual-reset one lets all through and stays set until reset.
TEST(Win32Events, AutoResetReleasesOneWaiterPerSetManualResetAll) {
    for (const BOOL manual : {FALSE, TRUE}) {
        SCOPED_TRACE(manual);
        HANDLE gate = CreateEventW(nullptr, manual, FALSE, nullptr);
        {
            Crowd crowd(gate);
            for (int round = 1; round <= kWorkers; ++round) {
                if (!manual || round == 1) {
                    ASSERT_TRUE(SetEvent(gate));
                }
                ASSERT_NE(crowd.NextThrough(INFINITE), WAIT_TIMEOUT);
                if (!manual && round < kWorkers) {
                    EXPECT_EQ(crowd.NextThrough(50), WAIT_TIMEOUT) << "a second waiter passed on one signal";
                }
            }
        }
        EXPECT_EQ(WaitForSingleObject(gate, 0), manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        ASSERT_TRUE(ResetEvent(gate));
        EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_TIMEOUT);
        CloseHandle(gate);
    }
}

TEST(Win32Events, WaitAllTakesEverythingOrNothing) {
    HANDLE ab[] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    SetEvent(ab[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, ab, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(ab[0], 0), WAIT_OBJECT_0);  // left alone by the failed wait

    // A wait-all on another thread completes when the last one is set, and
    // consumes both.
    HANDLE waiter = CreateThread(
        nullptr, 0, [](void* p) -> DWORD { return WaitForMultipleObjects(2, static_cast<HANDLE*>(p), TRUE, INFINITE); },
        ab, 0, nullptr);
    SetEvent(ab[1]);
    EXPECT_EQ(WaitForSingleObject(waiter, 30), WAIT_TIMEOUT);
    SetEvent(ab[0]);
    ASSERT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeThread(waiter, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, ab, FALSE, 0), WAIT_TIMEOUT);

    // Wait-any names the first signalled object and takes only that one.
    SetEvent(ab[1]);
    SetEvent(ab[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, ab, FALSE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, ab, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    for (HANDLE h : {ab[0], ab[1], waiter}) CloseHandle(h);
}

TEST(Win32Events, BadHandlesAndArgumentsFailCleanlyAndLeaveTheLockSignalled) {
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    HANDLE closed = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(WaitForSingleObject(closed, INFINITE), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(closed));

    HANDLE ok = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE mixed[] = {ok, closed};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, INFINITE), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, ok);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, 0), WAIT_FAILED);
    HANDLE twice[] = {ok, ok};
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    // No failed call took the signal. The per-shape lock pattern: auto-reset,
    // created signalled; a wait takes it, and a set event does not count twice.
    EXPECT_EQ(WaitForSingleObject(ok, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ok, 30), WAIT_TIMEOUT);
    SetEvent(ok);
    SetEvent(ok);
    EXPECT_EQ(WaitForSingleObject(ok, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ok, 0), WAIT_TIMEOUT);
    CloseHandle(ok);
}

struct RunRecord {
    std::atomic<bool> ran{false};
    DWORD seenId = 0;
    DWORD seenError = 0;
};

DWORD RecordRun(void* p) {
    auto* r = static_cast<RunRecord*>(p);
    r->seenId = GetCurrentThreadId();
    r->seenError = GetLastError();
    SetLastError(77);
    r->ran = true;
    return 42;
}

TEST(Win32Threads, SuspendedThreadRunsOnlyAfterResumeAndJoins) {
    RunRecord rec;
    DWORD id = 0, code = 0;
    SetLastError(1234);
    HANDLE t = CreateThread(nullptr, 0, RecordRun, &rec, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(rec.ran.load());
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    EXPECT_EQ(ResumeThread(t), 1u);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(rec.ran.load());
    EXPECT_EQ(rec.seenId, id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(rec.seenError, 0u);  // the last error is per thread
    EXPECT_EQ(GetLastError(), 1234u);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    CloseHandle(t);
}

TEST(Win32Threads, ClosingHandlesNeitherKillsNorStrands) {
    // A running thread whose handle is closed still finishes its work.
    HANDLE go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE pair[] = {go, finished};
    HANDLE t = CreateThread(
        nullptr, 0, [](void* p) -> DWORD {
            auto* h = static_cast<HANDLE*>(p);
            WaitForSingleObject(h[0], INFINITE);
            return SetEvent(h[1]) ? 0 : 1;
        },
        pair, 0, nullptr);
    ASSERT_TRUE(CloseHandle(t));
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(finished, INFINITE), WAIT_OBJECT_0);
    CloseHandle(go);
    CloseHandle(finished);

    // A thread closed before it was ever resumed never runs.
    RunRecord rec;
    HANDLE idle = CreateThread(nullptr, 0, RecordRun, &rec, CREATE_SUSPENDED, nullptr);
    EXPECT_TRUE(CloseHandle(idle));
    EXPECT_EQ(ResumeThread(idle), static_cast<DWORD>(-1));
    EXPECT_FALSE(rec.ran.load());

    // An exception ends its own thread only.
    HANDLE thrower = CreateThread(
        nullptr, 0, [](void*) -> DWORD { throw std::runtime_error("worker failed"); }, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thrower, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thrower, &code);
    EXPECT_NE(code, STILL_ACTIVE);
    EXPECT_NE(code, 0u);
    CloseHandle(thrower);

    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// What a thread leaves behind in its thread-local objects is gone once a
// wait sees the thread end: a waiter may free or check what they used.
std::atomic<int> g_teardowns{0};
struct SlowTeardown {
    bool used = false;
    ~SlowTeardown() {
        if (!used) return;
        Sleep(30);
        ++g_teardowns;
    }
};
thread_local SlowTeardown t_slow;

TEST(Win32Threads, AWaitEndsAfterTheThreadsOwnTeardown) {
    const auto routine = [](void*) -> DWORD {
        t_slow.used = true;
        return 0;
    };
    HANDLE one = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(one, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_teardowns.load(), 1);
    HANDLE pair[] = {CreateThread(nullptr, 0, routine, nullptr, 0, nullptr),
                     CreateThread(nullptr, 0, routine, nullptr, 0, nullptr)};
    ASSERT_EQ(WaitForMultipleObjects(2, pair, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g_teardowns.load(), 3);
    EXPECT_EQ(WaitForSingleObject(one, 0), WAIT_OBJECT_0);  // a second wait on an ended thread
    for (HANDLE h : {one, pair[0], pair[1]}) CloseHandle(h);
}

TEST(Win32Clock, TickCountsAgree) {
    const ULONGLONG t0 = GetTickCount64();
    Sleep(20);
    const ULONGLONG t1 = GetTickCount64();
    EXPECT_GE(t1, t0 + 20);
    EXPECT_LE(GetTickCount() - static_cast<DWORD>(t1), 1000u);  // the low word of the same clock
}

// GUIDs made on many threads, by a forked child (which starts with a copy of
// the parent's memory) and by the parent after the fork: all differ, version
// 4 and the RFC 4122 variant are fixed, and each other bit is seen both ways.
TEST(Win32Guid, UniqueVersion4AcrossThreadsAndForksWithEveryOtherBitFree) {
    constexpr int kThreads = 8, kEach = 2000, kForked = 4;
    std::vector<std::vector<GUID>> made(kThreads + 2, std::vector<GUID>(kEach));
    made[kThreads].resize(kForked);
    made[kThreads + 1].resize(kForked + 1);
    ASSERT_EQ(CoCreateGuid(&made[kThreads + 1][0]), S_OK);  // the thread's source is in use
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (GUID& g : made[kThreads]) CoCreateGuid(&g);
        _exit(write(fds[1], made[kThreads].data(), kForked * sizeof(GUID)) == kForked * sizeof(GUID) ? 0 : 1);
    }
    close(fds[1]);
    for (int i = 1; i <= kForked; ++i) CoCreateGuid(&made[kThreads + 1][i]);
    size_t got = 0;
    for (ssize_t n = 1; n > 0 && got < kForked * sizeof(GUID); got += static_cast<size_t>(std::max<ssize_t>(n, 0)))
        n = read(fds[0], reinterpret_cast<char*>(made[kThreads].data()) + got, kForked * sizeof(GUID) - got);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(got, kForked * sizeof(GUID));
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { for (GUID& g : made[t]) failed += CoCreateGuid(&g) != S_OK; });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failed.load(), 0);
    std::set<std::array<uint8_t, 16>> seen;
    int ones[128] = {}, count = 0;
    for (const auto& list : made)
        for (const GUID& g : list) {
            std::array<uint8_t, 16> key{};
            std::memcpy(key.data(), &g, 16);
            seen.insert(key);
            ++count;
            // Bits in the order of the GUID's text, Data1's highest first.
            for (int bit = 0; bit < 128; ++bit)
                ones[bit] += (bit < 32   ? g.Data1 >> (31 - bit)
                              : bit < 48 ? g.Data2 >> (47 - bit)
                              : bit < 64 ? g.Data3 >> (63 - bit)
                                         : g.Data4[(bit - 64) / 8] >> (7 - bit % 8)) & 1;
        }
    EXPECT_EQ(seen.size(), static_cast<size_t>(count));
    for (int bit = 0; bit < 128; ++bit) {
        const int fixed = bit >= 48 && bit < 52 ? (bit == 49) : bit == 64 ? 1 : bit == 65 ? 0 : -1;
        EXPECT_TRUE(fixed >= 0 ? ones[bit] == fixed * count : ones[bit] > 0 && ones[bit] < count) << "bit " << bit;
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
