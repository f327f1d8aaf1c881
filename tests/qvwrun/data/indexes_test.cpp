// Index files of every kind: detection and opening, walking forwards and backwards, seeking
// exact and near keys, key conversions, and damaged files. The order of NDX, NTX, IDX, CDX and
// MDX fixtures is checked against an independent reader (libdbd-xbase-perl).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "index_writers.h"
#include "qvwrun/data/tables/qv_bytes.h"
#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/values/dates.h"
#include "tests/support/tempdir.h"

using namespace qvdata;
using namespace qvvalues;
using namespace qvtest;

namespace {

// One fixture of a kind: the file (and its members) written into dir; returns the path and tag.
struct Built {
    // The file to hand to OpenIndex. For WDX it is the directory file, and the member files lie
    // beside it.
    std::string path;
    // Tag to open, empty for the kinds that hold one index. The CDX and NSX builders spell it in
    // another case than the TAG1 they write, so opening succeeds only if tag names are matched
    // without regard to case.
    std::string tag;
};
using Builder = std::function<Built(const testsupport::TempDir&, const std::vector<IndexKey>&, const IndexOptions&)>;

// A second tag placed ahead of the tag under test in the multi-tag kinds, so a reader that took
// the first tag would return AAAAAA and BBBBBB instead of the expected keys. It copies the page
// limit from o but resets descending, because its two keys are written in ascending order whatever
// the tested tag does.
IndexTag Other(const IndexOptions& o) {
    IndexOptions other = o;
    other.type = 'C';
    other.keyLen = 6;
    other.descending = false;
    return {"OTHER", {{"AAAAAA", 5}, {"BBBBBB", 4}}, other};
}

// Maps a kind's name to the code that writes a fixture of it. The map is made on the first call
// and shared, and it iterates in the order of the names, so a loop over it starts with CDX. The
// tests of single kinds look theirs up with at(), which throws for a misspelt name.
const std::map<std::string, Builder>& Builders() {
    static const std::map<std::string, Builder> b = {
        {"NDX", [](auto& d, auto& k, auto& o) { return Built{d.write("x.ndx", WriteNdx(k, o)).string(), ""}; }},
        {"NTX", [](auto& d, auto& k, auto& o) { return Built{d.write("x.ntx", WriteNtx(k, o)).string(), ""}; }},
        {"IDX", [](auto& d, auto& k, auto& o) { return Built{d.write("x.idx", WriteIdx(k, o)).string(), ""}; }},
        {"COMPACT_IDX", [](auto& d, auto& k, auto& o) { return Built{d.write("c.idx", WriteCompactIdx(k, o)).string(), ""}; }},
        {"CDX", [](auto& d, auto& k, auto& o) {
             return Built{d.write("x.cdx", WriteCdx({Other(o), {"TAG1", k, o}})).string(), "tag1"};
         }},
        {"MDX", [](auto& d, auto& k, auto& o) {
             return Built{d.write("x.mdx", WriteMdx({Other(o), {"TAG1", k, o}})).string(), "TAG1"};
         }},
        {"NSX", [](auto& d, auto& k, auto& o) {
             return Built{d.write("x.nsx", WriteNsx({Other(o), {"TAG1", k, o}})).string(), "Tag1"};
         }},
        {"SIG20DA", [](auto& d, auto& k, auto& o) {
             // The storage code follows from key type and length: characters give 1, dates 2,
             // numbers of 4 bytes 3 and other numbers 5. An 'N' fixture with 8-byte keys therefore
             // gets code 5.
             int code = o.type == 'C' ? 1 : o.type == 'D' ? 2 : o.keyLen == 4 ? 3 : 5;
             return Built{d.write("x.sdx", WriteSig20da(k, o, code)).string(), ""};
         }},
        {"WDX", [](auto& d, auto& k, auto& o) {
             // The base name passed here must agree with the names written below, since a member
             // is found as the base name plus its number: two tags give x.W00 and x.W01.
             WdxFiles w = WriteWdx("x", {Other(o), {"TAG1", k, o}});
             d.write("x.W00", w.members[0]);
             d.write("x.W01", w.members[1]);
             return Built{d.write("x.wdx", w.directory).string(), "TAG1"};
         }},
    };
    return b;
}

// Character keys with duplicates and a blank key, in byte order, with their record numbers.
std::vector<IndexKey> NameKeys(int n) {
    // Fifteen names, reused in turn. With n = 60 each occurs four times: ADAMS, third in the list,
    // gets records 3, 18, 33 and 48, and the blank name gets 7, 22, 37 and 52 and sorts first.
    static const char* const names[] = {"SMITH", "JONES", "ADAMS", "BAKER", "CLARK", "EVANS", "        ", "MILLER",
                                        "WILSON", "MOORE", "TAYLOR", "ANDERSON", "THOMAS", "JACKSON", "WHITE"};
    std::vector<IndexKey> keys;
    for (int i = 0; i < n; ++i) keys.push_back({Padded(names[i % 15], 10), i + 1});
    // The sort has to be stable: equal keys then stay in rising record order, and the tests rely
    // on the first duplicate having the lowest record number.
    std::stable_sort(keys.begin(), keys.end(), [](const IndexKey& a, const IndexKey& b) { return a.key < b.key; });
    return keys;
}

// Result of a walk. Both vectors grow together, so recs[i] belongs to keys[i].
struct Walked {
    std::vector<std::int32_t> recs;
    std::vector<std::string> keys;
};

// Owns a QvIndexReader and the one index opened with it, so that a test that stops at a failed
// ASSERT still frees the page cache and closes the index. Tests reach through r and ix for the
// calls not wrapped here.
class Reader {
public:
    QvIndexReader r;
    // Null until an index is opened, and the destructor then has nothing to release.
    QvIndex* ix = nullptr;
    // With 1 the key bytes come back as they are stored, even 0xFF. OemKeysAreConverted sets 0
    // before opening to have them converted.
    Reader() { r.m_nDbChars = 1; }
    ~Reader() {
        if (ix) {
            // The cache is given back before the index it belongs to is closed, the order used
            // throughout these tests.
            r.FreeIndexCache(ix);
            r.CloseIndex(ix);
        }
    }
    // Opens the fixture, sets the key type and allocates the page cache, in that order. Returns
    // the result of OpenIndex, 0 for success. On failure no cache is allocated, and the caller
    // finds the reason in r.m_nIndexStatus.
    int Open(const Built& b, char letter) {
        // OpenIndex takes the tag as a modifiable string, so it gets a copy and the fixture stays
        // as built.
        std::string tag = b.tag;
        int res = r.OpenIndex(b.path, ix, 0, tag);
        if (res == 0) {
            // Letter 0 leaves the key type as OpenIndex set it, which Sig20daIntegerKeys uses.
            if (letter) ix->SetKeyLetter(letter);
            r.AllocIndexCache(ix);
        }
        return res;
    }
    // Every key from the current position on, in index order.
    Walked Forward(std::size_t keyBytes) {
        // The walk begins with the current key itself, so a seek must have positioned the index.
        // keyBytes is the length of the key in the caller's form, not in the file: an MDX number
        // is stored in 12 bytes but read back as an 8-byte double.
        Walked w;
        // Larger than the longest key of these fixtures, which is 12 bytes.
        std::vector<std::uint8_t> key(300);
        std::int32_t rec = 0;
        int res = r.IndexReadCurrent(ix, key.data(), rec);
        EXPECT_EQ(res, 0);
        while (res == 0) {
            w.recs.push_back(rec);
            w.keys.emplace_back(reinterpret_cast<char*>(key.data()), keyBytes);
            res = r.IndexNext(ix, key.data(), rec);
        }
        // A walk ends past the last key, or before the first for an index walked backwards.
        EXPECT_TRUE(res == IXR_PAST_END || res == IXR_BEFORE_FIRST) << res;
        return w;
    }
    // Collects the keys before the current position, nearest first. Unlike Forward it does not
    // read the current key: after a Forward walk the position is past the end, so the first
    // IndexPrev gives the last key. It leaves the index before its start, from where IndexNext
    // gives the first key again.
    Walked Backward(std::size_t keyBytes) {
        Walked w;
        std::vector<std::uint8_t> key(300);
        std::int32_t rec = 0;
        int res;
        while ((res = r.IndexPrev(ix, key.data(), rec)) == 0) {
            w.recs.push_back(rec);
            w.keys.emplace_back(reinterpret_cast<char*>(key.data()), keyBytes);
        }
        EXPECT_TRUE(res == IXR_PAST_END || res == IXR_BEFORE_FIRST) << res;
        return w;
    }
};

// The record numbers a walk should give for these keys, in the same order.
std::vector<std::int32_t> Recs(const std::vector<IndexKey>& keys) {
    std::vector<std::int32_t> r;
    for (const auto& k : keys) r.push_back(k.rec);
    return r;
}

}  // namespace

