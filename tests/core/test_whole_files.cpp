// Every reader of a whole file, over what is no file to read: a missing
// file, a folder, a pipe (held open by a writer that never writes, so that
// a read would wait for ever), a file beyond the reader's limit and an empty
// file. Each fails
// at once and cleanly; the reading unit itself is checked at its limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calib/calib.h"
#include "morvik/compose/group.h"
#include "morvik/core/morvik.h"
#include "morvik/core/shapelist.h"
#include "morvik/core/text_utils.h"
#include "morvik/history/fileutil.h"
#include "morvik/import/ai.h"
#include "morvik/import/dxf_reader.h"
#include "morvik/import/gerber.h"
#include "morvik/platform/com/xmldom.h"
#include "morvik/platform/files/whole_file.h"
#include "morvik/platform/gdiplus/bitmap.h"
#include "morvik/shapes/picture.h"
#include "morvik/text/markrecord.h"
#include "morvik/text/shxreader.h"
#include "tests/support/shape_support.h"
#include "tests/support/temp_dir.h"

namespace {

struct Reader {
    const char* name;
    size_t cap;      // the largest file it reads; 0: it follows a file as it grows
    bool emptyReads;  // an empty file is read, as nothing
    std::function<bool(const std::string&)> read;
    const char* head = "";  // what the file beyond the limit begins with: something the reader would take
};

std::wstring Wide(const std::string& s) { return Utf8ToWide(s); }

// The exported whole-file read, through the narrow or the wide name.
bool ReadExported(const std::string& p, bool wide) {
    void* buf = nullptr;
    DWORD size = 0;
    const bool ok = wide ? ReadFileW(Wide(p).c_str(), &buf, &size) : ReadFileA(p.c_str(), &buf, &size);
    delete[] static_cast<char*>(buf);
    return ok;
}

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"files::ReadWhole", 1000, true,
         [](const std::string& p) {
             std::string out = "stale";
             // A failure that leaves bytes behind counts as a read.
             return files::ReadWhole(p, 1000, out) == 0 || !out.empty();
         }},
        {"ReadFileA", 0xFFFFFFFEu, true, [](const std::string& p) { return ReadExported(p, false); }},
        {"ReadFileW", 0xFFFFFFFEu, true, [](const std::string& p) { return ReadExported(p, true); }},
        {"LoadOrz", SriFile::kMaxImageBytes, false,
         [](const std::string& p) {
             // Only a name the shape lists go by is read as one.
             const std::string named = p + ".orz";
             std::vector<CBaseShape*> shapes;
             const bool ok = ::symlink(p.c_str(), named.c_str()) == 0 &&
                             CFileUtil::LoadOrz(Wide(named).c_str(), shapes) && !shapes.empty();
             ::unlink(named.c_str());
             return ok;
         }},
        {"DXF", INT_MAX - 1u, false, [](const std::string& p) { return CParserDxfFile().ParserDxf(p.c_str()) != 0; }},
        {"Gerber", size_t{1} << 30, false,
         [](const std::string& p) {
             std::unique_ptr<CGroupShape, testsupport::FreeShape> group(new CGroupShape);
             CParseGerber reader;
             int lines = 0;
             return reader.ParseFile(p.c_str(), group.get(), lines) && lines > 0;
         },
         "G04 beyond*\nX100Y100D02*\nX200Y100D01*\nM02*\n"},
        {"SVG", IXMLDOMDocument::kMaxFileSize, false,
         [](const std::string& p) {
             std::unique_ptr<CGroupShape> g(CGroupShape::ParserSvgFile(CString(Wide(p).c_str())));
             return g != nullptr;
         }},
        {"PLT", size_t{1} << 30, false,
         [](const std::string& p) {
             std::unique_ptr<CGroupShape> g(CGroupShape::ParserPltFile(CString(Wide(p).c_str())));
             return g != nullptr;
         }},
        {"Illustrator", size_t{256} << 20, false,
         [](const std::string& p) {
             CParserAIFile reader;
             std::string path = p;
             reader.ParseAI(path.data());
             std::vector<tagAIPT> pts;
             reader.GetAiPoint(pts);
             return !pts.empty();
         }},
        {"SHX", size_t{64} << 20, false, [](const std::string& p) { return CShxShapeReader().in(Wide(p).c_str()) >= 0; }},
        {"CPicture", size_t{512} << 20, false,
         [](const std::string& p) {
             CPicture pic;
             Gdiplus::Bitmap* bitmap = nullptr;
             const int ok = pic.LoadPicFromFile(bitmap, Wide(p).c_str());
             delete bitmap;
             return ok != 0;
         }},
        {"Bitmap", INT_MAX, false,
         [](const std::string& p) { return Gdiplus::Bitmap(Wide(p).c_str(), FALSE).GetLastStatus() == Gdiplus::Ok; }},
        {"XML", IXMLDOMDocument::kMaxFileSize, false,
         [](const std::string& p) {
             IXMLDOMDocument doc;
             VARIANT_BOOL loaded = VARIANT_FALSE;
             return doc.load(Wide(p).c_str(), &loaded) == S_OK && loaded == VARIANT_TRUE;
         }},
        {"ReadAnsiTextFile", 0, true,
         [](const std::string& p) {
             // What it fails on leaves the text as it was; an empty file adds nothing.
             CIniFile file(CString(Wide(p).c_str()));
             CString text(L"same");
             const int ok = file.ReadAnsiTextFile(text);
             return text == L"same" ? ok != 0 : ok == 0;
         }},
        {"DetectTextFileEncoding", 0, false, [](const std::string& p) { return DetectTextFileEncoding(p.c_str()) != 9; }},
        {"IsUtf8File", 0, true, [](const std::string& p) { return IsUtf8File(p.c_str()); }},
        {"SriFile", 0, false,
         [](const std::string& p) {
             SriFile in(Wide(p).c_str(), false);
             int32_t v = 42;
             return in.ReadLong(v) || v != 42 || in.GetState() != SriFile::kStateFailed;
         }},
        {"CMarkRecord", 0, true,
         [](const std::string& p) {
             CMarkRecord record;
             return record.Open(CString(Wide(p).c_str()), false, true, false, CTime());
         }},
        {"loadUcf", 16u << 20, false,
         [](const std::string& p) {
             CalibParam rec;
             const std::wstring w = Wide(p);
             return loadUcf(&w, &rec);
         }},
    };
    return readers;
}

}  // namespace

