#pragma once
// Collation of the runtime: the settings that say how texts and index keys compare, the
// sort-order file "dav.srt" that may change them and define national characters, and the
// collated comparisons those characters need.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvdata {

class QvCollation {
public:
    enum : int { DISTINCT = 0, COMBINED = 1, APPROXIMATE = 0, IDENTICAL = 1, IGNORESRT = 0, USESRT = 1 };
    enum : int { OEM = 0, ANSI = 1, WINDOWS = 1 };

    int DBCHARS = OEM;
    int COMPARISONS = APPROXIMATE;
    int COMPARECASE = COMBINED;
    int INDEXCASE = DISTINCT;
    int INDEXSRT = IGNORESRT;
    int INDEXCOMP = OEM;
    int SORTCASE = COMBINED;
    int SRTCHARS = OEM;
    int SPACEDOT = 183;
    bool m_bSortOrderFile = false;  // the file defined at least one national character

    // Expansion: character, first letter, second letter. Equivalence and inequality: character,
    // plain character. Entry 0 of each table is blanks and never matches.
    struct Entry {
        std::uint8_t ch = ' ', a = ' ', b = ' ';
    };
    std::vector<Entry> m_expansions{Entry{}}, m_equivalences{Entry{}}, m_inequalities{Entry{}};
    int m_expLower = 1, m_eqLower = 1, m_ineqLower = 1;

    // Reads the sort-order file; problems go to report (one text each) and the reading goes on.
    // A file that cannot be opened leaves the defaults. Returns false when the file is missing.
    bool LoadSortOrderFile(const std::string& path, const std::function<void(const std::string&)>& report);
    void SetDefaults();
    // Makes a copy of this collation the process's own: the runtime's collation settings and its
    // table of compare routines (collated routines when the file defined characters; the index
    // key routine the settings choose). Called once at start-up after the file was read.
    void InstallCompareTable() const;

    // The compare routines in force (plain until a sort-order file defines characters).
    int CompareText(const char* a, const char* b, int tieBreak, int ignoreCase) const;
    // The index key comparison of n characters: bytes, the Windows string order or the collation.
    int CompareKeyN(const char* a, const char* b, int n, int ignored, int ignoreCase) const;

    int CompareTextCollated(const char* a, const char* b, int tieBreak, int fold) const;
    int CompareCharCollated(const char** a, const char** b) const;
    int CompareSortCollated(const char* a, const char* b) const;
    struct Indexes {
        int eq = 0, exp = 0, ineq = 0;
    };
    Indexes FindCollationEntry(std::uint8_t c, bool fold) const;

    static int CompareNoCase(const char* a, const char* b);
    static int CompareKeyBytes(const char* a, const char* b, int n, int ignoreCase);
    static int CompareKeyWindows(const char* a, const char* b, int n, int ignoreCase);
    int CompareStringsN(const char* a, const char* b, int n, int tieBreak, int ignoreCase) const;

private:
    enum class KeyRoutine { Bytes, Windows, Collated };
    KeyRoutine m_keyRoutine = KeyRoutine::Bytes;

    int CompareExpansions(int i, int j) const;
    int CompareExpansionWithText(int e, int eqO, int ineqO, std::uint8_t o, const char** cursor, bool fold, int sign) const;
};

}  // namespace qvdata