// Character keys: every kind walks its keys in order both ways and seeks exact, partial and
// missing keys; small pages make trees of three and more levels.
TEST(IndexKinds, CharacterKeysWalkAndSeek) {
    for (const auto& [kind, build] : Builders()) {
        // Three keys a page spread the sixty keys over at least twenty pages, so walks and seeks
        // cross page borders and branch levels. With 0 the same keys sit in full pages.
        for (int maxKeys : {3, 0}) {
            SCOPED_TRACE(kind + " maxKeys " + std::to_string(maxKeys));
            testsupport::TempDir dir;
            IndexOptions o;
            o.maxKeys = maxKeys;
            const auto keys = NameKeys(60);
            // Declared after dir and so destroyed before it: the index is closed while the
            // directory still exists.
            Reader rd;
            ASSERT_EQ(rd.Open(build(dir, keys, o), 'C'), 0) << rd.r.m_nIndexStatus;

            std::int32_t rec = -1;
            // Puts the index on its first key, which Forward needs as its start.
            ASSERT_EQ(rd.r.IndexSeekLen(rd.ix, "", rec, 0), IXR_DONE);  // length 0: every key is equal
            Walked fw = rd.Forward(10);
            EXPECT_EQ(fw.recs, Recs(keys));
            // Guards the loop below, which indexes fw.keys by positions of keys.
            ASSERT_EQ(fw.keys.size(), keys.size());
            for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(fw.keys[i], keys[i].key);
            // Starts from past the end, where Forward stopped. Reversed, the backward walk must
            // give the same records, which also checks that duplicates come back in exactly the
            // opposite order.
            Walked bw = rd.Backward(10);
            std::reverse(bw.recs.begin(), bw.recs.end());
            EXPECT_EQ(bw.recs, Recs(keys));
            std::vector<std::uint8_t> key(300);
            EXPECT_EQ(rd.r.IndexNext(rd.ix, key.data(), rec), IXR_DONE);  // after the start: the first key
            EXPECT_EQ(rec, keys.front().rec);

            // Exact keys give the first of their duplicates.
            for (const char* name : {"ADAMS", "SMITH", "WILSON", "        "}) {
                const std::string k = Padded(name, 10);
                // The expected record is the first of the four duplicates in sorted order, for
                // example record 1 for SMITH out of 1, 16, 31 and 46. A seek that stopped at
                // whichever duplicate a branch page led it to would fail here.
                auto first = std::find_if(keys.begin(), keys.end(), [&](const IndexKey& x) { return x.key == k; });
                EXPECT_EQ(rd.r.IndexSeek(rd.ix, k.c_str(), rec), IXR_DONE) << name;
                EXPECT_EQ(rec, first->rec) << name;
            }
            // A partial key, a key between two, a key past the last.
            EXPECT_EQ(rd.r.IndexSeekLen(rd.ix, "MI", rec, 2), IXR_DONE);
            // MILLER is the one name that begins with MI, and its first record is 8.
            EXPECT_EQ(rec, std::find_if(keys.begin(), keys.end(), [](auto& x) { return x.key.rfind("MI", 0) == 0; })->rec);
            // BOND falls between BAKER and CLARK. A seek that misses reports IXR_NEAR and leaves
            // the index on the next higher key, so the current key is CLARK at its first record,
            // 5.
            const std::string between = Padded("BOND", 10);
            EXPECT_EQ(rd.r.IndexSeek(rd.ix, between.c_str(), rec), IXR_NEAR);
            ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()), 10), Padded("CLARK", 10));
            EXPECT_EQ(rec, std::find_if(keys.begin(), keys.end(), [](auto& x) { return x.key.rfind("CLARK", 0) == 0; })->rec);
            // No key is equal or higher, so there is no key to stand on and the result is
            // IXR_NO_KEY rather than IXR_NEAR.
            const std::string past = Padded("ZZZ", 10);
            EXPECT_EQ(rd.r.IndexSeek(rd.ix, past.c_str(), rec), IXR_NO_KEY);
        }
    }
}

// Number and date keys in each kind's stored form, negatives and zero among them.
TEST(IndexKinds, NumberAndDateKeys) {
    // In ascending order, and the value at position i gets record i + 1. The value 2 occurs twice,
    // as records 7 and 8, to check that a number seek also finds the first duplicate.
    const std::vector<double> values = {-1000.5, -12.25, -3, -0.5, 0, 0.5, 2, 2, 7.75, 100, 12345.5};
    // How a kind stores numbers: the stored key length and the conversion from a double to those
    // bytes. The length must equal what the conversion produces, for example 12 for MdxNumber and
    // 10 for the NTX text.
    struct Form {
        const char* kind;
        int keyLen;
        std::function<std::string(double)> stored;
        bool textCaller = false;  // NTX: the caller's form is text
    };
    const Form forms[] = {
        {"NDX", 8, RawDouble},
        {"WDX", 8, RawDouble},
        {"MDX", 12, MdxNumber},
        {"IDX", 8, FoxReal},
        {"COMPACT_IDX", 8, FoxReal},
        {"CDX", 8, FoxReal},
        {"NSX", 8, FoxReal},
        {"SIG20DA", 8, RawDouble},
        {"NTX", 10, [](double v) { return NtxNumber(v, 10, 2); }, true},
    };
    for (const auto& f : forms) {
        for (int maxKeys : {3, 0}) {
            SCOPED_TRACE(std::string(f.kind) + " maxKeys " + std::to_string(maxKeys));
            testsupport::TempDir dir;
            IndexOptions o;
            o.type = 'N';
            o.keyLen = f.keyLen;
            o.maxKeys = maxKeys;
            o.decimals = 2;
            std::vector<IndexKey> keys;
            // Every stored form must sort like the numbers themselves, since the writers take the
            // keys in the order given.
            for (std::size_t i = 0; i < values.size(); ++i) keys.push_back({f.stored(values[i]), static_cast<int>(i) + 1});
            Reader rd;
            ASSERT_EQ(rd.Open(Builders().at(f.kind)(dir, keys, o), 'N'), 0) << rd.r.m_nIndexStatus;
            // The form in which the engine takes and returns keys: the raw double, or for NTX ten
            // characters of text with leading zeros. -12.25 is first printed as 0000012.25, and
            // its leading zero is then replaced to give -000012.25. The values used here are small
            // enough to leave that zero free.
            auto callerKey = [&](double v) {
                if (!f.textCaller) return RawDouble(v);
                char buf[32];
                std::snprintf(buf, sizeof buf, "%010.2f", std::fabs(v));
                std::string s = buf;
                if (v < 0) s[0] = '-';
                return s;
            };
            std::int32_t rec = 0;
            // A key that lands on the first entry. For text that is a seek of length 0, which
            // equals every key; for numbers it is the lowest marker, which lies below -1000.5 and
            // so gives IXR_NEAR. That is why two results are accepted.
            std::string low = f.textCaller ? std::string("") : RawDouble(NULL_NUMBER);
            int r = rd.r.IndexSeekLen(rd.ix, low.data(), rec, f.textCaller ? 0 : f.keyLen);
            ASSERT_TRUE(r == IXR_DONE || r == IXR_NEAR) << r;
            // The walk returns keys converted back to the caller's form: 10 characters of text, or
            // the 8 bytes of a double.
            Walked w = rd.Forward(f.textCaller ? 10 : 8);
            ASSERT_EQ(w.recs.size(), values.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(w.recs[i], static_cast<int>(i) + 1);
                if (f.textCaller) {
                    // Negatives must come back with a plain minus sign and digits, not in the
                    // coded form in which they are stored.
                    EXPECT_EQ(w.keys[i], callerKey(values[i]));
                } else {
                    EXPECT_DOUBLE_EQ(LoadDouble(w.keys[i].data()), values[i]);
                }
            }
            for (std::size_t i = 0; i < values.size(); ++i) {
                std::string k = callerKey(values[i]);
                ASSERT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_DONE) << values[i];
                // The loop seeks 2 twice, at positions 6 and 7, and both times the first
                // duplicate, record 7, has to be found.
                EXPECT_EQ(rec, values[i] == 2 ? 7 : static_cast<int>(i) + 1);
            }
            // 1 lies between 0.5, record 6, and the first 2, record 7, so the near seek stands on
            // record 7.
            std::string between = callerKey(1.0);
            EXPECT_EQ(rd.r.IndexSeek(rd.ix, between.data(), rec), IXR_NEAR);
            std::vector<std::uint8_t> key(300);
            ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
            EXPECT_EQ(rec, 7);
            std::string past = callerKey(99999);
            EXPECT_EQ(rd.r.IndexSeek(rd.ix, past.data(), rec), IXR_NO_KEY);
        }
    }
}

