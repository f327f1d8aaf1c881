#pragma once
// "ActiveX Viewer Control": the sheet of the viewer export, two pages. "Input File" names the
// viewer file and exports it; "Object Tag" holds the values of the HTML page that embeds it,
// previews the page and creates it. The values are kept in [Defaults] of the settings file.
// Controls carry their dialog ids as object names.
#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "qvwrun/output/export/export_options.h"
#include "qvwrun/output/export/viewer_export.h"

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace qvexport {

// "Preview HTML Document": a generated page's text, read-only, to look at and copy.
class HtmlPreviewDialog : public QDialog {
public:
    HtmlPreviewDialog(const std::string& text, QWidget* parent = nullptr);
};

// What the sheet works with.
struct ViewerSheetContext {
    std::string settingsFile;       // "dav.ini"
    std::string reportName;
    std::string* viewerFile = nullptr;  // the run's viewer export name
    bool hasObjects = false;        // the report has embedded objects to export
    std::uint8_t* objectFlags = nullptr;
    std::function<int()> runExport;  // the viewer export of the report
    // A question answered Yes (true) or No, and an information box.
    std::function<bool(const std::string& text)> ask;
    std::function<void(const std::string& text)> inform;
};

class ViewerExportSheet : public QDialog {
public:
    ViewerExportSheet(ViewerSheetContext context, DialogMessage tell, QWidget* parent = nullptr);
    // Where the Help button goes (1118 Input File, 1119 Object Tag).
    std::function<void(int context)> showHelp;

    // The pages' commands.
    bool ApplyInputFile();
    bool ApplyObjectTag();
    int ExportViewerFile();
    void PreviewPage();
    void CreatePage();

private:
    ViewerPageValues TakeValues() const;
    void Tell(int id, const std::string& argument = {});
    void Save(const qvwin::ProfileFile& settings);

    ViewerSheetContext context_;
    DialogMessage tell_;
    QTabWidget* pages_ = nullptr;
    QLineEdit *file_ = nullptr, *control_ = nullptr, *document_ = nullptr, *input_ = nullptr, *image_ = nullptr;
    QCheckBox* objects_ = nullptr;
    QSpinBox *height_ = nullptr, *width_ = nullptr;
};

}  // namespace qvexport
