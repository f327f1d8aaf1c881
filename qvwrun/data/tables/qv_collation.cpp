/*
 * Compares texts and index keys, either plainly or by the national characters that a sort-order
 * file defines. LoadSortOrderFile fills the settings and three character tables, and from them
 * picks the key routine. CompareText and CompareKeyN then choose the plain or collated path at
 * each call. InstallCompareTable copies the object into a process-wide instance that free
 * functions forward to, so the file must be loaded before the installation; later changes to the
 * original have no effect there.
 */
#include "qvwrun/data/tables/qv_collation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

#include "qvwrun/data/tables/qv_file.h"
#include "qvwrun/data/tables/qv_oem.h"
#include "qvwrun/data/values/text.h"

namespace qvdata {

namespace {

using U8 = std::uint8_t;
// Reads the character unsigned, so that codes from 128 up stay above ASCII and do not turn
// negative in comparisons and differences.
U8 At(const char* p) { return static_cast<U8>(*p); }

// The range test comes first, so the locale cannot make a letter of a code above ASCII.
bool AsciiLetter(U8 c) { return c < 128 && std::isalpha(c); }

constexpr std::size_t kMaxEntries = 128;

}  // namespace

// Assigning a fresh object also empties the loaded tables down to their blank entry 0 and returns
// the key routine to bytes.
void QvCollation::SetDefaults() {
    *this = QvCollation{};
}

// ---- Plain routines

int QvCollation::CompareNoCase(const char* a, const char* b) { return qvvalues::CompareNoCase(a, b); }

// The first n characters of each key as texts (a NUL ends a key early), in byte order or
// without regard to case.
int QvCollation::CompareKeyBytes(const char* a, const char* b, int n, int ignoreCase) {
    // A negative length becomes 0 and compares as equal; beyond 251 characters the keys are not
    // looked at.
    n = std::clamp(n, 0, 251);
    for (int i = 0; i < n; ++i) {
        U8 x = At(a + i), y = At(b + i);
        if (ignoreCase) {
            x = AnsiLower(x);
            y = AnsiLower(y);
            // Without case the result carries the place of the first difference, counted from 1:
            // "ABC" against "abd" gives -3. With case it is just -1 or 1.
            if (x != y) return x > y ? i + 1 : -(i + 1);
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both characters are equal here, so testing one for the end covers both keys.
        if (x == 0) return 0;
    }
    return 0;
}

// Stand-in for the Windows string order: letters compare without case first, and only when the
// texts are otherwise equal does a lower-case letter come before its upper-case form.
int QvCollation::CompareKeyWindows(const char* a, const char* b, int n, int ignoreCase) {
    n = std::clamp(n, 0, 251);
    int tie = 0;
    for (int i = 0; i < n; ++i) {
        U8 x = At(a + i), y = At(b + i);
        if (x == 0 || y == 0) {
            // A text that is the beginning of the other sorts first.
            if (x != y) return x == 0 ? -1 : 1;
            break;
        }
        U8 lx = AnsiLower(x), ly = AnsiLower(y);
        if (lx != ly) return lx < ly ? -1 : 1;
        // Only the first difference in case is kept, and it counts only if no letter differs
        // later: "aB" against "Ab" gives -1, but "ab" against "AA" gives 1.
        if (!tie && x != y) tie = x == lx ? -1 : 1;
    }
    return ignoreCase ? 0 : tie;
}

int QvCollation::CompareStringsN(const char* a, const char* b, int n, int tieBreak, int ignoreCase) const {
    n = std::clamp(n, 0, 512);
    // The copies supply terminators, as keys that fill all n characters need not have one.
    std::string x(a, strnlen(a, static_cast<std::size_t>(n))), y(b, strnlen(b, static_cast<std::size_t>(n)));
    return CompareText(x.c_str(), y.c_str(), tieBreak, ignoreCase);
}

// The plain path has no use for tieBreak; its result with case is brought to -1, 0 or 1.
int QvCollation::CompareText(const char* a, const char* b, int tieBreak, int ignoreCase) const {
    if (m_bSortOrderFile) return CompareTextCollated(a, b, tieBreak, ignoreCase);
    if (ignoreCase) return CompareNoCase(a, b);
    int r = std::strcmp(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int QvCollation::CompareKeyN(const char* a, const char* b, int n, int ignored, int ignoreCase) const {
    switch (m_keyRoutine) {
    // The parameter called ignored does matter on this path, where it serves as the tie break. If
    // the file defined no characters, CompareText still falls back to the plain comparison.
    case KeyRoutine::Collated: return CompareStringsN(a, b, n, ignored, ignoreCase);
    case KeyRoutine::Windows: return CompareKeyWindows(a, b, n, ignoreCase);
    default: return CompareKeyBytes(a, b, n, ignoreCase);
    }
}

// ---- Collated routines

QvCollation::Indexes QvCollation::FindCollationEntry(U8 c, bool fold) const {
    // At most one of the three indexes is set, because the search ends at the first table with a
    // hit. Index 0 means not found, which is why the search starts at 1.
    Indexes r;
    auto find = [&](const std::vector<Entry>& t, int lower) {
        // With folding only the first entries are searched, up to the number of those with a
        // lower-case base letter. Three such entries give a bound of 4 and so indexes 1 to 3; this
        // suits a file that lists its lower-case entries first.
        const int end = fold ? lower : static_cast<int>(t.size());
        for (int i = 1; i < end && i < static_cast<int>(t.size()); ++i)
            if (t[static_cast<std::size_t>(i)].ch == c) return i;
        return 0;
    };
    if ((r.eq = find(m_equivalences, m_eqLower))) return r;
    if ((r.exp = find(m_expansions, m_expLower))) return r;
    r.ineq = find(m_inequalities, m_ineqLower);
    return r;
}

int QvCollation::CompareExpansions(int i, int j) const {
    const Entry& x = m_expansions[static_cast<std::size_t>(i)];
    const Entry& y = m_expansions[static_cast<std::size_t>(j)];
    // Two characters that expand to the same letters are equal here; the caller keeps their order
    // as a tie.
    if (x.a == y.a && x.b == y.b) return 0;
    const int lower = m_expLower;
    // Entries beyond the lower-case bound sort before those within it; inside one group the order
    // of the file decides.
    if (i >= lower && j < lower) return -1;
    if (j >= lower && i < lower) return 1;
    return i - j;
}

// Compares a character that stands for two letters with up to two characters of the other text.
// The sign is -1 when the expansion is in the first text and 1 when it is in the second, so the
// result always reads as first against second.
int QvCollation::CompareExpansionWithText(int e, int eqO, int ineqO, U8 o, const char** cursor, bool fold,
                                          int sign) const {
    const Entry& ex = m_expansions[static_cast<std::size_t>(e)];
    const int x = ex.a, y = ex.b;
    if (ineqO) {
        const int c = m_inequalities[static_cast<std::size_t>(ineqO)].a;
        // With the same base letter, the inequality character sorts after the expansion.
        return c == x ? sign : (c - x) * sign;
    }
    const int letter = eqO ? m_equivalences[static_cast<std::size_t>(eqO)].a : o;
    if (letter != x) return (letter - x) * sign;
    // The second letter of the expansion is matched against the next character, so the other
    // cursor moves on by one. Take an expansion "ss" against the text "ss": the cursor ends on the
    // second s, and the caller's own step then passes it. If the text ends after one s, the
    // expansion is the greater.
    ++*cursor;
    int n = fold ? AnsiLower(At(*cursor)) : At(*cursor);
    if (n >= 128) {
        Indexes in = FindCollationEntry(static_cast<U8>(n), fold);
        if (in.ineq) {
            const int base = m_inequalities[static_cast<std::size_t>(in.ineq)].a;
            return base == y ? sign : (base - y) * sign;
        }
        if (in.eq) n = m_equivalences[static_cast<std::size_t>(in.eq)].a;
    }
    return n == y ? 0 : (n - y) * sign;
}

int QvCollation::CompareTextCollated(const char* p, const char* q, int tieBreak, int fold) const {
    // Remembers the first difference that counts only if the texts are otherwise equal.
    int t = 0;
    for (;;) {
        // Testing q alone for the end is enough, since a character that is not NUL cannot match
        // the end of p.
        while (*q && (*q == *p || (fold && AnsiLower(At(p)) == AnsiLower(At(q))))) {
            ++p;
            ++q;
        }
        int a = fold ? AnsiLower(At(p)) : At(p);
        int b = fold ? AnsiLower(At(q)) : At(q);
        // The longer text is the greater one; the tie is used only when both texts end together
        // and the caller asked for it.
        if (b == 0) return a != 0 ? a : (tieBreak ? t : 0);
        if (a == 0) return -b;
        if (a < 128 && b < 128) return a - b;
        Indexes ia = a >= 128 ? FindCollationEntry(static_cast<U8>(a), fold) : Indexes{};
        Indexes ib = b >= 128 ? FindCollationEntry(static_cast<U8>(b), fold) : Indexes{};
        if (ia.exp && ib.exp) {
            if (int r = CompareExpansions(ia.exp, ib.exp)) return r;
            if (!t) t = ia.exp - ib.exp;
        } else if (ia.exp) {
            if (int r = CompareExpansionWithText(ia.exp, ib.eq, ib.ineq, static_cast<U8>(b), &q, fold, -1)) return r;
            // An expansion and its spelled-out letters are equal apart from the tie, which puts
            // the expansion second.
            if (!t) t = 1;
        } else if (ib.exp) {
            if (int r = CompareExpansionWithText(ib.exp, ia.eq, ia.ineq, static_cast<U8>(a), &p, fold, 1)) return r;
            if (!t) t = -1;
        } else {
            int ca = ia.eq ? m_equivalences[static_cast<std::size_t>(ia.eq)].a : a;
            int cb = ib.eq ? m_equivalences[static_cast<std::size_t>(ib.eq)].a : b;
            if (ia.ineq) ca = m_inequalities[static_cast<std::size_t>(ia.ineq)].a;
            if (ib.ineq) cb = m_inequalities[static_cast<std::size_t>(ib.ineq)].a;
            if (ca != cb) return ca - cb;
            // Unlike an equivalence, an inequality character decides at once: it follows its base
            // letter whatever comes later in the texts.
            if (ia.ineq && !ib.ineq) return 1;
            if (ib.ineq && !ia.ineq) return -1;
            if (ia.ineq && ib.ineq) {
                if (ia.ineq != ib.ineq) return ia.ineq - ib.ineq;
            } else if (!t) {
                // An equivalence of "a" against "a" itself leaves the comparison open and only
                // notes that the plain letter comes first.
                t = (ia.eq && !ib.eq) ? 1 : (!ia.eq && ib.eq) ? -1 : ia.eq - ib.eq;
            }
        }
        if (*p) ++p;
        if (*q) ++q;
    }
}

// Compares one character from each text. The cursors are passed by address because an expansion
// may use up two characters of the other text; the caller then finds that cursor moved on by one.
int QvCollation::CompareCharCollated(const char** c1, const char** c2) const {
    const bool fold = COMPARECASE == COMBINED;
    int a = fold ? AnsiLower(At(*c1)) : At(*c1);
    int b = fold ? AnsiLower(At(*c2)) : At(*c2);
    if (a == b) return 0;
    if (a < 128 && b < 128) return a - b;
    Indexes ia = a >= 128 ? FindCollationEntry(static_cast<U8>(a), fold) : Indexes{};
    Indexes ib = b >= 128 ? FindCollationEntry(static_cast<U8>(b), fold) : Indexes{};
    if (ia.exp && ib.exp) return CompareExpansions(ia.exp, ib.exp);
    if (ia.exp) return CompareExpansionWithText(ia.exp, ib.eq, ib.ineq, static_cast<U8>(b), c2, fold, -1);
    if (ib.exp) return CompareExpansionWithText(ib.exp, ia.eq, ia.ineq, static_cast<U8>(a), c1, fold, 1);
    if (ia.eq) a = m_equivalences[static_cast<std::size_t>(ia.eq)].a;
    if (ib.eq) b = m_equivalences[static_cast<std::size_t>(ib.eq)].a;
    return a - b;
}

int QvCollation::CompareSortCollated(const char* a, const char* b) const {
    return CompareTextCollated(a, b, 1, SORTCASE == COMBINED);
}

// ---- The process's compare table

namespace {

// The compare table takes plain functions, which carry no object, so they need this one shared
// instance.
QvCollation& Installed() {
    static QvCollation c;
    return c;
}
int InstalledText(const char* a, const char* b, int tie, int fold) { return Installed().CompareTextCollated(a, b, tie, fold); }
int InstalledChar(const char** a, const char** b) { return Installed().CompareCharCollated(a, b); }
int InstalledSort(const char* a, const char* b) { return Installed().CompareSortCollated(a, b); }
int InstalledKey(const char* a, const char* b, int n, int x, int c) { return Installed().CompareKeyN(a, b, n, x, c); }

}  // namespace

void QvCollation::InstallCompareTable() const {
    // The copy comes first, so the routines entered below find the loaded tables.
    Installed() = *this;
    qvvalues::QvCollationSettings& s = qvvalues::Collation();
    s.comparisonsIdentical = COMPARISONS == IDENTICAL;
    s.compareCaseCombined = COMPARECASE == COMBINED;
    s.sortCaseCombined = SORTCASE == COMBINED;
    s.indexCaseCombined = INDEXCASE == COMBINED;
    s.hardSpace = static_cast<unsigned char>(SPACEDOT);
    s.collationInForce = m_bSortOrderFile;
    qvvalues::QvCompareTable& t = qvvalues::CompareTable();
    // Without national characters the text routines already in the table stay; the key routine is
    // entered in either case, as it does its own choosing.
    if (m_bSortOrderFile) {
        t.CompareText = InstalledText;
        t.CompareChar = InstalledChar;
        t.CompareSortText = InstalledSort;
    }
    t.CompareKeyN = InstalledKey;
}

// ---- The sort-order file

bool QvCollation::LoadSortOrderFile(const std::string& path, const std::function<void(const std::string&)>& report) {
    // Starting from the defaults also keeps a second load from adding to the tables of the first.
    SetDefaults();
    QvFile file;
    if (file.Open(path) != QvFile::OpenResult::Ok) return false;
    auto say = [&](const std::string& text) {
        if (report) report(text);
    };
    auto fmtLine = [](const char* format, int line) {
        char buf[128];
        std::snprintf(buf, sizeof buf, format, line);
        return std::string(buf);
    };

    std::vector<std::string> given;  // settings seen
    struct Raw {
        int kind;  // 0 expansion, 1 equivalence, 2 inequality
        Entry e;
    };
    std::vector<Raw> entries;
    std::size_t counts[3] = {0, 0, 0};
    int line = 1;

    auto errorOf = [&](char op, int kind) {
        // kind: 0 expansion, 1 equivalence, 2 inequality; op decides when no kind applies
        static const char* const texts[] = {"Invalid 'expansion' on line %d of DAV.SRT",
                                            "Invalid 'equivalence' on line %d of DAV.SRT",
                                            "Invalid 'inequality' on line %d of DAV.SRT"};
        if (kind < 0) kind = op == '<' ? 2 : 1;
        say(fmtLine(texts[kind], line));
    };

    struct Key {
        const char* name;
        int* target;
        std::vector<std::pair<const char*, int>> values;
    };
    // The targets are members of this object. CASE has no single target because it sets two
    // members, and SPACEDOT has no word list because it takes a number.
    const std::vector<Key> keys = {
        {"COMPARISONS", &COMPARISONS, {{"APPROXIMATE", APPROXIMATE}, {"IDENTICAL", IDENTICAL}}},
        {"CASE", nullptr, {{"DISTINCT", DISTINCT}, {"COMBINED", COMBINED}}},
        {"SORTCASE", &SORTCASE, {{"DISTINCT", DISTINCT}, {"COMBINED", COMBINED}}},
        {"INDEXCASE", &INDEXCASE, {{"DISTINCT", DISTINCT}, {"COMBINED", COMBINED}}},
        {"COMPARECASE", &COMPARECASE, {{"DISTINCT", DISTINCT}, {"COMBINED", COMBINED}}},
        {"INDEXSRT", &INDEXSRT, {{"USESRT", USESRT}, {"IGNORESRT", IGNORESRT}}},
        {"INDEXCOMP", &INDEXCOMP, {{"OEM", OEM}, {"WINDOWS", WINDOWS}}},
        {"DBCHARS", &DBCHARS, {{"ANSI", ANSI}, {"OEM", OEM}, {"IBMPC", OEM}}},
        {"SRTCHARS", &SRTCHARS, {{"ANSI", ANSI}, {"OEM", OEM}, {"IBMPC", OEM}}},
        {"SPACEDOT", &SPACEDOT, {}},
    };
    auto seen = [&](const std::string& k) { return std::find(given.begin(), given.end(), k) != given.end(); };

    auto setting = [&](const std::string& word, const std::string& value) {
        const std::string key = UpperCase(word);
        auto it = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return key == k.name; });
        if (it == keys.end()) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "Invalid setting (%s) on line %d of DAV.SRT", word.c_str(), line);
            say(buf);
            return;
        }
        // CASE also writes SORTCASE, so the two exclude each other. COMPARECASE may stand beside
        // CASE, and the later one in the file wins.
        if (seen(key) || (key == "CASE" && seen("SORTCASE")) || (key == "SORTCASE" && seen("CASE"))) {
            say("Multiple " + key + " settings in DAV.SRT");
            return;
        }
        int v = -1;
        if (key == "SPACEDOT") {
            // At most three digits get through, so the conversion cannot fail; the range from 33
            // to 255 is tested after it.
            bool digits = !value.empty() && value.size() <= 3 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            int n = digits ? std::stoi(value) : 0;
            if (digits && n >= 33 && n <= 255) v = n;
        } else {
            for (auto& [name, val] : it->values)
                if (UpperCase(value) == name) v = val;
        }
        // Valid values are never negative, so -1 means that none matched. A rejected setting is
        // not noted as given, and a later line may still supply it.
        if (v < 0) {
            say("Invalid setting for " + key + " (" + value + ") in DAV.SRT");
            return;
        }
        given.push_back(key);
        if (key == "CASE") {
            COMPARECASE = v;
            SORTCASE = v;
        } else {
            *it->target = v;
        }
    };

