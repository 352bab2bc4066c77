// The history of marked texts: its file as written and read back, the
// daily clear, the default file and a file that cannot be written.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>
#include <vector>

#include "morvik/platform/halder/textelement.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "morvik/text/markrecord.h"
#include "tests/text/text_test_util.h"

namespace {

using testsupport::ReadAll;

// The file's last write as if made at `t` (the test's clock is not the
// file system's).
void WrittenAt(const std::string& path, const CTime& t) {
    const struct timeval times[2] = {{static_cast<time_t>(t.GetTime()), 0}, {static_cast<time_t>(t.GetTime()), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class MarkRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVarTextClock([this] { return m_now; });
    }
    void TearDown() override { SetVarTextClock(nullptr); }
    void At(int day, int h, int m, int s) { m_now = CTime(2024, 5, day, h, m, s); }

    text_test::TempRunLog m_log{"markrecord"};
    testsupport::TempDir m_dir{"morvik-markrecord"};
    CTime m_now{CTime(2024, 5, 1, 8, 30, 0)};
};

TEST_F(MarkRecordTest, DailyResetClearsAtTheNextOccurrence) {
    const std::string path = m_dir.File("daily.txt");
    std::ofstream(path, std::ios::binary) << "OLD\r\n";
    // Opened before today's reset time: today's clear still comes.
    At(1, 7, 0, 0);
    CMarkRecord h;
    ASSERT_TRUE(h.Open(CString(path.c_str()), false, true, true, CTime(2020, 1, 1, 8, 0, 0)));
    EXPECT_EQ(h.GetResetTime(), CTime(2024, 5, 1, 8, 0, 0));
    EXPECT_TRUE(h.Contains(CString(L"OLD"), true));
    h.AddRecord(CString(L"E1"), true);
    EXPECT_EQ(ReadAll(path), "OLD\r\nE1\r\n");

    At(1, 8, 0, 1);
    h.AddRecord(CString(L"E2"), true);
    EXPECT_EQ(ReadAll(path), "E2\r\n");
    EXPECT_FALSE(h.Contains(CString(L"OLD"), true));
    EXPECT_FALSE(h.Contains(CString(L"E1"), true));
    EXPECT_TRUE(h.Contains(CString(L"E2"), false));
    EXPECT_EQ(h.GetResetTime(), CTime(2024, 5, 2, 8, 0, 0));

    At(2, 7, 59, 59);
    h.AddRecord(CString(L"E3"), true);
    At(2, 8, 0, 1);
    h.AddRecord(CString(L"E4"), true);
    EXPECT_EQ(ReadAll(path), "E4\r\n");

    // A pass opened after a reset time that no pass saw: a file last written
    // before the latest passed reset moment is yesterday's and is cleared
    // now; one written at or after it holds today's texts. The next clear
    // is the next occurrence either way.
    struct Case {
        CTime open, written;
        bool kept;
        CTime next;
    };
    const CTime day4(2024, 5, 4, 8, 0, 0);
    for (const Case& c : {Case{CTime(2024, 5, 3, 9, 0, 0), CTime(2024, 5, 3, 7, 59, 59), false, day4},
                          Case{CTime(2024, 5, 3, 9, 0, 0), CTime(2024, 5, 3, 8, 0, 0), true, day4},
                          Case{CTime(2024, 5, 3, 9, 0, 0), CTime(2024, 5, 2, 8, 0, 1), false, day4},
                          Case{CTime(2024, 5, 4, 7, 0, 0), CTime(2024, 5, 3, 8, 30, 0), true, day4},
                          Case{CTime(2024, 5, 4, 7, 0, 0), CTime(2024, 5, 3, 7, 30, 0), false, day4}}) {
        std::ofstream(path, std::ios::binary) << "E4\r\n";
        WrittenAt(path, c.written);
        m_now = c.open;
        h.Open(CString(path.c_str()), false, true, true, CTime(2024, 5, 2, 8, 0, 0));
        EXPECT_EQ(h.GetResetTime(), c.next);
        EXPECT_EQ(h.Contains(CString(L"E4"), true), c.kept) << c.written.GetTime();
        EXPECT_EQ(ReadAll(path), c.kept ? "E4\r\n" : "");
    }
}

TEST_F(MarkRecordTest, NoFileAndUnwritableFile) {
    // Opened without a path, the history records nowhere: the record is
    // refused (its text goes to no file elsewhere) and is no repeat later.
    CMarkRecord h;
    h.Open(CString(), false, true, false, CTime());
    EXPECT_TRUE(h.AddRecord(CString(L"DEF"), false));
    EXPECT_FALSE(h.AddRecord(CString(L"DEF"), true));
    EXPECT_FALSE(std::filesystem::exists(m_log.Dir() / "markdata.txt"));
    EXPECT_FALSE(h.Contains(CString(L"DEF"), true));
    EXPECT_NE(text_test::ReadLogs(m_log.Dir()).find("DEFerr5"), std::string::npos);

    CMarkRecord dir;
    // A folder is no history, however often it is opened (and keeps no
    // handle open).
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openFiles();
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(dir.Open(CString(m_dir.Dir().c_str()), false, false, false, CTime()));
    EXPECT_LE(openFiles(), before + 1);
    EXPECT_FALSE(dir.AddRecord(CString(L"lost"), true));
}

TEST_F(MarkRecordTest, ARecordIsOnDiskWholeOrNotAtAll) {
    const std::string path = m_dir.File("whole.txt");
    // A line left without its end (a writer killed mid-line) stays a line of
    // its own: the next record does not fuse with it.
    std::ofstream(path, std::ios::binary) << "SN0\r\nSN";
    CMarkRecord h;
    ASSERT_TRUE(h.Open(CString(path.c_str()), false, true, false, CTime()));
    EXPECT_TRUE(h.AddRecord(CString(L"SN1"), true));
    EXPECT_EQ(ReadAll(path), "SN0\r\nSN\r\nSN1\r\n");
    // Room for part of the line only: false, the part cut back off, and the
    // text no repeat.
    const std::string before = ReadAll(path);
    const int code = testsupport::RunWithFileSizeLimit(before.size() + 3, [&] {
        const bool added = h.AddRecord(CString(L"SN000101"), true);
        return (added ? 1 : 0) | (h.Contains(CString(L"SN000101"), false) ? 2 : 0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(h.AddRecord(CString(L"SN2"), true));
    ASSERT_TRUE(h.Open(CString(path.c_str()), false, true, false, CTime()));
    for (const wchar_t* text : {L"SN0", L"SN1", L"SN2"}) EXPECT_TRUE(h.Contains(CString(text), true)) << text;
    EXPECT_FALSE(h.Contains(CString(L"SN000101"), true));
}

TEST(MarkRecordHelpers, ReplaceAll) {
    std::string s = "a\\n\\nb";
    CMarkRecord::ReplaceAll(s, "\\n", "\r\n");
    EXPECT_EQ(s, "a\r\n\r\nb");
    std::string grow = "xx";
    CMarkRecord::ReplaceAll(grow, "x", "xx");
    EXPECT_EQ(grow, "xxxx");
}


// Texts of every sort (backslashes before an 'n' and away from one, line
// breaks of each form, bars, none at all), recorded in turn by a stamping
// and a plain history on one file: the file holds each as one line, its
// breaks as backslash-n and its backslashes doubled, behind the stamp when
// there is one; read back, each text is found however it breaks its lines,
// a part of one is not. Fixed rows first, then random ones. Lines of other
// programs may end in LF or CR alone, the last one in nothing; a file
// written before backslashes were doubled still reads.
TEST_F(MarkRecordTest, EveryTextReadsBackAsMarked) {
    std::vector<std::string> texts = {"AB",     "A\r\nB", "A|B",  "C\nD",   "C:\\new",     "a\\\\nb", "end\\",
                                      "x\r\ny", "x\ny",    "x\ry", "|bar", "\\n\r\n\\", ""};
    std::mt19937 rng(5101);
    const std::string alphabet = "ab\\n|\r\n 7";
    for (int k = 0; k < 80; ++k) {
        std::string t(rng() % 9, ' ');
        for (char& c : t) c = alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    // The text as a line of the file, and with its breaks all as LF.
    auto forms = [](const std::string& t) {
        std::string line, lf;
        for (size_t i = 0; i < t.size(); ++i) {
            const bool br = t[i] == '\r' || t[i] == '\n';
            line += t[i] == '\\' ? "\\\\" : br ? "\\n" : std::string(1, t[i]);
            lf += br ? '\n' : t[i];
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        }
        return std::make_pair(line, lf);
    };
    const std::string path = m_dir.File("history.txt");
    m_now = CTime(2031, 12, 31, 23, 59, 58);
    CMarkRecord stamped, plain;
    ASSERT_FALSE(stamped.Open(CString(path.c_str()), true, true, false, CTime()));  // no file yet
    plain.Open(CString(path.c_str()), false, true, false, CTime());
    std::string want;
    std::set<std::string> distinct;
    for (size_t k = 0; k < texts.size(); ++k) {
        CMarkRecord& h = k % 2 == 0 ? stamped : plain;
        const CString t(texts[k].c_str());
        ASSERT_TRUE(h.AddRecord(t, true)) << k;
        EXPECT_TRUE(h.Contains(t, false)) << k;
        EXPECT_TRUE(h.Contains(CString(forms(texts[k]).second.c_str()), false)) << k;
        EXPECT_TRUE(h.AddRecord(CString(L"not kept"), false));
        want += (k % 2 == 0 ? "2031-12-31 23:59:58|" : "") + forms(texts[k]).first + "\r\n";
        distinct.insert(forms(texts[k]).first);
    }
    EXPECT_EQ(ReadAll(path), want);
    CMarkRecord again;
    ASSERT_TRUE(again.Open(CString(path.c_str()), false, true, false, CTime()));
    EXPECT_EQ(again.GetFileTextCount(), distinct.size());
    for (size_t k = 0; k < texts.size(); ++k) {
        EXPECT_TRUE(again.Contains(CString(texts[k].c_str()), true)) << k;
        EXPECT_TRUE(again.Contains(CString(forms(texts[k]).second.c_str()), true)) << k;
        EXPECT_FALSE(again.Contains(CString(texts[k].c_str()), false)) << k;
    }
    EXPECT_FALSE(again.Contains(CString(L"A"), true));
    EXPECT_FALSE(again.Contains(CString(L"not kept"), true));

    std::ofstream(path, std::ios::binary) << "2023-01-02 03:04:05|X\n|Y\none\rtwo\r\rthree\r\nold\\nbreak\rC:\\temp";
    CMarkRecord old;
    ASSERT_TRUE(old.Open(CString(path.c_str()), false, false, false, CTime()));
    for (const wchar_t* t : {L"X", L"|Y", L"one", L"two", L"three", L"old\r\nbreak", L"C:\\temp"})
        EXPECT_TRUE(old.Contains(CString(t), true)) << CStringA(CString(t)).GetString();
    EXPECT_FALSE(old.Contains(CString(L"one\rtwo"), true));
}

// Two texts sharing one history file record long texts from two threads:
// every record arrives whole, one per line.
TEST_F(MarkRecordTest, TwoHistoriesOnOneFileNeverTearARecord) {
    const std::string path = m_dir.File("shared.txt");
    constexpr int kEach = 60;
    auto run = [&](char fill) {
        CMarkRecord h;
        h.Open(CString(path.c_str()), false, false, false, CTime());
        for (int i = 0; i < kEach; ++i) h.AddRecord(CString(std::string(5000, fill).c_str()), true);
    };
    std::thread a(run, '1'), b(run, '2');
    a.join();
    b.join();
    std::istringstream in(ReadAll(path));
    std::string line;
    int whole = 0, total = 0;
    while (std::getline(in, line)) {
        ++total;
        if (line == std::string(5000, '1') + "\r" || line == std::string(5000, '2') + "\r") ++whole;
    }
    EXPECT_EQ(total, 2 * kEach);
    EXPECT_EQ(whole, 2 * kEach);
}

}  // namespace

namespace {

struct NoSync {
    NoSync() { CMarkRecord::SetSyncEachRecord(false); }
    ~NoSync() { CMarkRecord::SetSyncEachRecord(true); }
};

}  // namespace

// A marking line: one pass per piece of serial texts, with repeats planted
// among them. The repeat check finds exactly the repeats, the file read
// anew holds every recorded piece, and the file is read once, not again on
// every pass.
TEST_F(MarkRecordTest, HundredThousandPiecesOnePassEach) {
    NoSync quick;
    const std::string path = m_dir.File("serials.txt");
    constexpr int kPieces = 100000;
    std::mt19937 rng(20261213);
    std::vector<std::string> recorded;
    std::unordered_set<std::string> seen;
    int repeatsFound = 0, repeatsPlanted = 0;
    CMarkRecord h;
    for (int i = 0; i < kPieces; ++i) {
        // Every 101st piece (and a few at random) takes a serial marked before.
        const bool plant = i > 0 && (i % 101 == 0 || rng() % 997 == 0);
        const int serial = plant ? static_cast<int>(rng() % static_cast<unsigned>(i)) * 3 + 7 : i * 3 + 7;
        const std::string text = "SN" + std::to_string(serial) + "|2026-12-" + std::to_string(1 + serial % 28);
        const CString wide(text.c_str());
        h.Open(CString(path.c_str()), i % 2 == 0, true, false, CTime());
        const bool repeat = seen.count(text) != 0;
        repeatsPlanted += repeat;
        ASSERT_EQ(h.Contains(wide, true), repeat) << i << " " << text;
        if (repeat) {
            ++repeatsFound;
            continue;  // the operator stops
        }
        ASSERT_FALSE(h.Contains(wide, false));
        ASSERT_TRUE(h.AddRecord(wide, true));
        ASSERT_TRUE(h.Contains(wide, false));
        recorded.push_back(text);
        seen.insert(text);
        // Only the first line is ever read from the file: the rest it knows.
        if (i % 1000 == 999) {
            ASSERT_LT(h.GetBytesLoaded(), 64u) << i;
        }
    }
    EXPECT_GT(repeatsPlanted, 900);
    EXPECT_EQ(repeatsFound, repeatsPlanted);

    CMarkRecord again;
    ASSERT_TRUE(again.Open(CString(path.c_str()), false, true, false, CTime()));
    EXPECT_EQ(again.GetFileTextCount(), recorded.size());
    for (size_t k = 0; k < recorded.size(); k += 977) EXPECT_TRUE(again.Contains(CString(recorded[k].c_str()), true));
    EXPECT_FALSE(again.Contains(CString(L"SN8|2026-12-9"), true));  // serials are 7 + 3k
}

// What others do to the file between passes: an append is read alone, a
// line left open and finished later reads whole, and a file replaced,
// shrunk or rewritten in place is read again from the start.
TEST_F(MarkRecordTest, FileReadAgainOnlyWhenItChanged) {
    NoSync quick;
    const std::string path = m_dir.File("shared.txt");
    std::ofstream(path, std::ios::binary) << "2026-01-02 03:04:05|A1\r\nB22\r\n";
    CMarkRecord h;
    const CString name(path.c_str());
    auto open = [&] { return h.Open(name, false, true, false, CTime()); };
    auto has = [&](const char* t) { return h.Contains(CString(t), true); };
    ASSERT_TRUE(open());
    uint64_t read = 29;
    EXPECT_EQ(h.GetBytesLoaded(), read);
    ASSERT_TRUE(h.AddRecord(CString(L"C333"), true));
    ASSERT_TRUE(open());
    EXPECT_EQ(h.GetBytesLoaded(), read);  // its own record it knew

    std::ofstream(path, std::ios::binary | std::ios::app) << "D4444\r\nE5";
    ASSERT_TRUE(open());
    read += 9;
    EXPECT_EQ(h.GetBytesLoaded(), read);
    EXPECT_TRUE(has("D4444"));
    std::ofstream(path, std::ios::binary | std::ios::app) << "55\r\n";
    ASSERT_TRUE(open());
    read += 6;  // the open line again, whole
    EXPECT_EQ(h.GetBytesLoaded(), read);
    EXPECT_TRUE(has("E555"));
    EXPECT_FALSE(has("E5"));

    struct Change {
        const char* what;
        std::function<void()> make;
        std::vector<const char*> present, absent;
    };
    const std::string other = m_dir.File("other.txt");
    for (const Change& c : std::vector<Change>{
             {"replaced",
              [&] {
                  std::ofstream(other, std::ios::binary) << "A1\r\nB22\r\nC333\r\nD4444\r\nF6\r\nG7\r\n";
                  std::filesystem::rename(other, path);
              },
              {"F6", "G7", "A1"},
              {"E555"}},
             {"shrunk", [&] { std::filesystem::resize_file(path, 4); }, {"A1"}, {"B22", "F6"}},
             {"rewritten",
              [&] {
                  // Past the file system's clock tick, as a later pass would be.
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  std::ofstream(path, std::ios::binary | std::ios::in) << "H9";
              }, {"H9"}, {"A1"}}}) {
        c.make();
        ASSERT_TRUE(open()) << c.what;
        read += std::filesystem::file_size(path);
        EXPECT_EQ(h.GetBytesLoaded(), read) << c.what;
        for (const char* t : c.present) EXPECT_TRUE(has(t)) << c.what << " " << t;
        for (const char* t : c.absent) EXPECT_FALSE(has(t)) << c.what << " " << t;
    }
}
