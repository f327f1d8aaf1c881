/*
 * Runs the dialog in which the user sets the options of an HTML export, with the path rules behind
 * it as free functions. The sheet works on its own copy of the options: edits on the first page go
 * into it at once through ReadLocation, while the other two pages are read on a change of kind and
 * when the sheet ends by Export or Close. Those two count only once they have been shown. Closing
 * goes through `done`, which turns the paths into full ones where they resolve.
 */
#include "qvwrun/output/export/html_sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/output/export/html_export.h"
#include "file_names.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace fs = std::filesystem;

// Red is in the low byte, so 0x000080 is a dark red. The order matters: the position here is also
// the entry of the colour box, and SampleTextColour knows Gray by its position.
const std::array<HtmlColour, 16> kHtmlColours = {{{"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},
                                                   {"Olive", 0x008080},  {"Navy", 0x800000},   {"Purple", 0x800080},
                                                   {"Teal", 0x808000},   {"Gray", 0x808080},   {"Silver", 0xC0C0C0},
                                                   {"Red", 0x0000FF},    {"Lime", 0x00FF00},   {"Yellow", 0x00FFFF},
                                                   {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},
                                                   {"White", 0xFFFFFF}}};

int IndexOfHtmlColour(std::uint32_t colour) {
    for (std::size_t i = 0; i < kHtmlColours.size(); ++i)
        if (kHtmlColours[i].value == colour) return int(i);
    return 0;
}

std::uint32_t SampleTextColour(int index) {
    if (index == 7) return 0xFFFFFF;  // Gray's complement would hardly show
    // The complement within 24 bits: Navy, 0x800000, gives 0x7FFFFF. An index outside the table is
    // drawn to its nearer end.
    return ~kHtmlColours[std::size_t(std::clamp(index, 0, 15))].value & 0xFFFFFF;
}

namespace {

QPushButton* BrowseButton(int id) {
    auto* b = Named(new QPushButton(QStringLiteral("...")), id);
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    return b;
}

QColor ColourOf(std::uint32_t value) { return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)); }

// The Background page's sample: the colour, or the picture tiled, with three lines of text.
class BackgroundSample : public QWidget {
public:
    // The sample keeps no state and asks these while it paints. BuildBackground has to set them
    // before the first paint, as calling an empty std::function throws.
    std::function<bool()> imageKind;
    std::function<int()> colourIndex;
    std::function<QString()> imageFile;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect().adjusted(1, 1, -1, -1);
        p.setClipRect(r);
        QColor text;
        if (!imageKind()) {
            const int i = colourIndex();
            if (i < 0) return;
            p.fillRect(r, ColourOf(kHtmlColours[std::size_t(std::min(i, 15))].value));
            text = ColourOf(SampleTextColour(i));
        } else {
            // The file is loaded anew at each paint, so a name typed into the field shows at the
            // next update.
            const QImage tile(imageFile());
            if (tile.isNull() || tile.width() == 0 || tile.height() == 0) return;  // no picture: no text
            for (int x = r.left(); x < r.right(); x += tile.width())
                for (int y = r.top(); y < r.bottom(); y += tile.height()) p.drawImage(x, y, tile);
            text = ColourOf(0xFF0000);
        }
        p.setPen(text);
        const auto line = [&](const char* words, bool bold, bool italic, int points, int baseline) {
            QFont f(QStringLiteral("Times New Roman"));
            f.setPointSize(points);
            f.setBold(bold);
            f.setItalic(italic);
            p.setFont(f);
            const QString s = QString::fromLatin1(words);
            // The width is taken with the font just set, so each line is centred by its own size;
            // `baseline` is the foot of the letters, not their top.
            p.drawText(r.left() + (r.width() - p.fontMetrics().horizontalAdvance(s)) / 2, baseline, s);
        };
        line("Reports", true, false, 12, r.top() + r.height() / 4);
        line("on the", false, false, 12, r.top() + r.height() / 2);
        line("Internet", true, true, 18, r.bottom() - r.height() / 4);
    }
};

}  // namespace

