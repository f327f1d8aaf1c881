#pragma once
// FILTEREVENTWINDOW: up to six criteria for the event lists, turned into the shared filter
// expression on Search and announced to the browsers.
#include "zephor/platform/gui/data_window.h"
#include "zephor/platform/runtime/value.h"

#include <array>
#include <string>

namespace zephor::shell {

class Zph2ShellWindow;

// The filter expression of the six criteria (slot order, parts joined by " .and. ").
std::string buildFilterExpression(const std::array<std::string, 6>& fields, const std::array<zephor::rt::Value, 6>& values);

class FilterEventWindow : public gui::DataWindow {
    Q_OBJECT
public:
    explicit FilterEventWindow(Zph2ShellWindow& shell);
    FilterEventWindow* SETUP();
    void OKBUTTON();
    void CLEARBUTTON();
    void CANCELBUTTON();

    // The criteria controls by slot (1-6): read and write accessors.
    zephor::rt::Value criterion(int slot) const;
    void setCriterion(int slot, const zephor::rt::Value& value);

protected:
    void closeNotice() override;

private:
    Zph2ShellWindow& shell_;
};

}  // namespace zephor::shell
