#pragma once
// The runtime's settings from "dav.ini" (a missing file or key gives the default), the home
// directory from "qvwlink.ini", and the command line's switches over them.
#include <array>
#include <string>

#include "qvwrun/run/command_line.h"
#include "qvwrun/platform/win/profile.h"

namespace qvrun {

struct Settings {
    int allowWrites = 1;
    std::string indexExtension;  // 3
    int ignoreU = 0, snapTo = 1, measureSystem = 1, pageLeftMargin = 1;
    int bottomMargin = 50, leftMargin = 50, rightMargin = 50, topMargin = 50;
    int rulerPitch = 10, verticalRulerPitch = 10, points = 120, colour = 0;
    std::string faceName = "Arial", logicalFalse = "F", logicalTrue = "T", templateDir;
    std::string dataDir, imageDir, imageExtension, libraryDir, memoExtension;
    std::string dataDict, dataDictIndex;
    std::array<std::string, 9> dictionaryColumns;
    int charFieldWidthSize = 1, softenFields = 1, blankThroughFieldsOnly = 1, floatTolerance = 3;
    int longCharLimit = 80, longCharWrap = 0, memoLimit = 30, memoWrap = 1, sortPoolSize = 524288;
    int memoEditor = 1, fieldLists = 0, previewWindowColour = 0, showSplash = 1, commentsAtLineStart = 1;
    int fileHandles = 55;  // [Special] QVWHANDLES: 0 means 55, at most 255
    // Warnings of directories too long for their fields (3595 to 3597), cut to 114 characters.
    std::vector<int> warnings;
};

// Reads the settings; `intlMeasure` is the system's measurement setting (1 inch, 0 metric).
Settings ReadSettings(const qvwin::ProfileFile& dav, int intlMeasure = 1);

// The switches /D, /I, /R, /W, /E and /X over the settings (directories end in a separator).
void ApplySwitches(const CommandLine& command, Settings& settings);

// Asks the system for `wanted` file handles: the soft limit of open files is raised toward it
// (never lowered). The number granted: `wanted`, or the limit when that stays below it.
int GrantFileHandles(int wanted);
// Fewer handles than a run needs: the start-up fails with 754.
inline constexpr int kLeastFileHandles = 24;

// The home directory: "qvwlink.ini" [qvwlink] qvwlink, else the program directory; with a
// trailing separator.
std::string HomeDirectory(const qvwin::ProfileFile& link, const std::string& programDir);

}  // namespace qvrun
