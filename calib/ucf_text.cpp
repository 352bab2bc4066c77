#include "ucf_text.h"

#include "morvik/platform/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace calib {

bool WideToUtf8(const std::wstring& in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (wchar_t wc : in) {
        const auto c = static_cast<std::uint32_t>(wc);
        if (c == 0) return false;  // would cut the path short
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c <= 0x10FFFF) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return false;
        }
    }
    return !out.empty();
}

namespace {

bool IsSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space and an optional '+' as strtod accepts them; from_chars
// takes the rest (it knows '-' but not '+').
std::string_view NumberStart(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) ++i;
    s.remove_prefix(i);
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) return {};
    }
    return s;
}

// Whether only blanks and tabs follow `end` up to the end of `text`.
bool BlanksTo(std::string_view text, const char* end) noexcept {
    for (const char* p = end; p != text.data() + text.size(); ++p)
        if (*p != ' ' && *p != '\t') return false;
    return true;
}

// The number at the start of `text`; `end` receives where it stops.
template <class T>
bool ParseReal(std::string_view text, T& out, const char*& end) noexcept {
    const std::string_view s = NumberStart(text);
    if (s.empty()) return false;
    T v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc{} || !std::isfinite(v)) return false;
    out = v;
    end = r.ptr;
    return true;
}

bool ParseIntAt(std::string_view text, int& out, const char*& end) noexcept {
    std::string_view s = NumberStart(text);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    unsigned long long mag = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), mag, 10);
    if (r.ec != std::errc{}) return false;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(INT_MAX) + 1u : static_cast<unsigned long long>(INT_MAX);
    if (mag > limit) return false;
    out = negative ? static_cast<int>(-static_cast<long long>(mag)) : static_cast<int>(mag);
    end = r.ptr;
    return true;
}

}  // namespace

bool ParseInt(std::string_view text, int& out) noexcept {
    const char* end;
    return ParseIntAt(text, out, end);
}

bool ParseFloat(std::string_view text, float& out) noexcept {
    const char* end;
    return ParseReal(text, out, end);
}

bool ParseDouble(std::string_view text, double& out) noexcept {
    const char* end;
    return ParseReal(text, out, end);
}

bool ParseWholeInt(std::string_view text, int& out) noexcept {
    const char* end;
    int v;
    if (!ParseIntAt(text, v, end) || !BlanksTo(text, end)) return false;
    out = v;
    return true;
}

bool ParseWholeFloat(std::string_view text, float& out) noexcept {
    const char* end;
    float v;
    if (!ParseReal(text, v, end) || !BlanksTo(text, end)) return false;
    out = v;
    return true;
}

