#include "morvik/core/morvik.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/gdiplus/gdiplus_types.h"
#include "morvik/platform/host/host_services.h"
#include "morvik/text/mycodebar.h"
#include "morvik/platform/files/whole_file.h"
#include "morvik/platform/win32/safesave.h"

namespace {

AFX_EXTENSION_MODULE g_morvikModule{};
ULONG_PTR g_gdiplusToken = 0;

void ShowOpenError(const CString& text) { MessageBoxW(nullptr, text, L"Error", MB_OK); }

// Only a regular file is read: a device (or anything else that is no file)
// has no end to read to, and a read from it may never return. Refused at
// once, as an open that failed: access denied.
int OpenForReading(const std::string& path) {
    const int fd = files::OpenForReading(path);
    if (fd >= 0) return fd;
    const int err = errno;
    if (err == EISDIR || err == ENODEV) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        // Win32 tells a missing file from a missing folder on the way to it.
        struct stat st {};
        const size_t slash = path.find_last_of('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const bool noFolder = err == ENOENT && (path.empty() || ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode));
        SetLastError(noFolder ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
    }
    return -1;
}

// The whole file, and a 0 byte after it, in a block the caller frees with
// delete[]. The size the file reports is where reading starts, not where it
// stops: files of /proc report 0, and a file may grow while it is read.
bool ReadWholeFile(int fd, void** buffer, DWORD* size) {
    // size + 1 must fit the 32-bit count: 4 GiB and more is out of reach.
    constexpr size_t kLimit = 0xFFFFFFFEu;
    std::string bytes;
    if (const int err = files::ReadToEnd(fd, kLimit, bytes)) {
        SetLastError(err == EFBIG ? ERROR_FILE_TOO_LARGE : err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT);
        return false;
    }
    char* data = new (std::nothrow) char[bytes.size() + 1];
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    *buffer = data;
    *size = static_cast<DWORD>(bytes.size());
    return true;
}

}  // namespace

__attribute__((constructor)) static void MorvikAttach() {
    if (!AfxInitExtensionModule(g_morvikModule, nullptr)) {
        return;
    }
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
    new CDynLinkLibrary(g_morvikModule);
}

__attribute__((destructor)) static void MorvikDetach() {
    Gdiplus::GdiplusShutdown(g_gdiplusToken);
    AfxTermExtensionModule(g_morvikModule);
}

extern "C" CDynLinkLibrary* InitMorvikDLL() { return new (std::nothrow) CDynLinkLibrary(g_morvikModule); }

extern "C" CMyCodebar* GetCodebarInstance() {
    // Never destroyed: a barcode may be made on a thread that still runs while
    // the process exits.
    static CMyCodebar* instance = new CMyCodebar;
    return instance;
}

extern "C" bool ReadFileA(const char* path, void** buffer, DWORD* size) {
    if (path == nullptr || buffer == nullptr || size == nullptr) {
        return false;
    }
    const int fd = OpenForReading(path);
    if (fd < 0) {
        CString text;
        text.Format(L"Func ReadFileA, Open File:%s Fail,Errcode=%x", Utf8ToWide(path).c_str(), GetLastError());
        ShowOpenError(text);
        return false;
    }
    const bool ok = ReadWholeFile(fd, buffer, size);
    ::close(fd);
    return ok;
}

extern "C" bool ReadFileW(const wchar_t* path, void** buffer, DWORD* size) {
    if (path == nullptr || buffer == nullptr || size == nullptr) {
        return false;
    }
    const int fd = OpenForReading(WidePathToUtf8(path));
    if (fd < 0) {
        CString text;
        text.Format(L"Func ReadFileW, Open File Fail,Errcode=%x", GetLastError());
        ShowOpenError(text);
        return false;
    }
    const bool ok = ReadWholeFile(fd, buffer, size);
    ::close(fd);
    return ok;
}

namespace {

// The written file replaces the old one only once it is whole on disk: a
// save that fails part way leaves the old file as it was.
bool SaveWhole(const std::string& path, const void* data, DWORD count, const std::wstring& failurePrefix) {
    SafeSave save(path);
    if (!save.IsOpen()) {
        CString text;
        text.Format(L"%sFail,Errcode=%x", failurePrefix.c_str(), GetLastError());
        ShowOpenError(text);
        return false;
    }
    save.Write(data, count);
    return save.Commit();
}

}  // namespace

extern "C" bool WriteFileA(const char* path, void* data, DWORD count) {
    if (path == nullptr || (data == nullptr && count > 0)) {
        return false;
    }
    return SaveWhole(path, data, count, L"Func WriteFileA, Open File:" + Utf8ToWide(path) + L" ");
}

extern "C" bool WriteFileW(const wchar_t* path, void* data, DWORD count) {
    if (path == nullptr || (data == nullptr && count > 0)) {
        return false;
    }
    return SaveWhole(WidePathToUtf8(path), data, count, L"Func WriteFileW, Open File ");
}

const char* MorvikVersion() { return MORVIK_VERSION_STRING; }
