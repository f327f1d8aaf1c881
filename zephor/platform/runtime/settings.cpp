#include "zephor/platform/runtime/settings.h"

namespace zephor::rt {
namespace {
bool g_deleted = false;
bool g_exclusive = false;
}  // namespace

void SetDeleted(bool hide) { g_deleted = hide; }
bool GetDeleted() { return g_deleted; }
void SetExclusive(bool on) { g_exclusive = on; }
bool GetExclusive() { return g_exclusive; }

}  // namespace zephor::rt
