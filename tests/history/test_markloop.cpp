// A marking line run for 100,000 pieces (MORVIK_MARKLOOP_PIECES sets
// another count): a QR code "SN<serial>|<date>" with its history and repeat
// check, one piece per pass. Not a timing test: the history must hold
// exactly one whole line per piece, in order, and no serial twice, and the
// file is not read again pass after pass.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morvik/text/markrecord.h"
#include "tests/history/markloop.h"
#include "tests/support/temp_dir.h"
#include "tests/text/text_test_util.h"

namespace {

TEST(MarkingLine, OneWholeLinePerPieceInOrderAndNoSerialTwice) {
    int pieces = 100000;
    if (const char* env = std::getenv("MORVIK_MARKLOOP_PIECES")) pieces = std::max(1, std::atoi(env));
    text_test::TempRunLog log("markloop");
    testsupport::TempDir dir("morvik-markloop");
    SetVarTextClock([] { return CTime(2026, 3, 9, 14, 5, 0); });
    CMarkRecord::SetSyncEachRecord(false);
    const std::string history = dir.File("history.txt");
    const int64_t start = 4711;
    int refused = 0;
    {
        markloop::Line line(history, start);
        ASSERT_TRUE(line.Ready());
        for (int i = 0; i < pieces; ++i) refused += line.Pass() ? 0 : 1;
        // The history knows what it appended: only its first line was ever
        // read back from the file, however many passes opened it.
        EXPECT_LT(line.Text()->GetMarkRecord()->GetBytesLoaded(), 64u);
    }
    CMarkRecord::SetSyncEachRecord(true);
    SetVarTextClock(nullptr);
    EXPECT_EQ(refused, 0);

    // Read as a file of CR LF lines, independently of the history's reader.
    std::ifstream in(history, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    int n = 0;
    std::unordered_set<std::string> serials;
    int repeated = 0, misplaced = 0;
    while (at < all.size()) {
        const size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "line " << n << " has no end";
        const std::string text = all.substr(at, end - at);
        char want[64];
        std::snprintf(want, sizeof want, "SN%0*lld|2026-03-09", markloop::kSerialWidth,
                      static_cast<long long>(start + n));
        if (text != want && misplaced++ == 0) ADD_FAILURE() << "line " << n << ": " << text << " instead of " << want;
        if (!serials.insert(text.substr(0, text.find('|'))).second) ++repeated;
        at = end + 2;
        ++n;
    }
    EXPECT_EQ(n, pieces);
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(repeated, 0);
}

}  // namespace
