#include "morvik/text/markrecord.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <map>
#include <memory>
#include <mutex>

#include "morvik/core/runlog.h"
#include "morvik/platform/files/whole_file.h"
#include "morvik/platform/halder/textelement.h"
#include "morvik/platform/win32/process_locks.h"

namespace {

RunLog* Log() { return RunLog::Instance(nullptr); }

std::string ToAnsi(const CString& text) { return WideToAnsi(std::wstring(text.GetString())); }

void LogText(const CString& text, const wchar_t* what, RunLogLevel level = RunLogLevel::Info) {
    CString line = text;
    line += what;
    Log()->Write(level, line.GetString());
}

// A line begins with the stamp "YYYY-MM-DD HH:MM:SS|".
bool HasStamp(const std::string& line) {
    static const char kForm[] = "dddd-dd-dd dd:dd:dd|";
    constexpr size_t kLen = sizeof(kForm) - 1;
    if (line.size() < kLen) return false;
    for (size_t i = 0; i < kLen; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (kForm[i] == 'd' ? !digit : line[i] != kForm[i]) return false;
    }
    return true;
}

// Every line break, whichever form, as backslash-n: a raw one would split
// the record's line in two. A backslash is doubled, so that one before an
// 'n' in the text is not read back as a line break.
std::string Escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A line of the file back to its text: backslash-n is a line break (CR LF),
// a doubled backslash one backslash; any other backslash stands as it is,
// as files written before backslashes were doubled hold them.
std::string Unescaped(const std::string& line) {
    std::string text;
    text.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
            text += "\r\n";
            ++i;
        } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') {
            text += '\\';
            ++i;
        } else {
            text += line[i];
        }
    }
    return text;
}

// The text as the history keeps it, its line breaks as CR LF the way a read
// of the file gives them back: a text compares equal however it broke its
// lines.
std::string WithCrLfBreaks(const std::string& text) { return Unescaped(Escaped(text)); }

// One lock per history file for the whole process: every history that
// writes to the file appends under it, so records never interleave.
std::shared_ptr<std::mutex> FileLock(const std::string& path) {
    // Never destroyed: a history may append while the process exits.
    static std::mutex& mapLock = win32::ProcessWide(win32::ForkRank::kLeaves, new std::mutex);
    static auto& locks = *new std::map<std::string, std::weak_ptr<std::mutex>>;
    std::error_code ec;
    std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    if (key.empty()) key = path;
    std::lock_guard<std::mutex> guard(mapLock);
    // Files no history writes to any more leave the map.
    for (auto it = locks.begin(); it != locks.end();) it = it->second.expired() ? locks.erase(it) : std::next(it);
    std::shared_ptr<std::mutex> lock = locks[key].lock();
    if (!lock) {
        lock = std::make_shared<std::mutex>();
        locks[key] = lock;
    }
    return lock;
}

std::atomic<bool> g_syncEachRecord{true};

uint64_t HashText(const std::string& text) { return std::hash<std::string_view>{}(text); }

// Only short texts are kept among the lately checked ones.
constexpr size_t kCheckedCount = 64;
constexpr size_t kCheckedMaxText = 256;
// How many bytes before the end read tell an append from a rewrite.
constexpr size_t kTailBytes = 64;

int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The text of the line that starts at `offset`, as the history keeps it;
// false when there is no such line.
bool ReadTextAt(int fd, uint64_t offset, std::string& text) {
    std::string line;
    char buf[512];
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(offset + line.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const char* end = static_cast<const char*>(std::memchr(buf, '\n', static_cast<size_t>(n)));
        const char* cr = static_cast<const char*>(std::memchr(buf, '\r', static_cast<size_t>(n)));
        if (cr != nullptr && (end == nullptr || cr < end)) end = cr;
        if (end != nullptr) {
            line.append(buf, static_cast<size_t>(end - buf));
            break;
        }
        line.append(buf, static_cast<size_t>(n));
    }
    if (line.empty()) {
        // An empty line is a text too, when it is a line.
        char c = 0;
        if (::pread(fd, &c, 1, static_cast<off_t>(offset)) != 1) return false;
    }
    if (HasStamp(line)) line.erase(0, 20);
    text = Unescaped(line);
    return true;
}

