#pragma once
// The export dialogs: the list of export types and the options dialog of each built-in format
// (text, xBase, worksheet, RTF, text data and merge files). Every options dialog ends with
// 0 "&Export" (options stored, export now), 1 "&Close" (options stored) or 2 "Cancel"
// (nothing stored). Controls carry their dialog ids as object names.
#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "qvwrun/output/export/export_options.h"
#include "qvwrun/output/export/viewer_sheet.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace qvexport {

// The options dialog of a built-in type, with the common file name rules.
class OptionsDialog : public QDialog {
public:
    OptionsDialog(int type, ExportOptions& options, DialogMessage tell, QWidget* parent = nullptr);
    void reject() override { done(2); }

protected:
    // Checks and stores; `exporting`: the "&Export" button. False keeps the dialog open.
    bool Store(bool exporting);
    virtual bool StoreOptions(bool exporting) { return true; }
    QListWidget* BandList(std::uint8_t selected, const std::array<std::string, 8>& groupFields);
    static std::uint8_t SelectedBand(QListWidget* list, std::uint8_t unchanged);
    void AddButtons();

    int type_;
    ExportOptions& options_;
    DialogMessage tell_;
    QLineEdit* name_ = nullptr;
};

// Opens the options dialog of a built-in type (0, 1, 2, 5, 6, 7) modally; its end value, or 2
// for other types.
int RunOptionsDialog(int type, ExportOptions& options, const DialogMessage& tell, QWidget* parent,
                     const std::array<std::string, 8>& groupFields = {});

// Where the HTML sheet's pages start browsing for files, and how it asks the user.
struct HtmlSheetPlaces {
    // The HTML file in the report library's folder, a background picture in the picture folder,
    // the image folder at last in the data folder.
    std::string reportDirectory, pictureDirectory, dataDirectory;
    // A question answered Yes (true) or No; without it every answer is Yes.
    std::function<bool(const std::string& text)> ask;
};

// The list of export types: the built-in ones and the libraries, sorted. "&Edit" opens the
// chosen type's options; the dialog ends with 0 when they ended with "&Export" (the type is
// then the options' current type), 1 when closed.
class ExportTypeDialog : public QDialog {
public:
    ExportTypeDialog(ExportOptions& options, std::vector<LibraryEntry> libraries, bool showMail, DialogMessage tell,
                     QWidget* parent = nullptr, std::array<std::string, 8> groupFields = {});
    void reject() override { done(1); }
    // What "&Edit" does with the selected entry: the options dialog's end value, 2 for types
    // this dialog has no options for.
    int ChooseExportType();
    // Types the list offers a library for answer here (100 + its index).
    std::function<int(int type)> runLibrary;
    // What the viewer export's sheet works with (its viewer file and object flags are the
    // options' unless given).
    ViewerSheetContext viewer;
    // Where the HTML sheet starts browsing, and how it asks.
    HtmlSheetPlaces html;

private:
    ExportOptions& options_;
    std::vector<LibraryEntry> libraries_;
    DialogMessage tell_;
    std::array<std::string, 8> groupFields_;
    QListWidget* list_ = nullptr;
    QCheckBox* mail_ = nullptr;
};

}  // namespace qvexport
