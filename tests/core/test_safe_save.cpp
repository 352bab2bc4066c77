// Every writer that owns its file, with the file system as the oracle: a save
// that fails part way (a file-size limit) or is killed at a random moment
// leaves either the old file or the new one, whole, and no stray file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "calib/calib.h"
#include "morvik/core/morvik.h"
#include "morvik/core/polyline.h"
#include "morvik/core/shapelist.h"
#include "morvik/history/fileutil.h"
#include "morvik/platform/files/whole_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) { return testsupport::ReadAll(p); }

// Two contents per writer: version 0 and version 1, both far beyond the
// file-size limit of the failing save.
struct Writer {
    const char* name;
    std::function<bool(const fs::path&)> prepare;  // a base file the writer builds on (may do nothing)
    std::function<bool(const fs::path&, int version)> save;
};

// A polyline whose points depend on the version: x off the axes, y not a
// multiple of x.
struct Shapes {
    std::list<CBaseShape*> list;
    explicit Shapes(int version, int points = 20000) {
        auto* p = new CPolyLine();
        for (int i = 0; i < points; ++i)
            p->arrPoint.push_back({static_cast<float>(i) * 0.37f + version, static_cast<float>(i % 97) * 1.3f - version});
        list.push_back(p);
    }
    ~Shapes() {
        for (CBaseShape* s : list) delete s;
    }
    Shapes(const Shapes&) = delete;
    Shapes& operator=(const Shapes&) = delete;
};

// One list per version, made once: a shape's caption and GUID are its own,
// so the same list always saves the same bytes.
std::list<CBaseShape*>& ListOf(int version) {
    static Shapes lists[2] = {Shapes(0), Shapes(1)};
    return lists[version].list;
}

std::string RawVersion(int version) {
    std::string data(150000, '\0');
    std::mt19937 rng(77u + static_cast<unsigned>(version));
    for (char& c : data) c = static_cast<char>(rng());
    return data;
}

std::vector<double> GridPoints(int f, int version) {
    std::vector<double> pts;
    for (int r = 0; r < f; ++r)
        for (int c = 0; c < f; ++c) {
            const double x = -50.0 + 100.0 * c / (f - 1), y = 50.0 - 100.0 * r / (f - 1);
            pts.insert(pts.end(), {x, y, x + 0.013 * (version + 1) * (c % 5), y - 0.021 * (version + 1) * (r % 3)});
        }
    return pts;
}

// A record whose first `slots` grids hold the grid points of their size.
CalibParam Record(int version, int slots = 6) {
    CalibParam p;
    p.WorkSize = slots == 6 ? 110.0 + version : p.WorkSize;
    const int f[] = {3, 5, 9, 17, 33, 65};
    for (int slot = 0; slot < slots; ++slot) {
        const std::vector<double> v = GridPoints(f[slot], version);
        for (size_t i = 0; i < v.size(); i += 4) p.Grid[slot].Points.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
    }
    return p;
}

bool SaveSmallUcf(const fs::path& path) {
    const CalibParam p = Record(0, 1);
    const std::wstring w = path.wstring();
    return saveUcf(&w, &p);
}

const std::vector<Writer>& Writers() {
    static const std::vector<Writer> writers = {
        {"WriteFileA", nullptr,
         [](const fs::path& p, int v) {
             std::string d = RawVersion(v);
             return WriteFileA(p.string().c_str(), d.data(), static_cast<DWORD>(d.size()));
         }},
        {"WriteFileW", nullptr,
         [](const fs::path& p, int v) {
             std::string d = RawVersion(v);
             return WriteFileW(p.wstring().c_str(), d.data(), static_cast<DWORD>(d.size()));
         }},
        {"SaveList", nullptr,
         [](const fs::path& p, int v) {
             CVonnSriShapeList writer(&ListOf(v));
             return writer.SaveList(p.wstring().c_str());
         }},
        {"SaveOrz", nullptr,
         [](const fs::path& p, int v) {
             const std::list<CBaseShape*>& list = ListOf(v);
             return CFileUtil::SaveOrz(p.wstring().c_str(), nullptr, {list.begin(), list.end()});
         }},
        {"saveUcf", nullptr,
         [](const fs::path& p, int v) {
             const CalibParam rec = Record(v);
             const std::wstring w = p.wstring();
             return saveUcf(&w, &rec);
         }},
        {"setCalibPnts", SaveSmallUcf,
         [](const fs::path& p, int v) {
             const std::vector<double> pts = GridPoints(65, v);
             const std::wstring w = p.wstring();
             return setCalibPnts(&w, 5, pts.data());
         }},
        {"setEqualPnts", SaveSmallUcf,
         [](const fs::path& p, int v) {
             // Positions differ between the versions, so no factor is rescaled
             // and each version always writes the same bytes.
             std::vector<double> pairs;
             for (int i = 0; i < 3000; ++i) pairs.insert(pairs.end(), {i * 0.03 + v * 0.011, i * 0.03 + 0.002});
             const std::wstring w = p.wstring();
             return setEqualPnts(&w, 0, 3000, pairs.data());
         }},
    };
    return writers;
}

