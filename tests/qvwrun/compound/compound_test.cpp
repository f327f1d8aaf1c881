// Compound files written by the test writer, read back, and damaged at each level the reader
// follows: header, FAT and DIFAT, directory, mini FAT, stream chains.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "qvwrun/platform/compound/compound_file.h"
#include "tools/reportlib/compound_writer.h"
#include "tests/support/tempdir.h"

using namespace qvcompound;

namespace {

// The i >> 8 term shifts each 256-byte block by one, since i * 13 alone repeats every 256 bytes.
// With seed 1, bytes 0, 256 and 512 are 31, 32 and 33, so a sector read twice or out of order
// shows up in the comparison.
std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = std::uint8_t(seed * 31 + i * 13 + (i >> 8));
    return v;
}

// Little-endian, as the compound format stores its numbers. Each byte is widened before the shift
// so that the top one cannot overflow a signed int. There is no bounds check: at + 3 must lie
// inside b.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}
// The inverse of Get32. It overwrites four bytes in place and never grows the vector.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}
// The header fills the first 512 bytes, so sector 0 starts at 512 and sector 1 at 1024.
std::size_t SectorOffset(std::uint32_t s) { return (std::size_t(s) + 1) * 512; }

// The file used by the damage cases: one small stream (mini stream) and one large one.
std::vector<std::uint8_t> Sample() {
    // 300 bytes lie below the 4096-byte cutoff and take five 64-byte mini sectors; 9000 bytes take
    // eighteen ordinary sectors. The damage cases count on this order: directory entry 1 is
    // Contents and entry 2 is Big.
    return reportlib::BuildCompoundFile({{"Contents", Pattern(300, 1)}, {"Big", Pattern(9000, 2)}});
}

}  // namespace

TEST(CompoundFile, StreamsRoundTripBySize) {
    // The sizes sit on both sides of the limits: 63 and 64 around one mini sector, 4095 and 4096
    // around the mini stream cutoff. 70000 bytes need 137 sectors, more than the 128 entries one
    // FAT sector holds.
    for (std::size_t n : {0u, 1u, 63u, 64u, 4095u, 4096u, 5000u, 70000u}) {
        SCOPED_TRACE(n);
        auto data = Pattern(n, 3);
        auto bytes = reportlib::BuildCompoundFile({{"Contents", data}, {"Other", Pattern(100, 4)}});
        CompoundFile cf;
        ASSERT_EQ(cf.OpenBytes(bytes), CF_OK);
        std::vector<std::uint8_t> out;
        // Written as "Contents" and asked for in lower case: stream names match regardless of
        // case.
        ASSERT_EQ(cf.ReadStream("contents", out), CF_OK);
        EXPECT_EQ(out, data);
        ASSERT_EQ(cf.ReadStream("Other", out), CF_OK);
        EXPECT_EQ(out, Pattern(100, 4));
        EXPECT_EQ(cf.ReadStream("Missing", out), CF_NOT_FOUND);
    }
}

TEST(CompoundFile, SignatureTestOnFiles) {
    testsupport::TempDir dir;
    auto bytes = Sample();
    dir.write("r.dav", std::string(bytes.begin(), bytes.end()));
    // Longer than the 512-byte header, so the refusal comes from the content and not from the
    // length.
    dir.write("plain.rp5", std::string(600, 'x'));
    EXPECT_TRUE(CompoundFile::IsCompoundFile(dir / "r.dav"));
    EXPECT_FALSE(CompoundFile::IsCompoundFile(dir / "plain.rp5"));
    EXPECT_FALSE(CompoundFile::IsCompoundFile(dir / "none"));
    CompoundFile cf;
    EXPECT_EQ(cf.Open(dir / "r.dav"), CF_OK);
    // Open tells a file it cannot read from one of another format, while IsCompoundFile answers
    // false for both.
    EXPECT_EQ(cf.Open(dir / "none"), CF_IO);
    EXPECT_EQ(cf.Open(dir / "plain.rp5"), CF_NOT_COMPOUND);
}

