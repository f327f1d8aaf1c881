#pragma once
// Working the controls of ZEPHOR's windows as a user does: an entry chosen from a code list, a
// text typed and left, a date typed, a box ticked, a button pressed. Each takes the control and
// fails the test when there is none (`name` says which in the failure).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

#include "zephor/platform/gui/controls.h"

namespace testsupport {

inline void ChooseCode(zephor::gui::CodeComboBox* box, const QString& code, const QString& name) {
    ASSERT_NE(box, nullptr) << name.toStdString();
    for (int i = 0; i < box->count(); ++i)
        if (zephor::gui::sameCode(box->itemData(i), code)) {
            box->setCurrentIndex(i);
            emit box->activated(i);
            return;
        }
    FAIL() << name.toStdString() << " has no entry " << code.toStdString();
}

inline void TypeText(QLineEdit* edit, const QString& text, const QString& name) {
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setText(text);
    emit edit->editingFinished();
}

inline void TypeDate(zephor::gui::DateTextEdit* edit, QDate date, const QString& name) {
    ASSERT_NE(edit, nullptr) << name.toStdString();
    edit->setDate(date);
    emit edit->editingFinished();
}

inline void Tick(QCheckBox* box, bool on, const QString& name) {
    ASSERT_NE(box, nullptr) << name.toStdString();
    if (box->isChecked() != on) box->click();
}

inline void Press(QPushButton* button, const QString& name) {
    ASSERT_NE(button, nullptr) << name.toStdString();
    button->click();
}

}  // namespace testsupport