enum class Append { NoFile, Failed, Whole };

// Where a whole record landed, and the file after it.
struct Appended {
    uint64_t start = 0;      // the file's end before the append
    uint64_t lineStart = 0;  // where the record's line begins
    uint64_t end = 0;
    uint64_t dev = 0, ino = 0;
    int64_t mtimeNs = 0;
};

// The whole record in one append, synced to disk, under a lock that other
// processes appending to the file take too; or nothing: a record written in
// part is cut back off at once, so that it never fuses with the next one.
// A file whose last line has no end (a writer killed mid-line, or a file
// edited by hand) gets one before the record, so nothing there is lost and
// the record still stands on a line of its own.
Append AppendWhole(const std::string& path, const std::string& record, Appended& where) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return Append::NoFile;
    struct stat st {};
    // Only a regular file can be cut back: a pipe or a device is no history.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Append::NoFile;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    const off_t start = ::lseek(fd, 0, SEEK_END);
    std::string bytes;
    char last = '\n';
    if (start > 0 && ::pread(fd, &last, 1, start - 1) != 1) last = '\n';
    if (last != '\n' && last != '\r') bytes = "\r\n";
    bytes += record;
    size_t done = 0;
    bool whole = start >= 0;
    while (whole && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) whole = false;
        else done += static_cast<size_t>(n);
    }
    if (whole && g_syncEachRecord.load() && ::fdatasync(fd) != 0) whole = false;
    if (!whole && done > 0 && start >= 0) (void)::ftruncate(fd, start);
    if (whole && ::fstat(fd, &st) == 0) {
        where.start = static_cast<uint64_t>(start);
        where.lineStart = where.start + bytes.size() - record.size();
        where.end = where.start + bytes.size();
        where.dev = static_cast<uint64_t>(st.st_dev);
        where.ino = static_cast<uint64_t>(st.st_ino);
        where.mtimeNs = MtimeNs(st);
    }
    ::close(fd);  // releases the lock
    return whole ? Append::Whole : Append::Failed;
}

// Today's date at the time of day of `at`.
CTime TodayAt(const CTime& now, const CTime& at) {
    return CTime(now.GetYear(), now.GetMonth(), now.GetDay(), at.GetHour(), at.GetMinute(), at.GetSecond());
}

// The latest moment, not after now, with the time of day of `at`: when the
// last daily clear was due.
CTime LastDueAt(const CTime& now, const CTime& at) {
    CTime due = TodayAt(now, at);
    if (now < due) due = TodayAt(CTime(now.GetTime() - 86400), at);
    // A day without that time of day (a clock change) still looks back.
    if (now < due) due = CTime(now.GetTime() - 86400);
    return due;
}

// Whether the file was last written before `due` (false when it cannot be
// told: nothing is cleared on a doubt).
bool WrittenBefore(const std::string& path, const CTime& due) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return static_cast<int64_t>(st.st_mtime) < due.GetTime();
}

}  // namespace

CMarkRecord::CMarkRecord() { Open(CString(), false, false, false, CTime()); }

CMarkRecord::~CMarkRecord() {
    if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

void CMarkRecord::ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // Scanning goes on after the replacement, so a replacement that holds
    // its pattern cannot loop for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string CMarkRecord::MakeTimeStamp() {
    const CTime now = VarTextNow();
    if (now.GetYear() == 0) return std::string();
    return ToAnsi(now.Format(L"%Y-%m-%d %H:%M:%S|")).substr(0, 29);
}

void CMarkRecord::RollResetTime() {
    const CTime now = VarTextNow();
    CTime next = TodayAt(now, m_tmReset);
    if (!(now < next)) next = TodayAt(CTime(now.GetTime() + 86400), m_tmReset);
    // A day without that time of day (a clock change) still moves forward.
    if (!(now < next)) next = CTime(now.GetTime() + 86400);
    m_tmReset = next;
}

// ---- the index ---------------------------------------------------------------------------------

