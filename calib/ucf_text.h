// Text layer of the UCF file: path conversion, C-locale numbers, and a small
// INI document reader and writer.
//
// UCF files are GBK (code page 936) text. Every byte the format gives meaning
// to ('[', ']', '=', ';', blank, digits, the ASCII keys) is ASCII and never a
// GBK trail byte, so the document works on bytes and carries any other text
// through untouched; no code-page conversion is needed.
#ifndef CALIB_UCF_TEXT_H
#define CALIB_UCF_TEXT_H

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace calib {

// UTF-32 wide path to UTF-8. False for an empty path, a NUL or a value that
// is not a Unicode scalar.
bool WideToUtf8(const std::wstring& in, std::string& out);

// Numbers in the C locale whatever the process locale. The parsers skip
// leading white space and ignore what follows the number, like strtol and
// strtof; they fail for no number, a value out of range or a value that is
// not finite.
bool ParseInt(std::string_view text, int& out) noexcept;
bool ParseFloat(std::string_view text, float& out) noexcept;
bool ParseDouble(std::string_view text, double& out) noexcept;
// The same, for a value that must be one number and nothing else: blanks
// and tabs may surround it, any other text makes it no number.
bool ParseWholeInt(std::string_view text, int& out) noexcept;
bool ParseWholeFloat(std::string_view text, float& out) noexcept;
std::string FormatInt(long long value);
std::string FormatReal(double value);     // rounded to single precision, six significant digits
std::string FormatFixed5(double value);   // five decimals

// Files larger than this are not calibration files and are not read.
inline constexpr std::size_t kMaxUcfBytes = 16u << 20;

// Read-only view of an INI document. Lines end with LF (a CR before it is
// dropped); empty lines and lines starting with ';' are skipped; a line
// starting with '[' opens a section named by the line without its first and
// last characters; any other line holding '=' is an entry split at the first
// '=', nothing trimmed. Entries before the first section are ignored; of
// repeated keys the first counts.
class UcfIniReader {
public:
    // What Load found at the path.
    enum class Source {
        Text,     // a text file, read whole
        Absent,   // no file, or an empty one: nothing to read and nothing to lose
        Unusable  // a folder, a file that cannot be read, is too large or holds NUL bytes
    };
    // Replaces the document by the file's; anything but Text leaves the
    // document empty.
    Source Load(const std::string& utf8Path);

    bool HasSection(std::string_view section) const;
    const std::string_view* Find(std::string_view section, std::string_view key) const;
    // The value of a key whose line ends with a line feed: the last line of
    // a file without one may have been cut anywhere. Null when the key is
    // missing or its line has no end.
    const std::string_view* FindEnded(std::string_view section, std::string_view key) const;
    int GetInt(std::string_view section, std::string_view key, int def) const;
    float GetFloat(std::string_view section, std::string_view key, float def) const;

private:
    void Parse(std::string text);

    struct Entry {
        std::string_view section, key, value;
        bool ended;  // the line ends with a line feed
    };
    const Entry* FindEntry(std::string_view section, std::string_view key) const;
    std::string text_;
    std::vector<Entry> entries_;             // sorted by section, then key
    std::vector<std::string_view> sections_;  // every section header, also those without entries
};

// INI document being built for writing; sections and keys come out in
// ascending byte order, as "[name]" and "key=value" lines.
class UcfIniWriter {
public:
    void SetString(const std::string& section, const std::string& key, std::string value);
    void SetInt(const std::string& section, const std::string& key, long long value);
    void SetFloat(const std::string& section, const std::string& key, double value);
    bool Empty() const { return sections_.empty(); }
    std::string Text() const;

private:
    std::map<std::string, std::map<std::string, std::string>> sections_;
};

// Holds a file for one read-modify-write: an exclusive advisory lock on the
// file at the path (a link's file, as a save writes it), taken through an
// open file description of its own, so that other threads of this process
// and other processes that update the file the same way wait until it is
// released, while readers carry on (the file is only ever replaced whole).
// A file that is replaced while the lock is awaited is locked anew. Where
// there is no file, an empty one is made to hold the lock (the loaders read
// an empty file as none); it is removed again when nothing replaced it.
class FileUpdateLock {
public:
    FileUpdateLock() = default;
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;
    // False when the path names no regular file that can be opened for
    // writing and none can be made there.
    bool Acquire(const std::string& utf8Path);

private:
    int fd_ = -1;
    bool made_ = false;  // this lock made the empty file
    std::string path_;
};

}  // namespace calib

#endif  // CALIB_UCF_TEXT_H
