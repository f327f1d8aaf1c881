/*
 * Shows the report's print dialog and turns the user's choices into print settings. The
 * constructor fills the boxes from a copy of the caller's settings, ShowPrinter refreshes the
 * printer's labels when the name changes, and accept reads the boxes back into the copy. A page
 * number that is too large stops accept before it has written anything. The orientation goes
 * another way: an accepted page setup stores it in the copy at once, without waiting for OK.
 */
#include "qvwrun/run/print_dialog.h"
#include "qvwrun/run/dialog_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/messages/messages.h"

namespace qvrun {

// Gives -1 for text that is not plain digits: empty, signed, with blanks in it, or longer than
// nine characters. Nine digits reach at most 999999999, which fits a 32-bit long, so std::stol
// cannot run out of range. "007" gives 7 and "0" gives 0.
long PageNumberOf(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(text);
}

// A range that starts after page 1 or ends before kWholeReportLast counts as pages; 2 to
// kWholeReportLast is one, 1 to kWholeReportLast is the whole report.
bool OpensOnPages(const PrintSettings& s) { return s.firstPage > 1 || s.lastPage < kWholeReportLast; }

namespace {

using qvexport::Named;
using qvexport::Q;

}  // namespace

RuntimePrintDialog::RuntimePrintDialog(const PrintSettings& settings, std::function<void(int, const std::string&)> tell,
                                       std::vector<std::string> printers, QWidget* owner)
    : QDialog(owner), settings_(settings), tell_(std::move(tell)) {
    setWindowTitle(QStringLiteral("Print"));
    // A list handed in by the caller is used as it is; the system's printers are asked for only
    // when that list is empty.
    if (printers.empty())
        for (const QString& name : QPrinterInfo::availablePrinterNames()) printers.push_back(name.toStdString());
    auto* layout = new QVBoxLayout(this);

    auto* printerBox = Named(new QGroupBox(QStringLiteral("Printer")), 1075);
    auto* printerForm = new QFormLayout(printerBox);
    auto* nameRow = new QHBoxLayout;
    printer_ = Named(new QComboBox, 1139);
    for (const std::string& p : printers) printer_->addItem(Q(p));
    // A stored printer that is not in the list leaves the box on its first entry; accepting that
    // sets changed_.
    const int at = printer_->findText(Q(settings.printer));
    if (at >= 0) printer_->setCurrentIndex(at);
    auto* properties = Named(new QPushButton(QStringLiteral("&Properties")), 1025);
    nameRow->addWidget(printer_, 1);
    nameRow->addWidget(properties);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"));
    nameLabel->setBuddy(printer_);
    printerForm->addRow(nameLabel, nameRow);
    status_ = Named(new QLabel, 1099);
    type_ = Named(new QLabel, 1098);
    where_ = Named(new QLabel, 1101);
    comment_ = Named(new QLabel, 1100);
    printerForm->addRow(QStringLiteral("Status:"), status_);
    printerForm->addRow(QStringLiteral("Type:"), type_);
    printerForm->addRow(QStringLiteral("Where:"), where_);
    printerForm->addRow(QStringLiteral("Comment:"), comment_);
    layout->addWidget(printerBox);

    auto* row = new QHBoxLayout;
    auto* range = Named(new QGroupBox(QStringLiteral("Print range")), 1072);
    auto* rangeLayout = new QVBoxLayout(range);
    all_ = Named(new QRadioButton(QStringLiteral("&All")), 1056);
    pages_ = Named(new QRadioButton(QStringLiteral("Pa&ges")), 1058);
    auto* selection = Named(new QRadioButton(QStringLiteral("&Selection")), 1057);
    selection->setEnabled(false);  // a report has no selection to print
    from_ = Named(new QLineEdit, 1152);
    to_ = Named(new QLineEdit, 1153);
    // Nine characters is also the most PageNumberOf reads. Letters can still be typed here, and
    // accept treats them as no number.
    for (QLineEdit* e : {from_, to_}) e->setMaxLength(9);
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(pages_);
    for (auto [text, edit] : {std::pair{"&from:", from_}, std::pair{"&to:", to_}}) {
        auto* label = new QLabel(QString::fromLatin1(text));
        label->setBuddy(edit);
        pagesRow->addWidget(label);
        pagesRow->addWidget(edit);
    }
    rangeLayout->addWidget(all_);
    rangeLayout->addLayout(pagesRow);
    rangeLayout->addWidget(selection);
    row->addWidget(range);
    auto* copiesBox = Named(new QGroupBox(QStringLiteral("Copies")), 1073);
    auto* copiesForm = new QFormLayout(copiesBox);
    // Zero or negative copies are shown as 1.
    copies_ = Named(new QLineEdit(QString::number(std::max(settings.copies, 1))), 1154);
    copies_->setValidator(new QIntValidator(1, 9999, copies_));
    auto* copiesLabel = new QLabel(QStringLiteral("Number of &copies:"));
    copiesLabel->setBuddy(copies_);
    copiesForm->addRow(copiesLabel, copies_);
    collate_ = Named(new QCheckBox(QStringLiteral("C&ollate")), 1041);
    collate_->setChecked(settings.collate);
    copiesForm->addRow(collate_);
    row->addWidget(copiesBox);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = Named(new QPushButton(QStringLiteral("OK")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    auto* help = Named(new QPushButton(QStringLiteral("&Help")), 1038);
    ok->setDefault(true);
    for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
    layout->addLayout(buttons);

    // The range as the report has it: the whole report, or from its first to its last page.
    (OpensOnPages(settings) ? pages_ : all_)->setChecked(true);
    // Both boxes are filled even when All is chosen, so a switch to Pages starts from a complete
    // range.
    from_->setText(QString::number(std::min(settings.firstPage, kWholeReportLast)));
    to_->setText(QString::number(std::min(settings.lastPage, kWholeReportLast)));

    connect(ok, &QPushButton::clicked, this, &RuntimePrintDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // A showHelp callback, when set, takes the place of the ordinary help call.
        showHelp ? showHelp(1023) : ShowHelpContext(1023);
    });
    // Connected only now, because the labels ShowPrinter writes to do not exist yet while the list
    // is being filled. The first printer is therefore shown by the direct call below.
    connect(printer_, &QComboBox::currentTextChanged, this, [this] { ShowPrinter(); });
    connect(properties, &QPushButton::clicked, this, [this] {
        // The printer's paper and orientation.
        QPrinter printer(QPrinterInfo::printerInfo(printer_->currentText()));
        // The page setup starts from the stored orientation and hands it back only when it is
        // accepted.
        printer.setPageOrientation(settings_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPageSetupDialog setup(&printer, this);
        if (setup.exec() == QDialog::Accepted) settings_.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    });
    ShowPrinter();
    printer_->setFocus();
}

// A name the system does not know gives a null info, and the status is left blank. Any state other
// than Idle reads as Busy.
void RuntimePrintDialog::ShowPrinter() {
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer_->currentText());
    status_->setText(info.isNull() ? QString() : info.state() == QPrinter::Idle ? QStringLiteral("Ready") : QStringLiteral("Busy"));
    type_->setText(info.makeAndModel());
    where_->setText(info.location());
    comment_->setText(info.description());
}

// Reads and checks the page range before it touches settings_, so a refused number leaves the
// settings as they were and the dialog open.
void RuntimePrintDialog::accept() {
    long first = 1, last = kWholeReportLast;
    if (pages_->isChecked()) {
        first = PageNumberOf(from_->text().toStdString());
        last = PageNumberOf(to_->text().toStdString());
        // A number beyond the largest page keeps the dialog open on its box.
        for (auto [value, box] : {std::pair{first, from_}, std::pair{last, to_}}) {
            // Text that is no number arrives as -1 and passes here; it is replaced further down.
            if (value > kLargestPage) {
                QApplication::beep();
                if (tell_) tell_(1141, qvreport::FormatMessage(1141));
                box->setFocus();
                box->selectAll();
                return;
            }
        }
        // A missing or unreadable end opens the range on that side: an empty first box with 5
        // gives 1 to 5, and 3 with an empty last box gives 3 to kWholeReportLast.
        if (first < 1) first = 1;
        if (last < 1) last = kWholeReportLast;
    }
    const std::string printer = printer_->currentText().toStdString();
    // Compared before the next line overwrites the old name.
    changed_ = printer != settings_.printer;
    settings_.printer = printer;
    settings_.firstPage = int(first);
    settings_.lastPage = int(last);
    // An empty box or a typed 0 passes the validator as unfinished input, converts to 0 and
    // becomes one copy.
    settings_.copies = std::max(copies_->text().toInt(), 1);
    settings_.collate = collate_->isChecked();
    QDialog::accept();
}

}  // namespace qvrun
