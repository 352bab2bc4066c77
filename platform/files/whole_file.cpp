#include "morvik/platform/files/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace files {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
// Links followed before a chain counts as a loop, as the kernel counts.
constexpr int kMaxLinks = 40;
// The temporary name keeps this much of the target's name, so that it stays
// well within NAME_MAX whatever the target's.
constexpr std::size_t kNameKept = 48;

int OpenRetrying(int dir, const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseKeepingErrno(int fd) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    const std::size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? std::string("/") : path.substr(0, end + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder to sync and to work relative to; one that may not be read is
// still one to work in.
int OpenFolder(int base, const std::string& folder) {
    int fd = OpenRetrying(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = OpenRetrying(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The folder and name a save of `path` writes, its links followed; `shown`,
// when given, receives the same as a path.
int Resolve(const std::string& path, int& dir, std::string& name, std::string* shown) {
    dir = -1;
    if (path.empty()) return ENOENT;
    std::string folder = FolderOf(path);
    name = NameOf(path);
    dir = OpenFolder(AT_FDCWD, folder);
    if (dir < 0) return errno;
    int err = 0;
    for (int hops = 0;; ++hops) {
        if (name.empty() || name == "." || name == "..") {
            err = EISDIR;
            break;
        }
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Nothing there: the save makes the file.
            if (errno != ENOENT) err = errno;
            break;
        }
        if (!S_ISLNK(st.st_mode)) break;
        if (hops == kMaxLinks) {
            err = ELOOP;
            break;
        }
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlinkat(dir, name.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            err = n < 0 ? errno : EIO;  // a link that changed while it was read
            break;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) {
            err = ENOENT;
            break;
        }
        const std::string linkFolder = FolderOf(link);
        const bool absolute = link[0] == '/';
        const int next = OpenFolder(absolute ? AT_FDCWD : dir, linkFolder);
        if (next < 0) {
            err = errno;
            break;
        }
        ::close(dir);
        dir = next;
        if (absolute)
            folder = linkFolder;
        else if (linkFolder != ".")
            folder = folder + "/" + linkFolder;
        name = NameOf(link);
    }
    if (err != 0) {
        ::close(dir);
        dir = -1;
        return err;
    }
    if (shown != nullptr) *shown = folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
    return 0;
}

uint32_t NameHash(const std::string& name) {
    uint32_t h = 2166136261u;
    for (const unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

// What every temporary name of a save of `target` begins with.
std::string TemporaryStem(const std::string& target) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(NameHash(target)));
    std::string stem(1, '.');
    stem.append(target, 0, kNameKept).append(1, '~').append(hash).append(1, '.');
    return stem;
}

// Removes the temporary files of saves of `target` whose process is gone
// (killed mid-save); those of live processes, this one's included, stay.
void RemoveLeftovers(int dir, const std::string& target) {
    const int listFd = OpenRetrying(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return;
    }
    const std::string stem = TemporaryStem(target);
    const long self = static_cast<long>(::getpid());
    while (const dirent* e = ::readdir(list)) {
        const std::string entry = e->d_name;
        if (entry.compare(0, stem.size(), stem) != 0) continue;
        long pid = 0;
        unsigned n = 0;
        int used = 0;
        if (std::sscanf(entry.c_str() + stem.size(), "%ld.%u.tmp%n", &pid, &n, &used) != 2 ||
            static_cast<std::size_t>(used) != entry.size() - stem.size() || pid <= 0 || pid == self)
            continue;
        if (entry != TemporaryName(target, pid, n)) continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) (void)::unlinkat(dir, entry.c_str(), 0);
    }
    ::closedir(list);
}

int OpenNamedTemporary(int dir, const std::string& target, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 64; ++attempt) {
        temp = TemporaryName(target, static_cast<long>(::getpid()), counter.fetch_add(1));
        const int fd = OpenRetrying(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0) temp.clear();
            return fd;
        }
    }
    temp.clear();
    errno = EEXIST;
    return -1;
}

bool WriteAll(int fd, const char* p, std::size_t size, int& err) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            err = n == 0 ? ENOSPC : errno;
            return false;
        }
    }
    return true;
}

}  // namespace

