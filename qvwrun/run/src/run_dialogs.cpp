/*
 * Builds the small modal dialogs a run puts up and works out the values they start from. The
 * picker's list is prepared outside the dialog: library entries are converted and sorted, then one
 * line is chosen for preselection, so a chosen row counts in the sorted order and not in the
 * library's. The other dialogs ask for a destination, a parameter answer or a test pattern
 * decision. Their results are read through accessors or through the dialog's result code.
 */
#include "qvwrun/run/run_dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/data/values/text.h"

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;
using qvexport::S;

}  // namespace

std::string RunDialogCaption(const std::string& windowTitle, const std::string& reportName) {
    return windowTitle.empty() ? reportName : windowTitle;
}

// Each entry keeps its name twice: stored as the library has it, and shown, converted from OEM
// when the library uses that character set. Sorting goes by the shown name without regard to case,
// and the stable sort leaves names that compare equal in library order. The saved time stays unset
// for a node without info.
std::vector<PickerEntry> PickerEntries(const std::vector<qvreport::QvLibEntryNode>& nodes, bool oem) {
    std::vector<PickerEntry> entries;
    entries.reserve(nodes.size());
    for (const qvreport::QvLibEntryNode& n : nodes) {
        PickerEntry e;
        e.stored = n.name;
        e.shown = oem ? qvvalues::OemToAnsi(n.name) : n.name;
        e.firstSlot = n.firstSlot;
        if (n.info) e.saved = qvreport::FormatSavedTime(*n.info);
        entries.push_back(std::move(e));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const PickerEntry& a, const PickerEntry& b) {
        return QString::fromLatin1(a.shown.c_str()).compare(QString::fromLatin1(b.shown.c_str()), Qt::CaseInsensitive) < 0;
    });
    return entries;
}

int PreselectedLine(const std::vector<PickerEntry>& entries, const std::string& current) {
    if (entries.empty()) return -1;
    if (!current.empty())
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (qvvalues::StartsWithNoCase(entries[i].shown, current)) return int(i);
    return 0;
}

ReportPickerDialog::ReportPickerDialog(const std::string& libraryName, std::vector<PickerEntry> entries,
                                       const std::string& current, QWidget* owner)
    : QDialog(owner), entries_(std::move(entries)) {
    setWindowTitle(QStringLiteral("Open"));
    SetHelpContext(this, 1031);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Named(new QLabel(Q(libraryName)), 201));
    list_ = Named(new QListWidget, 200);
    // Row numbers of the list are used as indexes into entries_, so both must stay in the same
    // order and of the same length. The constructor's parameter has been moved from by now and
    // must not be read.
    for (const PickerEntry& e : entries_) list_->addItem(Q(e.shown));
    layout->addWidget(list_);
    auto* savedRow = new QHBoxLayout;
    savedRow->addWidget(new QLabel(QStringLiteral("Last Saved:")));
    saved_ = Named(new QLabel, 208);
    savedRow->addWidget(saved_, 1);
    layout->addLayout(savedRow);
    auto [ok, cancel] = OkCancelRow(this, layout);
    ok->setEnabled(!entries_.empty());
    // Connected before the first row is set, so the preselection already goes through ShowSaved.
    // The explicit call further down covers an empty list, where the current row stays -1 and no
    // change is signalled.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { ShowSaved(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    list_->setCurrentRow(PreselectedLine(entries_, current));
    ShowSaved();
    list_->setFocus();
}

void ReportPickerDialog::ShowSaved() {
    const int row = list_->currentRow();
    saved_->setText(row >= 0 ? Q(entries_[std::size_t(row)].saved) : QString());
}

// A double click also comes through here, so chosen_ is set before the dialog closes with an
// accepted result.
void ReportPickerDialog::accept() {
    const int row = list_->currentRow();
    if (row < 0) return;  // nothing chosen: the dialog stays
    chosen_ = row;
    QDialog::accept();
}

DestinationDialog::DestinationDialog(const std::string& caption, QWidget* owner) : QDialog(owner) {
    setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(this);
    auto* box = Named(new QGroupBox(QStringLiteral("Report Destination")), 104);
    auto* choices = new QHBoxLayout(box);
    screen_ = Named(new QRadioButton(QStringLiteral("&Screen")), 101);
    printer_ = Named(new QRadioButton(QStringLiteral("&Printer")), 102);
    export_ = Named(new QRadioButton(QStringLiteral("&Export")), 103);
    for (QRadioButton* b : {screen_, printer_, export_}) choices->addWidget(b);
    screen_->setChecked(true);
    layout->addWidget(box);
    OkCancelRow(this, layout);
}

// Printer is the fallback when neither of the other two buttons is checked. The constructor checks
// Screen, so an untouched dialog gives the screen code.
int DestinationDialog::PrinterCode() const {
    return screen_->isChecked() ? kDestinationScreen : export_->isChecked() ? kDestinationExport : kDestinationPrinter;
}

// A leading question mark means the text is a complete prompt and only the mark is dropped:
// "?Region" gives "Region". Other text, the empty one included, is put after message 267.
std::string ParameterPrompt(const std::string& text) {
    if (!text.empty() && text[0] == '?') return text.substr(1);
    return std::string(qvreport::MessageText(267)) + text;
}

// The result is at most 254: width 0 stands for 512 and so gives 254, while 20 stays 20. A
// negative width passes through unchanged, and ParameterDialog raises it to 0 before using it as a
// limit.
int ParameterLength(int width) { return std::min(width == 0 ? 512 : width, 254); }

ParameterDialog::ParameterDialog(const std::string& caption, const std::string& text, const std::string& answer,
                                 int maxLength, QWidget* owner)
    : QDialog(owner) {
    setWindowTitle(Q(caption));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = Named(new QLabel(Q(ParameterPrompt(text))), 100);
    edit_ = Named(new QLineEdit(Q(answer)), 101);
    // Setting the limit after the text also cuts an initial answer that is longer than the limit.
    edit_->setMaxLength(std::max(maxLength, 0));
    prompt->setBuddy(edit_);
    layout->addWidget(prompt);
    layout->addWidget(edit_);
    OkCancelRow(this, layout);
    edit_->setFocus();
}

std::string ParameterDialog::Answer() const { return S(edit_->text()); }

TestPatternDialog::TestPatternDialog(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Test Pattern"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Test Pattern Requested")), 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    auto* ok = Named(new QPushButton(QStringLiteral("OK")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    auto* print = Named(new QPushButton(QStringLiteral("&Print")), 200);
    ok->setDefault(true);
    for (QPushButton* b : {ok, cancel, print}) row->addWidget(b);
    layout->addLayout(row);
    // The result codes equal the buttons' ids, 1, 2 and 200, not Qt's accepted and rejected
    // values. Closing the dialog with Escape gives 0, so a caller must not take 2 as the only
    // refusal.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(print, &QPushButton::clicked, this, [this] { done(200); });
}

}  // namespace qvrun
