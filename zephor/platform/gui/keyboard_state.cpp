#include "zephor/platform/gui/keyboard_state.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>

namespace zephor::gui {

std::optional<LockKeys> currentLockKeys() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    // The indicators are asked for by name: which bit of the state is which differs between
    // keyboard maps.
    const auto on = [display](const char* name) {
        Bool state = False;
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None || !XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr)) return false;
        return state == True;
    };
    return LockKeys{on("Caps Lock"), on("Num Lock")};
}

}  // namespace zephor::gui
