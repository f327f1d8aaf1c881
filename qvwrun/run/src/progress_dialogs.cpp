/*
 * Shows the progress of a long run in two kinds of window: one with three captions and values, the
 * other with the counts of a print or export. In both, Cancel, Escape and closing the window end
 * in reject, which calls the cancelled callback once and hides the window. The running job writes
 * new numbers into the labels and has to call Poll or LetClicksThrough now and then, since a busy
 * loop otherwise leaves clicks and repaints waiting.
 */
#include "qvwrun/run/progress_dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/run/main_frame.h"

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;

}  // namespace

// Keeps a destination that fits and otherwise cuts it to the part after the last slash, backslash
// or colon. With a limit of 12, "/tmp/report.pdf" has 15 characters and becomes "report.pdf". A
// long text without such a separator becomes "File"; the part that is left is not shortened again.
std::string FittedDestination(const std::string& destination, int fitsCharacters) {
    if (int(destination.size()) <= fitsCharacters) return destination;
    const auto cut = destination.find_last_of("/\\:");
    return cut == std::string::npos ? std::string("File") : destination.substr(cut + 1);
}

StatusDialog::StatusDialog(const std::string& title, QWidget* owner) : QDialog(owner), title_(title) {
    setObjectName(QStringLiteral("10013"));
    setWindowTitle(Q(title));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // Row i pairs caption 200 + i with value 203 + i, so the second row has 201 and 204. Update
    // relies on the same index for both arrays.
    for (int i = 0; i < 3; ++i) {
        captions_[std::size_t(i)] = Named(new QLabel, 200 + i);
        values_[std::size_t(i)] = Named(new QLabel, 203 + i);
        values_[std::size_t(i)]->setAlignment(Qt::AlignRight);
        values_[std::size_t(i)]->setMinimumWidth(80);
        grid->addWidget(captions_[std::size_t(i)], i, 0);
        grid->addWidget(values_[std::size_t(i)], i, 1);
    }
    layout->addLayout(grid);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    connect(cancel, &QPushButton::clicked, this, &StatusDialog::reject);
    cancel->setFocus();
}

// The flag is set before the callback runs, so a second click or Escape during the callback
// returns at once.
void StatusDialog::reject() {
    if (cancelled_) return;
    cancelled_ = true;
    if (cancelled) cancelled();
    hide();
}

// Changes only what the caller names: caption id 0 and a null value leave their label alone, while
// a negative id blanks the caption. Captions {0, -1, 300} keep the first, clear the second and set
// the third to message 300.
void StatusDialog::Update(int captionId, std::array<int, 3> captions, std::array<const std::string*, 3> values) {
    const auto text = [](int id) { return id < 0 ? QString() : Q(std::string(qvreport::MessageText(id))); };
    // The record's window title stays the caption.
    if (captionId != 0 && title_.empty()) setWindowTitle(text(captionId));
    for (std::size_t i = 0; i < 3; ++i) {
        if (captions[i] != 0) captions_[i]->setText(text(captions[i]));
        if (values[i]) values_[i]->setText(Q(*values[i]));
    }
    qCDebug(statusLog).noquote() << "status dialog:" << captions_[0]->text() << values_[0]->text() << "|"
                                 << captions_[1]->text() << values_[1]->text() << "|" << captions_[2]->text()
                                 << values_[2]->text();
}

// A given title wins over the two standard ones. The captions are chosen once here; later calls
// change only the heading and the two numbers.
PrintingDialog::PrintingDialog(const std::string& report, const std::string& destination, bool exporting, bool escapeAllowed,
                               const std::string& title, QWidget* owner, bool recordCaptions)
    : QDialog(owner), escapeAllowed_(escapeAllowed) {
    setObjectName(QStringLiteral("10016"));
    setWindowTitle(!title.empty() ? Q(title) : exporting ? QStringLiteral("Export") : QStringLiteral("Printing"));
    auto* layout = new QVBoxLayout(this);
    heading_ = Named(new QLabel(exporting ? QStringLiteral("Now Exporting") : QStringLiteral("Printing")), 206);
    layout->addWidget(heading_, 0, Qt::AlignHCenter);
    layout->addWidget(Named(new QLabel(QStringLiteral("\"") + Q(report.empty() ? std::string("Untitled") : report) + "\""), 200), 0,
                      Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("to")), 0, Qt::AlignHCenter);
    layout->addWidget(Named(new QLabel(Q(FittedDestination(destination, 48))), 201), 0, Qt::AlignHCenter);
    auto* grid = new QGridLayout;
    // The record captions apply to exports alone. The second number is written by SetPage in
    // either case, whichever caption stands beside it.
    const bool records = exporting && recordCaptions;
    recordsCaption_ =
        Named(new QLabel(records ? QStringLiteral("Records Read:") : QStringLiteral("Records Processed:")), 204);
    pageCaption_ =
        Named(new QLabel(records ? QStringLiteral("Records Exported:") : QStringLiteral("Current Page:")), 205);
    grid->addWidget(recordsCaption_, 0, 0);
    grid->addWidget(pageCaption_, 1, 0);
    records_ = Named(new QLabel, 202);
    page_ = Named(new QLabel, 203);
    records_->setAlignment(Qt::AlignRight);
    page_->setAlignment(Qt::AlignRight);
    records_->setMinimumWidth(80);
    grid->addWidget(records_, 0, 1);
    grid->addWidget(page_, 1, 1);
    layout->addLayout(grid);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("2"));
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, &PrintingDialog::reject);
    if (!escapeAllowed) {
        // A run that may not be escaped shows no Cancel and no close button.
        cancel_->hide();
        // Qt hides a visible window when its flags change, so this is done here, before the dialog
        // is shown.
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    } else {
        cancel_->setFocus();
    }
}

// Hiding the button does not stop Escape, so a run that may not be escaped is also guarded here.
void PrintingDialog::reject() {
    if (!escapeAllowed_ || cancelled_) return;
    cancelled_ = true;
    if (cancelled) cancelled();
    hide();
}

void PrintingDialog::SetRecords(long count) {
    records_->setText(QString::number(count));
    Log();
}

void PrintingDialog::SetPage(long page) {
    page_->setText(QString::number(page));
    Log();
}

void PrintingDialog::Log() const {
    qCDebug(statusLog).noquote() << "printing dialog:" << recordsCaption_->text() << records_->text() << "|"
                                 << pageCaption_->text() << page_->text();
}
// The heading reads on into the labels below it: Now Printing Copy 2 of, then the report's name,
// "to" and the destination.
void PrintingDialog::SetCopy(int copy) { heading_->setText(QStringLiteral("Now Printing Copy %1 of").arg(copy)); }

void PrintingDialog::Poll(bool force) { LetClicksThrough(polled_, force); }

// Lets waiting events run at most once in 40 milliseconds unless forced, which keeps frequent
// calls cheap. A click on Cancel is handled inside this call, so the caller must expect its
// cancelled callback to have run on return. The time is noted before the events run, so a nested
// unforced call within the interval does nothing.
void LetClicksThrough(std::chrono::steady_clock::time_point& last, bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last < std::chrono::milliseconds(40)) return;
    last = now;
    QApplication::processEvents();
}

}  // namespace qvrun