// The bytes each version leaves, saved with no limit in a folder of their own.
std::string Reference(const Writer& w, const fs::path& dir, std::initializer_list<int> versions) {
    const fs::path p = dir / "reference";
    fs::remove(p);
    EXPECT_TRUE(!w.prepare || w.prepare(p)) << w.name;
    for (int v : versions) EXPECT_TRUE(w.save(p, v)) << w.name;
    return Bytes(p);
}

size_t EntriesIn(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

// Descriptors of this process open on a file whose path holds the given part:
// a count of all descriptors would also see what the run log opens lazily.
size_t DescriptorsOn(const std::string& part) {
    size_t n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string().find(part) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace

TEST(SafeSave, SaveFailingPartWayKeepsTheOldBytes) {
    for (const Writer& w : Writers()) {
        testsupport::TempDir tmp("morvik-safesave");
        const fs::path dir = tmp.Path("d");
        fs::create_directory(dir);
        const fs::path target = dir / "target.dat";
        ASSERT_TRUE(!w.prepare || w.prepare(target)) << w.name;
        ASSERT_TRUE(w.save(target, 0)) << w.name;
        const std::string old = Bytes(target);
        ASSERT_GT(old.size(), 24534u) << w.name;
        // The new version is written past the limit: the save reports failure.
        const int code = testsupport::RunWithFileSizeLimit(24534, [&] { return w.save(target, 1) ? 1 : 0; });
        EXPECT_EQ(code, 0) << w.name;
        EXPECT_TRUE(Bytes(target) == old) << w.name;
        EXPECT_EQ(EntriesIn(dir), 1u) << w.name << ": the temporary file is removed";
        // The same save without the limit replaces the file.
        ASSERT_TRUE(w.save(target, 1)) << w.name;
        EXPECT_TRUE(Bytes(target) == Reference(w, tmp.Path(""), {0, 1})) << w.name;
        EXPECT_FALSE(Bytes(target) == old) << w.name;
    }
}

TEST(SafeSave, KilledSaveLeavesTheOldOrTheNewFileWhole) {
    std::mt19937 rng(20261210);
    for (const Writer& w : Writers()) {
        testsupport::TempDir tmp("morvik-safekill");
        const fs::path target = tmp.Path("target.dat");
        ASSERT_TRUE(!w.prepare || w.prepare(target)) << w.name;
        // A few rounds first: a writer that reads the file before it writes
        // it settles to the same bytes for each version.
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(w.save(target, 1) && w.save(target, 0)) << w.name;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(w.save(target, 1));
        const std::string v1 = Bytes(target);
        ASSERT_TRUE(w.save(target, 0));
        const std::string v0 = Bytes(target);
        ASSERT_NE(v0, v1) << w.name;
        // Kills fall anywhere in the first three saves of the child.
        const auto perSave =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 2;
        const auto window = static_cast<unsigned>(3 * perSave.count() + 1000);
        int sawNew = 0;
        for (int round = 0; round < 30; ++round) {
            // The child saves the two versions in turn until it is killed.
            const bool reaped = testsupport::KillDuring(
                [&] {
                    for (int v = 1;; v ^= 1) w.save(target, v);
                },
                static_cast<int>(rng() % window));
            ASSERT_TRUE(reaped);
            const std::string now = Bytes(target);
            ASSERT_TRUE(now == v0 || now == v1) << w.name << " round " << round << ": " << now.size() << " bytes";
            sawNew += now == v1 ? 1 : 0;
            // Back to version 0 for the next round.
            ASSERT_TRUE(now != v1 || w.save(target, 0));
        }
        // A kill may fall between naming the temporary file and the rename:
        // the next save clears what the dead child left.
        ASSERT_TRUE(w.save(target, 1));
        EXPECT_EQ(EntriesIn(tmp.Path("")), 1u) << w.name;
        RecordProperty(std::string(w.name) + "_new", sawNew);
    }
}

namespace {

// The file's bytes through plain POSIX reads; "<none>" when it cannot be
// opened.
std::string PosixRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "<none>";
    std::string out;
    char block[8192];
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) out.append(block, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

mode_t ModeOf(const std::string& path, bool follow = true) {
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return 0;
    return st.st_mode;
}

enum class Kind { Absent, Regular, Link, DanglingLink, HardLink, Fifo, Folder, LongPath };

}  // namespace

// Every writer of a whole file over every kind of target, with the file
// system as the oracle: the bytes where they should land, the links and
// the mode bits as they should stay, refused targets untouched.
TEST(SafeSave, EveryWriterOverEveryKindOfTarget) {
    const mode_t oldMask = ::umask(027);
    for (const Writer& w : Writers()) {
        testsupport::TempDir tmp("morvik-kinds");
        const std::string v0 = Reference(w, tmp.Path(""), {0});
        const std::string v01 = Reference(w, tmp.Path(""), {0, 1});
        ASSERT_NE(v0, v01) << w.name;
        for (Kind kind : {Kind::Absent, Kind::Regular, Kind::Link, Kind::DanglingLink, Kind::HardLink, Kind::Fifo,
                          Kind::Folder, Kind::LongPath}) {
            const std::string row = std::string(w.name) + " kind " + std::to_string(static_cast<int>(kind));
            const fs::path dir = tmp.Path("k" + std::to_string(static_cast<int>(kind)));
            fs::create_directory(dir);
            fs::path target = dir / "target.dat";
            std::string lands = target.string();  // where the bytes must be
            switch (kind) {
            case Kind::Link:
            case Kind::DanglingLink:
                fs::create_directory(dir / "sub");
                lands = (dir / "sub" / "real.dat").string();
                if (kind == Kind::Link) {
                    ASSERT_TRUE(w.prepare ? w.prepare(lands) : w.save(lands, 1)) << row;
                }
                fs::create_symlink("sub/real.dat", target);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
                break;
            case Kind::Folder:
                fs::create_directory(target);
                break;
            case Kind::LongPath: {
                fs::path deep = dir;
                while (deep.string().size() < 3960)
                    deep /= std::string(200, static_cast<char>('a' + deep.string().size() % 26));
                fs::create_directories(deep);
                target = deep / "t";
                lands = target.string();
                break;
            }
            default:
                break;
            }
            const bool refused = kind == Kind::Fifo || kind == Kind::Folder;
            ASSERT_TRUE(!w.prepare || refused || kind == Kind::Link || w.prepare(target)) << row;
            if (kind == Kind::Regular || kind == Kind::HardLink) {
                ASSERT_TRUE(w.save(target, 0)) << row;
            }
            if (kind == Kind::Regular) {
                ASSERT_EQ(::chmod(target.c_str(), 0604), 0);
            }
            const std::string before = PosixRead(target.string());
            if (kind == Kind::HardLink) fs::create_hard_link(target, dir / "other.dat");
            const int version = kind == Kind::Regular || kind == Kind::HardLink ? 1 : 0;
            EXPECT_EQ(w.save(target, version), !refused) << row;
            if (refused) {
                EXPECT_EQ(kind == Kind::Fifo ? S_ISFIFO(ModeOf(target, false)) : S_ISDIR(ModeOf(target, false)), true)
                    << row;
                if (kind == Kind::Folder) {
                    EXPECT_EQ(EntriesIn(target), 0u) << row;
                }
                EXPECT_EQ(EntriesIn(dir), 1u) << row;
                continue;
            }
            EXPECT_TRUE(PosixRead(lands) == (version == 1 ? v01 : v0)) << row;
            // New files get what the umask leaves; an existing one keeps its
            // bits.
            EXPECT_EQ(ModeOf(lands) & 07777, kind == Kind::Regular ? 0604u : 0640u) << row;
            if (kind == Kind::Link || kind == Kind::DanglingLink) {
                EXPECT_TRUE(S_ISLNK(ModeOf(target, false))) << row;
                EXPECT_EQ(fs::read_symlink(target), "sub/real.dat") << row;
                EXPECT_EQ(EntriesIn(dir / "sub"), 1u) << row;
            }
            // The other name of a hard link keeps what was there: the save put
            // a new file in the target's place.
            if (kind == Kind::HardLink) {
                EXPECT_TRUE(PosixRead((dir / "other.dat").string()) == before) << row;
            }
            EXPECT_EQ(EntriesIn(fs::path(lands).parent_path()), kind == Kind::HardLink ? 2u : 1u) << row;
        }
    }
    ::umask(oldMask);
    // Nothing a save opened stays open.
    EXPECT_EQ(DescriptorsOn("morvik-kinds"), 0u);
}

// A save killed after its temporary file got a name leaves it behind; the
// next save of the same target removes it, and leaves alone what belongs to
// a live process or to another target.
TEST(SafeSave, NextSaveClearsTheTemporaryOfADeadSave) {
    for (const Writer& w : Writers()) {
        testsupport::TempDir tmp("morvik-leftover");
        const fs::path target = tmp.Path("target.dat");
        ASSERT_TRUE(!w.prepare || w.prepare(target)) << w.name;
        const pid_t child = ::fork();
        if (child == 0) {
            const std::string name = files::TemporaryName("target.dat", ::getpid(), 7);
            const int fd = ::open(tmp.File(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            ::_exit(fd >= 0 && ::write(fd, "half a save", 11) == 11 ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        ASSERT_EQ(testsupport::WaitChild(child, 10000), 0);
        const std::string dead = files::TemporaryName("target.dat", child, 7);
        const std::string live = files::TemporaryName("target.dat", ::getppid(), 3);
        const std::string other = files::TemporaryName("target.da", child, 7);
        for (const std::string& name : {live, other}) tmp.Write(name, "kept");
        ASSERT_TRUE(fs::exists(tmp.Path(dead)));
        ASSERT_TRUE(w.save(target, 1)) << w.name;
        EXPECT_FALSE(fs::exists(tmp.Path(dead))) << w.name;
        EXPECT_TRUE(fs::exists(tmp.Path(live)) && fs::exists(tmp.Path(other))) << w.name;
        EXPECT_EQ(EntriesIn(tmp.Path("")), 3u) << w.name;
    }
}