// Date keys pass between caller and engine as Julian day numbers held in doubles, whatever the
// file stores. Each kind is sought with the same caller's key and must give the same double back.
TEST(IndexKinds, DateKeys) {
    // Ascending, so record i + 1 belongs to days[i]. They include a leap day and the first day of
    // the SIG20DA count.
    const std::int32_t days[] = {qvvalues::DayNumberOf(1901, 1, 1), qvvalues::DayNumberOf(1999, 12, 31),
                                 qvvalues::DayNumberOf(2000, 2, 29), qvvalues::DayNumberOf(2026, 12, 16)};
    struct Form {
        const char* kind;
        int keyLen;
        std::function<std::string(double julian)> stored;
    };
    const Form forms[] = {
        {"NDX", 8, RawDouble},
        {"MDX", 8, RawDouble},
        {"CDX", 8, FoxReal},
        {"NSX", 8, FoxReal},
        {"SIG20DA", 4, [](double j) {
             // SIG20DA stores a 4-byte day count in which 1 January 1901 is day 1, the value
             // Conversions also expects. The Julian base is taken off first, then the days before
             // that date.
             std::int32_t d = static_cast<std::int32_t>(j - DAY_ZERO_JULIAN) - 109877;
             std::string s(4, '\0');
             std::memcpy(s.data(), &d, 4);
             return s;
         }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.kind);
        testsupport::TempDir dir;
        IndexOptions o;
        o.type = 'D';
        o.keyLen = f.keyLen;
        // Two keys a page put the four dates on more than one page.
        o.maxKeys = 2;
        std::vector<IndexKey> keys;
        for (int i = 0; i < 4; ++i) keys.push_back({f.stored(days[i] + DAY_ZERO_JULIAN), i + 1});
        Reader rd;
        ASSERT_EQ(rd.Open(Builders().at(f.kind)(dir, keys, o), 'D'), 0);
        std::int32_t rec = 0;
        for (int i = 0; i < 4; ++i) {
            const std::string k = RawDouble(days[i] + DAY_ZERO_JULIAN);
            ASSERT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_DONE);
            EXPECT_EQ(rec, i + 1);
            std::vector<std::uint8_t> key(300);
            ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
            // Read back from any of the stored forms, the key is the full Julian day number again.
            EXPECT_DOUBLE_EQ(LoadDouble(key.data()), days[i] + DAY_ZERO_JULIAN);
        }
    }
}

// Descending orders: NTX and MDX keep them in the file; CDX and NSX are walked backwards; a
// compact IDX is always read ascending.
TEST(IndexKinds, DescendingOrders) {
    // Forty keys repeat the first ten names three times and the other five twice. Reversing the
    // whole list also reverses the duplicates, so in desc equal keys run from the highest record
    // to the lowest.
    const auto asc = NameKeys(40);
    auto desc = asc;
    std::reverse(desc.begin(), desc.end());
    // Separates how the keys lie in the file from how the engine presents them. CDX and NSX differ
    // in the two: the file is ascending and the reader turns it round.
    struct Case {
        const char* kind;
        bool storedDescending;
        bool readDescending;
    };
    for (const Case c : {Case{"NTX", true, true}, Case{"MDX", true, true}, Case{"CDX", false, true}, Case{"NSX", false, true},
                         Case{"COMPACT_IDX", false, false}}) {
        SCOPED_TRACE(c.kind);
        testsupport::TempDir dir;
        IndexOptions o;
        o.maxKeys = 3;
        // Set for every kind, COMPACT_IDX among them, whose reader is expected to go ascending all
        // the same.
        o.descending = true;
        Reader rd;
        ASSERT_EQ(rd.Open(Builders().at(c.kind)(dir, c.storedDescending ? desc : asc, o), 'C'), 0);
        // The order expected from the engine, which need not be the order written.
        const auto& order = c.readDescending ? desc : asc;
        std::int32_t rec = 0;
        ASSERT_EQ(rd.r.IndexSeekLen(rd.ix, "", rec, 0), IXR_DONE);
        EXPECT_EQ(rd.Forward(10).recs, Recs(order));
        Walked bw = rd.Backward(10);
        std::reverse(bw.recs.begin(), bw.recs.end());
        EXPECT_EQ(bw.recs, Recs(order));
        // The seeks below expect a descending order, where a near key is the next lower one and
        // the ends change places.
        if (!c.readDescending) continue;
        // In index order the first of the equal keys is the last in the file: ADAMS x4
        const std::string adams = Padded("ADAMS", 10);
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, adams.c_str(), rec), IXR_DONE);
        // ADAMS has records 3, 18 and 33, and the first of them in descending order is 33. Where
        // the file is walked backwards, the seek therefore has to end on the last duplicate in the
        // file.
        EXPECT_EQ(rec, std::find_if(order.begin(), order.end(), [&](auto& k) { return k.key == adams; })->rec);
        const std::string between = Padded("BOND", 10);  // the next in descending order is BAKER
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, between.c_str(), rec), IXR_NEAR);
        std::vector<std::uint8_t> key(300);
        ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()), 10), Padded("BAKER", 10));
        const std::string low(10, '\x01');  // below every key: past the end in descending order
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, low.c_str(), rec), IXR_NO_KEY);
        const std::string high = Padded("ZZ", 10);  // above every key: the first key
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, high.c_str(), rec), IXR_NEAR);
        ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
        // The front of the descending order is the highest key, WILSON, at its highest record, 39.
        EXPECT_EQ(rec, order.front().rec);
    }
}