// Gives "/out/list" for "/out/list.html", with no separator at the end.
std::string FileWithoutExtension(const std::string& file) { return DirectoryOf(file) + StemOf(file); }

std::string FollowingImageDirectory(const std::string& outputFile, bool imagesWithOutput) {
    // For "/out/list.html" this is "/out/" or "/out/list". The Location page compares the current
    // directory with it to see whether the user has set one.
    return imagesWithOutput ? DirectoryOf(outputFile) : FileWithoutExtension(outputFile);
}

std::string SampleImageTag(const qvreport::QvHtmlExportOptions& options) {
    std::string relative;
    // With the pictures beside the page the name needs no path. Otherwise "/out/" and "/out/list"
    // with the format JPG give "list/sample.JPG" as the source.
    if (!options.imagesWithOutput) MakeRelativePath(options.outputDirectory, options.imageDirectory, relative);
    return "<img src = \"" + relative + "sample." + options.imageFormat + "\">";
}

int CheckHtmlOutputFile(const std::string& file, bool fullCheck) {
    // The answer is 0 or the number of the message to show. "CON" is refused in upper or lower
    // case even without the full check. The full check may make and remove a trial file on the
    // disk, and reading the page while the user types goes without it.
    if (Upper(file) == "CON") return 620;
    if (!fullCheck) return 0;
    std::string full;
    return ResolvesTo(file, full) ? 0 : 620;
}

void StoreLocation(qvreport::QvHtmlExportOptions& options) {
    if (options.imagesWithOutput) options.imageDirectory = options.outputDirectory;
    std::string& format = options.imageFormat;
    const auto first = format.find_first_not_of(' ');
    // Blanks around the format and one dot before it are dropped, so " .gif" becomes "gif". A
    // format of blanks becomes empty, which is why the dot is looked for after a test.
    format = first == std::string::npos ? std::string() : format.substr(first, format.find_last_not_of(' ') - first + 1);
    if (!format.empty() && format[0] == '.') format.erase(0, 1);
}

void ResolveSheetPaths(qvreport::QvHtmlExportOptions& options) {
    std::string full;
    if (ResolvesTo(options.outputFile, full)) {
        options.outputFile = full;
        options.outputDirectory = DirectoryOf(full);
        if (options.imagesWithOutput) options.imageDirectory = options.outputDirectory;
    }
    if (!options.imagesWithOutput && !options.imageDirectory.empty()) {
        // ResolvesTo refuses directories, so a file name inside the directory is resolved in its
        // place and the directory is taken back from the answer.
        std::string sample = options.imageDirectory;
        if (sample.back() != '/') sample += '/';
        std::error_code ec;
        // The directory when it is there: its full path, ending in "/".
        if (fs::is_directory(options.imageDirectory, ec) && ResolvesTo(sample + "sample.jpg", full)) options.imageDirectory = DirectoryOf(full);
    }
    if (!options.backgroundImage.empty() && ResolvesTo(options.backgroundImage, full)) options.backgroundImage = full;
}

// ---- The sheet

