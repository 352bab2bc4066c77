// CMarkRecord: the history of the texts one text shape has marked. It keeps
// the texts marked since the history was opened (for the repeat check) and
// those loaded from its history file, and appends each marked text to that
// file as one line, optionally time-stamped and cleared once a day.
//
// The file is text in the ANSI code page, one record per line ending in
// CR LF (a read takes CR LF, LF and CR alone). A stamped line starts
// "YYYY-MM-DD HH:MM:SS|"; a line break inside a text is written as
// backslash and 'n' and read back as CR LF, and a backslash as two (a lone
// backslash not before an 'n', as older files hold it, reads as itself).
//
// Each record is written whole in one append, synced, under a lock that
// every history of the process writing to the same file shares (and a file
// lock for other processes), or not at all.
//
// The file is read once: a later Open reads only what others appended
// since, and reads it whole again only when it was replaced, shrank or
// changed in place. The texts are kept as a compact hash index of their
// lines' places in the file (about 12 bytes a text); a hash match is
// checked against the line in the file, so the repeat check stays exact.
#pragma once

#include "morvik/platform/afx/morvik_api.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "morvik/platform/afx/cstring.h"
#include "morvik/platform/afx/ctime.h"
#include "morvik/platform/win32/windows.h"

class MORVIK_API CMarkRecord {
public:
    CMarkRecord();
    ~CMarkRecord();
    CMarkRecord(const CMarkRecord&) = delete;
    CMarkRecord& operator=(const CMarkRecord&) = delete;

    // Starts the history afresh with these options and loads the file's
    // texts; an empty path means no file. With the daily clear, a reset
    // time that has passed moves to its next occurrence, and a file last
    // written before the latest passed occurrence is cleared first. False
    // when the file cannot be read (later records still create it).
    bool Open(CString path, bool stamp, bool check, bool daily, CTime reset);
    // Whether the text was marked before: among the texts recorded since
    // Open, or (useFile) among those loaded from the file.
    bool Contains(CString text, bool useFile);
    // Records a marked text (nothing when record is false, which is true).
    // True only when the whole line reached the disk; a line written in
    // part is cut back off, and the text is then no repeat either. False,
    // nothing written, when no history file is open (Open without a path).
    bool AddRecord(CString text, bool record);
    // The daily clear, when it is due: both sets emptied, the file
    // truncated, the reset time moved on. Contains and AddRecord run it
    // first, so a text is never a repeat of what the clear removed.
    void ClearIfDue();
    // The reset time moves to the next occurrence of its time of day that
    // is still ahead: today when it has not passed yet, else tomorrow.
    void RollResetTime();

    // "YYYY-MM-DD HH:MM:SS|" of the local time now; empty when the time
    // cannot be read.
    static std::string MakeTimeStamp();
    static void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

    CTime GetResetTime() const { return m_tmReset; }
    const std::optional<std::string>& GetPath() const { return m_path; }
    // The distinct texts of the file (as read and as recorded since).
    size_t GetFileTextCount() const { return m_index.Size(); }
    size_t GetRecentTextCount() const { return m_recent.size(); }
    // Bytes read from the history file so far.
    uint64_t GetBytesLoaded() const { return m_bytesLoaded; }
    // Whether each record is synced to disk before AddRecord returns
    // (default); scratch histories of tests and benchmarks may skip it.
    static void SetSyncEachRecord(bool sync);

private:
    // Open addressing over the texts' hashes; a slot holds where the
    // text's line starts in the file. Lookups that match a hash ask the
    // caller to check the text itself.
    class Index {
    public:
        static constexpr uint64_t kNone = ~0ull;
        void Clear();
        size_t Size() const { return m_count; }
        template <class Same>
        uint64_t Find(uint64_t hash, Same&& same) const;
        // False when the place is beyond what a slot holds.
        bool Insert(uint64_t hash, uint64_t offset);

    private:
        void Grow();
        std::vector<uint32_t> m_low;   // the hash's low half; picks the slot
        std::vector<uint64_t> m_slot;  // 0 empty, else offset + 1 (40 bits) and 24 more bits of the hash
        size_t m_count = 0;
    };
    // What the index was built from.
    struct FileState {
        bool known = false;
        uint64_t dev = 0, ino = 0;
        uint64_t size = 0;       // bytes read (or appended) so far
        int64_t mtimeNs = 0;
        uint64_t lineStart = 0;  // where the line being read at `size` began
        bool afterCr = false;    // the byte before `size` is a CR
        std::string tail;        // the last bytes before `size`, to tell an append from a rewrite
    };
    // A few texts whose place was checked lately (a text marked on every
    // piece, the text just asked about): no file read for them.
    struct Checked {
        uint64_t hash = 0;
        uint64_t offset = Index::kNone;
        std::string text;
    };

    bool Sync();
    bool Load(int fd, uint64_t from, bool whole);
    void ForgetFile();
    void ClearRecent();
    uint64_t FindText(const std::string& text, uint64_t hash, int fd);
    void Remember(uint64_t hash, const std::string& text, uint64_t offset);
    // The text's place: where it was found, or `offset` where it is new.
    uint64_t AddText(const std::string& text, uint64_t offset, int fd);

    HANDLE m_hEvent = nullptr;
    Index m_index;
    FileState m_file;
    std::string m_indexPath;  // the file the index is of
    std::unordered_set<uint64_t> m_recent;  // places of the texts recorded since Open
    std::vector<Checked> m_checked;
    uint64_t m_bytesLoaded = 0;
    std::optional<std::string> m_path;
    std::shared_ptr<std::mutex> m_fileLock;
    bool m_bStamp = false;
    bool m_bCheck = false;
    bool m_bDaily = false;
    CTime m_tmReset;
};