// The example of a descending CDX tag with keys 1, 2, 3.
TEST(IndexKinds, DescendingCdxNumbers) {
    testsupport::TempDir dir;
    IndexOptions o;
    o.type = 'N';
    o.keyLen = 8;
    o.descending = true;
    // Stored ascending as for any CDX tag here, but presented as 3, 2, 1. Going on from 2
    // therefore gives 1, and 2.5 is near 2, the next lower key. 0.5 comes after the last key and
    // has none to stand on, while 4 comes before the first and is near 3.
    std::vector<IndexKey> keys = {{FoxReal(1), 1}, {FoxReal(2), 2}, {FoxReal(3), 3}};
    Reader rd;
    ASSERT_EQ(rd.Open({dir.write("d.cdx", WriteCdx({{"T", keys, o}})).string(), "T"}, 'N'), 0);
    std::int32_t rec = 0;
    std::vector<std::uint8_t> key(300);
    // Passes the caller's form, a raw double, and leaves the record found in rec, which the checks
    // below read directly even after a near seek.
    auto seek = [&](double v) {
        std::string k = RawDouble(v);
        return rd.r.IndexSeek(rd.ix, k.data(), rec);
    };
    EXPECT_EQ(seek(2), IXR_DONE);
    EXPECT_EQ(rec, 2);
    EXPECT_EQ(rd.r.IndexNext(rd.ix, key.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 1);
    EXPECT_EQ(seek(2.5), IXR_NEAR);
    EXPECT_EQ(rec, 2);
    EXPECT_EQ(seek(0.5), IXR_NO_KEY);
    EXPECT_EQ(seek(4), IXR_NEAR);
    EXPECT_EQ(rec, 3);
}

// A 4-byte key cannot hold a fraction, so a sought value loses it on conversion. The overflow flag
// must then keep the seek from taking the shortened key for a match: 2.5 becomes 2, yet the result
// has to be near 3.
TEST(IndexKinds, FourByteIntegerKeysAndOverflow) {
    testsupport::TempDir dir;
    IndexOptions o;
    o.type = 'N';
    o.keyLen = 4;
    std::vector<IndexKey> keys = {{FoxInt(-5), 1}, {FoxInt(0), 2}, {FoxInt(2), 3}, {FoxInt(3), 4}};
    Reader rd;
    ASSERT_EQ(rd.Open({dir.write("i.cdx", WriteCdx({{"T", keys, o}})).string(), "T"}, 'N'), 0);
    std::int32_t rec = 0;
    std::string k = RawDouble(2.5);
    EXPECT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_NEAR);  // 2 is stored, 2.5 is not
    std::vector<std::uint8_t> key(300);
    ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
    // Record 4 holds 3. Standing on record 3, the stored 2, would mean the fraction was simply
    // dropped.
    EXPECT_EQ(rec, 4);
    EXPECT_DOUBLE_EQ(LoadDouble(key.data()), 3);
    // A negative whole number converts exactly, so the seek finds the first key.
    k = RawDouble(-5);
    EXPECT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 1);
}

// The order the independent reader gives for the same files. (Its MDX reader does not find the
// tags of a directory laid out as this engine reads it, so MDX is checked by the walks above.)
TEST(IndexKinds, OrderAgreesWithTheIndependentReader) {
    // Forty-five keys give each name three times, so the order of duplicates is compared too.
    const auto keys = NameKeys(45);
    for (const char* kind : {"NDX", "NTX", "IDX", "CDX"}) {
        SCOPED_TRACE(kind);
        testsupport::TempDir dir;
        IndexOptions o;
        o.maxKeys = 4;
        Built b = Builders().at(kind)(dir, keys, o);
        // Prints one record number a line in index order. The tag option is passed only when the
        // argument is not empty, as single-index files have none.
        const std::string script = R"PL(
use XBase::Index;
my ($file, $tag) = @ARGV;
my $ix = XBase::Index->new($file, ($tag ne '' ? ('tag' => $tag) : ()), 'type' => 'C') or die XBase::Index->errstr;
$ix->prepare_select;
while (my ($key, $rec) = $ix->fetch) { print "$rec\n"; }
)PL";
        dir.write("walk.pl", script);
        // The tag is given as TAG1, as it is spelled in the CDX file, not in the lower case of the
        // fixture. The quotes keep an empty tag as an argument of its own. Error output joins
        // normal output, so a message from Perl reaches the loop below.
        const std::string cmd = "/usr/bin/perl " + (dir / "walk.pl").string() + " " + b.path + " '" + (b.tag.empty() ? "" : "TAG1") + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::int32_t> oracle;
        char line[256];
        std::string all;
        while (std::fgets(line, sizeof line, p)) {
            all += line;
            // A line of message text, not beginning with a digit, becomes 0, which is no record
            // number here. The comparison then fails, and the collected text in all shows why.
            oracle.push_back(std::atoi(line));
        }
        pclose(p);
        EXPECT_EQ(oracle, Recs(keys)) << all;
    }
}

// Opens every fixture with one reader and checks the kind it recognised. Three of the files end in
// .idx yet are of three kinds, so the extension alone cannot decide. Each index is closed before
// ix is used for the next.
TEST(IndexOpen, FormatDetectionAndTags) {
    testsupport::TempDir dir;
    IndexOptions o;
    const auto keys = NameKeys(5);
    QvIndexReader r;
    r.m_nDbChars = 1;
    QvIndex* ix = nullptr;
    struct Expect {
        std::string file;
        std::string tag;
        int kind;
    };
    dir.write("x.cdx", WriteCdx({{"ALPHA", keys, o}, {"BETA", keys, o}}));
    dir.write("n.nsx", WriteNsx({{"ALPHA", keys, o}}));
    dir.write("m.mdx", WriteMdx({{"ALPHA", keys, o}}));
    dir.write("plain.idx", WriteIdx(keys, o));
    dir.write("ndxlike.idx", WriteNdx(keys, o));  // .idx without the compact bit: its content decides
    dir.write("c.idx", WriteCompactIdx(keys, o));
    dir.write("s.sig", WriteSig20da(keys, o, 1));
    dir.write("t.ntx", WriteNtx(keys, o));
    for (const Expect& e : {Expect{"x.cdx", "beta", CDX}, Expect{"n.nsx", "ALPHA", NSX}, Expect{"m.mdx", "alpha", MDX},
                            Expect{"plain.idx", "", IDX}, Expect{"ndxlike.idx", "", NDX}, Expect{"c.idx", "", COMPACT_IDX},
                            Expect{"s.sig", "", SIG20DA}, Expect{"t.ntx", "", NTX}}) {
        SCOPED_TRACE(e.file);
        std::string tag = e.tag;
        ASSERT_EQ(r.OpenIndex((dir / e.file).string(), ix, 0, tag), 0) << r.m_nIndexStatus;
        EXPECT_EQ(ix->m_nKind, e.kind);
        QvIndexKeyInfo info;
        // The expression and length come from the file, where the writers put the defaults of
        // IndexOptions, NAME and 10.
        ASSERT_EQ(r.ReadIndexKeyInfo(ix, info), 0);
        EXPECT_EQ(info.expression, "NAME");
        EXPECT_EQ(info.keyLength, 10);
        r.CloseIndex(ix);
    }
    // Multi-tag files need a tag that exists.
    for (const char* f : {"x.cdx", "n.nsx", "m.mdx"}) {
        // An empty tag and an unknown one fail alike: OpenIndex returns 1, and the cause stands in
        // m_nIndexStatus.
        std::string empty, missing = "NOPE";
        EXPECT_EQ(r.OpenIndex((dir / f).string(), ix, 0, empty), 1);
        EXPECT_EQ(r.m_nIndexStatus, IXS_TAG_MISSING);
        EXPECT_EQ(r.OpenIndex((dir / f).string(), ix, 0, missing), 1);
        EXPECT_EQ(r.m_nIndexStatus, IXS_TAG_MISSING);
    }
}

// Opening one path many times takes a slot for each handle, so a single small file is enough to
// reach the limit.
TEST(IndexOpen, HundredIndexesAtMost) {
    testsupport::TempDir dir;
    IndexOptions o;
    const auto path = dir.write("t.ntx", WriteNtx(NameKeys(3), o)).string();
    QvIndexReader r;
    std::vector<QvIndex*> open;
    for (int i = 0; i < 100; ++i) {
        QvIndex* ix = nullptr;
        ASSERT_EQ(r.OpenIndex(path, ix), 0);
        open.push_back(ix);
    }
    QvIndex* extra = nullptr;
    EXPECT_EQ(r.OpenIndex(path, extra), 1);
    EXPECT_EQ(r.m_nIndexStatus, IXS_TOO_MANY);
    // Slots were given out in order from 0, so the eighth index sits in slot 7. Closing it frees
    // that slot, and the next opening must reuse it.
    r.CloseIndex(open[7]);
    EXPECT_EQ(r.OpenIndex(path, extra), 0);
    EXPECT_EQ(extra->m_nSlot, 7);
    // Closing a null index is reported by result and status.
    EXPECT_EQ(r.CloseIndex(nullptr), 1);
    EXPECT_EQ(r.m_nIndexStatus, IXS_NO_INDEX);
}