HtmlExportSheet::HtmlExportSheet(const qvreport::QvHtmlExportOptions& options, DialogMessage tell, QWidget* parent)
    : QDialog(parent), options_(options), tell_(std::move(tell)) {
    setWindowTitle(QStringLiteral("HTML Export"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pages"));
    layout->addWidget(tabs);
    // The order sets the page numbers used below: 0 Location, 1 Background, 2 Border.
    BuildLocation(tabs);
    BuildBackground(tabs);
    BuildBorder(tabs);
    connect(tabs, &QTabWidget::currentChanged, this, [this](int page) {
        // A page takes the options when it is first shown.
        if (page == 1 && !backgroundSeen_) {
            backgroundSeen_ = true;
            // A colour outside the table is shown as Black, and the option is brought into line
            // with what the box shows.
            colour_->setCurrentIndex(IndexOfHtmlColour(options_.backgroundColor));
            options_.backgroundColor = kHtmlColours[std::size_t(colour_->currentIndex())].value;
            BackgroundKindChanged();
        }
        if (page == 2 && !borderSeen_) {
            borderSeen_ = true;
            BorderKindChanged();
        }
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* exportButton = Named(new QPushButton(QStringLiteral("Export")), 1);
    auto* cancel = Named(new QPushButton(QStringLiteral("Cancel")), 2);
    auto* close = Named(new QPushButton(QStringLiteral("Cl&ose")), HTML_SHEET_CLOSE);
    auto* help = Named(new QPushButton(QStringLiteral("Help")), 9);
    for (QPushButton* b : {exportButton, cancel, close, help}) buttons->addWidget(b);
    exportButton->setDefault(true);
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, [this, tabs] {
        if (!ReadLocation(true)) {
            // The sheet stays open on the file name for the user to correct.
            tabs->setCurrentIndex(0);
            outputFile_->setFocus();
            return;
        }
        Finish(HTML_SHEET_EXPORT);
    });
    connect(close, &QPushButton::clicked, this, [this] {
        // The answer is not looked at: the sheet closes even with a name that Export would refuse.
        ReadLocation(false);
        Finish(HTML_SHEET_CLOSE);
    });
    // Cancel skips Finish, but what was read into `options_` before stays there; the result code
    // tells the caller which way the sheet ended.
    connect(cancel, &QPushButton::clicked, this, [this] { done(HTML_SHEET_CANCEL); });
    connect(help, &QPushButton::clicked, this, [this] {
        if (showHelp) showHelp(1117);
    });
}

void HtmlExportSheet::Finish(int result) {
    // A page not shown leaves its options alone; reading it would replace a colour outside the
    // table by Black.
    if (backgroundSeen_) ReadBackground();
    if (borderSeen_) ReadBorder();
    done(result);
}

void HtmlExportSheet::done(int result) {
    // Escape and the window's close button arrive here too, through QDialog::reject, so the paths
    // are resolved on those ways out as well.
    ResolveSheetPaths(options_);
    QDialog::done(result);
}

// The controls are built and filled before the signals are connected, so filling them does not
// call ReadLocation on a half-filled page.
void HtmlExportSheet::BuildLocation(QTabWidget* tabs) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("10055"));
    auto* form = new QVBoxLayout(page);
    form->addWidget(new QLabel(QStringLiteral("Export &File Name:")));
    auto* fileRow = new QHBoxLayout;
    outputFile_ = Named(new QLineEdit, 1145);
    outputFile_->setMaxLength(260);
    auto* browseFile = BrowseButton(1146);
    fileRow->addWidget(outputFile_);
    fileRow->addWidget(browseFile);
    form->addLayout(fileRow);
    // The label is reached as the first item of the layout, so it has to stay first; the line edit
    // did not exist when it was made.
    static_cast<QLabel*>(form->itemAt(0)->widget())->setBuddy(outputFile_);

    form->addWidget(new QLabel(QStringLiteral("Convert all images to this format:")));
    format_ = Named(new QComboBox, 1151);
    format_->setEditable(true);
    format_->addItems({QStringLiteral("BMP"), QStringLiteral("GIF"), QStringLiteral("JPG")});  // sorted
    format_->lineEdit()->setMaxLength(3);
    form->addWidget(format_);
    copyAll_ = Named(new QCheckBox(QStringLiteral("Copy all images to the image directory")), 1152);
    withOutput_ = Named(new QCheckBox(QStringLiteral("Place images in the same directory as the output file")), 1150);
    // The two boxes are hidden but still in use: ReadLocation takes their state, and the values
    // set at the end of this function decide it.
    copyAll_->hide();
    withOutput_->hide();
    form->addWidget(copyAll_);
    form->addWidget(withOutput_);

    form->addWidget(new QLabel(QStringLiteral("Image Directory:")));
    auto* dirRow = new QHBoxLayout;
    imageDirectory_ = Named(new QLineEdit, 1147);
    imageDirectory_->setMaxLength(260);
    auto* browseDir = BrowseButton(1148);
    dirRow->addWidget(imageDirectory_);
    dirRow->addWidget(browseDir);
    form->addLayout(dirRow);
    auto* sampleGroup = new QGroupBox(QStringLiteral("Sample HTML Image Tag"));
    auto* sampleLayout = new QVBoxLayout(sampleGroup);
    sampleTag_ = Named(new QLabel, 1149);
    sampleTag_->setAlignment(Qt::AlignCenter);
    sampleTag_->setTextFormat(Qt::PlainText);
    sampleLayout->addWidget(sampleTag_);
    form->addWidget(sampleGroup);
    openInBrowser_ = Named(new QCheckBox(QStringLiteral("O&pen file in default browser after export.")), 1017);
    form->addWidget(openInBrowser_);
    form->addStretch();
    tabs->addTab(page, QStringLiteral("Location"));

    // What the page shows when it opens.
    const QString wanted = Q(options_.imageFormat);
    // The first entry that starts with the wanted text is taken, in either case of letters: "jp"
    // selects JPG. A format that fits no entry goes into the edit field as it is.
    int at = -1;
    for (int i = 0; i < format_->count() && at < 0; ++i)
        if (format_->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) at = i;
    if (at >= 0) format_->setCurrentIndex(at);
    else format_->setEditText(wanted);
    // These two are fixed at each opening of the sheet, whatever the options brought: the pictures
    // get a directory of their own, and copying is switched on.
    options_.imagesWithOutput = 0;
    options_.copyAllImages = 1;
    if (options_.imageDirectory.empty() && !options_.outputFile.empty()) options_.imageDirectory = FileWithoutExtension(options_.outputFile);
    options_.imageFormat = S(format_->currentText());
    ShowLocation();

    connect(outputFile_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The image directory follows the name while the user has not set it otherwise.
        const bool follows = options_.imageDirectory == FollowingImageDirectory(options_.outputFile, options_.imagesWithOutput);
        // `follows` has to be asked before this call, which puts the new name into `options_`.
        // Typing "/out/lis" on to "/out/list" then moves the picture directory from "/out/lis" to
        // "/out/list".
        ReadLocation(false);
        if (follows) {
            options_.imageDirectory = FollowingImageDirectory(S(text), options_.imagesWithOutput);
            ShowLocation();
        }
        RefreshSample();
    });
    connect(imageDirectory_, &QLineEdit::textEdited, this, [this] {
        ReadLocation(false);
        RefreshSample();
    });
    connect(format_, &QComboBox::currentTextChanged, this, [this] {
        ReadLocation(false);
        RefreshSample();
    });
    connect(browseFile, &QPushButton::clicked, this, [this] {
        ReadLocation(false);
        // An empty directory follows as well here, and letters are compared without case.
        const bool follows = options_.imageDirectory.empty() ||
                             Upper(options_.imageDirectory) == Upper(FileWithoutExtension(options_.outputFile));
        QString start = options_.outputFile.empty() ? Q(places.reportDirectory) : Q(options_.outputFile);
        QString chosen;
        while (true) {
            chosen = QFileDialog::getSaveFileName(this, QStringLiteral("HTML File"), start,
                                                  QStringLiteral("HTML File (*.HTM *.htm *.html)"), nullptr,
                                                  QFileDialog::DontConfirmOverwrite);
            if (chosen.isEmpty()) return;
            // Report libraries are no longer made: a new one's name is taken only when the
            // user says so, else the dialog comes again.
            const std::string extension = Upper(fs::path(S(chosen)).extension().string());
            std::error_code ec;
            // The question is asked for a library name that is not there yet, and only when an
            // `ask` function is set; other names end the loop at once.
            if ((extension != ".RP5" && extension != ".RT5") || fs::exists(S(chosen), ec) || !places.ask ||
                places.ask(std::string(qvreport::MessageText(7020))))
                break;
            start = chosen;
        }
        options_.outputFile = S(chosen);
        options_.outputDirectory = DirectoryOf(options_.outputFile);
        if (options_.imagesWithOutput) options_.imageDirectory = options_.outputDirectory;
        else if (follows) options_.imageDirectory = FileWithoutExtension(options_.outputFile) + "/";
        ShowLocation();
    });
    connect(browseDir, &QPushButton::clicked, this, [this] {
        QString start = imageDirectory_->text();
        if (start.isEmpty()) start = Q(options_.imageDirectory);
        if (start.isEmpty()) start = Q(places.dataDirectory);
        const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("HTML Image Directory"), start);
        if (chosen.isEmpty()) return;
        // setText does not send textEdited, so reading and refreshing are done by hand. The name
        // is cut to the 260 characters the field allows.
        imageDirectory_->setText(chosen.left(260));
        ReadLocation(false);
        RefreshSample();
    });
}