void CMarkRecord::Index::Clear() {
    std::vector<uint32_t>().swap(m_low);
    std::vector<uint64_t>().swap(m_slot);
    m_count = 0;
}

template <class Same>
uint64_t CMarkRecord::Index::Find(uint64_t hash, Same&& same) const {
    if (m_slot.empty()) return kNone;
    const size_t mask = m_slot.size() - 1;
    const uint32_t low = static_cast<uint32_t>(hash);
    const uint64_t high = hash >> 40;
    for (size_t i = low & mask; m_slot[i] != 0; i = (i + 1) & mask) {
        if (m_low[i] != low || (m_slot[i] >> 40) != high) continue;
        const uint64_t offset = (m_slot[i] & ((1ull << 40) - 1)) - 1;
        if (same(offset)) return offset;
    }
    return kNone;
}

void CMarkRecord::Index::Grow() {
    const size_t size = m_slot.empty() ? 16 : m_slot.size() * 2;
    std::vector<uint32_t> low(size, 0);
    std::vector<uint64_t> slot(size, 0);
    for (size_t j = 0; j < m_slot.size(); ++j) {
        if (m_slot[j] == 0) continue;
        size_t i = m_low[j] & (size - 1);
        while (slot[i] != 0) i = (i + 1) & (size - 1);
        low[i] = m_low[j];
        slot[i] = m_slot[j];
    }
    m_low.swap(low);
    m_slot.swap(slot);
}

bool CMarkRecord::Index::Insert(uint64_t hash, uint64_t offset) {
    if (offset + 1 >= (1ull << 40)) return false;
    // At most three quarters full.
    if ((m_count + 1) * 4 > m_slot.size() * 3) Grow();
    const size_t mask = m_slot.size() - 1;
    size_t i = static_cast<uint32_t>(hash) & mask;
    while (m_slot[i] != 0) i = (i + 1) & mask;
    m_low[i] = static_cast<uint32_t>(hash);
    m_slot[i] = ((hash >> 40) << 40) | (offset + 1);
    ++m_count;
    return true;
}

void CMarkRecord::SetSyncEachRecord(bool sync) { g_syncEachRecord.store(sync); }

void CMarkRecord::ForgetFile() {
    m_index.Clear();
    m_file = FileState{};
    ClearRecent();
    m_checked.clear();
}

void CMarkRecord::ClearRecent() {
    // A pass of many pieces leaves a large table behind: not swept by the
    // passes after it.
    if (m_recent.bucket_count() > 64)
        std::unordered_set<uint64_t>().swap(m_recent);
    else
        m_recent.clear();
}

void CMarkRecord::Remember(uint64_t hash, const std::string& text, uint64_t offset) {
    if (text.size() > kCheckedMaxText) return;
    if (m_checked.empty()) m_checked.resize(kCheckedCount);
    Checked& c = m_checked[hash % kCheckedCount];
    c.hash = hash;
    c.offset = offset;
    c.text = text;
}

// The place of the text in the file, or kNone. `fd` is the file when the
// caller has it open; otherwise it is opened when a hash matches, and must
// still be the file the index is of.
uint64_t CMarkRecord::FindText(const std::string& text, uint64_t hash, int fd) {
    if (!m_checked.empty()) {
        const Checked& c = m_checked[hash % kCheckedCount];
        if (c.offset != Index::kNone && c.hash == hash && c.text == text) return c.offset;
    }
    int own = -1;
    bool failed = false;
    const uint64_t offset = m_index.Find(hash, [&](uint64_t at) {
        if (fd < 0 && own < 0 && !failed) {
            struct stat st {};
            own = files::OpenForReading(m_indexPath, &st);
            failed = own < 0 || static_cast<uint64_t>(st.st_dev) != m_file.dev ||
                     static_cast<uint64_t>(st.st_ino) != m_file.ino;
        }
        if (failed) return false;
        std::string there;
        return ReadTextAt(fd >= 0 ? fd : own, at, there) && there == text;
    });
    if (own >= 0) ::close(own);
    if (offset != Index::kNone) Remember(hash, text, offset);
    return offset;
}