// Steps two indexes of one reader in turn, so a position or page buffer shared between them by
// mistake would disturb one of the walks.
TEST(IndexNavigation, TwoIndexesKeepTheirPositions) {
    testsupport::TempDir dir;
    IndexOptions o;
    o.maxKeys = 3;
    const auto keys = NameKeys(30);
    auto reversed = keys;
    // A descending NTX keeps its keys in descending order in the file, so the writer must be given
    // the reversed list.
    std::reverse(reversed.begin(), reversed.end());
    IndexOptions d = o;
    d.descending = true;
    QvIndexReader r;
    r.m_nDbChars = 1;
    QvIndex* a = nullptr;
    QvIndex* b = nullptr;
    ASSERT_EQ(r.OpenIndex(dir.write("a.ntx", WriteNtx(keys, o)).string(), a), 0);
    ASSERT_EQ(r.OpenIndex(dir.write("b.ntx", WriteNtx(reversed, d)).string(), b), 0);
    QvIndex* both[2] = {a, b};
    ASSERT_EQ(r.AllocIndexCache(both, 2, false), 0);
    // The twenty page buffers are divided between the indexes, not granted to each.
    EXPECT_EQ(a->m_nPageBudget + b->m_nPageBudget, 20);
    std::int32_t ra = 0, rb = 0;
    ASSERT_EQ(r.IndexSeekLen(a, "", ra, 0), 0);
    ASSERT_EQ(r.IndexSeekLen(b, "", rb, 0), 0);
    // The seek already returns the first record, and IndexNext gives only those after it, so the
    // lists start with it.
    std::vector<std::int32_t> wa{ra}, wb{rb};
    std::vector<std::uint8_t> key(300);
    for (;;) {
        int x = r.IndexNext(a, key.data(), ra);
        int y = r.IndexNext(b, key.data(), rb);
        if (x == 0) wa.push_back(ra);
        if (y == 0) wb.push_back(rb);
        // Runs until both walks have ended. Both files hold thirty keys, so they end in the same
        // round.
        if (x != 0 && y != 0) break;
    }
    EXPECT_EQ(wa, Recs(keys));
    EXPECT_EQ(wb, Recs(reversed));
    r.FreeIndexCache(both, 2, false);
    r.CloseIndex(a);
    r.CloseIndex(b);
}

// Two states without a current key: an index opened but not yet sought in, and one without keys.
TEST(IndexNavigation, UnpositionedAndEmptyIndexes) {
    testsupport::TempDir dir;
    IndexOptions o;
    QvIndexReader r;
    QvIndex* ix = nullptr;
    ASSERT_EQ(r.OpenIndex(dir.write("t.ntx", WriteNtx(NameKeys(5), o)).string(), ix), 0);
    std::vector<std::uint8_t> key(300);
    std::int32_t rec = 0;
    EXPECT_EQ(r.IndexNext(ix, key.data(), rec), IXR_PAST_END);  // not positioned before a seek
    r.CloseIndex(ix);
    for (const auto& [kind, build] : Builders()) {
        SCOPED_TRACE(kind);
        testsupport::TempDir d;
        Reader rd;
        // The empty list goes to the tag under test. In CDX, MDX, NSX and WDX the tag OTHER still
        // has its two keys, and the seek must not stray into them.
        ASSERT_EQ(rd.Open(build(d, {}, o), 'C'), 0);
        const std::string k = Padded("A", 10);
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, k.c_str(), rec), IXR_NO_KEY);
    }
}

// Calls the conversions directly on a QvIndex filled in by hand, without a file. They work in
// place: the buffer holds one form before the call and the other after it.
TEST(IndexKeys, Conversions) {
    QvIndexReader r;
    QvIndex ix;
    // NTX numbers: a minus sign and the digits 1 and 2 are stored as a comma, '+' and '*'.
    ix.m_nKind = NTX;
    ix.m_nKeyLen = 3;
    ix.SetKeyLetter('N');
    std::uint8_t k[16] = {'-', '1', '2', 0};
    int overflow = 0;
    r.ToIndexKeyForm(k, &ix, NTX, overflow);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k), 3), ",+*");
    EXPECT_EQ(r.FromIndexKeyForm(k, &ix, NTX), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(k), 3), "-12");
    std::uint8_t blank[16] = {' ', '1', '2'};
    EXPECT_EQ(r.FromIndexKeyForm(blank, &ix, NTX), 1);

    // FoxPro 4-byte keys: 2.5 is stored as 2 with the overflow flag; beyond the range saturates.
    ix.m_nKind = CDX;
    ix.m_nKeyLen = 4;
    // Puts in a double of 8 bytes and compares the 4 bytes that replace it, together with the
    // overflow flag.
    auto fox4 = [&](double v, std::string want, int wantOverflow) {
        std::uint8_t b[16];
        StoreDouble(b, v);
        r.ToIndexKeyForm(b, &ix, CDX, overflow);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), want) << v;
        EXPECT_EQ(overflow, wantOverflow) << v;
    };
    fox4(2.5, FoxInt(2), 1);
    // 3e9 is above the largest 32-bit integer, 2147483647, and gives the highest stored key with
    // the flag set. -3e9 is below the smallest and gives the lowest key, without the flag.
    fox4(3e9, std::string(4, '\xFF'), 1);
    fox4(-3e9, std::string(4, '\0'), 0);
    // 8-byte keys: 0 and -0 differ.
    ix.m_nKeyLen = 8;
    std::uint8_t z[16];
    StoreDouble(z, 0.0);
    r.ToIndexKeyForm(z, &ix, CDX, overflow);
    // The bytes are stored high byte first so that they compare in numeric order. Zero and
    // positive numbers get the sign bit set, which makes 0 start with 0x80; negatives have all
    // bits inverted, which turns -0 into 7F FF and so on, just below 0. The explicit length is
    // needed because the string holds NUL bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 8), std::string("\x80\0\0\0\0\0\0\0", 8));
    StoreDouble(z, -0.0);
    r.ToIndexKeyForm(z, &ix, CDX, overflow);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(z), 8), std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));

    // SIG20DA dates: 1 January 1901 is day 1; day 0 reads back as the lowest marker.
    ix.m_nKind = SIG20DA;
    ix.m_nKeyLen = 4;
    // The low byte is the key letter and the high byte the storage code, here 2 for dates.
    ix.m_nKeyType = 'D' + 2 * 256;
    std::uint8_t d[16];
    StoreDouble(d, qvvalues::DayNumberOf(1901, 1, 1) + DAY_ZERO_JULIAN);
    r.ToIndexKeyForm(d, &ix, SIG20DA, overflow);
    EXPECT_EQ(Le32s(d), 1);
    std::memset(d, 0, sizeof d);
    r.FromIndexKeyForm(d, &ix, SIG20DA);
    EXPECT_EQ(LoadDouble(d), NULL_NUMBER);

    // Decimal keys: 1 and 1.0 alike, order of negatives, the two markers.
    std::uint8_t a[12], b[12];
    QvIndexReader::EncodeBcdKey(1, a);
    QvIndexReader::EncodeBcdKey(1.0, b);
    EXPECT_EQ(QvIndexReader::CompareBcdKeys(a, b), 0);
    EXPECT_EQ(Le16(a), 309);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 12), MdxNumber(1));
    QvIndexReader::EncodeBcdKey(0, a);
    EXPECT_EQ(Le16(a), 308);
    // Ascending, from the lowest marker to the highest. Each neighbouring pair must compare as
    // less, which covers the change of sign, a fraction and a large exponent.
    const double order[] = {NULL_NUMBER, -5, -1, 0, 0.001, 1, 2.5, 1e20, SCOPE_HIGHEST};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QvIndexReader::EncodeBcdKey(order[i], a);
        QvIndexReader::EncodeBcdKey(order[i + 1], b);
        EXPECT_LT(QvIndexReader::CompareBcdKeys(a, b), 0) << order[i];
        // Only ordinary values are decoded back: position 0 is the low marker, and the high marker
        // is only ever encoded into b.
        if (i > 0) {
            double back;
            QvIndexReader::DecodeBcdKey(a, back);
            EXPECT_DOUBLE_EQ(back, order[i]);
        }
    }
}