TEST(WholeFiles, EveryReaderRefusesWhatIsNoFileToRead) {
    testsupport::TempDir tmp("morvik-readers");
    const std::string folder = tmp.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = tmp.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string empty = tmp.Write("empty", "");
    for (const Reader& r : Readers()) {
        EXPECT_FALSE(r.read(tmp.File("missing"))) << r.name << " missing";
        EXPECT_FALSE(r.read(folder)) << r.name << " folder";
        EXPECT_FALSE(r.read(fifo)) << r.name << " pipe";
        EXPECT_EQ(r.read(empty), r.emptyReads) << r.name << " empty";
        if (r.cap == 0) continue;
        if (*r.head != 0) {
            EXPECT_TRUE(r.read(tmp.Write(std::string("head-") + r.name, r.head))) << r.name << " within the limit";
        }
        // One byte beyond the limit, as a file with a hole: refused before a
        // byte of it is read.
        const std::string big = tmp.File(std::string("big-") + r.name);
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const size_t head = std::strlen(r.head);
        const bool sized = ::write(fd, r.head, head) == static_cast<ssize_t>(head) &&
                           ::ftruncate(fd, static_cast<off_t>(r.cap) + 1) == 0;
        ::close(fd);
        if (!sized) continue;  // no file of that size here
        EXPECT_FALSE(r.read(big)) << r.name << " beyond the limit";
        ::unlink(big.c_str());
    }
    ::close(writer);
}

// The unit at its limit, over random sizes: exactly the bytes up to the cap,
// EFBIG one byte beyond, ENOENT where nothing is.
TEST(WholeFiles, ReadWholeKeepsToItsCap) {
    testsupport::TempDir tmp("morvik-cap");
    std::mt19937 rng(4242);
    for (int round = 0; round < 40; ++round) {
        std::string bytes(rng() % 300000, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        const std::string path = tmp.Write("f" + std::to_string(round), bytes);
        std::string out = "stale";
        ASSERT_EQ(files::ReadWhole(path, bytes.size(), out), 0) << bytes.size();
        EXPECT_TRUE(out == bytes) << bytes.size();
        if (!bytes.empty()) {
            EXPECT_EQ(files::ReadWhole(path, bytes.size() - 1, out), EFBIG) << bytes.size();
            EXPECT_TRUE(out.empty());
        }
    }
    std::string out;
    EXPECT_EQ(files::ReadWhole(tmp.File("none"), 10, out), ENOENT);
    // A file of /proc says it holds nothing: it is read to its end, and the
    // cap still holds.
    ASSERT_EQ(files::ReadWhole("/proc/self/status", 1 << 20, out), 0);
    EXPECT_EQ(out.substr(0, 5), "Name:");
    EXPECT_EQ(files::ReadWhole("/proc/self/status", 50, out), EFBIG);
}
