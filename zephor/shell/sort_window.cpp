/*
 * Lets the user pick the order of the event lists and tells the other windows when it changed.
 * SETUP copies the shared order into order_ and marks the matching button, clicks change order_
 * alone, and OKBUTTON writes it back to the globals. SETUP must therefore run before the dialog is
 * shown.
 */
#include "zephor/shell/sort_window.h"

#include "zephor/shell/globals.h"
#include "zephor/shell/shell_window.h"

#include <QRadioButton>

namespace zephor::shell {
namespace {

using gui::ControlKind;

constexpr gui::ControlSpec kSortControls[] = {
    {100, ControlKind::GroupBox, "GROUPBOX1", 8, 6, 120, 48, "Sort on"},
    {101, ControlKind::DefaultButton, "OKBUTTON", 140, 10, 50, 14, "OK"},
    {102, ControlKind::RadioButton, "ORDER2BUTTON", 16, 34, 100, 12, "Date of Event"},
    {103, ControlKind::RadioButton, "ORDER1BUTTON", 16, 18, 100, 12, "KELO File Number"},
};
constexpr gui::FormSpec kSortForm{"EventSortWindow", "Event sorting order", 200, 62, kSortControls};

}  // namespace

EventSortWindow::EventSortWindow(Zph2ShellWindow* shell) : gui::DialogWindow(shell), shell_(shell) {
    setObjectName(QStringLiteral("EVENTSORTWINDOW"));
    buildForm(kSortForm);
    // The two buttons are one choice; a click stores it (BUTTONCLICK).
    for (const auto& [name, order] : {std::pair{"ORDER1BUTTON", SORTBYKEY}, std::pair{"ORDER2BUTTON", SORTBYDATE}}) {
        auto* b = control<QRadioButton>(QString::fromLatin1(name));
        b->setAutoExclusive(true);
        // The lambda outlives the loop, so it holds its own copy of the value.
        const int o = order;
        connect(b, &QRadioButton::clicked, this, [this, o] { order_ = o; });
    }
    onCommand(QStringLiteral("OKBUTTON"), [this] { OKBUTTON(); });
}

EventSortWindow* EventSortWindow::SETUP() {
    order_ = globals().GSORTORDER;
    auto* one = control<QRadioButton>(QStringLiteral("ORDER1BUTTON"));
    auto* two = control<QRadioButton>(QStringLiteral("ORDER2BUTTON"));
    // Neither is pressed for an order that is neither.
    one->setAutoExclusive(false);
    two->setAutoExclusive(false);
    // A checked auto-exclusive button cannot be unchecked by setChecked(false), so exclusivity
    // stays off until both states are set.
    one->setChecked(order_ == SORTBYKEY);
    two->setChecked(order_ == SORTBYDATE);
    one->setAutoExclusive(true);
    two->setAutoExclusive(true);
    return this;
}

void EventSortWindow::OKBUTTON() {
    Globals& g = globals();
    if (order_ != g.GSORTORDER) {
        // Stored before the broadcast, so that windows reacting to it read the new order. An
        // unchanged order sends nothing.
        g.GSORTORDER = order_;
        if (shell_) shell_->broadcastMessage(this, QStringLiteral("EVENTS"));
    }
    accept();
}

}  // namespace zephor::shell
