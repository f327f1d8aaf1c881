// The memo stream's cache of three values, and the engine's error texts and messages.
#include <gtest/gtest.h>

#include <cstring>

#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_memo.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

using namespace qvdata;

namespace {

// Writes given bytes to a temporary file and drives a memo stream over it: RESET once, then
// POSITION to take up a value, then READ_CHAR by index within that value. Requests carry the
// start, limit and flags that identify a value, while the cached text lives in the stream, so one
// request can be read again later and show whether its value is still held. The tests below the
// fixture also check the engine's error texts, status codes and message callbacks.
struct StreamFixture {
    testsupport::TempDir dir;
    QvFile file;
    QvMemoSource source;
    QvMemoStream stream;
    explicit StreamFixture(const std::string& bytes, bool fpt = false, std::uint16_t block = 512) {
        dir.write("m.bin", bytes);
        EXPECT_EQ(file.Open((dir / "m.bin").string()), QvFile::OpenResult::Ok);
        // The source points at this fixture's own file member, so a copied fixture would still
        // refer to the original's file.
        source = {&file, fpt, block};
        QvMemoRequest r;
        stream.Run(QvMemoStream::RESET, r, source);
    }
    QvMemoRequest Request(int start, int limit, int flags) {
        QvMemoRequest r;
        r.fileHandle = file.Handle();
        r.startOffset = start;
        r.limit = limit;
        r.flags = flags;
        return r;
    }
    // The request keeps the address of c after returning, so c must outlive any further use of r;
    // the index counts from the value's start, not the file's.
    int Read(QvMemoRequest& r, int index, char& c) {
        r.readPosition = index;
        r.resultByte = &c;
        return stream.Run(QvMemoStream::READ_CHAR, r, source);
    }
};

}  // namespace