std::string TemporaryName(const std::string& target, long pid, unsigned n) {
    return TemporaryStem(target) + std::to_string(pid) + "." + std::to_string(n) + ".tmp";
}

int FollowLinks(const std::string& path, std::string& out) {
    int dir = -1;
    std::string name;
    const int err = Resolve(path, dir, name, &out);
    if (dir >= 0) ::close(dir);
    return err;
}

// ---- reading ----------------------------------------------------------------

int OpenForReading(const std::string& path, struct stat* st) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Non-blocking, so that a pipe without a writer cannot hold the open.
    const int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat own {};
    struct stat& s = st != nullptr ? *st : own;
    if (::fstat(fd, &s) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (!S_ISREG(s.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(s.st_mode) ? EISDIR : ENODEV;
        return -1;
    }
    return fd;
}

int ReadToEnd(int fd, std::size_t cap, std::string& out) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (st.st_size > 0 && static_cast<uint64_t>(st.st_size) > cap) return EFBIG;
    try {
        // One byte more than the file reports, so that its end is seen
        // without growing the buffer.
        std::size_t capacity = static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0);
        capacity = capacity < cap ? capacity + 1 : cap;
        if (capacity < 4096 && cap >= 4096) capacity = 4096;
        out.resize(capacity);
        std::size_t used = 0;
        for (;;) {
            if (used == out.size()) {
                if (used >= cap) {
                    // Full at the cap: the file may end right here.
                    char probe;
                    ssize_t n;
                    do {
                        n = ::read(fd, &probe, 1);
                    } while (n < 0 && errno == EINTR);
                    if (n < 0) {
                        const int err = errno;
                        out.clear();
                        return err;
                    }
                    if (n == 0) break;
                    out.clear();
                    return EFBIG;
                }
                out.resize(used < cap / 2 ? used * 2 : cap);
            }
            const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int err = errno == EAGAIN ? EIO : errno;
                out.clear();
                return err;
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        out.resize(used);
    } catch (const std::bad_alloc&) {
        out.clear();
        out.shrink_to_fit();
        return ENOMEM;
    } catch (const std::length_error&) {
        out.clear();
        return ENOMEM;
    }
    return 0;
}

int ReadWhole(const std::string& path, std::size_t cap, std::string& out) {
    out.clear();
    const int fd = OpenForReading(path);
    if (fd < 0) return errno;
    const int err = ReadToEnd(fd, cap, out);
    ::close(fd);
    return err;
}