uint64_t CMarkRecord::AddText(const std::string& text, uint64_t offset, int fd) {
    const uint64_t hash = HashText(text);
    const uint64_t known = FindText(text, hash, fd);
    if (known != Index::kNone) return known;
    if (!m_index.Insert(hash, offset)) return Index::kNone;
    Remember(hash, text, offset);
    return offset;
}

// Reads the file from `from` (the start of a line) to its end into the
// index. `whole`: from the start, the index empty.
bool CMarkRecord::Load(int fd, uint64_t from, bool whole) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    if (whole) {
        m_index.Clear();
        m_checked.clear();
        ClearRecent();
        m_file = FileState{};
    } else if (from < m_file.size) {
        // The open last line grew: the text it was is no text of the file.
        m_checked.clear();
    }
    m_file.known = true;
    m_file.dev = static_cast<uint64_t>(st.st_dev);
    m_file.ino = static_cast<uint64_t>(st.st_ino);
    m_file.mtimeNs = MtimeNs(st);
    std::string line;
    uint64_t pos = from;
    uint64_t lineStart = from;
    bool afterCr = !whole && m_file.afterCr && from == m_file.size;
    auto take = [&] {
        if (HasStamp(line)) line.erase(0, 20);
        AddText(Unescaped(line), lineStart, fd);
        line.clear();
    };
    std::vector<char> buf(64 * 1024);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), static_cast<off_t>(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        m_bytesLoaded += static_cast<uint64_t>(n);
        // Lines end in CR LF, LF or CR alone.
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[static_cast<size_t>(i)];
            const uint64_t at = pos + static_cast<uint64_t>(i);
            if (c == '\n' && afterCr) {
                afterCr = false;
                lineStart = at + 1;
                continue;
            }
            afterCr = c == '\r';
            if (c == '\n' || c == '\r') {
                take();
                lineStart = at + 1;
            } else {
                line.push_back(c);
            }
        }
        pos += static_cast<uint64_t>(n);
    }
    // A last line without its end counts as read, and is read again, whole,
    // when the file grows.
    const bool partial = !line.empty();
    if (partial) take();
    m_file.size = pos;
    m_file.lineStart = partial ? lineStart : pos;
    m_file.afterCr = afterCr;
    m_file.tail.resize(static_cast<size_t>(std::min<uint64_t>(pos, kTailBytes)));
    if (!m_file.tail.empty() &&
        ::pread(fd, m_file.tail.data(), m_file.tail.size(), static_cast<off_t>(pos - m_file.tail.size())) !=
            static_cast<ssize_t>(m_file.tail.size()))
        m_file.known = false;
    return ok;
}

