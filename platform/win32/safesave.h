// Saving a file so that a failed or interrupted save never costs the file
// that was there (files::DurableWriter), with the failure told through the
// Win32 last error as the file functions tell theirs.
#pragma once

#include <cstddef>
#include <string>

#include "morvik/platform/files/whole_file.h"

class SafeSave {
public:
    // Starts the save of the target (a UTF-8 path; a link is followed to
    // the path it names). A target that exists and is not a regular file (a
    // folder, a device, a pipe) is refused. IsOpen tells whether the save
    // can go on; Error gives the errno of the failure.
    explicit SafeSave(const std::string& target);
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    bool IsOpen() const { return m_save.IsOpen(); }
    bool Failed() const { return m_save.Error() != 0; }
    int Error() const { return m_save.Error(); }

    // Appends bytes (buffered); false once anything failed.
    bool Write(const void* data, size_t size) { return m_save.Write(data, size); }
    // Writes the rest and puts the file in the target's place. False on any
    // failure: the target untouched. The Win32 last error is set either way.
    bool Commit();
    // Gives the save up.
    void Abandon() { m_save.Abandon(); }

    // The whole save in one call.
    static bool WriteWhole(const std::string& target, const void* data, size_t size);

private:
    void Report(int err) const;

    files::DurableWriter m_save;
};