void HtmlExportSheet::ShowLocation() {
    // The way from `options_` to the controls, the reverse of ReadLocation. setText sends no
    // textEdited, so filling the fields does not start the handlers that call this.
    outputFile_->setText(Q(options_.outputFile));
    imageDirectory_->setText(Q(options_.imageDirectory));
    copyAll_->setChecked(options_.copyAllImages != 0);
    withOutput_->setChecked(options_.imagesWithOutput != 0);
    openInBrowser_->setChecked(options_.openInBrowser != 0);
    RefreshSample();
}

void HtmlExportSheet::RefreshSample() { sampleTag_->setText(Q(SampleImageTag(options_))); }

bool HtmlExportSheet::ReadLocation(bool check) {
    // The fields are stored before the check, so `options_` holds the new name even when the
    // answer is false; StoreLocation is skipped then.
    options_.outputFile = S(outputFile_->text());
    options_.imageFormat = S(format_->currentText());
    options_.copyAllImages = copyAll_->isChecked();
    options_.imagesWithOutput = withOutput_->isChecked();
    options_.imageDirectory = S(imageDirectory_->text());
    options_.openInBrowser = openInBrowser_->isChecked();
    options_.outputDirectory = DirectoryOf(options_.outputFile);
    // Without `check` only "CON" gives a message, so a half-typed name is let through in silence.
    if (CheckHtmlOutputFile(options_.outputFile, check) != 0 && (check || Upper(options_.outputFile) == "CON")) {
        tell_(620, qvreport::FormatMessage(620, options_.outputFile));
        return false;
    }
    StoreLocation(options_);
    return true;
}

