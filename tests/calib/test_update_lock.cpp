// Two updates of one UCF file at once, from two threads and from two
// processes: each builds on what the other saved, so both are kept. What
// an update does to a folder, a pipe or a link is the durable-save tests'.
#include "calib_test_util.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <latch>
#include <thread>

using namespace calibtest;

namespace {

// One change of a part of the file, made in round r; true when the file
// holds it afterwards.
struct Change {
    std::function<bool(const std::wstring&, int)> make;
    std::function<bool(const std::wstring&, int)> kept;
};

// The points of slot `slot` in round r: multiples of 1/32, which the file
// keeps exactly, off the axes and different in every round.
std::vector<double> RoundPoints(int slot, int r) {
    const int f = slot == 0 ? 3 : 5;
    return Flat(Lattice(f, 80, [&](Vec2 p) {
        return Vec2{p.x * (1 + (r % 7) / 128.0) + (r + 3 * slot) / 32.0, p.y - (r % 5) / 32.0 + p.x / 64.0};
    }));
}

Change PointsOf(int slot) {
    return {[slot](const std::wstring& path, int r) { return setCalibPnts(&path, slot, RoundPoints(slot, r).data()); },
            [slot](const std::wstring& path, int r) {
                const std::vector<double> want = RoundPoints(slot, r);
                std::vector<double> got(want.size());
                return getCalibPnts(&path, slot, got.data()) && got == want;
            }};
}

// Three lines of the x table, the measured positions of round r (in six
// digits, which the file keeps).
std::vector<double> RoundPairs(int r) { return {-40, -40.5 + r / 16.0, 0, 0.25 - r / 32.0, 40, 39.75 + r / 16.0}; }

const Change kPairs = {[](const std::wstring& path, int r) { return setEqualPnts(&path, 0, 3, RoundPairs(r).data()); },
                       [](const std::wstring& path, int r) {
                           int count = 3;
                           double got[6];
                           return getEqualPnts(&path, 0, &count, got) &&
                                  std::vector<double>(got, got + 6) == RoundPairs(r);
                       }};

// A file with a 3 x 3 grid and its x table, for the table to be changed.
void Base(const std::wstring& path) {
    CalibParam rec;
    rec.Grid[0].Points = Lattice(3, 80, [](Vec2 p) { return Vec2{p.x * 1.002 + 0.1, p.y - 0.05}; });
    rec.Grid[0].LineCount = 3;
    rec.Grid[0].XT = {-40, 0, 40};
    rec.Grid[0].XA = {-40.5, 0.25, 39.75};
    ASSERT_TRUE(saveUcf(&path, &rec));
}

// Pairs of changes tried at once: the points of a slot beside the table, on
// a file that is there; the points of two slots on a file that is not.
struct Race {
    const char* what;
    Change a, b;
    bool fromNothing;
};

const Race kRaces[] = {
    {"5 x 5 points beside the x table", PointsOf(1), kPairs, false},
    {"3 x 3 and 5 x 5 points, no file at first", PointsOf(0), PointsOf(1), true},
};

std::size_t EntriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// Runs b in another thread or process, let go together with a; true when
// both succeed.
bool BothAtOnce(bool process, const std::function<bool()>& a, const std::function<bool()>& b) {
    if (!process) {
        std::latch start(2);
        bool okB = false;
        std::thread other([&] {
            start.arrive_and_wait();
            okB = b();
        });
        start.arrive_and_wait();
        const bool okA = a();
        other.join();
        return okA && okB;
    }
    int go[2];
    if (::pipe(go) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        char c;
        ::close(go[1]);
        const bool got = ::read(go[0], &c, 1) == 1;
        ::_exit(got && b() ? 0 : 1);
    }
    ::close(go[0]);
    const bool started = pid > 0 && ::write(go[1], "x", 1) == 1;
    ::close(go[1]);
    const bool okA = a();
    return started && testsupport::WaitChild(pid, 60000) == 0 && okA;
}

}  // namespace

TEST(UpdateLock, TwoThreadsOrProcessesUpdatingOneFileKeepBothChanges) {
    for (const bool process : {false, true}) {
        for (const Race& race : kRaces) {
            SCOPED_TRACE(std::string(race.what) + (process ? ", processes" : ", threads"));
            TempDir tmp;
            const std::wstring path = tmp.WPath("f.ucf");
            int lost = 0;
            for (int r = 0; r < 100; ++r) {
                fs::remove(tmp.Path("f.ucf"));
                if (!race.fromNothing) Base(path);
                ASSERT_TRUE(BothAtOnce(
                    process, [&] { return race.a.make(path, r); }, [&] { return race.b.make(path, r); }))
                    << "round " << r;
                lost += race.a.kept(path, r) && race.b.kept(path, r) ? 0 : 1;
                ASSERT_EQ(EntriesIn(tmp.Path("")), 1u) << "round " << r << ": a stray file";
            }
            EXPECT_EQ(lost, 0);
        }
    }
}

TEST(UpdateLock, WaitsForAnotherHolderAndRefusesWhatIsNoFile) {
    // Another process holds the file and replaces it, as a save does; the
    // update waits, then builds on the file that is there now.
    TempDir tmp;
    const std::wstring path = tmp.WPath("f.ucf"), next = tmp.WPath("next.ucf");
    Base(next);
    ASSERT_TRUE(kPairs.make(next, 7));
    Base(path);
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(tmp.File("f.ucf").c_str(), O_RDWR);
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLKW, &lk) != 0) ::_exit(2);
        if (::write(held[1], "x", 1) != 1) ::_exit(3);
        ::usleep(300000);
        ::_exit(::rename(tmp.File("next.ucf").c_str(), tmp.File("f.ucf").c_str()) == 0 ? 0 : 4);
    }
    ASSERT_GT(pid, 0);
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PointsOf(1).make(path, 4));
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ASSERT_EQ(testsupport::WaitChild(pid, 60000), 0);
    EXPECT_TRUE(PointsOf(1).kept(path, 4));
    EXPECT_TRUE(kPairs.kept(path, 7));
    ::close(held[0]);
    ::close(held[1]);
    // An update that fails where there was no file leaves none behind: the
    // empty file that held the lock goes again.
    const std::wstring none = tmp.WPath("none.ucf");
    EXPECT_FALSE(kPairs.make(none, 1));  // no 3 x 3 grid for the table
    std::vector<double> flat = RoundPoints(0, 2);
    for (std::size_t i = 1; i < flat.size(); i += 4) flat[i] = 5.0;  // every nominal point on one line
    EXPECT_FALSE(setCalibPnts(&none, 0, flat.data()));
    EXPECT_FALSE(fs::exists(tmp.Path("none.ucf")));
    // An empty file that was there before stays.
    WriteText(tmp.Path("empty.ucf"), "");
    const std::wstring empty = tmp.WPath("empty.ucf");
    EXPECT_FALSE(kPairs.make(empty, 1));
    EXPECT_FALSE(setCalibPnts(&empty, 0, flat.data()));
    EXPECT_TRUE(fs::exists(tmp.Path("empty.ucf")));
}
