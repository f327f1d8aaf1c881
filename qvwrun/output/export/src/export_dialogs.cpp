/*
 * Shows the modal dialogs in which the user picks an export type and edits its options.
 * ExportTypeDialog maps the selected row to a type and hands over to RunOptionsDialog, the HTML
 * sheet, the viewer sheet or the library callback. The option dialogs share one frame, which holds
 * a reference to the caller's ExportOptions and writes into it when Export or Close is pressed,
 * not while the user types. They answer 0 for Export, 1 for Close and 2 for Cancel. A derived
 * constructor adds its own controls first and calls AddButtons last, because the buttons go to the
 * end of the layout.
 */
#include "qvwrun/output/export/export_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/output/export/html_sheet.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/expr/formatting.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace {

// The frame uses this text both as window title and as object name, so changing a caption also
// changes the name by which the dialog can be found.
const char* CaptionOf(int type) {
    switch (type) {
        case EXPORT_TEXT: return "Text Export";
        case EXPORT_XBASE: return "Xbase";
        case EXPORT_WORKSHEET: return "Worksheet Export";
        case EXPORT_RTF: return "RTF Export";
        case EXPORT_DATA_FILE: return "Text Data File";
        case EXPORT_MERGE_FILE: return "Word Merge File";
        default: return "Export";
    }
}

// The built-in types the list offers, by their texts.
struct BuiltIn {
    // The text is also the key that leads back to the type: ChooseExportType compares the selected
    // row with it. The texts must therefore differ from one another and contain no tab, which
    // marks a library row.
    int type;
    const char* text;
};
constexpr BuiltIn kBuiltIn[] = {{EXPORT_TEXT, "Text"},           {EXPORT_XBASE, "Xbase"},
                                {EXPORT_WORKSHEET, "Worksheet"}, {EXPORT_RTF, "Rich Text Format (RTF)"},
                                {EXPORT_DATA_FILE, "Text Data File"}, {EXPORT_MERGE_FILE, "Word Merge File"},
                                {EXPORT_HTML, "HTML"},           {EXPORT_VIEWER, "ActiveX Viewer File"}};

// ---- Text

class TextDialog : public OptionsDialog {
public:
    TextDialog(ExportOptions& options, DialogMessage tell, QWidget* parent) : OptionsDialog(EXPORT_TEXT, options, std::move(tell), parent) {
        auto* group = Named(new QGroupBox(QStringLiteral("Text File Options"), this), 202);
        auto* form = new QVBoxLayout(group);
        form->addWidget(new QLabel(QStringLiteral("Character set:")));
        ansi_ = Named(new QRadioButton(QStringLiteral("&Windows (ANSI)")), 204);
        auto* dos = Named(new QRadioButton(QStringLiteral("&DOS (PC)")), 203);
        form->addWidget(ansi_);
        form->addWidget(dos);
        form->addWidget(new QLabel(QStringLiteral("Carriage returns:")));
        auto* every = Named(new QRadioButton(QStringLiteral("E&very line")), 205);
        once_ = Named(new QRadioButton(QStringLiteral("&Once per band")), 206);
        form->addWidget(every);
        form->addWidget(once_);
        // Each pair switches on its own.
        auto* set = new QButtonGroup(this);
        // The four buttons have the same parent, and Qt would otherwise let just one of the four
        // be checked.
        set->addButton(ansi_);
        set->addButton(dos);
        auto* ends = new QButtonGroup(this);
        ends->addButton(every);
        ends->addButton(once_);
        (options.textOptions & TEXT_ANSI ? ansi_ : dos)->setChecked(true);
        (options.textOptions & TEXT_ONCE_PER_BAND ? once_ : every)->setChecked(true);
        layout()->addWidget(group);
        AddButtons();
    }

private:
    // Both pairs are packed into one byte: Windows characters with a line end on every line give
    // 1, DOS characters with one per band give 2. There is nothing to refuse here, so the answer
    // is true whether or not an export follows.
    bool StoreOptions(bool) override {
        options_.textOptions = std::uint8_t((ansi_->isChecked() ? TEXT_ANSI : 0) | (once_->isChecked() ? TEXT_ONCE_PER_BAND : 0));
        return true;
    }
    QRadioButton *ansi_, *once_;
};

// ---- RTF: the file name alone

