/*
 * Builds the run's settings from an ini-style profile, overlays the command line on them, and
 * sorts out two process matters: the descriptor limit and the home directory. ReadSettings fills
 * the whole record, giving each key that has no entry a default. ApplySwitches needs a record
 * already filled, because it changes a field only when its switch was given. GrantFileHandles and
 * HomeDirectory share no state with these two.
 */
#include "qvwrun/run/settings.h"

#include <sys/resource.h>

#include <algorithm>

namespace qvrun {

Settings ReadSettings(const qvwin::ProfileFile& dav, int intlMeasure) {
    Settings s;
    auto text = [&](const char* section, const char* key, const std::string& def, std::size_t size) {
        return dav.GetString(section, key, def, size);
    };
    auto number = [&](const char* section, const char* key, int def) { return dav.GetInt(section, key, def); };
    s.allowWrites = number("Defaults", "AllowW", 1);
    s.indexExtension = text("Defaults", "IndExt", "", 3);
    s.ignoreU = number("Defaults", "IgnoreU", 0);
    s.snapTo = number("Defaults", "SnapTo", 1);
    s.measureSystem = number("Defaults", "DefMeas", -1);
    // The default of -1, like any negative entry, hands the choice to the caller's intlMeasure.
    // This must be settled before the margins, whose defaults depend on it.
    if (s.measureSystem < 0) s.measureSystem = intlMeasure;
    s.pageLeftMargin = number("Defaults", "PgLM", 1);
    // One default serves all four margins: 50 under measure system 1, 127 under any other value.
    const int margin = s.measureSystem == 1 ? 50 : 127;
    s.bottomMargin = number("Defaults", "BotM", margin);
    s.leftMargin = number("Defaults", "LeftM", margin);
    s.rightMargin = number("Defaults", "RightM", margin);
    s.topMargin = number("Defaults", "TopM", margin);
    s.rulerPitch = number("Defaults", "RulPit", 10);
    s.verticalRulerPitch = number("Defaults", "VRulPit", 10);
    s.points = number("Defaults", "Pts", 120);
    s.colour = std::min(number("Defaults", "Color", 0), 15);
    s.faceName = text("Defaults", "FaceName", "Arial", 32);
    s.logicalFalse = text("Defaults", "LogF", "F", 15);
    s.logicalTrue = text("Defaults", "LogT", "T", 15);
    s.templateDir = text("Defaults", "TemplateDir", "", 260);
    // Directories of 115 characters or more are cut, with a warning.
    auto directory = [&](const char* key, const std::string& def, int warning) {
        std::string v = text("Defaults", key, def, 260);
        // Text of 114 characters passes unchanged; 115 or more is cut to 114 and the directory's
        // own warning number is queued in s.warnings.
        if (v.size() >= 115) {
            s.warnings.push_back(warning);
            v.resize(114);
        }
        return v;
    };
    s.dataDir = directory("DataDir", "", 3595);
    // The data directory must be read first, as it is the default here and for LibDir. It has
    // already been cut to 114 at most, so inheriting it raises no second warning.
    s.imageDir = directory("ImgDir", s.dataDir, 3596);
    s.imageExtension = text("Defaults", "ImgExt", "", 3);
    s.libraryDir = directory("LibDir", s.dataDir, 3597);
    s.memoExtension = text("Defaults", "MemExt", "", 3);
    s.dataDict = text("Data Dictionary", "DataDict", "", 260);
    s.dataDictIndex = text("Data Dictionary", "DataDictIndex", "", 260);
    static const char* const kColumns[9] = {"TABLE_NAME", "FIELD_NAME", "SECURITY",   "COMMENT",  "EXTENDED",
                                            "FORMULA",    "FIELD_HIDE", "FILTR_HIDE", "INST_HIDE"};
    // Each column's key is also its default, so a dictionary column keeps its standard name unless
    // the profile renames it.
    for (int i = 0; i < 9; ++i) s.dictionaryColumns[std::size_t(i)] = text("Data Dictionary", kColumns[i], kColumns[i], 129);
    s.charFieldWidthSize = number("Defaults", "CharFldWidthSize", 1);
    s.softenFields = number("Defaults", "SoftenDBFields", 1);
    s.blankThroughFieldsOnly = number("Database", "BlankThruDBFieldsOnly", 1);
    s.floatTolerance = number("Defaults", "FloatCompTolerance", 3);
    s.longCharLimit = number("Database", "LongCharLimit", 80);
    s.longCharWrap = number("Database", "LongCharWrap", 0);
    s.memoLimit = number("Database", "MemoLimit", 30);
    s.memoWrap = number("Database", "MemoWrap", 1);
    const int pool = number("Special", "SortPoolSize", 0);
    // Zero means the default pool, whether the key is missing or set to 0.
    s.sortPoolSize = pool == 0 ? 524288 : pool;
    s.memoEditor = number("Preferences", "MemoEd", 1);
    s.fieldLists = number("Preferences", "FieldLists", 0);
    s.previewWindowColour = number("Preferences", "PrevWinClr", 0);
    s.showSplash = number("Preferences", "ShowSplash", 1);
    s.commentsAtLineStart = number("Special", "CommentsOnlyAtStartOfLine", 1);
    const int handles = number("Special", "QVWHANDLES", 0);
    // Zero or no entry gives 55, and larger requests stop at 255: 300 becomes 255.
    s.fileHandles = handles == 0 ? 55 : std::min(handles, 255);
    return s;
}

void ApplySwitches(const CommandLine& command, Settings& settings) {
    // Directories given by switch replace the profile's value with a separator ensured, and do not
    // pass through the length cut of ReadSettings. Image and library directories that took their
    // default from the profile's data directory keep it when only dataDir is switched.
    if (command.dataDir) settings.dataDir = WithSeparator(*command.dataDir);
    if (command.imageDir) settings.imageDir = WithSeparator(*command.imageDir);
    if (command.libraryDir) settings.libraryDir = WithSeparator(*command.libraryDir);
    // rfind with position 0 is a prefix test: "N" or "no" gives 0, while other text, even empty,
    // gives 1. The memo editor switch works the same way with the letter O.
    if (command.allowWrites) settings.allowWrites = command.allowWrites->rfind("N", 0) == 0 || command.allowWrites->rfind("n", 0) == 0 ? 0 : 1;
    if (command.memoEditor) settings.memoEditor = command.memoEditor->rfind("O", 0) == 0 || command.memoEditor->rfind("o", 0) == 0 ? 0 : 1;
    if (command.indexExtension) settings.indexExtension = command.indexExtension->substr(0, 3);
}

// Returns how many handles the process can count on, raising the soft limit towards the hard one
// if needed. With soft 256, hard 1024 and 2000 wanted, the soft limit becomes 1024 and 1024 is
// returned. If the limit can't be read, the wanted number comes back unchanged.
int GrantFileHandles(int wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return wanted;
    // rlim_t is unsigned, so a negative request is raised to zero first; converted directly it
    // would become a huge number.
    const rlim_t want = rlim_t(std::max(wanted, 0));
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? want : std::min(want, limit.rlim_max);
        // The local copy changes only when the system accepts the raise, so after a refusal the
        // old soft limit is reported.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want ? wanted : int(limit.rlim_cur);
}

std::string HomeDirectory(const qvwin::ProfileFile& link, const std::string& programDir) {
    const std::string home = link.GetString("qvwlink", "qvwlink", "", 260);
    return WithSeparator(home.empty() ? programDir : home);
}

}  // namespace qvrun
