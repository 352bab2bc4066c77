// The host's log hook: every refusal reaches it with a text that names the
// file and the reason, besides the run log file, and replacing the hook
// while other threads write lines never calls a replaced one.
#include "calib_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace calibtest;

namespace {

struct Recorder {
    static constexpr unsigned kAlive = 0x5a17u;
    unsigned alive = kAlive;
    std::mutex lock;
    std::vector<std::pair<int, std::string>> lines;

    static void Hook(int level, const char* text, void* user) {
        auto* self = static_cast<Recorder*>(user);
        if (self->alive != kAlive) std::abort();
        std::lock_guard<std::mutex> guard(self->lock);
        self->lines.emplace_back(level, text);
    }
    // Lingers inside the call, as a host that shows the line would.
    static void SlowHook(int level, const char* text, void* user) {
        if (static_cast<Recorder*>(user)->alive != kAlive) std::abort();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Hook(level, text, user);
    }
    std::vector<std::pair<int, std::string>> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(lines, {});
    }
};

std::string Section(const char* name, int count) {
    std::string s = std::string("[") + name + "]\n";
    for (int i = 0; i < count; ++i)
        s += "PNT" + std::to_string(i) + "=" + std::to_string(i * 3 - 4) + " " + std::to_string(i * i % 5 + 1) + " " +
             std::to_string(i * 3 - 3.9) + " " + std::to_string(i * i % 5 + 1.2) + "\n";
    return s;
}

const char kCoefs[] = "[CalCoefs]\nWorkSize=120\nValSize=100\nTagSize=4\ncaltype=1\norder=3\nnStack=0\n";

}  // namespace

TEST(CalibLogHook, EveryRefusalReachesTheHookWithItsCause) {
    TempDir tmp("calib-hook");
    Recorder rec;
    SetCalibLogHook(&Recorder::Hook, &rec);
    fs::create_directories(tmp.Path("folder.ucf"));
    const auto load = [](const std::wstring& p) {
        CalibParam r;
        return loadUcf(&p, &r);
    };
    const auto init = [](const std::wstring& p) {
        CalibParam r;
        return InitCalib(&p, &r);
    };
    struct Row {
        const char* file;
        std::string text;  // written unless empty; "-" leaves the file out
        std::function<bool(const std::wstring&)> call;
        std::string reason;
    };
    const std::string onLine = std::string(kCoefs) + "[Cal3]\n" + [] {
        std::string s;
        for (int i = 0; i < 9; ++i)
            s += "PNT" + std::to_string(i) + "=" + std::to_string(i * 5 - 20) + " 7 " + std::to_string(i * 5 - 19) +
                 " 7.5\n";
        return s;
    }();
    const std::vector<Row> rows = {
        {"none.ucf", "-", load, "loadUcf refused %: no file there, or an empty one"},
        {"empty.ucf", "", init, "loadUcf refused %: no file there, or an empty one"},
        {"folder.ucf", "-", load, "loadUcf refused %: a folder, or a file that cannot be read or holds no text"},
        {"binary.ucf", std::string("[CalCoefs]\0\1\2", 14), init,
         "loadUcf refused %: a folder, or a file that cannot be read or holds no text"},
        {"other.ucf", "[Fonts]\nSize=3\n", load, "loadUcf refused %: no section of a UCF file"},
        {"nocoefs.ucf", Section("Cal3", 9), load, "loadUcf refused %: no section \"CalCoefs\""},
        {"short.ucf", kCoefs + Section("Cal3", 5), init, "loadUcf refused %: section \"Cal3\" holds 5 of 9 points"},
        {"key.ucf", "[CalCoefs]\nWorkSize=120\nTagSize=4\ncaltype=1\norder=3\nnStack=0\n" + Section("Cal5", 25), load,
         "loadUcf refused %: \"ValSize\" in \"CalCoefs\" is missing, cut or no number"},
        {"flat.ucf", onLine, load, "loadUcf refused %: grid \"Cal3\" lies on one line"},
        {"save.ucf", "-",
         [](const std::wstring& p) {
             CalibParam r;
             r.Grid[2].Points.resize(7);
             return saveUcf(&p, &r);
         },
         "saveUcf refused %: slot 2 holds 7 of 81 points"},
        {"alone.ucf", "just text\n",
         [](const std::wstring& p) {
             std::vector<double> pts(9 * 4, 1.0);
             return setCalibPnts(&p, 0, pts.data());
         },
         "loadUcf refused %: no section of a UCF file"},
    };
    for (const Row& row : rows) {
        if (row.text != "-" && !fs::is_directory(tmp.Path(row.file))) WriteText(tmp.Path(row.file), row.text);
        std::string want = row.reason;
        want.replace(want.find('%'), 1, tmp.File(row.file));
        EXPECT_FALSE(row.call(tmp.WPath(row.file))) << row.file;
        const auto lines = rec.Take();
        ASSERT_EQ(lines.size(), 1u) << row.file;
        EXPECT_EQ(lines[0].first, CALIB_LOG_ERROR) << row.file;
        EXPECT_EQ(lines[0].second, want);
        // Besides the file, which keeps the line too.
        EXPECT_NE(RunLogText().find("]" + want + "\n"), std::string::npos) << want;
    }

    // Without a hook the lines go to the file alone.
    SetCalibLogHook(nullptr, &rec);
    EXPECT_FALSE(load(tmp.WPath("gone.ucf")));
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_NE(RunLogText().find("loadUcf refused " + tmp.File("gone.ucf")), std::string::npos);
}

