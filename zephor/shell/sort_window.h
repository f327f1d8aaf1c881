#pragma once
// EVENTSORTWINDOW: the modal choice of the event lists' order, by event key or by date.
#include "zephor/platform/gui/data_window.h"

namespace zephor::shell {

class Zph2ShellWindow;

class EventSortWindow : public gui::DialogWindow {
    Q_OBJECT
public:
    explicit EventSortWindow(Zph2ShellWindow* shell);
    EventSortWindow* SETUP();
    void OKBUTTON();
    int NORDER() const { return order_; }

private:
    Zph2ShellWindow* shell_;
    int order_ = 0;
};

}  // namespace zephor::shell