void HtmlExportSheet::BuildBackground(QTabWidget* tabs) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("10053"));
    auto* form = new QVBoxLayout(page);
    image_ = Named(new QRadioButton(QStringLiteral("&Image")), 212);
    colourKind_ = Named(new QRadioButton(QStringLiteral("C&olor")), 211);
    auto* kinds = new QButtonGroup(page);
    kinds->addButton(image_);
    kinds->addButton(colourKind_);
    colour_ = Named(new QComboBox, 201);
    for (const HtmlColour& c : kHtmlColours) {
        QPixmap swatch(20, 12);
        swatch.fill(ColourOf(c.value));
        QPainter outline(&swatch);
        outline.drawRect(0, 0, 19, 11);
        colour_->addItem(QIcon(swatch), QString::fromLatin1(c.name));
    }
    colour_->setMaxVisibleItems(16);
    backgroundImage_ = Named(new QLineEdit, 202);
    backgroundImage_->setMaxLength(260);
    auto* browse = BrowseButton(210);
    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(colourKind_);
    colourRow->addWidget(colour_, 1);
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(image_);
    imageRow->addWidget(backgroundImage_, 1);
    imageRow->addWidget(browse);
    form->addLayout(imageRow);
    form->addLayout(colourRow);
    auto* group = new QGroupBox(QStringLiteral("Sample"));
    auto* groupLayout = new QVBoxLayout(group);
    auto* sample = new BackgroundSample;
    sample->setObjectName(QStringLiteral("207"));
    sample->setMinimumSize(200, 110);
    // Reading the live controls lets the sample show a choice before it is stored.
    sample->imageKind = [this] { return image_->isChecked(); };
    sample->colourIndex = [this] { return colour_->currentIndex(); };
    sample->imageFile = [this] { return backgroundImage_->text(); };
    sample_ = sample;
    groupLayout->addWidget(sample);
    form->addWidget(group);
    form->addStretch();
    tabs->addTab(page, QStringLiteral("Background"));

    (options_.backgroundKind == qvreport::HTML_BACKGROUND_IMAGE ? image_ : colourKind_)->setChecked(true);
    backgroundImage_->setText(Q(options_.backgroundImage));
    colour_->setCurrentIndex(IndexOfHtmlColour(options_.backgroundColor));
    // `clicked` is not sent by setChecked, so the choice set above does not run this; the
    // constructor's handler does when the page is first shown.
    connect(image_, &QRadioButton::clicked, this, [this] { BackgroundKindChanged(); });
    connect(colourKind_, &QRadioButton::clicked, this, [this] { BackgroundKindChanged(); });
    connect(colour_, &QComboBox::currentIndexChanged, sample_, [this] { sample_->update(); });
    connect(backgroundImage_, &QLineEdit::textChanged, sample_, [this] { sample_->update(); });
    connect(browse, &QPushButton::clicked, this, [this] {
        const std::string current = S(backgroundImage_->text());
        const QString start = current.empty() ? Q(places.pictureDirectory) : Q(current);
        const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Background Picture"), start,
                                                            QStringLiteral("Pictures (*.jpg *.jpeg *.gif *.bmp *.png);;All files (*)"));
        if (chosen.isEmpty()) return;
        backgroundImage_->setText(chosen);
        // setText has already asked for a new sample through textChanged; what is left is to store
        // the name.
        ReadBackground();
    });
}