TEST(CalibLogHook, AReplacedHookIsNeverCalledAgain) {
    TempDir tmp("calib-hook-swap");
    const std::wstring path = tmp.WPath("missing.ucf");
    std::atomic<bool> stop{false};
    std::atomic<long> refused{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) {
                CalibParam r;
                if (!loadUcf(&path, &r)) ++refused;
            }
        });
    long delivered = 0;
    auto* current = new Recorder;
    SetCalibLogHook(&Recorder::SlowHook, current);
    // Swaps go on until the writers' lines have met many of them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 300 || (delivered < 200 && std::chrono::steady_clock::now() < until); ++i) {
        auto* next = new Recorder;
        SetCalibLogHook(&Recorder::SlowHook, next);
        // Once the hook is replaced the old recorder is the host's to free.
        delivered += static_cast<long>(current->Take().size());
        current->alive = 0;
        delete current;
        current = next;
    }
    SetCalibLogHook(nullptr, nullptr);
    stop = true;
    for (std::thread& w : writers) w.join();
    delivered += static_cast<long>(current->Take().size());
    delete current;
    EXPECT_GT(delivered, 0);
    EXPECT_LE(delivered, refused.load());
}

TEST(CalibLogHook, LinesCausedInsideTheHookGoToTheFileOnly) {
    TempDir tmp("calib-hook-inner");
    struct Inner {
        std::wstring nested;
        std::vector<std::string> lines;
        bool replaceSelf = false;
    } inner{tmp.WPath("nested.ucf"), {}, false};
    const auto hook = [](int, const char* text, void* user) {
        auto* self = static_cast<Inner*>(user);
        self->lines.emplace_back(text);
        CalibParam r;
        loadUcf(&self->nested, &r);  // refused too: its line is not handed back
        if (self->replaceSelf) SetCalibLogHook(nullptr, nullptr);
    };
    SetCalibLogHook(hook, &inner);
    const std::wstring outer = tmp.WPath("outer.ucf");
    CalibParam r;
    EXPECT_FALSE(loadUcf(&outer, &r));
    ASSERT_EQ(inner.lines.size(), 1u);
    EXPECT_NE(inner.lines[0].find(tmp.File("outer.ucf")), std::string::npos);
    EXPECT_NE(RunLogText().find("loadUcf refused " + tmp.File("nested.ucf")), std::string::npos);

    // A hook that takes itself away returns, and hears nothing more.
    inner.replaceSelf = true;
    EXPECT_FALSE(loadUcf(&outer, &r));
    EXPECT_FALSE(loadUcf(&outer, &r));
    EXPECT_EQ(inner.lines.size(), 2u);
    SetCalibLogHook(nullptr, nullptr);
}

TEST(CalibLogHook, AHookThatReplacesItselfIsStillWaitedForAfterwards) {
    // The hook installs another, then goes on using its own data: a later
    // replacement from another thread must wait for the rest of that call.
    TempDir tmp("calib-hook-self");
    struct Own {
        std::atomic<bool> replaced{false};
        unsigned alive = Recorder::kAlive;
        Recorder next;
    };
    auto* own = new Own;
    const auto hook = [](int, const char*, void* user) {
        auto* self = static_cast<Own*>(user);
        SetCalibLogHook(&Recorder::Hook, &self->next);
        self->replaced = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (self->alive != Recorder::kAlive) std::abort();
    };
    SetCalibLogHook(hook, own);
    const std::wstring path = tmp.WPath("absent.ucf");
    std::thread writer([&] {
        CalibParam r;
        loadUcf(&path, &r);
    });
    while (!own->replaced) std::this_thread::yield();
    SetCalibLogHook(nullptr, nullptr);
    own->alive = 0;
    delete own;
    writer.join();
}
