#include "run/progress_dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/dialog_parts.h"

namespace qvrun {

namespace {

using qvexport::Named;
using qvexport::Q;

}  // namespace

std::string FittedDestination(const std::string& destination, int fitsCharacters) {
    if (int(destination.size()) <= fitsCharacters) return destination;
    const auto cut = destination.find_last_of("/\\:");
    return cut == std::string::npos ? std::string("File") : destination.substr(cut + 1);
}

PrintingDialog::PrintingDialog(const std::string& report, const std::string& destination, bool exporting, bool escapeAllowed,
                               const std::string& title, QWidget* owner)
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
    grid->addWidget(Named(new QLabel(exporting ? QStringLiteral("Records Read:") : QStringLiteral("Records Processed:")), 204), 0, 0);
    grid->addWidget(Named(new QLabel(exporting ? QStringLiteral("Records Exported:") : QStringLiteral("Current Page:")), 205), 1, 0);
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
        setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    } else {
        cancel_->setFocus();
    }
}

void PrintingDialog::reject() {
    if (!escapeAllowed_ || cancelled_) return;
    cancelled_ = true;
    if (cancelled) cancelled();
    hide();
}

void PrintingDialog::SetRecords(long count) { records_->setText(QString::number(count)); }
void PrintingDialog::SetPage(long page) { page_->setText(QString::number(page)); }
void PrintingDialog::SetCopy(int copy) { heading_->setText(QStringLiteral("Now Printing Copy %1 of").arg(copy)); }

void PrintingDialog::Poll(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - polled_ < std::chrono::milliseconds(40)) return;
    polled_ = now;
    QApplication::processEvents();
}

}  // namespace qvrun
