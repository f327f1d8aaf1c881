#pragma once
// The process-wide state of ZEPHOR that start-up makes and a few commands change: the working
// directories, the access level, and the order and filter shared by the event lists.
#include "zephor/platform/runtime/value.h"

#include <array>
#include <functional>
#include <string>

class QWidget;

namespace zephor::shell {

inline constexpr int ACCESSEDITMAX = 2;    // new, edit, delete, detail texts, import
inline constexpr int ACCESSREPORTMAX = 3;  // browse, print, export
inline constexpr int ACCESSZAPMAX = 1;
inline constexpr int SORTBYKEY = 1;
inline constexpr int SORTBYDATE = 2;
inline constexpr int FILTERSLOTS = 6;

struct Globals {
    // Directories end with "/".
    std::string GSTARTDIR;
    std::string GDBFDIR;
    std::string GIODIR;
    int GACCESSLEVEL = 0;
    int GSORTORDER = 0;
    std::string GFILTER;
    std::array<std::string, FILTERSLOTS> GFILTERFIELDS{};
    // Slots 1 and 4-6 hold text, slots 2 and 3 dates.
    std::array<zephor::rt::Value, FILTERSLOTS> GFILTERVALUES{};
};

Globals& globals();

// The access test of the commands: a level above the limit refuses with the stop box titled
// "Option Not Available" and the given text. Returns true when the command may go on.
bool accessAllowed(QWidget* owner, int limit, const char* refusalText);
inline constexpr const char* kRefusalSpaced = "Check Your Access Level !";
inline constexpr const char* kRefusal = "Check Your Access Level!";

}  // namespace zephor::shell