class RtfDialog : public OptionsDialog {
public:
    // This dialog has no options of its own to store, so Store deals with nothing beyond the file
    // name that the frame already offers.
    RtfDialog(ExportOptions& options, DialogMessage tell, QWidget* parent) : OptionsDialog(EXPORT_RTF, options, std::move(tell), parent) {
        AddButtons();
    }
};

// ---- xBase and worksheet

class BandDialog : public OptionsDialog {
public:
    BandDialog(int type, ExportOptions& options, DialogMessage tell, QWidget* parent, const std::array<std::string, 8>& groups)
        : OptionsDialog(type, options, std::move(tell), parent) {
        // The same dialog serves two types with separate bands, so the type decides here, and
        // again in StoreOptions, which of the two is meant.
        bands_ = BandList(type == EXPORT_XBASE ? options.xbaseBand : options.worksheetBand, groups);
        AddButtons();
    }

private:
    // Store has already put the full path into the options when this runs, so the extension is
    // added to that stored path and not to the text in the edit field.
    bool StoreOptions(bool) override {
        // A name without an extension gets the format's.
        qvrun::SetDefaultExtension(options_.FileOf(type_), type_ == EXPORT_XBASE ? "DBF" : "WKS", false);
        std::uint8_t& band = type_ == EXPORT_XBASE ? options_.xbaseBand : options_.worksheetBand;
        // The old band is passed along as the fallback for a list without a current row.
        band = SelectedBand(bands_, band);
        return true;
    }
    QListWidget* bands_;
};

// ---- Text data and merge files

class DataFileDialog : public OptionsDialog {
public:
    DataFileDialog(int type, ExportOptions& options, DialogMessage tell, QWidget* parent, const std::array<std::string, 8>& groups)
        : OptionsDialog(type, options, std::move(tell), parent) {
        DataFileOptions& o = options.DataOptionsOf(type);
        bands_ = BandList(o.band, groups);
        auto* group = new QGroupBox(QStringLiteral("File Type"), this);
        auto* box = new QVBoxLayout(group);
        const std::pair<int, const char*> kinds[] = {{214, "Comma Separated &Value (.CSV)"},
                                                     {215, "&Tab Separated Value (.TXT)"},
                                                     {216, "Fixed &Width (.SDF)"},
                                                     {217, "Ch&aracter Separated Value (.TXT)"}};
        auto* set = new QButtonGroup(this);
        for (const auto& [id, text] : kinds) {
            auto* b = Named(new QRadioButton(QString::fromUtf8(text)), id);
            // The group ids equal the object names, 214 to 217, and lie 213 above the kinds 1 to
            // 4. The code that checks a button and the code that reads it back both rely on this
            // numbering.
            set->addButton(b, id);
            box->addWidget(b);
        }
        kinds_ = set;
        layout()->addWidget(group);
        auto* row = new QHBoxLayout;
        separator_ = Named(new QLineEdit(Q(o.separator)), 220);
        separator_->setMaxLength(10);
        auto* label = new QLabel(QStringLiteral("Se&parator:"));
        label->setBuddy(separator_);
        row->addWidget(label);
        row->addWidget(separator_);
        static_cast<QVBoxLayout*>(layout())->addLayout(row);
        names_ = Named(new QCheckBox(QStringLiteral("Field &Names on First Line")), 218);
        dos_ = Named(new QCheckBox(QStringLiteral("&Use DOS (PC) Character Set")), 219);
        layout()->addWidget(names_);
        layout()->addWidget(dos_);
        names_->setChecked(o.names);
        int kind = o.kind;
        if (type == EXPORT_MERGE_FILE) {
            // A merge file is comma or tab separated.
            if (kind == KIND_FIXED || kind == KIND_SEPARATOR) kind = KIND_COMMA;
            for (int id : {216, 217}) set->button(id)->setEnabled(false);
            // The box is left unchecked as well as disabled, so storing a merge file's options
            // sets dosCharacters to false.
            dos_->setEnabled(false);
        } else {
            dos_->setChecked(o.dosCharacters);
        }
        // The clamp makes sure that a button is checked: kind 2 checks 215, and a kind of 0
        // becomes 1 and checks 214.
        if (QAbstractButton* b = set->button(213 + std::clamp(kind, 1, 4))) b->setChecked(true);
        // The starting state has to be set by hand, because idClicked reports the user's clicks
        // and not a setChecked call.
        separator_->setEnabled(kind == KIND_SEPARATOR && type == EXPORT_DATA_FILE);
        connect(set, &QButtonGroup::idClicked, this, [this](int id) {
            separator_->setEnabled(id == 217);
            if (id == 217) separator_->setFocus();
        });
        AddButtons();
    }

private:
    // An empty separator is refused with message 1092 when an export is to follow; Close accepts
    // it, so unfinished settings can be kept. The test comes before the first assignment, so a
    // refusal leaves the data file options untouched, and Store then puts the file name back.
    bool StoreOptions(bool exporting) override {
        const int checked = kinds_->checkedId();
        if (exporting && checked == 217 && separator_->text().isEmpty()) {
            tell_(1092, "A Separator must be supplied");
            separator_->setFocus();
            return false;
        }
        DataFileOptions& o = options_.DataOptionsOf(type_);
        // checkedId gives -1 when no button is checked, and that ends as kind 0.
        o.kind = checked == 217 ? KIND_SEPARATOR : checked == 216 ? KIND_FIXED : checked == 215 ? KIND_TAB : checked == 214 ? KIND_COMMA : 0;
        o.names = names_->isChecked();
        o.dosCharacters = dos_->isChecked();
        // The text is stored whatever the kind is, so a separator typed earlier is still there
        // when the user returns to that kind. Separator() ignores it for the other kinds.
        o.separator = S(separator_->text());
        o.band = SelectedBand(bands_, o.band);
        return true;
    }
    QListWidget* bands_;
    QButtonGroup* kinds_;
    QLineEdit* separator_;
    QCheckBox *names_, *dos_;
};

}  // namespace