int ReadInto(int fd, void* dest, std::size_t size, std::size_t& got) {
    got = 0;
    char* p = static_cast<char*>(dest);
    while (got < size) {
        const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// ---- writing ----------------------------------------------------------------

DurableWriter::~DurableWriter() { Abandon(); }

int DurableWriter::Fail(int err) {
    if (m_error == 0) m_error = err != 0 ? err : EIO;
    return m_error;
}

int DurableWriter::Open(const std::string& path) {
    Abandon();
    m_error = 0;
    if (const int err = Resolve(path, m_dir, m_name, nullptr)) return Fail(err);
    struct stat st {};
    const bool exists = ::fstatat(m_dir, m_name.c_str(), &st, 0) == 0;
    if (exists && !S_ISREG(st.st_mode)) return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // The rename would replace a file that may not be written, as writing
    // it in place would not.
    if (exists && ::faccessat(m_dir, m_name.c_str(), W_OK, 0) != 0) return Fail(errno);
    RemoveLeftovers(m_dir, m_name);
    // A file without a name vanishes with the process that writes it: a
    // save killed half way leaves nothing behind.
    m_fd = OpenRetrying(m_dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    m_anonymous = m_fd >= 0;
    if (m_fd < 0) m_fd = OpenNamedTemporary(m_dir, m_name, m_temp);
    if (m_fd < 0) return Fail(errno);
    // The new file keeps the old one's permissions (and owner, where
    // allowed); a new file gets what the umask leaves, as a plain create.
    if (exists) {
        (void)::fchmod(m_fd, st.st_mode & 07777);
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(m_fd, st.st_uid, st.st_gid);
    }
    m_buffer.reserve(kBufferSize);
    return 0;
}

void DurableWriter::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty() && m_dir >= 0) (void)::unlinkat(m_dir, m_temp.c_str(), 0);
    m_temp.clear();
    if (m_dir >= 0) {
        ::close(m_dir);
        m_dir = -1;
    }
    m_buffer.clear();
    m_anonymous = false;
}

bool DurableWriter::Drain() {
    if (m_error != 0 || m_fd < 0) return false;
    int err = 0;
    if (!m_buffer.empty() && !WriteAll(m_fd, m_buffer.data(), m_buffer.size(), err)) {
        Fail(err);
        return false;
    }
    m_buffer.clear();
    return true;
}

bool DurableWriter::Write(const void* data, std::size_t size) {
    if (m_error != 0 || m_fd < 0) return false;
    if (size == 0) return true;
    if (data == nullptr) {
        Fail(EINVAL);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    if (m_buffer.size() + size <= kBufferSize) {
        m_buffer.append(p, size);
        return true;
    }
    if (!Drain()) return false;
    if (size >= kBufferSize) {
        int err = 0;
        if (!WriteAll(m_fd, p, size, err)) {
            Fail(err);
            return false;
        }
        return true;
    }
    m_buffer.append(p, size);
    return true;
}

// Gives the nameless temporary file a name to rename from. Where neither
// /proc nor a link by descriptor is there, its bytes are copied to a named one.
int DurableWriter::LinkTemporary() {
    static std::atomic<unsigned> counter{0};
    const std::string fdPath = "/proc/self/fd/" + std::to_string(m_fd);
    for (int attempt = 0; attempt < 64; ++attempt) {
        m_temp = TemporaryName(m_name, static_cast<long>(::getpid()), counter.fetch_add(1) | 0x80000000u);
        if (::linkat(AT_FDCWD, fdPath.c_str(), m_dir, m_temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
            ::linkat(m_fd, "", m_dir, m_temp.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno != EEXIST) break;
    }
    m_temp.clear();
    const int from = m_fd;
    m_fd = -1;
    std::string temp;
    const int to = OpenNamedTemporary(m_dir, m_name, temp);
    if (to < 0) {
        CloseKeepingErrno(from);
        return errno;
    }
    m_temp = temp;
    struct stat st {};
    (void)::fstat(from, &st);
    (void)::fchmod(to, st.st_mode & 07777);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(to, st.st_uid, st.st_gid);
    char block[16384];
    int err = 0;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(from, block, sizeof block, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0 || !WriteAll(to, block, static_cast<std::size_t>(n), err)) break;
        at += n;
    }
    ::close(from);
    if (err == 0 && ::fsync(to) != 0) err = errno;
    if (::close(to) != 0 && errno != EINTR && err == 0) err = errno;
    return err;
}

int DurableWriter::Commit() {
    if (m_fd < 0 && m_error == 0) Fail(EBADF);
    int err = Drain() ? 0 : m_error;
    if (err == 0 && ::fsync(m_fd) != 0) err = errno;
    if (err == 0 && m_anonymous) {
        err = LinkTemporary();
        m_anonymous = false;
    }
    if (err == 0 && m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) err = errno;
    }
    if (err == 0 && ::renameat(m_dir, m_temp.c_str(), m_dir, m_name.c_str()) != 0) err = errno;
    if (err != 0) {
        Fail(err);
        Abandon();
        return m_error;
    }
    m_temp.clear();
    // The rename is durable once the folder is synced. A file system that
    // cannot sync a folder still holds the new file: the save stands.
    (void)::fsync(m_dir);
    Abandon();
    return 0;
}

int WriteWhole(const std::string& path, const void* data, std::size_t size) {
    DurableWriter save;
    if (const int err = save.Open(path)) return err;
    save.Write(data, size);
    return save.Commit();
}

}  // namespace files