// Brings the index in step with the file: nothing when it is as last seen,
// its new lines when it grew, all of it when it was replaced, shrank or
// changed in place.
bool CMarkRecord::Sync() {
    struct stat st {};
    const int fd = files::OpenForReading(m_indexPath, &st);
    if (fd < 0) {
        ForgetFile();
        return false;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    bool ok = true;
    const bool same = m_file.known && static_cast<uint64_t>(st.st_dev) == m_file.dev &&
                      static_cast<uint64_t>(st.st_ino) == m_file.ino;
    if (same && size == m_file.size && MtimeNs(st) == m_file.mtimeNs) {
        // As last seen.
    } else if (same && size > m_file.size) {
        std::string tail(m_file.tail.size(), '\0');
        const bool appended =
            tail.empty() || (::pread(fd, tail.data(), tail.size(), static_cast<off_t>(m_file.size - tail.size())) ==
                                 static_cast<ssize_t>(tail.size()) &&
                             tail == m_file.tail);
        ok = appended ? Load(fd, m_file.lineStart, false) : Load(fd, 0, true);
    } else {
        ok = Load(fd, 0, true);
    }
    ::close(fd);
    return ok;
}

bool CMarkRecord::Open(CString path, bool stamp, bool check, bool daily, CTime reset) {
    ClearRecent();
    m_bStamp = stamp;
    m_bCheck = check;
    m_bDaily = daily;
    m_tmReset = reset;
    // A pass that starts after a reset time that passed unseen (no pass
    // was running then) still owes that day's clear: a file not written
    // since is yesterday's and is cleared; one written since holds what was
    // marked after the clear and is kept.
    std::optional<CTime> dueClear;
    if (m_bDaily && m_tmReset < VarTextNow()) {
        dueClear = LastDueAt(VarTextNow(), m_tmReset);
        RollResetTime();
    }
    if (m_hEvent != nullptr) CloseHandle(m_hEvent);
    m_hEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    m_path.reset();
    if (path.IsEmpty()) {
        m_indexPath.clear();
        ForgetFile();
        return true;
    }

    m_path = WideToAnsi(std::wstring(path.GetString()), CP_UTF8);
    if (*m_path != m_indexPath || !m_fileLock) {
        m_indexPath = *m_path;
        ForgetFile();
        m_fileLock = FileLock(*m_path);
    }
    if (dueClear) {
        std::lock_guard<std::mutex> guard(*m_fileLock);
        if (WrittenBefore(*m_path, *dueClear))
            if (FILE* file = std::fopen(m_path->c_str(), "w+")) std::fclose(file);
    }
    return Sync();
}

void CMarkRecord::ClearIfDue() {
    if (!m_bDaily || !(m_tmReset < VarTextNow())) return;
    ForgetFile();
    if (m_path) {
        std::lock_guard<std::mutex> guard(*m_fileLock);
        if (FILE* file = std::fopen(m_path->c_str(), "w+")) std::fclose(file);
        Sync();
    }
    RollResetTime();
}

bool CMarkRecord::Contains(CString text, bool useFile) {
    // Yesterday's texts are no repeats once the daily clear is due.
    ClearIfDue();
    if (!m_path) return false;
    const std::string s = WithCrLfBreaks(ToAnsi(text));
    const uint64_t at = FindText(s, HashText(s), -1);
    if (at == Index::kNone) return false;
    return useFile || m_recent.count(at) != 0;
}

bool CMarkRecord::AddRecord(CString text, bool record) {
    const std::string s = ToAnsi(text);
    const std::string line = (m_bStamp ? MakeTimeStamp() : std::string()) + Escaped(s) + "\r\n";
    if (!record) return true;

    ClearIfDue();
    if (!m_path) {
        // No history file was opened for the text (no path, or no pass
        // opened it): a record written anywhere else would be missed by the
        // repeat check of the history it belongs to, so nothing is written.
        LogText(text, L"err5", RunLogLevel::Error);
        return false;
    }

    LogText(text, L"write start 0");
    WaitForSingleObject(m_hEvent, INFINITE);
    LogText(text, L"write start 1");
    Append result;
    Appended where;
    {
        std::lock_guard<std::mutex> guard(*m_fileLock);
        result = AppendWhole(*m_path, line, where);
    }
    SetEvent(m_hEvent);
    if (result == Append::NoFile) {
        LogText(text, L"fopen err", RunLogLevel::Error);
        return false;
    }
    if (result != Append::Whole) {
        LogText(text, L"write err", RunLogLevel::Error);
        return false;
    }
    LogText(text, L"write ok");
    // The index follows the file: this record lands where it was read up
    // to, unless others wrote meanwhile (then what they wrote is read too).
    const std::string kept = WithCrLfBreaks(s);
    uint64_t at = Index::kNone;
    if (m_file.known && where.dev == m_file.dev && where.ino == m_file.ino && where.start == m_file.size &&
        where.lineStart == where.start && m_file.lineStart == m_file.size) {
        at = AddText(kept, where.lineStart, -1);
        m_file.size = where.end;
        m_file.lineStart = where.end;
        m_file.afterCr = false;
        m_file.mtimeNs = where.mtimeNs;
        m_file.tail = (m_file.tail + line).substr(m_file.tail.size() + line.size() > kTailBytes
                                                      ? m_file.tail.size() + line.size() - kTailBytes
                                                      : 0);
    } else {
        Sync();
        at = FindText(kept, HashText(kept), -1);
    }
    if (m_bCheck && at != Index::kNone) m_recent.insert(at);
    return true;
}