// Damaged and hostile index files: each gives its status, never a crash or a hang.
TEST(IndexOpen, DamagedFilesGiveTheirStatus) {
    IndexOptions o;
    // Twenty keys at three a page give the NTX file a root with pages below it.
    o.maxKeys = 3;
    const auto keys = NameKeys(20);
    const std::string ntx = WriteNtx(keys, o);
    const std::string ndx = WriteNdx(keys, o);
    const std::string mdx = WriteMdx({{"T", keys, o}});
    // Overwrites bytes in a copy without changing its length, so that each case differs from a
    // good file in the patched place alone.
    auto patch = [](std::string s, std::size_t at, const std::string& bytes) {
        s.replace(at, bytes.size(), bytes);
        return s;
    };
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string tag;
        int openStatus;  // 0: opens, and the walk then fails with walkStatus
        int walkStatus = 0;
    };
    // Numbers in the patches are low byte first. Patches below offset 1024 change a header. In the
    // NTX page at 1024 the first two bytes are the key count and the item offsets follow from
    // 1026: FF 7F makes the count 32767, and FF 03 makes an item start at 1023, the last byte of
    // the page. The root beyond the file is set to 0x100000, or 1048576.
    const Case cases[] = {
        {"short header", "a.ntx", ntx.substr(0, 600), "", IXS_READ_ERROR},
        {"length not a page multiple", "a.ntx", ntx + "xy", "", IXS_INVALID},
        {"one byte over is accepted", "a.ntx", ntx + "x", "", 0},
        {"key length 251", "a.ntx", patch(ntx, 14, std::string("\xFB\0", 2)), "", IXS_INVALID},
        {"no expression", "a.ndx", patch(ndx, 24, std::string(1, '\0')), "", IXS_INVALID},
        {"entry size below the key", "a.ndx", patch(ndx, 18, std::string("\x04\0", 2)), "", IXS_INVALID},
        {"mdx block size", "a.mdx", patch(mdx, 22, std::string("\0\x02", 2)), "T", IXS_BLOCK_SIZE},
        {"mdx no tags", "a.mdx", patch(mdx, 28, std::string(1, '\0')), "T", IXS_INVALID},
        {"mdx 48 tags", "a.mdx", patch(mdx, 28, "\x30"), "T", IXS_INVALID},
        {"wdx signature", "a.wdx", std::string("2\0\0\1x\0\0\0\0\0\0\0\0\0TAG1\0\0\0\0\0\0", 24), "TAG1", IXS_INVALID},
        {"wdx member missing", "a.wdx", std::string("3\0\0\1zz\0\0\0\0\0\0\0\0TAG1\0\0\0\0\0\0", 24), "TAG1", IXS_CANNOT_OPEN},
        {"root beyond the file", "a.ntx", patch(ntx, 4, std::string("\0\0\x10\0", 4)), "", 0, IXS_READ_ERROR},
        {"root points at itself", "a.ntx", patch(ntx, 1024 + 2 + 4, std::string("\0\x04\0\0", 4)), "", 0, IXS_INVALID},
        {"key count beyond the page", "a.ntx", patch(ntx, 1024, "\xFF\x7F"), "", 0, IXS_INVALID},
        {"item offset outside the page", "a.ntx", patch(patch(ntx, 1024 + 2, "\xFF\x03"), 1024, "\x01\x00"), "", 0, IXS_INVALID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const auto path = dir.write(c.file, c.bytes).string();
        QvIndexReader r;
        QvIndex* ix = nullptr;
        std::string tag = c.tag;
        int res = r.OpenIndex(path, ix, 0, tag);
        // These cases must fail while opening, so there is no index to walk or close.
        if (c.openStatus != 0) {
            EXPECT_EQ(res, 1);
            EXPECT_EQ(r.m_nIndexStatus, c.openStatus);
            continue;
        }
        ASSERT_EQ(res, 0) << r.m_nIndexStatus;
        std::int32_t rec = 0;
        std::vector<std::uint8_t> key(300);
        // Damage in the pages, unlike damage in the header, shows only once they are read, so the
        // seek and the steps after it look for it.
        int s = r.IndexSeekLen(ix, "", rec, 0);
        // The limit lets the test end even if damaged pages would send the walk round for ever.
        int steps = 0;
        while (s == 0 && steps++ < 1000) s = r.IndexNext(ix, key.data(), rec);
        // The accepted file, one byte too long, has no expected walk error.
        if (c.walkStatus) {
            EXPECT_EQ(s, IXR_ERROR);
            EXPECT_EQ(r.m_nIndexStatus, c.walkStatus);
        }
        r.FreeIndexCache(ix);
        r.CloseIndex(ix);
    }
}

// Finding a tag means reading the directory, so a loop there has to be caught by OpenIndex itself.
// The leaf at 1024 is made its own right neighbour, and opening must fail although the tag T was
// written to that directory.
TEST(IndexOpen, CdxDirectoryWhoseSiblingsLoop) {
    testsupport::TempDir dir;
    IndexOptions o;
    std::string cdx = WriteCdx({{"T", NameKeys(4), o}});
    cdx.replace(1024 + 8, 4, std::string("\0\x04\0\0", 4));  // right sibling of the directory leaf: itself
    QvIndexReader r;
    QvIndex* ix = nullptr;
    std::string tag = "T";
    EXPECT_EQ(r.OpenIndex(dir.write("l.cdx", cdx).string(), ix, 0, tag), 1);
    EXPECT_EQ(r.m_nIndexStatus, IXS_READ_ERROR);
}

// The engine opens a table's index into its slot and turns the status into its error code.
TEST(IndexOpen, SlotIndexErrors) {
    testsupport::TempDir dir;
    IndexOptions o;
    CQvComposite e;
    int slot = e.NewTableSlot();
    dir.write("ok.ntx", WriteNtx(NameKeys(3), o));
    EXPECT_EQ(e.OpenSlotIndex(slot, (dir / "ok.ntx").string()), 0);
    EXPECT_EQ(e.m_nOpenFiles, 1);
    EXPECT_EQ(e.OpenSlotIndex(slot, (dir / "none.ntx").string()), QVERR_OPEN_INDEX);
    // Long enough for a header and a page, so it is the zeroed content that is refused and not the
    // length.
    dir.write("bad.ntx", std::string(2048, '\0'));
    EXPECT_EQ(e.OpenSlotIndex(slot, (dir / "bad.ntx").string()), QVERR_INVALID_INDEX);
    dir.write("t.cdx", WriteCdx({{"T", NameKeys(3), o}}));
    EXPECT_EQ(e.OpenSlotIndex(slot, (dir / "t.cdx").string(), "X"), QVERR_TAG_NOT_FOUND);
    std::string nullable = WriteCdx({{"T", NameKeys(3), o}});
    // The directory leaf at 1024 takes 512 bytes, so the tag's own header begins at 1536. The flag
    // is added with OR to leave the tag's other option bits as written.
    nullable[1536 + 14] |= 0x02;
    dir.write("n.cdx", nullable);
    EXPECT_EQ(e.OpenSlotIndex(slot, (dir / "n.cdx").string(), "T"), QVERR_NULLABLE_KEY);
    // After the failed openings none is counted. The good index that the slot held at first is
    // gone too, so opening into a slot gives up what was there.
    EXPECT_EQ(e.m_nOpenFiles, 0);
}

