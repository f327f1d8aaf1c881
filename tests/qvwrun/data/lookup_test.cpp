// The lookup functions' table engine seeks its keys through this engine's index reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "index_writers.h"
#include "qvwrun/data/tables/qv_lookup_index.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

using namespace qvtest;

// Builds a four-row table with a text index and a numeric index over it, then looks values up
// through the lookup engine with the index reader plugged in as its opener. A text key fetches a
// number, a numeric key fetches a name, and an absent key must report 1 instead of 0. Both indexes
// have to agree with the table on record numbers, or a seek would land on another row.
TEST(Lookup, KeysAreSoughtThroughTheIndexReader) {
    testsupport::TempDir dir;
    const std::vector<std::pair<std::string, double>> rows = {{"SMITH", 12.5}, {"JONES", -3}, {"ADAMS", 7}, {"BAKER", 0}};
    std::vector<DbfRecord> recs;
    std::vector<IndexKey> byName, byAmount;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        recs.push_back({{Text(rows[i].first, 10), Num(rows[i].second, 8, 2)}});
        // Record numbers count from 1, so SMITH is record 1 and BAKER 4; the key is padded to the
        // field's width of 10.
        byName.push_back({Padded(rows[i].first, 10), static_cast<int>(i) + 1});
        byAmount.push_back({FoxReal(rows[i].second), static_cast<int>(i) + 1});
    }
    // Puts the name keys in byte order, giving records 3, 4, 2, 1.
    std::sort(byName.begin(), byName.end(), [](auto& a, auto& b) { return a.key < b.key; });
    std::sort(byAmount.begin(), byAmount.end(), [](auto& a, auto& b) { return a.key < b.key; });
    dir.write("people.dbf", WriteDbf(0x03, {{"NAME", 'C', 10}, {"AMT", 'N', 8, 2}}, recs));
    IndexOptions o;
    o.maxKeys = 2;
    dir.write("people.ntx", WriteNtx(byName, o));
    IndexOptions n = o;
    n.type = 'N';
    n.keyLen = 8;
    dir.write("people.cdx", WriteCdx({{"AMT", byAmount, n}}));

    qvdata::QvIndexReader reader;
    qvdata::QvEngineLookupIndexOpener opener(reader);
    qvexpr::QvLookupSettings settings;
    settings.cacheEntries = 2;
    qvexpr::QvTableLookup lookup(opener, settings);

    qvexpr::QvLookupRequest byText;
    byText.tableFile = (dir / "people.dbf").string();
    byText.indexFile = (dir / "people.ntx").string();
    byText.fieldName = "AMT";
    byText.keyText = "JONES";
    qvexpr::QvLookupResult result;
    ASSERT_EQ(lookup.LookupSeek(byText, result), 0);
    EXPECT_TRUE(result.decoded);
    EXPECT_DOUBLE_EQ(result.number, -3);
    // Falls between JONES and SMITH, so the seek meets larger keys but no match.
    byText.keyText = "NOBODY";
    EXPECT_EQ(lookup.LookupSeek(byText, result), 1);

    qvexpr::QvLookupRequest byNumber;
    byNumber.tableFile = (dir / "people.dbf").string();
    byNumber.indexFile = (dir / "people.cdx").string();
    byNumber.tag = "AMT";
    byNumber.fieldName = "NAME";
    byNumber.keyKind = qvexpr::LOOKUP_KEY_NUMBER;
    // Amount 7 belongs to record 3, hence ADAMS below.
    byNumber.keyNumber = 7;
    ASSERT_EQ(lookup.LookupSeek(byNumber, result), 0);
    EXPECT_EQ(result.raw.substr(0, 5), "ADAMS");
}
