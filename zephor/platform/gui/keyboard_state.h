#pragma once
// The state of the keyboard's lock keys, as the X server keeps it for every program: the same
// whichever window had the focus when the key was pressed.
#include <optional>

namespace zephor::gui {

struct LockKeys {
    bool capsLock = false;
    bool numLock = false;
};

// The lock keys' state now; nullopt without an X display (Qt's offscreen platform, Wayland).
std::optional<LockKeys> currentLockKeys();

}  // namespace zephor::gui