    // Blanks and comments are gone by now. Three or more characters on the left make a setting,
    // one or two define characters; a statement without "=" or "<" is passed over without a
    // report.
    auto statement = [&](const std::string& s) {
        if (s.empty()) return;
        std::size_t k = s.find_first_of("=<");
        if (k == std::string::npos) return;
        const std::string left = s.substr(0, k);
        const char op = s[k];
        if (left.size() >= 3) {
            if (op == '<') return errorOf('<', -1);
            const std::string value = s.substr(k + 1);
            if (value.find('=') != std::string::npos) return errorOf('=', -1);
            if (value.find('<') != std::string::npos) return errorOf('<', -1);
            return setting(left, value);
        }
        if (left.empty()) return errorOf(op, -1);
        // "<" makes an inequality, two letters before "=" an expansion and one an equivalence. One
        // statement may list several characters, each after a further operator of the same sort.
        int kind = op == '<' ? 2 : left.size() == 2 ? 0 : 1;
        if (op == '<' && left.size() != 1) return errorOf('<', -1);
        const char other = op == '<' ? '=' : '<';
        std::string rest = s.substr(k + 1);
        if (rest.find(other) != std::string::npos) return errorOf(other, -1);
        std::size_t from = 0;
        for (;;) {
            std::size_t to = rest.find(op, from);
            std::string v = rest.substr(from, to == std::string::npos ? std::string::npos : to - from);
            const U8 l0 = static_cast<U8>(left[0]);
            // Each value must be a single byte from 128 up, so an operator at the end, which
            // leaves an empty value, is an error. Values accepted before the bad one stay defined.
            bool ok = v.size() == 1 && static_cast<U8>(v[0]) >= 128;
            if (kind == 0) ok = ok && AsciiLetter(l0) && AsciiLetter(static_cast<U8>(left[1]));
            if (kind == 1) ok = ok && AsciiLetter(l0);
            if (kind == 2) ok = ok && l0 < 128;
            if (!ok) return errorOf(op, kind);
            if (counts[kind] >= kMaxEntries) {
                static const char* const many[] = {"Too many 'expansions' in DAV.SRT", "Too many 'equivalences' in DAV.SRT",
                                                   "Too many 'inequalities' in DAV.SRT"};
                say(many[kind]);
                return;
            }
            ++counts[kind];
            Entry e;
            e.ch = static_cast<U8>(v[0]);
            e.a = l0;
            e.b = kind == 0 ? static_cast<U8>(left[1]) : ' ';
            entries.push_back({kind, e});
            if (to == std::string::npos) break;
            from = to + 1;
        }
    };

