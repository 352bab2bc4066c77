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

// What is no file to read (a file or a folder on the way that is not there,
// a device, a pipe held open by a writer that never writes, a folder) and a
// write into a folder that is not there: the call fails at once, the
// outputs stay as they were, and the host hears a message naming the call
// and the error (access denied for what is there but no regular file).
TEST(Exports, FailedOpensLeaveTheOutputsAndTellTheHost) {
    HostGuard guard;
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto start = std::chrono::steady_clock::now();
    const std::pair<std::string, int> rows[] = {{dir.File("missing.bin"), 2}, {dir.File("no/such.bin"), 3},
                                                {"/dev/zero", 5}, {"/dev/urandom", 5}, {fifo, 5}, {dir.Dir(), 5}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string& path = rows[i].first;
        const std::wstring wpath = Utf8ToWide(path), fail = L" Fail,Errcode=" + std::to_wstring(rows[i].second);
        void* buf = reinterpret_cast<void*>(0x1);
        DWORD size = 77;
        EXPECT_FALSE(ReadFileA(path.c_str(), &buf, &size)) << path;
        EXPECT_FALSE(ReadFileW(wpath.c_str(), &buf, &size)) << path;
        EXPECT_TRUE(buf == reinterpret_cast<void*>(0x1) && size == 77u) << path;
        const auto boxes = guard.host->MessageBoxes();
        ASSERT_EQ(boxes.size(), 2 * i + 2) << path;
        EXPECT_EQ(boxes[2 * i].text, L"Func ReadFileA, Open File:" + wpath + fail);
        EXPECT_EQ(boxes[2 * i + 1].text, L"Func ReadFileW, Open File" + fail);
        EXPECT_TRUE(boxes[2 * i].caption == L"Error" && boxes[2 * i].type == MB_OK) << path;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    close(writer);

    // Writes into a folder that is not there.
    const std::string path = dir.File("no/such/dir/x.bin");
    const std::wstring wpath = Utf8ToWide(path);
    char byte = 1;
    EXPECT_FALSE(WriteFileA(path.c_str(), &byte, 1));
    EXPECT_FALSE(WriteFileW(wpath.c_str(), &byte, 1));
    const auto boxes = guard.host->MessageBoxes();
    ASSERT_EQ(boxes.size(), 2 * std::size(rows) + 2);
    const std::wstring prefixA = L"Func WriteFileA, Open File:" + wpath + L" Fail,Errcode=";
    const std::wstring prefixW = L"Func WriteFileW, Open File Fail,Errcode=";
    EXPECT_EQ(boxes[boxes.size() - 2].text.substr(0, prefixA.size()), prefixA);
    EXPECT_EQ(boxes.back().text.substr(0, prefixW.size()), prefixW);
    EXPECT_GT(boxes.back().text.size(), prefixW.size()) << "the error code follows";

    // Null arguments fail cleanly.
    void* buf = nullptr;
    DWORD size = 0;
    EXPECT_FALSE(ReadFileA(nullptr, &buf, &size));
    EXPECT_FALSE(ReadFileW(L"/tmp/x", nullptr, &size));
    EXPECT_FALSE(WriteFileW(nullptr, nullptr, 0));
}