// Twenty page buffers are shared by all indexes.
TEST(IndexNavigation, PageBudget) {
    testsupport::TempDir dir;
    IndexOptions o;
    o.maxKeys = 3;
    const auto keys = NameKeys(60);
    const std::string path = dir.write("t.ntx", WriteNtx(keys, o)).string();
    QvIndexReader r;
    std::vector<QvIndex*> ix(3, nullptr);
    for (auto& p : ix) ASSERT_EQ(r.OpenIndex(path, p), 0);
    ASSERT_EQ(r.AllocIndexCache(ix.data(), 3, false), 0);
    // Twenty divided by three is 6 with 2 left over, and the first two indexes get one more each:
    // 7 + 7 + 6 = 20.
    EXPECT_EQ(ix[0]->m_nPageBudget, 7);
    EXPECT_EQ(ix[1]->m_nPageBudget, 7);
    EXPECT_EQ(ix[2]->m_nPageBudget, 6);
    std::int32_t rec = 0;
    const std::string k = Padded("WILSON", 10);
    ASSERT_EQ(r.IndexSeek(ix[1], k.c_str(), rec), IXR_DONE);
    int owned = 0;
    // Counts the levels of the path from the root that hold a page buffer. With three keys a page
    // the seek goes through several levels, so more than one is expected.
    for (auto& l : ix[1]->m_aPath) owned += l.m_pPage ? 1 : 0;
    ASSERT_GT(owned, 1);
    std::vector<std::uint8_t> key(300);
    EXPECT_EQ(r.IndexNext(ix[1], key.data(), rec), IXR_DONE);
    r.FreeIndexCache(ix.data(), 3, false);
    for (auto* p : ix) r.CloseIndex(p);
}

// A compact leaf is decoded whole once and searched by halves: a leaf damaged part way still
// serves the keys before the damage, and keys past it give the invalid-index status.
TEST(IndexNavigation, CompactLeafDamagedPartWay) {
    // The default page limit keeps all eight keys in one leaf, which the offsets below depend on.
    IndexOptions o;
    std::vector<IndexKey> keys;
    for (const char* name : {"ADAMS", "BAKER", "CLARK", "DAVIS", "EVANS", "FORD", "GRANT", "HILL"})
        keys.push_back({Padded(name, 10), static_cast<std::int32_t>(keys.size()) + 1});
    std::string file = WriteCompactIdx(keys, o);
    // The first four bytes of the file are the offset of the root page.
    const std::size_t leaf = Le32(reinterpret_cast<const std::uint8_t*>(file.data()));  // the root is the leaf
    // The leaf header takes 24 bytes. An entry has 24 record bits, 8 duplicate bits and 8 trailing
    // bits, or 5 bytes, so the third entry starts at 24 + 10 and its last byte is the trailing
    // count. 255 cannot fit a key of 10 characters.
    file[leaf + 24 + 2 * 5 + 4] = '\xFF';  // entry 3: more trailing blanks than the key has
    testsupport::TempDir dir;
    Reader rd;
    ASSERT_EQ(rd.Open({dir.write("d.idx", file).string(), ""}, 'C'), 0);
    std::int32_t rec = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, keys[static_cast<std::size_t>(i)].key.c_str(), rec), IXR_DONE) << i;
        EXPECT_EQ(rec, i + 1);
    }
    // Even BZ fails, though it sorts before the damaged CLARK: to know that nothing lies between
    // it and BAKER, the third entry is needed. ZZ must likewise give the error and not IXR_NO_KEY,
    // as the rest of the leaf cannot be read.
    for (const char* past : {"BZ", "CLARK", "HILL", "ZZ"}) {
        EXPECT_EQ(rd.r.IndexSeek(rd.ix, Padded(past, 10).c_str(), rec), IXR_ERROR) << past;
        EXPECT_EQ(rd.r.m_nIndexStatus, IXS_INVALID);
    }
    // After the failed seeks a good key can be sought again. Stepping on from it reaches record 2
    // and then stops at the damaged entry.
    ASSERT_EQ(rd.r.IndexSeek(rd.ix, keys[0].key.c_str(), rec), IXR_DONE);
    std::vector<std::uint8_t> key(300);
    EXPECT_EQ(rd.r.IndexNext(rd.ix, key.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 2);
    EXPECT_EQ(rd.r.IndexNext(rd.ix, key.data(), rec), IXR_ERROR);
}

// Decoded leaves are kept while the page cache is allocated: a file rewritten in place is read
// afresh once the cache is allocated again, and at once by a handle without a cache.
TEST(IndexNavigation, KeptLeavesGoWithTheCache) {
    IndexOptions o;
    const auto keys = NameKeys(60);
    std::vector<IndexKey> renumbered = keys;
    // Same keys with other record numbers, so a record tells whether it was read before or after
    // the rewriting.
    for (auto& k : renumbered) k.rec += 1000;
    for (const char* kind : {"CDX", "COMPACT_IDX"}) {
        SCOPED_TRACE(kind);
        testsupport::TempDir dir;
        const Built built = Builders().at(kind)(dir, keys, o);
        // Open allocates a cache for the first reader. The second is opened by calling OpenIndex
        // directly and never gets one.
        Reader cached, plain;
        ASSERT_EQ(cached.Open(built, 'C'), 0);
        std::string tag = built.tag;
        ASSERT_EQ(plain.r.OpenIndex(built.path, plain.ix, 0, tag), 0);
        const std::string wilson = Padded("WILSON", 10);
        const auto first = std::find_if(keys.begin(), keys.end(), [&](const IndexKey& k) { return k.key == wilson; });
        std::int32_t rec = 0;
        ASSERT_EQ(cached.r.IndexSeek(cached.ix, wilson.c_str(), rec), IXR_DONE);
        EXPECT_EQ(rec, first->rec);
        ASSERT_EQ(plain.r.IndexSeek(plain.ix, wilson.c_str(), rec), IXR_DONE);
        EXPECT_EQ(rec, first->rec);

        const Built again = Builders().at(kind)(dir, renumbered, o);  // same names: the same files rewritten
        ASSERT_EQ(again.path, built.path);
        // WILSON is first at record 9, so the handle without a cache must now give 1009.
        ASSERT_EQ(plain.r.IndexSeek(plain.ix, wilson.c_str(), rec), IXR_DONE);
        EXPECT_EQ(rec, first->rec + 1000);
        // Allocating again is what discards the decoded leaves. What the cached handle would give
        // before this call is not checked.
        cached.r.AllocIndexCache(cached.ix);
        ASSERT_EQ(cached.r.IndexSeek(cached.ix, wilson.c_str(), rec), IXR_DONE);
        EXPECT_EQ(rec, first->rec + 1000);
    }
}

// With OEM tables, character keys come back in the ANSI set and are sought in it, whether the
// converted character lies in a key's first 8 bytes or after them. An NTX key ends at a NUL.
TEST(IndexKeys, OemKeysAreConverted) {
    IndexOptions o;
    o.keyLen = 12;
    // An NTX key of one letter followed by NULs, which must be sought and returned as an A padded
    // with blanks.
    const std::string nul("A\0\0\0\0\0\0\0\0\0\0\0", 12);
    for (const char* kind : {"NTX", "CDX", "NSX"}) {
        SCOPED_TRACE(kind);
        // Keys as stored, in the OEM set and in byte order. The character to convert is the second
        // byte of one key and the eleventh of another, on either side of the first 8 bytes.
        std::vector<IndexKey> keys = {{Padded("ABC", 12), 1},
                                      {Padded("ABCDEFGHIJ\x81", 12), 4},  // 0x81: u-umlaut in 850
                                      {Padded("Z\x81RICH", 12), 2}};
        // Goes in front because the NUL after its A sorts below the B of the next key.
        if (std::string(kind) == "NTX") keys.insert(keys.begin(), {nul, 3});
        testsupport::TempDir d;
        Reader rd;
        // Set before opening, in place of the 1 from the constructor, to turn the conversion on.
        rd.r.m_nDbChars = 0;
        ASSERT_EQ(rd.Open(Builders().at(kind)(d, keys, o), 'C'), 0);
        struct Sought {
            std::string key;
            std::int32_t rec;
        };
        // The same keys as the caller has them: 0xFC is the u-umlaut of the ANSI set.
        std::vector<Sought> sought = {
            {Padded("Z\xFCRICH", 12), 2}, {Padded("ABCDEFGHIJ\xFC", 12), 4}, {Padded("ABC", 12), 1}};
        if (std::string(kind) == "NTX") sought.push_back({Padded("A", 12), 3});
        for (const auto& [ansi, want] : sought) {
            std::int32_t rec = 0;
            ASSERT_EQ(rd.r.IndexSeek(rd.ix, ansi.c_str(), rec), IXR_DONE) << want;
            EXPECT_EQ(rec, want);
            std::vector<std::uint8_t> key(300);
            ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()), 12), ansi);
        }
    }
}

