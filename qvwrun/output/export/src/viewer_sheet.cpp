/*
 * Builds the two-page dialog for exporting a report as a viewer file and for making an HTML page
 * that shows it, together with a small read-only preview window. The constructor fills both pages
 * from the settings file and the caller's context, and the buttons then lead to the apply, export,
 * preview and create methods. Those read the fields anew, have the values checked by helper
 * functions, and on refusal report it and put the focus on a field to correct. What is accepted
 * goes back to the settings file, and for the first page also through the context's pointers to
 * the caller.
 */
#include "qvwrun/output/export/viewer_sheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "qvwrun/output/export/dialog_parts.h"
#include "file_names.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace {

// The limit of 260 holds for text set by code as well as for typing: QLineEdit cuts what is
// longer. Stored values therefore have their length checked before they are shown.
QLineEdit* Edit(int id) {
    auto* e = Named(new QLineEdit, id);
    e->setMaxLength(260);
    return e;
}

// The spin box forces a value set from outside into the range, so a stored 5 shows as 10 and a
// stored 100 as 95. The percentages read back are thus within 10 to 95.
QSpinBox* Percent(int id) {
    auto* s = Named(new QSpinBox, id);
    s->setRange(10, 95);
    return s;
}

}  // namespace

HtmlPreviewDialog::HtmlPreviewDialog(const std::string& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("10057"));
    setWindowTitle(QStringLiteral("Preview HTML Document"));
    auto* layout = new QVBoxLayout(this);
    auto* edit = Named(new QPlainTextEdit(Q(text)), 26465);
    edit->setReadOnly(true);
    // Long lines scroll sideways, so the line breaks seen are the page's own.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setMinimumSize(520, 260);
    layout->addWidget(edit);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Tip: Press Ctrl+C keys to copy the high-lighted text to the clipboard.")), 1);
    auto* close = Named(new QPushButton(QStringLiteral("&Close")), 1);
    close->setDefault(true);
    row->addWidget(close);
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

