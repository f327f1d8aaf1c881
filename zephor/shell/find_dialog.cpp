/*
 * Looks up a typed key in a table that other windows may be showing. The text is brought into the
 * form of the stored keys, then sought in order 1 while notifications are held back. Afterwards
 * the caller's order is restored, and on a miss the old record too, before the windows are told to
 * refresh.
 */
#include "zephor/shell/find_dialog.h"

#include "zephor/platform/gui/prompt.h"

#include <QLabel>
#include <QLineEdit>

namespace zephor::shell {
namespace {

using gui::ControlKind;

constexpr gui::ControlSpec kFindControls[] = {
    {100, ControlKind::FixedText, "SEARCHTEXT", 6, 8, 50, 12, "Search text:"},
    {101, ControlKind::SingleLineEdit, "SEARCHSLE", 60, 7, 145, 13},
    {102, ControlKind::DefaultButton, "FINDNEXTBUTTON", 60, 28, 50, 14, "&Search"},
    {103, ControlKind::PushButton, "CANCELBUTTON", 120, 28, 50, 14, "Cancel"},
};
constexpr gui::FormSpec kFindForm{"_FindDialog", "Search for a post", 213, 49, kFindControls};

}  // namespace

FindDialog::FindDialog(QWidget* owner, gui::TableCursor& table, KeyReader keyReader, const QString& label,
                       const QString& prefix, std::optional<int> width)
    : gui::DialogWindow(owner), table_(table), keyReader_(std::move(keyReader)), prefix_(prefix), width_(width) {
    setObjectName(QStringLiteral("FINDDIALOG"));
    buildForm(kFindForm);
    auto* text = control<QLabel>(QStringLiteral("SEARCHTEXT"));
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!label.isEmpty()) text->setText(label);
    auto* edit = control<QLineEdit>(QStringLiteral("SEARCHSLE"));
    // Typed letters appear in upper case.
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& t) {
        // setText() below does not emit textEdited, so the handler does not call itself.
        newSearch_ = true;
        const QString up = t.toUpper();
        if (up != t) {
            // setText() moves the cursor to the end; putting it back lets the user type in the
            // middle of the text.
            const int pos = edit->cursorPosition();
            edit->setText(up);
            edit->setCursorPosition(pos);
        }
    });
    onCommand(QStringLiteral("FINDNEXTBUTTON"), [this] { FINDNEXTBUTTON(); });
    onCommand(QStringLiteral("CANCELBUTTON"), [this] { reject(); });
}

void FindDialog::FINDNEXTBUTTON() {
    const int saved = table_.recNo();
    QString text = control<QLineEdit>(QStringLiteral("SEARCHSLE"))->text();
    while (text.endsWith(u' ')) text.chop(1);
    text = text.toUpper();
    // Short text is filled with blanks on the left: with width 6, "123" becomes "   123". Longer
    // text is not cut, and the prefix does not count towards the width.
    if (width_ && text.size() < *width_) text = text.rightJustified(*width_, u' ');
    text = prefix_ + text;

    // Keeps the windows on the table from following the change of order and the search.
    table_.suspendNotification();
    const int order = table_.indexOrd();
    table_.setOrder(1);
    const bool found = table_.seek(text.toUpper());
    newSearch_ = false;
    table_.setOrder(order);
    // Done after the order is back, so the saved record becomes current in the caller's own order.
    if (!found) table_.goTo(saved);
    table_.resetNotification();
    if (!found) gui::infoBox(this, QStringLiteral("Search for a post"), QStringLiteral("Can't find the post!"));
    // A move by nothing lets the windows on the table show its current record.
    table_.skip(0);
    accept();
}

}  // namespace zephor::shell