    std::string stmt;
    bool comment = false;
    std::uint8_t block[200];
    // The statement and the comment flag live outside this loop, so a line may run across two
    // blocks.
    for (std::int64_t pos = 0;; pos += sizeof block) {
        std::int64_t got = file.ReadAt(pos, block);
        if (got <= 0) break;
        bool stop = false;
        for (std::int64_t i = 0; i < got && !stop; ++i) {
            const char c = static_cast<char>(block[i]);
            if (c == 0x1A) {
                stop = true;
                break;
            }
            if (c == '\r' || c == '\n' || c == '\f') {
                if (!comment) statement(stmt);
                stmt.clear();
                comment = false;
                // In a CR LF pair the CR ends the statement and counts the line; the LF then
                // passes an empty statement, which does nothing.
                if (c != '\n') ++line;
                continue;
            }
            if (comment || c == ' ' || c == '\t') continue;
            // The statement is handled here, so the end of the line must not handle it again; that
            // is what the comment flag prevents.
            if (c == ';') {
                statement(stmt);
                stmt.clear();
                comment = true;
                continue;
            }
            stmt.push_back(c);
        }
        if (stop) break;
    }

    // Build the tables in file order, in the ANSI character set.
    for (auto& r : entries) {
        // The conversion waits until the whole file is read, because SRTCHARS may stand after the
        // definitions it applies to.
        if (SRTCHARS == OEM) {
            r.e.ch = OemToAnsiChar(r.e.ch);
            r.e.a = OemToAnsiChar(r.e.a);
            if (r.kind == 0) r.e.b = OemToAnsiChar(r.e.b);
        }
        auto& table = r.kind == 0 ? m_expansions : r.kind == 1 ? m_equivalences : m_inequalities;
        int& lower = r.kind == 0 ? m_expLower : r.kind == 1 ? m_eqLower : m_ineqLower;
        table.push_back(r.e);
        // Counts the entries with a lower-case base after conversion; this is the bound for
        // searches with folding.
        if (std::islower(r.e.a)) ++lower;
    }
    // A file that holds only settings leaves the flag off, and texts go on comparing plainly.
    if (!entries.empty()) m_bSortOrderFile = true;
    // USESRT takes precedence; INDEXCOMP matters only when the index keys do not follow the
    // sort-order file.
    m_keyRoutine = INDEXSRT == USESRT ? KeyRoutine::Collated : INDEXCOMP == WINDOWS ? KeyRoutine::Windows : KeyRoutine::Bytes;
    return true;
}

}  // namespace qvdata