ViewerExportSheet::ViewerExportSheet(ViewerSheetContext context, DialogMessage tell, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), tell_(std::move(tell)) {
    setWindowTitle(QStringLiteral("ActiveX Viewer Control"));
    // This copy serves only to fill the fields. The methods that save load the file again.
    const qvwin::ProfileFile settings = qvwin::ProfileFile::Load(context_.settingsFile);
    const std::string viewerFile = context_.viewerFile ? *context_.viewerFile : std::string();
    // Widgets are created without a parent and get one when a layout or the tab widget takes them.
    // The dialog then deletes them with itself.
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget;
    pages_->setObjectName(QStringLiteral("pages"));
    layout->addWidget(pages_);

    // Input File
    auto* input = new QWidget;
    input->setObjectName(QStringLiteral("24464"));
    auto* inputForm = new QFormLayout(input);
    // A value longer than its field is told and left out, never cut to fit.
    const auto show = [this](QLineEdit* edit, const std::string& value, const char* what) {
        // A value of exactly 260 bytes is still shown; one of 261 leaves the field empty and is
        // reported under id 0, as its text is put together here and not taken from a numbered
        // message.
        if (value.size() <= std::size_t(edit->maxLength())) return edit->setText(Q(value));
        tell_(0, std::string("The ") + what + " in [Defaults] of the settings is longer than " + std::to_string(edit->maxLength()) +
                     " characters; it is left out");
    };
    file_ = Edit(1000);
    show(file_, ViewerFileName(settings, viewerFile, context_.reportName), "viewer file directory (PdiDir)");
    inputForm->addRow(QStringLiteral("&File Name:"), file_);
    objects_ = Named(new QCheckBox(QStringLiteral("Export &OLE objects")), 201);
    objects_->setEnabled(context_.hasObjects);
    // Bit 0 of the flags holds the choice. The box stays clear when the report has no objects or
    // the caller gave no flags.
    objects_->setChecked(context_.hasObjects && context_.objectFlags && (*context_.objectFlags & 1));
    inputForm->addRow(objects_);
    auto* exportButton = Named(new QPushButton(QStringLiteral("&Export")), 1019);
    inputForm->addRow(exportButton);
    pages_->addTab(input, QStringLiteral("Input File"));

    // Object Tag
    const ViewerPageValues v = ReadViewerPageValues(settings, viewerFile, context_.reportName);
    auto* tag = new QWidget;
    tag->setObjectName(QStringLiteral("25464"));
    auto* tagForm = new QFormLayout(tag);
    control_ = Edit(200);
    document_ = Edit(203);
    input_ = Edit(201);
    image_ = Edit(205);
    show(control_, v.controlUrl, "control address (ControlLoc)");
    show(document_, v.documentName, "HTML document name (PdiDir)");
    show(input_, v.inputUrl, "input file address (InputLoc)");
    show(image_, v.imageUrl, "image address (ImageLoc)");
    tagForm->addRow(QStringLiteral("C&ontrol URL:"), control_);
    tagForm->addRow(QStringLiteral("HTML &Document Name:"), document_);
    tagForm->addRow(QStringLiteral("I&nput File URL"), input_);
    tagForm->addRow(QStringLiteral("&Image URL:"), image_);
    auto* size = new QGroupBox(QStringLiteral("Viewer Control Size"));
    auto* sizeForm = new QFormLayout(size);
    sizeForm->addRow(new QLabel(QStringLiteral("Set the size to a percentage of the browser window")));
    height_ = Percent(204);
    width_ = Percent(202);
    height_->setValue(v.heightPercent);
    width_->setValue(v.widthPercent);
    sizeForm->addRow(QStringLiteral("&Height %:"), height_);
    sizeForm->addRow(QStringLiteral("&Width %:"), width_);
    tagForm->addRow(size);
    auto* preview = Named(new QPushButton(QStringLiteral("&Preview HTML Document")), 25465);
    auto* create = Named(new QPushButton(QStringLiteral("&Create HTML Document")), 1018);
    auto* tagButtons = new QHBoxLayout;
    tagButtons->addWidget(preview);
    tagButtons->addWidget(create);
    tagForm->addRow(tagButtons);
    pages_->addTab(tag, QStringLiteral("Object Tag"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = Named(new QPushButton(QStringLiteral("OK")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    auto* apply = Named(new QPushButton(QStringLiteral("&Apply")), 12321);
    auto* help = Named(new QPushButton(QStringLiteral("Help")), 9);
    for (QPushButton* b : {ok, cancel, apply, help}) buttons->addWidget(b);
    layout->addLayout(buttons);

    // Only the page on display is applied, for OK and Apply alike; edits on the other page are not
    // saved by it. Index 0 is the input page because it is added first, so the order of the tabs
    // matters here and for the help topics.
    const auto applyActive = [this] { return pages_->currentIndex() == 0 ? ApplyInputFile() : ApplyObjectTag(); };
    // A refused value keeps the sheet open, so that it can be corrected.
    connect(ok, &QPushButton::clicked, this, [this, applyActive] {
        if (applyActive()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, applyActive);
    connect(help, &QPushButton::clicked, this, [this] {
        if (showHelp) showHelp(pages_->currentIndex() == 0 ? 1118 : 1119);
    });
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportViewerFile(); });
    connect(preview, &QPushButton::clicked, this, [this] { PreviewPage(); });
    connect(create, &QPushButton::clicked, this, [this] { CreatePage(); });
}

void ViewerExportSheet::Tell(int id, const std::string& argument) { tell_(id, qvreport::FormatMessage(id, argument)); }

// With no settings file named, nothing is written and nothing is said. A failed write is told as
// message 1066 but not returned, so callers carry on as if it had been saved.
void ViewerExportSheet::Save(const qvwin::ProfileFile& settings) {
    if (!context_.settingsFile.empty() && !settings.Save(context_.settingsFile)) Tell(1066, context_.settingsFile);
}

bool ViewerExportSheet::ApplyInputFile() {
    std::string name = S(file_->text());
    const int check = CheckViewerFileName(name);
    if (check != 0) {
        // Only refusal 620 has a message, which names the file; any other refusal just beeps.
        if (check == 620) Tell(620, name);
        else QApplication::beep();
        file_->setFocus();
        return false;
    }
    // The caller's file name is set before the settings are written, so it stands even if that
    // write fails.
    if (context_.viewerFile) *context_.viewerFile = name;
    file_->setText(Q(name));
    // Loaded afresh because the other page may have saved its values since the sheet opened;
    // writing back an older copy would lose them.
    qvwin::ProfileFile settings = qvwin::ProfileFile::Load(context_.settingsFile);
    settings.Set("Defaults", "PdiDir", DirectoryOf(name));
    Save(settings);
    return true;
}

// Returns what the export callback returns, or 0 when the file name is refused or there is no
// callback.
int ViewerExportSheet::ExportViewerFile() {
    // Only bit 0 changes: flags of 6 become 7 with the box checked, and 7 becomes 6 with it clear.
    // This comes before the name is checked, so the choice is kept even when the name is refused.
    if (objects_->isEnabled() && context_.objectFlags)
        *context_.objectFlags = std::uint8_t((*context_.objectFlags & ~1u) | (objects_->isChecked() ? 1u : 0u));
    if (!ApplyInputFile()) return 0;
    const int result = context_.runExport ? context_.runExport() : 0;
    activateWindow();
    file_->setFocus();
    return result;
}

ViewerPageValues ViewerExportSheet::TakeValues() const {
    ViewerPageValues v;
    v.controlUrl = S(control_->text());
    v.documentName = S(document_->text());
    v.inputUrl = S(input_->text());
    v.imageUrl = S(image_->text());
    v.heightPercent = height_->value();
    v.widthPercent = width_->value();
    return v;
}

// Returns false with the sheet's settings untouched when the check refuses a value. Refusal 351
// points to the control address, any other to the input address.
bool ViewerExportSheet::ApplyObjectTag() {
    ViewerPageValues v = TakeValues();
    const int check = CheckViewerPageValues(v);
    if (check != 0) {
        Tell(check);
        (check == 351 ? control_ : input_)->setFocus();
        return false;
    }
    // The field is set from the checked values, so it shows what is about to be saved.
    input_->setText(Q(v.inputUrl));
    qvwin::ProfileFile settings = qvwin::ProfileFile::Load(context_.settingsFile);
    WriteViewerPageValues(settings, v, true);
    Save(settings);
    return true;
}

// Works on the fields as they stand and saves nothing, so a page can be looked at before it is
// applied.
void ViewerExportSheet::PreviewPage() {
    ViewerPageValues v = TakeValues();
    int refusal = 0;
    // An empty result means the page was refused, with the message number left in refusal.
    const auto page = BuildViewerHtmlPage(v, &refusal);
    if (!page) {
        Tell(refusal);
        (refusal == 351 ? control_ : input_)->setFocus();
        return;
    }
    HtmlPreviewDialog preview(*page, this);
    preview.exec();
}

// The settings are saved only once the document has been created; a refusal or failure leaves them
// as they were.
void ViewerExportSheet::CreatePage() {
    ViewerPageValues v = TakeValues();
    // Without an ask callback the question counts as answered with yes.
    const int result = CreateViewerHtmlDocument(v, [this](const std::string& file) {
        return !context_.ask || context_.ask(qvreport::FormatMessage(824, file));
    });
    if (result == 0) {
        qvwin::ProfileFile settings = qvwin::ProfileFile::Load(context_.settingsFile);
        WriteViewerPageValues(settings, v, false);
        Save(settings);
        if (context_.inform) context_.inform(qvreport::FormatMessage(354));
        return;
    }
    // Only a positive result is a message number; a negative one moves the focus without a word.
    // The focus goes to the control address for 351, the input address for 350 and the document
    // name for the rest.
    if (result > 0) Tell(result, v.documentName);
    (result == 351 ? control_ : result == 350 ? input_ : document_)->setFocus();
}

}  // namespace qvexport
