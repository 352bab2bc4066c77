// Helpers of the fuzz targets: a check that aborts, so that the fuzzer
// reports the input, an in-memory file that readers reach by its path, and a
// host that nobody sits at.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "morvik/core/runlog.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/platform/host/recording_host.h"
#include "tests/support/temp_dir.h"

namespace fuzzsupport {

inline void Check(bool ok) {
    if (!ok) std::abort();
}

// A file in memory, so that each input costs no disk.
class MemFile {
public:
    explicit MemFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) std::abort();
        path_ = L"/proc/self/fd/" + std::to_wstring(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    const std::wstring& Path() const { return path_; }
    // The same path as narrow text (it is plain ASCII).
    std::string NarrowPath() const { return std::string(path_.begin(), path_.end()); }
    void Put(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        if (size && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }
    std::string Get() const { return testsupport::ReadAll(NarrowPath()); }

private:
    int fd_;
    std::wstring path_;
};

// A file that a writer replaces: saves go through a temporary file in the
// target's folder, which an in-memory file has not got.
class SavedFile {
public:
    explicit SavedFile(const char* name)
        : dir_("fuzz"), file_(dir_.File(name)), path_(file_.begin(), file_.end()) {}
    const std::wstring& Path() const { return path_; }
    std::string Get() const { return testsupport::ReadAll(file_); }

private:
    testsupport::TempDir dir_;
    std::string file_;
    std::wstring path_;
};

// A recording host, installed at the first call; each call clears its
// records so that they do not pile up over a run.
inline void FreshRecordingHost() {
    static const auto host = [] {
        auto h = std::make_shared<RecordingHost>();
        SetHost(h);
        return h;
    }();
    host->ClearRecords();
}

// Questions are declined, posted messages taken, nothing is shown.
class SilentHost : public HeadlessHost {
public:
    int MessageBox(HWND, const std::wstring&, const std::wstring&, UINT) override { return IDCANCEL; }
    BOOL PostMessage(HWND, UINT, WPARAM, LPARAM) override { return TRUE; }
};

// Once per run: the silent host, and the run log in a folder of the run's
// own.
inline void SilentRun() {
    static const testsupport::TempDir logs("fuzz-log");  // removed at exit
    static const bool once = [] {
        SetHost(std::make_shared<SilentHost>());
        RunLog::Instance(nullptr)->SetLogFolder(CString((logs.Dir() + "/").c_str()));
        return true;
    }();
    (void)once;
}

}  // namespace fuzzsupport