// ---- The common frame

OptionsDialog::OptionsDialog(int type, ExportOptions& options, DialogMessage tell, QWidget* parent)
    : QDialog(parent), type_(type), options_(options), tell_(std::move(tell)) {
    setObjectName(QString::fromLatin1(CaptionOf(type)));
    setWindowTitle(QString::fromLatin1(CaptionOf(type)));
    // This must stay a QVBoxLayout: AddButtons and DataFileDialog cast layout() back to that type
    // without a check in order to add their rows.
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    name_ = Named(new QLineEdit(Q(options.FileOf(type))), 1000);
    name_->setMaxLength(261);
    auto* label = new QLabel(QStringLiteral("&File Name:"));
    label->setBuddy(name_);
    row->addWidget(label);
    row->addWidget(name_);
    box->addLayout(row);
}

// Export and Close both go through Store and leave the dialog open when it refuses; they differ in
// the flag that asks for the stricter checks of an export. Cancel ends the dialog without storing.
void OptionsDialog::AddButtons() {
    auto* buttons = new QHBoxLayout;
    auto* exportButton = Named(new QPushButton(QStringLiteral("&Export")), 1001);
    auto* close = Named(new QPushButton(QStringLiteral("&Close")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    for (QPushButton* b : {exportButton, close, cancel}) buttons->addWidget(b);
    exportButton->setDefault(true);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (Store(true)) done(0);
    });
    connect(close, &QPushButton::clicked, this, [this] {
        if (Store(false)) done(1);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Checks the name, then lets the derived dialog store its options. An empty name is refused only
// when exporting. Any other name must differ from CON in whatever case and must pass CanTakeFile,
// even on Close. After a refusal the focus returns to the name, and the options are as they were.
bool OptionsDialog::Store(bool exporting) {
    const std::string name = S(name_->text());
    const bool refused = name.empty() ? exporting : (QString::fromStdString(name).compare(QStringLiteral("CON"), Qt::CaseInsensitive) == 0 || !CanTakeFile(name));
    if (refused) {
        tell_(620, qvreport::FormatMessage(620, name));
        name_->setFocus();
        return false;
    }
    // The new name has to be in place before StoreOptions runs, since BandDialog adds its
    // extension there. The old one is kept so that a refusal by StoreOptions can be undone.
    const std::string before = options_.FileOf(type_);
    // A relative name is fixed to the current directory now: out.txt entered while that is /work
    // is stored as /work/out.txt. An empty name stays empty.
    options_.FileOf(type_) = name.empty() ? name : S(QFileInfo(Q(name)).absoluteFilePath());
    if (!StoreOptions(exporting)) {
        options_.FileOf(type_) = before;
        return false;
    }
    return true;
}

// Each row carries its band code as user data, from which SelectedBand reads it back, so the
// visible names can change freely. A selected code that is not in the list makes no row current
// here.
QListWidget* OptionsDialog::BandList(std::uint8_t selected, const std::array<std::string, 8>& groupFields) {
    auto* label = new QLabel(QStringLiteral("&Select Band:"));
    auto* list = Named(new QListWidget(this), 210);
    label->setBuddy(list);
    layout()->addWidget(label);
    layout()->addWidget(list);
    // The codes must fit into a byte, because SelectedBand narrows them to one; the largest here
    // is 110.
    for (int code : {5, 110, 60, 20, 70, 21, 71, 22, 72, 23, 73, 24, 74, 25, 75, 26, 76, 27, 77}) {
        auto* item = new QListWidgetItem(Q(qvrun::BandName(code, groupFields)), list);
        item->setData(Qt::UserRole, code);
        if (code == selected) list->setCurrentItem(item);
    }
    return list;
}

// Returns the caller's value when no row is current, so a stored band that the list does not offer
// survives Export and Close.
std::uint8_t OptionsDialog::SelectedBand(QListWidget* list, std::uint8_t unchanged) {
    const QListWidgetItem* item = list->currentItem();
    return item ? std::uint8_t(item->data(Qt::UserRole).toInt()) : unchanged;
}

// Runs the dialog of one built-in type and returns its result code. Types without a dialog here,
// such as HTML and the viewer file, give 2, the same answer as Cancel. The dialog is destroyed on
// return even when it has a parent, since Qt takes a deleted child off its parent's list.
int RunOptionsDialog(int type, ExportOptions& options, const DialogMessage& tell, QWidget* parent,
                     const std::array<std::string, 8>& groupFields) {
    std::unique_ptr<OptionsDialog> dialog;
    switch (type) {
        case EXPORT_TEXT: dialog = std::make_unique<TextDialog>(options, tell, parent); break;
        case EXPORT_XBASE:
        case EXPORT_WORKSHEET: dialog = std::make_unique<BandDialog>(type, options, tell, parent, groupFields); break;
        case EXPORT_RTF: dialog = std::make_unique<RtfDialog>(options, tell, parent); break;
        case EXPORT_DATA_FILE:
        case EXPORT_MERGE_FILE: dialog = std::make_unique<DataFileDialog>(type, options, tell, parent, groupFields); break;
        default: return 2;
    }
    return dialog->exec();
}

// ---- The list of export types

ExportTypeDialog::ExportTypeDialog(ExportOptions& options, std::vector<LibraryEntry> libraries, bool showMail, DialogMessage tell,
                                   QWidget* parent, std::array<std::string, 8> groupFields)
    : QDialog(parent), options_(options), libraries_(std::move(libraries)), tell_(std::move(tell)), groupFields_(groupFields) {
    setObjectName(QStringLiteral("DEXPDLG"));
    setWindowTitle(QStringLiteral("Export"));
    auto* box = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("E&xport Type:"));
    list_ = Named(new QListWidget(this), 1003);
    label->setBuddy(list_);
    box->addWidget(label);
    box->addWidget(list_);
    for (const BuiltIn& b : kBuiltIn) new QListWidgetItem(QString::fromLatin1(b.text), list_);
    // The tab between name and library text tells a library row from a built-in one; the checks
    // below and ChooseExportType depend on it.
    for (const LibraryEntry& l : libraries_) new QListWidgetItem(Q(l.name) + QLatin1Char('\t') + Q(l.library), list_);
    // After sorting, a row number says nothing about a place in either table, so rows are found by
    // their text from here on.
    list_->sortItems();
    // The current type, or the first entry.
    QString current;
    for (const BuiltIn& b : kBuiltIn)
        if (b.type == options.type) current = QString::fromLatin1(b.text);
    // Library types count from 100: type 101 is the second library. A number beyond the end of the
    // list leaves current empty, and the first row stays selected.
    if (options.type >= 100 && std::size_t(options.type - 100) < libraries_.size()) current = Q(libraries_[std::size_t(options.type - 100)].name);
    list_->setCurrentRow(0);
    for (int i = 0; i < list_->count(); ++i)
        if (!current.isEmpty() && list_->item(i)->text().section(QLatin1Char('\t'), 0, 0) == current) list_->setCurrentRow(i);
    mail_ = Named(new QCheckBox(QStringLiteral("&Send Via MAPI")), 1006);
    mail_->setVisible(showMail);
    box->addWidget(mail_);
    auto* buttons = new QHBoxLayout;
    auto* edit = Named(new QPushButton(QStringLiteral("&Edit")), 1);
    auto* close = Named(new QPushButton(QStringLiteral("&Close")), 2);
    edit->setDefault(true);
    buttons->addWidget(edit);
    buttons->addWidget(close);
    box->addLayout(buttons);
    const auto builtInSelected = [this] {
        const QListWidgetItem* item = list_->currentItem();
        return item && !item->text().contains(QLatin1Char('\t'));
    };
    // The first row was selected before the signal is connected, so the box needs its starting
    // state set here.
    mail_->setEnabled(builtInSelected());
    connect(list_, &QListWidget::currentRowChanged, this, [this, builtInSelected] { mail_->setEnabled(builtInSelected()); });
    // The list closes with 0 when the chosen dialog asks for an export. After Close or Cancel
    // there, it stays open for another choice.
    const auto choose = [this] {
        if (ChooseExportType() == 0) done(0);
    };
    connect(edit, &QPushButton::clicked, this, choose);
    connect(list_, &QListWidget::itemDoubleClicked, this, choose);
    connect(close, &QPushButton::clicked, this, [this] { done(1); });
}

// Returns 0 when an export is to follow, 1 when the options were kept without one, and 2 when
// nothing more is to be done. A library gives whatever its callback returns.
int ExportTypeDialog::ChooseExportType() {
    const QListWidgetItem* item = list_->currentItem();
    if (!item) return 2;
    const QString text = item->text();
    int type = -1;
    for (const BuiltIn& b : kBuiltIn)
        if (text == QString::fromLatin1(b.text)) type = b.type;
    if (type < 0) {
        const QString name = text.section(QLatin1Char('\t'), 0, 0);
        for (std::size_t i = 0; i < libraries_.size(); ++i)
            if (Q(libraries_[i].name) == name) type = 100 + int(i);
    }
    if (type < 0) return 2;
    // The type is stored before its dialog opens, so it remains the current type even when that
    // dialog is cancelled.
    options_.type = type;
    // Without a callback, a library row acts like a cancelled dialog and the list stays open.
    if (type >= 100) return runLibrary ? runLibrary(type) : 2;
    if (type == EXPORT_HTML) {
        // The sheet works on a copy: "Export" keeps it when it changed, "Cl&ose" keeps it
        // always, Cancel drops it.
        HtmlExportSheet sheet(options_.html, tell_, this);
        sheet.places = html;
        const int result = sheet.exec();
        if (result == HTML_SHEET_EXPORT || result == HTML_SHEET_CLOSE) {
            // Export with unchanged settings skips the assignment and the call after it, leaving
            // the stored HTML options exactly as they were.
            if (result == HTML_SHEET_CLOSE || !sheet.Options().SameSettings(options_.html)) {
                options_.html = sheet.Options();
                options_.html.ToPlainFields();
            }
        }
        // The sheet's own codes must be translated: its 1 means Export, while 1 from this method
        // means closed without an export.
        return result == HTML_SHEET_EXPORT ? 0 : result == HTML_SHEET_CLOSE ? 1 : 2;
    }
    if (type == EXPORT_VIEWER) {
        ViewerSheetContext context = viewer;
        // Targets set by the caller take precedence; the options stand in for those left null. The
        // sheet receives pointers into options_, which must therefore outlive it.
        if (!context.viewerFile) context.viewerFile = &options_.viewerFile;
        if (!context.objectFlags) context.objectFlags = &options_.objectFlags;
        ViewerExportSheet sheet(std::move(context), tell_, this);
        sheet.exec();
        // Whatever the sheet returns, the answer is 2, so the list stays open afterwards and is
        // not closed as for an export.
        return 2;
    }
    return RunOptionsDialog(type, options_, tell_, this, groupFields_);
}

}  // namespace qvexport
