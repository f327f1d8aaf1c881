#pragma once
// "HTML Export": the sheet of the HTML export options, three pages (Location, Background,
// Border) over a copy of the options. It ends with 1 after "Export" (checked), 12325 after
// "Cl&ose" (kept without the file check) and 2 after Cancel. Controls carry their dialog ids
// as object names. The rules the pages follow are plain functions, below the sheet.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "qvwrun/output/export/export_dialogs.h"
#include "qvwrun/report/html_options.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace qvexport {

inline constexpr int HTML_SHEET_EXPORT = 1;
inline constexpr int HTML_SHEET_CLOSE = 12325;
inline constexpr int HTML_SHEET_CANCEL = 2;

// The sixteen background colours the sheet offers (red in the low byte).
struct HtmlColour {
    const char* name;
    std::uint32_t value;
};
extern const std::array<HtmlColour, 16> kHtmlColours;
// The index of a colour in the table; 0 (Black) for any other colour.
int IndexOfHtmlColour(std::uint32_t colour);
// The colour of the sample's text on colour `index`: the complement, white on Gray.
std::uint32_t SampleTextColour(int index);

// The directory and name of a file without its extension ("/out/report.htm": "/out/report").
std::string FileWithoutExtension(const std::string& file);
// The image directory that follows an output file: its directory when the images go with the
// output, else its name without extension.
std::string FollowingImageDirectory(const std::string& outputFile, bool imagesWithOutput);
// The sample img tag: <img src = "<relative>sample.<format>">.
std::string SampleImageTag(const qvreport::QvHtmlExportOptions& options);
// The Location page's check of the output file: 0 when it may be taken, else 620 (empty, "CON",
// or a name that cannot take a file; the first two even without the full check).
int CheckHtmlOutputFile(const std::string& file, bool fullCheck);
// The Location page's values stored: the output directory from the file, the image directory
// with the output when asked, the format without blanks and leading ".".
void StoreLocation(qvreport::QvHtmlExportOptions& options);
// When the sheet closes: the output file, the image directory and the background picture are
// made full paths where they name a file that is there or can be made.
void ResolveSheetPaths(qvreport::QvHtmlExportOptions& options);

class HtmlExportSheet : public QDialog {
public:
    HtmlExportSheet(const qvreport::QvHtmlExportOptions& options, DialogMessage tell, QWidget* parent = nullptr);
    void reject() override { done(HTML_SHEET_CANCEL); }
    void done(int result) override;
    // The options as the sheet left them.
    const qvreport::QvHtmlExportOptions& Options() const { return options_; }
    // Where the sheet's Help button goes (its help context).
    std::function<void(int context)> showHelp;
    HtmlSheetPlaces places;

private:
    void BuildLocation(QTabWidget* tabs);
    void BuildBackground(QTabWidget* tabs);
    void BuildBorder(QTabWidget* tabs);
    // The controls' values into the options; `check`: with the checks of "Export".
    bool ReadLocation(bool check);
    void ReadBackground();
    void ReadBorder();
    void ShowLocation();
    void RefreshSample();
    void BackgroundKindChanged();
    void BorderKindChanged();
    void Finish(int result);

    qvreport::QvHtmlExportOptions options_;
    DialogMessage tell_;
    bool backgroundSeen_ = false, borderSeen_ = false;
    bool following_ = false;  // a handler is storing: the image directory is not followed
    QLineEdit *outputFile_ = nullptr, *imageDirectory_ = nullptr, *backgroundImage_ = nullptr;
    QComboBox *format_ = nullptr, *colour_ = nullptr;
    QCheckBox *copyAll_ = nullptr, *withOutput_ = nullptr, *openInBrowser_ = nullptr;
    QLabel* sampleTag_ = nullptr;
    QWidget* sample_ = nullptr;
    QRadioButton *image_ = nullptr, *colourKind_ = nullptr, *noBorder_ = nullptr, *borderWidth_ = nullptr;
    QSpinBox* width_ = nullptr;
};

}  // namespace qvexport
