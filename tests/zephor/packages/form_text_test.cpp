// The texts of the package forms are legible in the form font: no label, box or button is drawn
// narrower than its text.
#include "zephor/packages/package_forms.h"
#include "zephor/platform/gui/data_window.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

namespace gui = zephor::gui;
namespace zp = zephor::packages;

void expectTextsFit(const gui::FormSpec& spec) {
    gui::DataWindow window;
    window.buildForm(spec);
    for (const gui::ControlSpec& c : spec.controls) {
        QWidget* w = window.control(gui::qs(c.name));
        const auto* label = qobject_cast<QLabel*>(w);
        const bool text = (label && !label->wordWrap() && !label->text().isEmpty()) || qobject_cast<QAbstractButton*>(w);
        if (!text) continue;
        EXPECT_LE(w->sizeHint().width(), w->width())
            << gui::qs(spec.name).toStdString() << " " << gui::qs(c.name).toStdString() << " \"" << c.caption << "\"";
    }
}

TEST(PackageForms, EveryTextFitsItsControl) {
    for (zp::WindowMode mode : {zp::WindowMode::Edit, zp::WindowMode::New})
        for (int page = 1; page <= 4; ++page) expectTextsFit(zp::pageSpec(mode, page).form);
    for (const gui::FormSpec* spec : {&zp::editWindowForm(), &zp::newWindowForm(), &zp::browserSubForm()})
        expectTextsFit(*spec);
}

}  // namespace