void HtmlExportSheet::BackgroundKindChanged() {
    ReadBackground();
    const bool image = image_->isChecked();
    // Enabling comes before the focus, as a disabled widget does not take it.
    colour_->setEnabled(!image);
    backgroundImage_->setEnabled(image);
    // The button is found by the number BuildBackground gives it, so the two have to change
    // together.
    findChild<QPushButton*>(QStringLiteral("210"))->setEnabled(image);
    (image ? static_cast<QWidget*>(backgroundImage_) : colour_)->setFocus();
    sample_->update();
}

void HtmlExportSheet::ReadBackground() {
    options_.backgroundKind = image_->isChecked() ? qvreport::HTML_BACKGROUND_IMAGE : qvreport::HTML_BACKGROUND_COLOR;
    options_.backgroundImage = S(backgroundImage_->text());
    // No choice in the box, index -1, is stored as Black.
    options_.backgroundColor = kHtmlColours[std::size_t(std::clamp(colour_->currentIndex(), 0, 15))].value;
}

void HtmlExportSheet::BuildBorder(QTabWidget* tabs) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("10054"));
    auto* form = new QVBoxLayout(page);
    noBorder_ = Named(new QRadioButton(QStringLiteral("&None")), 203);
    borderWidth_ = Named(new QRadioButton(QStringLiteral("&Width")), 204);
    auto* kinds = new QButtonGroup(page);
    kinds->addButton(noBorder_);
    kinds->addButton(borderWidth_);
    width_ = Named(new QSpinBox, 205);
    // The width starts at 1, since having no border is a matter for the other button and not a
    // width of 0.
    width_->setRange(1, 100);
    width_->setAlignment(Qt::AlignRight);
    auto* row = new QHBoxLayout;
    row->addWidget(borderWidth_);
    row->addWidget(width_);
    row->addStretch();
    form->addWidget(noBorder_);
    form->addLayout(row);
    form->addStretch();
    tabs->addTab(page, QStringLiteral("Border"));
    (options_.border ? borderWidth_ : noBorder_)->setChecked(true);
    // A width outside 1 to 100 is shown as the nearer end, and ReadBorder stores that once the
    // page has been opened.
    width_->setValue(std::clamp(int(options_.borderWidth), 1, 100));
    connect(noBorder_, &QRadioButton::clicked, this, [this] { BorderKindChanged(); });
    connect(borderWidth_, &QRadioButton::clicked, this, [this] {
        // This enables the field first, so that it can take the focus.
        BorderKindChanged();
        width_->setFocus();
    });
}

void HtmlExportSheet::BorderKindChanged() {
    ReadBorder();
    width_->setEnabled(borderWidth_->isChecked());
}

void HtmlExportSheet::ReadBorder() {
    options_.border = borderWidth_->isChecked();
    // The width is stored even with no border chosen, so switching the border off does not lose
    // it.
    options_.borderWidth = width_->value();
}

}  // namespace qvexport
