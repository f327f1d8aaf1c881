/*
 * Holds two process-wide flags, both off at the start; each setter returns the former value so
 * that a caller can restore it.
 */
#include "zephor/platform/runtime/settings.h"

namespace zephor::rt {
namespace {
bool g_deleted = false;
bool g_exclusive = false;
}  // namespace

bool SetDeleted(bool hide) {
    bool old = g_deleted;
    g_deleted = hide;
    return old;
}
bool GetDeleted() { return g_deleted; }
bool SetExclusive(bool on) {
    bool old = g_exclusive;
    g_exclusive = on;
    return old;
}
bool GetExclusive() { return g_exclusive; }

}  // namespace zephor::rt