// Handles given up for an outside user come back: indexes reopen with their key type.
TEST(IndexOpen, ReleasedHandlesComeBack) {
    testsupport::TempDir dir;
    IndexOptions o;
    CQvComposite e;
    int slot = e.NewTableSlot();
    ASSERT_EQ(e.OpenSlotIndex(slot, dir.write("t.ntx", WriteNtx(NameKeys(5), o)).string(), "", 'C'), 0);
    EXPECT_EQ(e.m_nOpenFiles, 1);
    // Gives up the handle and drops the index object, but the slot keeps enough to open it again.
    EXPECT_EQ(e.ReleaseFileHandles(-1), 0);
    EXPECT_EQ(e.Slot(slot)->m_pIndex, nullptr);
    EXPECT_EQ(e.m_nOpenFiles, 0);
    EXPECT_EQ(e.ReleaseFileHandles(1), 1);  // nothing left to give
    // Must restore the index from what the slot kept, with the tag type 'C' given at the first
    // opening, since nothing is passed here.
    e.ReopenIndexes();
    ASSERT_NE(e.Slot(slot)->m_pIndex, nullptr);
    EXPECT_EQ(e.Slot(slot)->m_pIndex->KeyLetter(), 'C');
    EXPECT_EQ(e.m_nOpenFiles, 1);
}

// Branch pages whose children all point at one page make a tree without end: the walk stops.
TEST(IndexNavigation, PagesPointingBackStopTheWalk) {
    IndexOptions o;
    std::string ntx = WriteNtx(NameKeys(3), o);  // header and one leaf at 1024
    const std::size_t leaf = 1024;
    std::string branch(1024, '\0');
    // An item is a 4-byte child offset, 4 bytes that stay 0 and a 10-byte key, 18 in all.
    const int items = 30, item = 18;
    branch[0] = static_cast<char>(items);
    // The count takes 2 bytes and the 31 item offsets 62, so the items begin at 64. The last one
    // ends at 64 + 31 * 18 = 622, well inside the page of 1024.
    const int table = 2 * (items + 2);
    // One item more than there are keys, for the child to the right of the last key.
    for (int i = 0; i <= items; ++i) {
        const int at = table + i * item;
        branch[static_cast<std::size_t>(2 + 2 * i)] = static_cast<char>(at & 0xFF);
        branch[static_cast<std::size_t>(3 + 2 * i)] = static_cast<char>(at >> 8);
    }
    std::string mid = branch, top = branch;
    // Points all 31 children of a page at one offset, written low byte first, and gives the first
    // 30 items the same key. The last item has a child but no key.
    auto children = [&](std::string& page, std::uint32_t child) {
        for (int i = 0; i <= items; ++i) {
            const std::size_t at = static_cast<std::size_t>(table + i * item);
            for (int b = 0; b < 4; ++b) page[at + static_cast<std::size_t>(b)] = static_cast<char>((child >> (8 * b)) & 0xFF);
            if (i < items) page.replace(at + 8, 10, Padded("K", 10));
        }
    };
    children(mid, static_cast<std::uint32_t>(leaf));
    children(top, 2048);
    // mid lands at 2048 and top at 3072. The leaf can be reached by 31 * 31 = 961 paths, so a walk
    // that followed them all would return 961 * 3 leaf keys, 31 * 30 from mid and 30 from top,
    // 3843 in all.
    std::string file = ntx.substr(0, 2048) + mid + top;
    file[4] = 0;
    file[5] = 0x0C;  // the root: the page at 3072
    testsupport::TempDir dir;
    QvIndexReader r;
    QvIndex* ix = nullptr;
    ASSERT_EQ(r.OpenIndex(dir.write("loop.ntx", file).string(), ix), 0);
    std::int32_t rec = 0;
    std::vector<std::uint8_t> key(300);
    int s = r.IndexSeekLen(ix, "", rec, 0);
    int steps = 0;
    // The limit only keeps the test from hanging. The real demand is below: an error within 2000
    // steps, well before the 3843 keys run out.
    while (s == 0 && steps < 100000) {
        s = r.IndexNext(ix, key.data(), rec);
        ++steps;
    }
    EXPECT_EQ(s, IXR_ERROR);
    // Stopped for the pages walked too often, or already for a key that came back before the
    // keys ahead of it.
    EXPECT_TRUE(r.m_nIndexStatus == IXS_INVALID || r.m_nIndexStatus == IXS_READ_ERROR) << r.m_nIndexStatus;
    EXPECT_LT(steps, 2000);
    r.CloseIndex(ix);
}

// NSX leaves with 2- and 3-byte record numbers, escapes in packed keys, and SIG20DA integer keys.
TEST(IndexKinds, NsxRecordSizesAndEscapes) {
    // Chosen for the packing: long common beginnings, trailing blanks, a repeated key and 0xFF
    // bytes inside keys. The literal of the last key is split because the C after \xFF would
    // otherwise be read as part of the hex escape.
    std::vector<IndexKey> keys = {{"AAAAAAAAAA", 70000}, {"AAAAAAAAAB", 2}, {"AB\xFF\xFF      ", 3}, {"AB\xFF\xFF      ", 4},
                                  {"B         ", 65535}, {"BBBBBBBBBB", 6}, {"C\xFF" "CCCCCCCC", 7}};
    for (int size : {2, 3, 4}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        IndexOptions o;
        o.maxKeys = 3;
        std::vector<IndexKey> k = keys;
        // The largest number left is then 65535, which just fits two bytes.
        if (size == 2) k[0].rec = 1;  // 70000 needs three bytes
        Reader rd;
        ASSERT_EQ(rd.Open({dir.write("r.nsx", WriteNsx({{"T", k, o}}, size)).string(), "T"}, 'C'), 0);
        std::int32_t rec = 0;
        ASSERT_EQ(rd.r.IndexSeekLen(rd.ix, "", rec, 0), IXR_DONE);
        Walked w = rd.Forward(10);
        EXPECT_EQ(w.recs, Recs(k));
        for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(w.keys[i], k[i].key);
    }
}

// The keys are plain 4-byte integers with storage code 3, two to a page, with negatives and a
// repeated 3 among them.
TEST(IndexKinds, Sig20daIntegerKeys) {
    testsupport::TempDir dir;
    IndexOptions o;
    o.type = 'N';
    o.keyLen = 4;
    o.maxKeys = 2;
    std::vector<IndexKey> keys;
    for (int v : {-7, -1, 0, 3, 3, 9, 120}) {
        std::string s(4, '\0');
        std::memcpy(s.data(), &v, 4);
        keys.push_back({s, static_cast<int>(keys.size()) + 1});
    }
    Reader rd;
    // No letter is given, so the index must know its key type from the file itself.
    ASSERT_EQ(rd.Open({dir.write("i.sdx", WriteSig20da(keys, o, 3)).string(), ""}, 0), 0);
    EXPECT_EQ(rd.ix->m_nKind, SIG20DA);
    std::int32_t rec = 0;
    // Here a fraction is dropped and the seek still counts as exact, unlike the 4-byte FoxPro
    // keys, where 2.5 does not match 2. It finds record 4, the first of the two 3s, and the next
    // step gives the other, record 5.
    std::string k = RawDouble(3.9);  // truncated to 3
    ASSERT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 4);
    std::vector<std::uint8_t> key(300);
    ASSERT_EQ(rd.r.IndexNext(rd.ix, key.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 5);
    EXPECT_DOUBLE_EQ(LoadDouble(key.data()), 3);
    // The lowest marker lies below every stored integer, so the seek is near the first key, -7 at
    // record 1.
    k = RawDouble(NULL_NUMBER);
    ASSERT_EQ(rd.r.IndexSeek(rd.ix, k.data(), rec), IXR_NEAR);
    ASSERT_EQ(rd.r.IndexReadCurrent(rd.ix, key.data(), rec), IXR_DONE);
    EXPECT_EQ(rec, 1);
}
