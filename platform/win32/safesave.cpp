#include "morvik/platform/win32/safesave.h"

#include <cerrno>

#include "morvik/platform/win32/windows.h"

SafeSave::SafeSave(const std::string& target) {
    if (const int err = m_save.Open(target)) Report(err);
}

void SafeSave::Report(int err) const {
    // The temporary file is made in the target's folder: a missing entry
    // there is a missing folder.
    SetLastError(err == 0 ? ERROR_SUCCESS : err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
}

bool SafeSave::Commit() {
    const int err = m_save.Commit();
    Report(err);
    return err == 0;
}

bool SafeSave::WriteWhole(const std::string& target, const void* data, size_t size) {
    SafeSave save(target);
    if (!save.IsOpen()) return false;
    save.Write(data, size);
    return save.Commit();
}