TEST(MemoStream, PlainValueFillsTwoBuffersAndEvictsTheFarther) {
    std::string text(45, 'a');
    // The letters repeat every 26, so indexes 0, 20 and 40 hold A, U and O, and reading from the
    // wrong buffer shows up as a wrong letter.
    for (int i = 0; i < 45; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>('A' + i % 26);
    StreamFixture f(std::string(512, '\0') + text + "\x1A");
    QvMemoRequest r = f.Request(512, -1, 0);
    ASSERT_EQ(f.stream.Run(QvMemoStream::POSITION, r, f.source), 0);
    char c = 0;
    // Runs through index 45 because the 0x1A terminator is itself delivered as a character; index
    // 46 is file offset 558, just past the last byte.
    for (int i = 0; i <= 45; ++i) {
        ASSERT_EQ(f.Read(r, i, c), 0) << i;
        EXPECT_EQ(c, i < 45 ? text[static_cast<std::size_t>(i)] : '\x1A');
    }
    const auto* node = f.stream.Order()[0];
    EXPECT_EQ(node->buffers[0].first, 40);  // took the place of 0-19, the farther from 40
    EXPECT_EQ(node->buffers[1].first, 20);
    EXPECT_EQ(f.Read(r, 46, c), 1);         // the end of the file
}

TEST(MemoStream, HeadedBlocksEndWithTheirLength) {
    // FPT text block of length 5, then a dBASE IV block whose header says 8 bytes (no text).
    std::string fpt(64, '\0');
    // The explicit length of 8 keeps the zero bytes, which would otherwise end the string. The
    // length 5 is stored high byte first and excludes the header, so "world" must stay unread.
    fpt += std::string("\0\0\0\1\0\0\0\5", 8) + "HELLOworld";
    StreamFixture f(fpt, true, 64);
    QvMemoRequest r = f.Request(64, -1, MEMO_HEADED);
    ASSERT_EQ(f.stream.Run(QvMemoStream::POSITION, r, f.source), 0);
    char c;
    std::string got;
    for (int i = 0; f.Read(r, i, c) == 0; ++i) got.push_back(c);
    EXPECT_EQ(got, "HELLO");

    std::string dbt4(512, '\0');
    // Here the length is stored low byte first and counts the 8-byte header itself: 8 - 8 leaves
    // no text, so POSITION returns 1 and a read after it fails too.
    dbt4 += std::string("\xFF\xFF\x08\x00\x08\x00\x00\x00", 8) + "garbage";
    StreamFixture g(dbt4, false, 512);
    QvMemoRequest q = g.Request(512, -1, MEMO_HEADED);
    EXPECT_EQ(g.stream.Run(QvMemoStream::POSITION, q, g.source), 1);
    EXPECT_EQ(g.Read(q, 0, c), 1);
}

TEST(MemoStream, FourthValueEvictsTheFirstTaken) {
    StreamFixture f(std::string("0123456789abcdefghijklmnopqrstuvwxyz"));
    char c;
    auto position = [&](int start) {
        QvMemoRequest r = f.Request(start, 5, 0);
        EXPECT_EQ(f.stream.Run(QvMemoStream::POSITION, r, f.source), 0);
        return r;
    };
    QvMemoRequest a = position(0);
    position(10);
    position(20);
    EXPECT_EQ(f.Read(a, 0, c), 0);  // still cached; a hit does not reorder
    // Three values are held, from 0, 10 and 20. Eviction goes by the order they were taken, so 0
    // leaves despite the read just made; by latest use, 10 would have gone.
    position(30);
    EXPECT_EQ(f.Read(a, 0, c), 1);  // evicted: never positioned as far as the cache knows
    // Positioning again is what brings an evicted value back; a read alone does not reload it.
    a = position(0);
    EXPECT_EQ(f.Read(a, 0, c), 0);
    EXPECT_EQ(c, '0');
    // A value of length 0 whose start is not 0 has no character 0.
    QvMemoRequest empty = f.Request(7, 0, 0);
    EXPECT_EQ(f.stream.Run(QvMemoStream::POSITION, empty, f.source), 1);
}

TEST(Errors, TextsOfTheCodes) {
    CQvComposite e;
    EXPECT_STREQ(e.ErrorText(3111), "Cannot read  database");
    EXPECT_STREQ(e.ErrorText(3091), "Cannot open database table (table may be in use)");
    // These codes give a null pointer, not an empty string, so callers must test for it before
    // using the text.
    EXPECT_EQ(e.ErrorText(3074), nullptr);
    EXPECT_EQ(e.ErrorText(3075), nullptr);
    EXPECT_STREQ(e.ErrorText(3220), "Cannot apply record number scope to empty master table");
    // The same code changes its wording with the master's record count: none gives the empty-table
    // text, 12 becomes the upper bound.
    e.m_nMasterRecords = 12;
    EXPECT_STREQ(e.ErrorText(3220), "Record number scope must be between 1 and 12");
    e.m_nMaxMatchLen = 20;
    EXPECT_STREQ(e.ErrorText(3114), "Match length must be between 1 and 20");
    EXPECT_EQ(CQvComposite::IsHardOpenError(3094), 1);
    EXPECT_EQ(CQvComposite::IsHardOpenError(3170), 0);
    EXPECT_EQ(CQvComposite::IsHardOpenError(3106), 0);
    // Two different statuses share 3106, so the code alone cannot tell a failed open from too
    // many; 3106 is also not a hard open error, as checked above.
    const std::pair<int, int> statuses[] = {{IXS_INVALID, 3107}, {IXS_READ_ERROR, 3110}, {IXS_BLOCK_SIZE, 3115},
                                            {IXS_TAG_MISSING, 3116}, {IXS_NO_MEMORY, 3121}, {IXS_CANNOT_OPEN, 3106},
                                            {IXS_TOO_MANY, 3106}};
    for (auto [status, code] : statuses) EXPECT_EQ(CQvComposite::IndexStatusError(status), code);
}

TEST(Errors, ScanAndFilterMessages) {
    CQvComposite e;
    std::vector<std::string> shown;
    std::vector<int> fatal;
    e.m_showMessage = [&](const std::string& s) { shown.push_back(s); };
    e.m_fatalError = [&](int code, int) { fatal.push_back(code); };
    int master = e.NewTableSlot(), child = e.NewTableSlot();
    std::strcpy(e.m_apSlots[0]->m_szAlias, "ORDERS");
    std::strcpy(e.m_apSlots[1]->m_szAlias, "CUST");
    e.Slot(master)->m_nRecNo = 7;
    QvField* link = e.NewField();
    std::snprintf(link->m_szName, sizeof link->m_szName, "CUSTNO");
    // Ties the field to slot 0. The message is built backwards from the failed slot: CUST links
    // through field 0, CUSTNO, which belongs to ORDERS, whose current record is 7.
    link->m_bTable = 0;
    e.Slot(child)->m_iLinkField = 0;
    e.m_pFailedSlot = e.Slot(child);
    e.ReportScanError(3073);
    e.ReportScanError(3076);
    e.ReportScanError(3075);  // no text: nothing shown
    // 3080 and 3081 add nothing to the shown messages; they reach the fatal callback instead, as 8
    // and 9.
    e.ReportScanError(3080);
    e.m_nOverflowKind = 16;
    e.ReportScanError(3081);
    e.m_pMissingFile = "pos.tmp";
    e.ReportScanError(3171);
    e.ReportScanError(3079);
    // Stops the test on a wrong count, since the lines below index into the vector.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "Look-up failure from ORDERS->CUSTNO record 7 into CUST");
    EXPECT_EQ(shown[1], "Scan failure from ORDERS->CUSTNO record 7 into CUST");
    EXPECT_EQ(shown[2], "Cannot find file 'pos.tmp'");
    EXPECT_EQ(shown[3], "Cannot read CUST database");
    EXPECT_EQ(fatal, (std::vector<int>{8, 9}));

    shown.clear();
    e.m_nFilterError = 3;
    // The stored position counts from 0 and the message from 1, so 4 is reported as offset 5.
    e.m_nFilterErrorPos = 4;
    e.ShowFilterError(3122);
    e.m_nFilterError = 13;
    e.ShowFilterError(3122);
    // Unlike 3122, this code ignores the filter error and position still set from the previous
    // call.
    e.ShowFilterError(3123);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Syntax error at offset 5 of RI_FILTER");
    EXPECT_EQ(shown[1], "Unterminated string at offset 5 of RI_FILTER");
    EXPECT_EQ(shown[2], "Invalid filter in control file");
}
