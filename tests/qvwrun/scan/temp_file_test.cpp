// The run's temporary files: small reads come from a block read ahead, and seeks, positions and
// writes in between see the file as it stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qvwrun/data/scan/qv_scan.h"
#include "tests/support/tempdir.h"

using namespace qvscan;

namespace {

std::uint32_t At(std::int64_t i) { return static_cast<std::uint32_t>(i * 2654435761u); }

// A file of 100,000 numbered words: far more than one block read ahead.
constexpr std::int64_t kWords = 100000;

void Fill(QvTempFile& f) {
    std::vector<std::uint32_t> words(kWords);
    for (std::int64_t i = 0; i < kWords; ++i) words[std::size_t(i)] = At(i);
    ASSERT_TRUE(f.Write(words.data(), words.size() * 4));
}

std::uint32_t ReadWord(QvTempFile& f) {
    std::uint32_t w = 0;
    EXPECT_EQ(f.Read(&w, 4), 4);
    return w;
}

}  // namespace

TEST(TempFile, SmallReadsSeeksAndWritesAgreeWithTheFile) {
    testsupport::TempDir dir;
    QvTempFile f;
    ASSERT_TRUE(f.Create((dir / "POS.TMP").string()));
    Fill(f);
    ASSERT_TRUE(f.Seek(0));
    // Sequential small reads across block boundaries.
    for (std::int64_t i = 0; i < kWords; ++i) {
        ASSERT_EQ(ReadWord(f), At(i)) << i;
        ASSERT_EQ(f.Tell(), (i + 1) * 4);
    }
    std::uint32_t w = 0;
    EXPECT_EQ(f.Read(&w, 4), 0);  // the end

    struct Step {
        std::int64_t seek;  // word to go to
        int reads;          // words read from there
    };
    // Back inside the block just read, forward past it, far back, to the very end.
    for (const Step& s : std::vector<Step>{{99990, 3}, {99995, 2}, {10, 5}, {5000, 2}, {12, 1}, {kWords - 1, 1}}) {
        SCOPED_TRACE(s.seek);
        ASSERT_TRUE(f.Seek(s.seek * 4));
        EXPECT_EQ(f.Tell(), s.seek * 4);
        for (int k = 0; k < s.reads; ++k) EXPECT_EQ(ReadWord(f), At(s.seek + k));
        EXPECT_EQ(f.Tell(), (s.seek + s.reads) * 4);
    }

    // A write after reads lands where the reader stands, and later reads see it.
    ASSERT_TRUE(f.Seek(400));
    EXPECT_EQ(ReadWord(f), At(100));
    const std::uint32_t mark = 0xDEADBEEF;
    ASSERT_TRUE(f.Write(&mark, 4));  // word 101
    EXPECT_EQ(f.Tell(), 408);
    EXPECT_EQ(ReadWord(f), At(102));
    ASSERT_TRUE(f.Seek(404));
    EXPECT_EQ(ReadWord(f), mark);

    // A write at the end extends the file for the reader that held its last block.
    ASSERT_TRUE(f.Seek((kWords - 2) * 4));
    EXPECT_EQ(ReadWord(f), At(kWords - 2));
    ASSERT_TRUE(f.Seek(kWords * 4));
    ASSERT_TRUE(f.Write(&mark, 4));
    ASSERT_TRUE(f.Seek((kWords - 1) * 4));
    EXPECT_EQ(ReadWord(f), At(kWords - 1));
    EXPECT_EQ(ReadWord(f), mark);

    // A read larger than a block, from the middle of a block held.
    ASSERT_TRUE(f.Seek(8));
    EXPECT_EQ(ReadWord(f), At(2));
    std::vector<std::uint32_t> many(50000);
    ASSERT_EQ(f.Read(many.data(), many.size() * 4), std::int64_t(many.size() * 4));
    for (std::size_t i = 0; i < many.size(); ++i) {
        const std::int64_t word = std::int64_t(i) + 3;
        ASSERT_EQ(many[i], word == 101 ? mark : At(word)) << i;
    }
    EXPECT_EQ(f.Tell(), (3 + 50000) * 4);
}