std::string FormatInt(long long value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatReal(double value) {
    // Single precision first, as the file has always held; a double beyond
    // the float range becomes an infinity rather than an undefined cast.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float f = std::isfinite(value) && std::fabs(value) > FLT_MAX ? (value > 0 ? kInf : -kInf)
                                                                      : static_cast<float>(value);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

std::string FormatFixed5(double value) {
    char buf[400];  // the widest double in fixed notation is 309 digits
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 5);
    if (r.ec != std::errc{}) return "nan";
    return std::string(buf, r.ptr);
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool FileUpdateLock::Acquire(const std::string& path) {
    // The lock is on the file a save writes: a link's, also where the link
    // leads to nothing yet.
    std::string resolved;
    if (files::FollowLinks(path, resolved) != 0) return false;
    const std::string& utf8Path = resolved;
    path_ = resolved;
    for (;;) {
        // Never a device, a pipe or a folder: only a regular file is opened.
        struct stat st {};
        if (::stat(utf8Path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
        made_ = false;
        int fd;
        do {
            fd = ::open(utf8Path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == ENOENT) {
            do {
                fd = ::open(utf8Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0 && errno == EEXIST) {
                // Made meanwhile by another, or a link to nothing, which
                // names no file to lock.
                struct stat link {};
                if (::lstat(utf8Path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return false;
                continue;
            }
            made_ = fd >= 0;
        }
        if (fd < 0) return false;
        // An open file description's lock: closing another descriptor of the
        // file (a reader's) does not release it, and threads of this
        // process exclude one another as other processes do.
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        int rc;
        do {
            rc = ::fcntl(fd, F_OFD_SETLKW, &lk);
        } while (rc != 0 && errno == EINTR);
        struct stat held {}, now {};
        if (rc != 0 || ::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            if (made_) ::unlink(utf8Path.c_str());
            ::close(fd);
            return false;
        }
        // Whoever held the lock before may have replaced or removed the
        // file: the lock then guards a file that is no longer there.
        if (::stat(utf8Path.c_str(), &now) == 0 && SameFile(held, now)) {
            fd_ = fd;
            return true;
        }
        made_ = false;
        ::close(fd);
    }
}

FileUpdateLock::~FileUpdateLock() {
    if (fd_ < 0) return;
    // The empty file made for the lock goes when no save replaced it; it is
    // still the one at the path, and still empty, only then.
    struct stat held {}, now {};
    if (made_ && ::fstat(fd_, &held) == 0 && held.st_size == 0 && ::stat(path_.c_str(), &now) == 0 &&
        SameFile(held, now))
        ::unlink(path_.c_str());
    ::close(fd_);
}

UcfIniReader::Source UcfIniReader::Load(const std::string& utf8Path) {
    std::string text;
    Source source = Source::Text;
    if (const int err = files::ReadWhole(utf8Path, kMaxUcfBytes, text))
        source = err == ENOENT ? Source::Absent : Source::Unusable;
    else if (text.empty())
        source = Source::Absent;
    else if (text.find('\0') != std::string::npos)
        source = Source::Unusable;  // no text file holds NUL bytes
    Parse(source == Source::Text ? std::move(text) : std::string());
    return source;
}

bool UcfIniReader::HasSection(std::string_view section) const {
    return std::binary_search(sections_.begin(), sections_.end(), section);
}

void UcfIniReader::Parse(std::string text) {
    entries_.clear();
    sections_.clear();
    text_ = std::move(text);
    const std::string_view all(text_);
    std::string_view section;
    bool inSection = false;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        const bool ended = end < all.size();
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view();
            inSection = true;
            sections_.push_back(section);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !inSection) continue;
        entries_.push_back({section, line.substr(0, eq), line.substr(eq + 1), ended});
    }
    const auto less = [](const Entry& a, const Entry& b) {
        return a.section != b.section ? a.section < b.section : a.key < b.key;
    };
    std::stable_sort(entries_.begin(), entries_.end(), less);
    const auto same = [](const Entry& a, const Entry& b) { return a.section == b.section && a.key == b.key; };
    entries_.erase(std::unique(entries_.begin(), entries_.end(), same), entries_.end());
    std::sort(sections_.begin(), sections_.end());
    sections_.erase(std::unique(sections_.begin(), sections_.end()), sections_.end());
}

const UcfIniReader::Entry* UcfIniReader::FindEntry(std::string_view section, std::string_view key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{section, key, {}, false},
                                     [](const Entry& a, const Entry& b) {
                                         return a.section != b.section ? a.section < b.section : a.key < b.key;
                                     });
    if (it == entries_.end() || it->section != section || it->key != key) return nullptr;
    return &*it;
}

const std::string_view* UcfIniReader::Find(std::string_view section, std::string_view key) const {
    const Entry* e = FindEntry(section, key);
    return e ? &e->value : nullptr;
}

const std::string_view* UcfIniReader::FindEnded(std::string_view section, std::string_view key) const {
    const Entry* e = FindEntry(section, key);
    return e && e->ended ? &e->value : nullptr;
}

int UcfIniReader::GetInt(std::string_view section, std::string_view key, int def) const {
    const std::string_view* v = Find(section, key);
    int out;
    return v && ParseInt(*v, out) ? out : def;
}

float UcfIniReader::GetFloat(std::string_view section, std::string_view key, float def) const {
    const std::string_view* v = Find(section, key);
    float out;
    return v && ParseFloat(*v, out) ? out : def;
}

void UcfIniWriter::SetString(const std::string& section, const std::string& key, std::string value) {
    sections_[section][key] = std::move(value);
}

void UcfIniWriter::SetInt(const std::string& section, const std::string& key, long long value) {
    SetString(section, key, FormatInt(value));
}

void UcfIniWriter::SetFloat(const std::string& section, const std::string& key, double value) {
    SetString(section, key, FormatReal(value));
}

std::string UcfIniWriter::Text() const {
    std::string out;
    for (const auto& [name, entries] : sections_) {
        out += '[';
        out += name;
        out += "]\n";
        for (const auto& [key, value] : entries) {
            out += key;
            out += '=';
            out += value;
            out += '\n';
        }
    }
    return out;
}

}  // namespace calib
