// The library's exported whole-file helpers and start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "morvik/platform/afx/cobject.h"
#include "morvik/core/morvik.h"
#include "morvik/platform/gdiplus/gdiplus_types.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/platform/host/recording_host.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;

struct HostGuard {
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    HostGuard() { SetHost(host); }
    ~HostGuard() { SetHost(nullptr); }
};

}  // namespace

TEST(Exports, LoadingStartsGdiplusAndHandsOutItsObjects) {
    EXPECT_TRUE(Gdiplus::GdiplusIsRunning());
    EXPECT_NE(GetCodebarInstance(), nullptr);
    EXPECT_EQ(GetCodebarInstance(), GetCodebarInstance());
    EXPECT_NE(InitMorvikDLL(), nullptr);
}

// Written and read back through the narrow and the wide names: every byte,
// a terminating zero after them, and an empty file as one zero byte.
TEST(Exports, WrittenBytesReadBackWholeWithATerminatingZero) {
    TempDir dir;
    for (const std::string& data : {std::string(), std::string("a\0b\xff\x00z", 6)}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << data.size() << " bytes, wide " << wide);
            const std::string path = dir.File(wide ? "data \u00e9 w.bin" : "data \u00e9.bin");
            const std::wstring wpath = Utf8ToWide(path);
            std::string copy = data;
            ASSERT_TRUE(wide ? WriteFileW(wpath.c_str(), copy.data(), static_cast<DWORD>(copy.size()))
                             : WriteFileA(path.c_str(), copy.data(), static_cast<DWORD>(copy.size())));
            void* buf = nullptr;
            DWORD size = 123;
            ASSERT_TRUE(wide ? ReadFileW(wpath.c_str(), &buf, &size) : ReadFileA(path.c_str(), &buf, &size));
            ASSERT_EQ(size, data.size());
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(std::memcmp(buf, data.data(), size), 0);
            EXPECT_EQ(static_cast<char*>(buf)[size], 0);
            delete[] static_cast<char*>(buf);
        }
    }
}

// A file or folder that is not there: the call fails, the outputs stay as
// they were, and the host hears a message naming the call and the error.
TEST(Exports, OpenFailuresLeaveTheOutputsAndTellTheHost) {
    HostGuard guard;
    TempDir dir;
    std::string path = dir.File("missing.bin");
    void* buf = reinterpret_cast<void*>(0x1);
    DWORD size = 77;
    EXPECT_FALSE(ReadFileA(path.c_str(), &buf, &size));
    EXPECT_EQ(buf, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(size, 77u);
    std::wstring wpath = Utf8ToWide(path);
    EXPECT_FALSE(ReadFileW(wpath.c_str(), &buf, &size));

    auto boxes = guard.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, L"Func ReadFileA, Open File:" + wpath + L" Fail,Errcode=2");
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_EQ(boxes[1].text, L"Func ReadFileW, Open File Fail,Errcode=2");
    // A missing folder on the way is told apart from a missing file.
    EXPECT_FALSE(ReadFileW(Utf8ToWide(dir.File("no/such.bin")).c_str(), &buf, &size));
    ASSERT_EQ(guard.host->MessageBoxes().size(), 3u);
    EXPECT_EQ(guard.host->MessageBoxes()[2].text, L"Func ReadFileW, Open File Fail,Errcode=3");

    // Writes into a folder that is not there.
    path = dir.File("no/such/dir/x.bin");
    char byte = 1;
    EXPECT_FALSE(WriteFileA(path.c_str(), &byte, 1));
    wpath = Utf8ToWide(path);
    EXPECT_FALSE(WriteFileW(wpath.c_str(), &byte, 1));
    boxes = guard.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    std::wstring prefixA = L"Func WriteFileA, Open File:" + wpath + L" Fail,Errcode=";
    std::wstring prefixW = L"Func WriteFileW, Open File Fail,Errcode=";
    EXPECT_EQ(boxes[3].text.substr(0, prefixA.size()), prefixA);
    EXPECT_EQ(boxes[4].text.substr(0, prefixW.size()), prefixW);
    EXPECT_GT(boxes[4].text.size(), prefixW.size()) << "the error code follows";
}
TEST(Exports, ReadRefusesWhatIsNoRegularFileAtOnce) {
    HostGuard guard;
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing and never written: a read would wait for ever.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> paths = {"/dev/zero", "/dev/urandom", fifo, dir.Dir()};
    for (const std::string& path : paths) {
        void* buf = reinterpret_cast<void*>(0x1);
        DWORD size = 77;
        EXPECT_FALSE(ReadFileA(path.c_str(), &buf, &size)) << path;
        EXPECT_FALSE(ReadFileW(Utf8ToWide(path).c_str(), &buf, &size)) << path;
        EXPECT_EQ(buf, reinterpret_cast<void*>(0x1));
        EXPECT_EQ(size, 77u);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    close(writer);
    // Each refusal is told as an open that failed, access denied.
    const auto boxes = guard.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2 * paths.size());
    for (const auto& box : boxes) EXPECT_EQ(box.text.substr(box.text.size() - 10), L",Errcode=5") << box.text;
}

TEST(Exports, NullArgumentsFailCleanly) {
    void* buf = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(ReadFileA(nullptr, &buf, &size));
    EXPECT_FALSE(ReadFileW(L"/tmp/x", nullptr, &size));
    EXPECT_FALSE(WriteFileW(nullptr, nullptr, 0));
}