TEST(CompoundFile, DamagedFilesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> patch;
        int openCode;       // expected from OpenBytes
        // Not looked at when openCode is a failure, so those cases just carry 0.
        int streamCode;     // expected from reading both streams when the open succeeds
    };
    auto firstDir = [](auto& b) { return Get32(b, 0x30); };
    auto fatSector = [](auto& b) { return Get32(b, 0x4C); };
    // Entries are 128 bytes, four to a sector. The offset is right only for i from 0 to 3, as the
    // directory chain is not followed.
    auto dirEntry = [&](auto& b, int i) { return SectorOffset(firstDir(b)) + 128 * std::size_t(i); };
    std::vector<Case> cases = {
        {"short file", [](auto& b) { b.resize(100); }, CF_NOT_COMPOUND, 0},
        {"sector shift 10", [](auto& b) { b[0x1E] = 10; }, CF_NOT_COMPOUND, 0},
        {"byte order", [](auto& b) { b[0x1C] = 0; }, CF_NOT_COMPOUND, 0},
        {"FAT count above sector count", [](auto& b) { Put32(b, 0x2C, 100000); }, CF_DAMAGED, 0},
        {"FAT sector out of range", [&](auto& b) { Put32(b, 0x4C, 5000); }, CF_DAMAGED, 0},
        {"directory start out of range", [](auto& b) { Put32(b, 0x30, 4000); }, CF_DAMAGED, 0},
        {"directory chain loops",
         [&](auto& b) { Put32(b, SectorOffset(fatSector(b)) + 4 * firstDir(b), firstDir(b)); }, CF_DAMAGED, 0},
        {"first entry not the root", [&](auto& b) { b[dirEntry(b, 0) + 0x42] = 2; }, CF_DAMAGED, 0},
        {"entry name length odd", [&](auto& b) { b[dirEntry(b, 1) + 0x40] = 9; }, CF_DAMAGED, 0},
        {"mini stream size beyond file", [&](auto& b) { Put32(b, dirEntry(b, 0) + 0x78, 0x7FFFFFF0); }, CF_DAMAGED, 0},
        {"DIFAT needed but missing", [&](auto& b) { Put32(b, 0x2C, 2); }, CF_DAMAGED, 0},
        {"big stream chain loops",
         [&](auto& b) {
             // The FAT entry of Big's fourth sector is pointed back at its first, so the chain
             // circles before giving the eighteen sectors its size needs. Opening does not notice;
             // reading the stream does.
             std::uint32_t start = Get32(b, dirEntry(b, 2) + 0x74);
             Put32(b, SectorOffset(fatSector(b)) + 4 * (start + 3), start);
         },
         CF_OK, CF_DAMAGED},
        {"big stream size beyond its chain", [&](auto& b) { Put32(b, dirEntry(b, 2) + 0x78, 60000); }, CF_OK, CF_DAMAGED},
        {"big stream size beyond the file", [&](auto& b) { Put32(b, dirEntry(b, 2) + 0x78, 0x7FFFFFFF); }, CF_OK,
         CF_DAMAGED},
        {"mini chain loops",
         [&](auto& b) {
             // The third mini FAT entry leads back to mini sector 0, while Contents needs five
             // mini sectors.
             std::uint32_t mf = Get32(b, 0x3C);
             Put32(b, SectorOffset(mf) + 4 * 2, 0);
         },
         CF_OK, CF_DAMAGED},
        {"mini start beyond mini FAT", [&](auto& b) { Put32(b, dirEntry(b, 1) + 0x74, 9999); }, CF_OK, CF_DAMAGED},
        {"sibling links loop", [&](auto& b) { Put32(b, dirEntry(b, 2) + 0x48, 1); Put32(b, dirEntry(b, 1) + 0x44, 2); },
         CF_OK, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sample for each case, so that patches do not add up.
        auto bytes = Sample();
        c.patch(bytes);
        CompoundFile cf;
        int rc = cf.OpenBytes(bytes);
        EXPECT_EQ(rc, c.openCode);
        if (rc != CF_OK) continue;
        std::vector<std::uint8_t> a, b;
        int ra = cf.ReadStream("Contents", a);
        int rb = cf.ReadStream("Big", b);
        // The first failure counts, with Contents before Big. A case that damages one stream thus
        // also shows that the other still reads without error.
        int worst = ra != CF_OK ? ra : rb;
        EXPECT_EQ(worst, c.streamCode);
    }
}

TEST(CompoundFile, SummaryInformation) {
    reportlib::SummaryTexts t;
    t.title = "Title";
    t.subject = "Subject";
    t.author = "Author";
    t.keywords = "k1 k2";
    t.revision = "42abc";
    auto s = reportlib::BuildSummaryInformation(t);
    auto info = ParseSummaryInformation(s);
    EXPECT_TRUE(info.accepted);
    EXPECT_EQ(info.title, "Title");
    EXPECT_EQ(info.subject, "Subject");
    EXPECT_EQ(info.author, "Author");
    EXPECT_EQ(info.keywords, "k1 k2");
    EXPECT_EQ(info.revision, 42);
    // A string property with a type other than 30 stops the loop, keeping what came before.
    std::size_t titleValue = 48 + Get32(s, 48 + 8 + 4);
    // The section starts at byte 48 with its size and property count, then 8-byte pairs of
    // identifier and offset. The second pair's offset is at 48 + 16 + 4 and counts from the
    // section's start.
    std::size_t subjectValue = 48 + Get32(s, 48 + 16 + 4);
    Put32(s, subjectValue, 31);
    info = ParseSummaryInformation(s);
    EXPECT_TRUE(info.hasTitle);
    EXPECT_FALSE(info.hasSubject);
    // The author's own value is intact, but it comes after the damaged subject and is not reached.
    EXPECT_FALSE(info.hasAuthor);
    // Lengths past the stream stop it too.
    Put32(s, titleValue + 4, 5000);
    // A value holds its type, then its length at + 4. The subject is still damaged here, but the
    // title is read before it.
    EXPECT_FALSE(ParseSummaryInformation(s).hasTitle);
    auto bad = reportlib::BuildSummaryInformation(t);
    // Byte 28 begins the format identifier, which follows the 28-byte header.
    bad[28] = 0;
    EXPECT_FALSE(ParseSummaryInformation(bad).accepted);
    EXPECT_FALSE(ParseSummaryInformation(std::vector<std::uint8_t>(10)).accepted);
}
