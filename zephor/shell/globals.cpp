/*
 * Holds the one Globals object, made on first use, and tests the access level against a command's
 * limit.
 */
#include "zephor/shell/globals.h"

#include "zephor/platform/gui/prompt.h"

namespace zephor::shell {

Globals& globals() {
    static Globals g;
    return g;
}

bool accessAllowed(QWidget* owner, int limit, const char* refusalText) {
    // A lower number means more rights: with limit 2, level 2 passes and level 3 is refused.
    if (globals().GACCESSLEVEL <= limit) return true;
    gui::stopBox(owner, QStringLiteral("Option Not Available"), QString::fromUtf8(refusalText));
    return false;
}

}  // namespace zephor::shell
