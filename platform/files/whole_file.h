// Whole files, read and written the one way both libraries do it (this unit
// is compiled into each, on the standard library and POSIX alone).
//
// Reading: only a regular file is opened, never blocking on a pipe, and read
// whole up to a cap the caller gives.
//
// Writing: the bytes go to a temporary file in the target's folder, which is
// flushed, synced and renamed over the target, and the folder is synced
// after; until the rename the old file stays exactly as it was. A link is
// followed to the path it names, also when nothing is there yet (the link
// stays a link). Only a regular file or a new one is replaced. The new file
// keeps an existing target's mode bits; a new target gets 0666 less the
// umask. The temporary file has no name while it is written where the file
// system allows it; otherwise it has a short one, relative to the folder,
// that carries the writer's process id, and a later save of the same target
// removes those whose process is gone.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

namespace files {

// ---- reading ----------------------------------------------------------------

// Opens a regular file for reading: a descriptor, or -1 with errno set
// (EISDIR for a folder, ENODEV for a pipe, device or socket). A pipe never
// blocks the open. `st`, when given, receives the file's status.
int OpenForReading(const std::string& path, struct stat* st = nullptr);

// Reads from `fd` to the end of the file into `out` (replaced): 0, or the
// errno of the failure with `out` empty (EFBIG beyond `cap` bytes). The size
// the file reports only sizes the first buffer: a file that grows is read
// to its end.
int ReadToEnd(int fd, std::size_t cap, std::string& out);

// Both: 0, or an errno (ENOENT where nothing is) with `out` empty.
int ReadWhole(const std::string& path, std::size_t cap, std::string& out);

// Reads up to `size` bytes at the start of `fd` into `dest`: 0 with `got`
// the count read (less only at the file's end), or an errno.
int ReadInto(int fd, void* dest, std::size_t size, std::size_t& got);

// ---- writing ----------------------------------------------------------------

class DurableWriter {
public:
    DurableWriter() = default;
    // A save that was not committed leaves the target as it was.
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    // Starts a save of `path`: 0, or the errno that refuses it (EISDIR for a
    // folder, EINVAL for any other target that is no regular file, ELOOP
    // for a loop of links, EACCES for a file that may not be written).
    int Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0 && m_error == 0; }
    // The errno of the first failure, or 0.
    int Error() const { return m_error; }

    // Appends bytes; false once anything failed.
    bool Write(const void* data, std::size_t size);
    // Writes the rest, syncs the file, puts it in the target's place and
    // syncs the folder: 0, or the errno of the failure, the target then as
    // it was and the temporary file gone.
    int Commit();
    // Gives the save up.
    void Abandon();

private:
    bool Drain();
    int Fail(int err);
    int LinkTemporary();

    int m_dir = -1;          // the target's folder
    std::string m_name;      // the target's name in it
    std::string m_temp;      // the temporary file's name in it, when it has one
    int m_fd = -1;
    int m_error = 0;
    bool m_anonymous = false;  // the temporary file has no name yet
    std::string m_buffer;
};

// The whole save in one call: 0 or an errno.
int WriteWhole(const std::string& path, const void* data, std::size_t size);

// The path a save of `path` writes: its links followed, also to a file
// that does not exist yet. 0, or an errno.
int FollowLinks(const std::string& path, std::string& out);

// The name a save of `target` (a file name, no folder) by process `pid`
// gives its temporary file; `n` tells one save of the process from another.
std::string TemporaryName(const std::string& target, long pid, unsigned n);

}  // namespace files
