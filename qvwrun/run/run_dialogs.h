#pragma once
// The small dialogs a run opens when its control record leaves something to the user: the report
// picker of a report library, the destination (screen, printer or export), one value asked for a
// control value that begins with "?", and the test pattern. Controls carry their dialog ids as
// object names.
//
//   Report picker "Open": 201 the library's name, 200 the reports, 208 the saved date, 1 OK,
//   2 Cancel. Destination: 101 "&Screen", 102 "&Printer", 103 "&Export", 1, 2. Value: 100 the
//   prompt, 101 the answer, 1, 2. Test pattern: 1 "OK", 2 "Cancel", 200 "&Print".
#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/libfile/libfile.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qvrun {

// The caption of the run's dialogs: the record's window title, else the report's name.
std::string RunDialogCaption(const std::string& windowTitle, const std::string& reportName);

// One report of a library as the picker lists it.
struct PickerEntry {
    std::string shown;   // the name as listed (ANSI)
    std::string stored;  // the name as the library stores it
    std::uint32_t firstSlot = 0;
    std::string saved;   // "mm/dd/yyyy  hh:mm:ss", "" without a saved date
};

// The library's live entries sorted by name ignoring case; names of an OEM library are listed in
// the ANSI set.
std::vector<PickerEntry> PickerEntries(const std::vector<qvreport::QvLibEntryNode>& nodes, bool oem);
// The first line whose name begins with `current` ignoring case; else line 0; -1 for no lines.
int PreselectedLine(const std::vector<PickerEntry>& entries, const std::string& current);

class ReportPickerDialog : public QDialog {
public:
    ReportPickerDialog(const std::string& libraryName, std::vector<PickerEntry> entries, const std::string& current,
                       QWidget* owner = nullptr);
    void accept() override;
    // The chosen entry; nullptr before OK.
    const PickerEntry* Chosen() const { return chosen_ >= 0 ? &entries_[std::size_t(chosen_)] : nullptr; }

private:
    void ShowSaved();
    std::vector<PickerEntry> entries_;
    QListWidget* list_;
    QLabel* saved_;
    int chosen_ = -1;
};

// The printer codes of the three destinations.
inline constexpr int kDestinationScreen = -2, kDestinationPrinter = 0, kDestinationExport = -5;

class DestinationDialog : public QDialog {
public:
    DestinationDialog(const std::string& caption, QWidget* owner = nullptr);
    // The printer code the checked destination gives (also after Cancel).
    int PrinterCode() const;

private:
    QRadioButton *screen_, *printer_, *export_;
};

// The prompt of a value asked for a control value: the text after a leading "?", else "Enter
// value for " and the text.
std::string ParameterPrompt(const std::string& text);
// The longest answer: the field's width (0 counts as 512) or 254, whichever is smaller.
int ParameterLength(int width);

class ParameterDialog : public QDialog {
public:
    ParameterDialog(const std::string& caption, const std::string& text, const std::string& answer, int maxLength,
                    QWidget* owner = nullptr);
    std::string Answer() const;

private:
    QLineEdit* edit_;
};

// "Test Pattern Requested": 1 prints a test pattern, 200 goes on to the report, 2 stops the run.
class TestPatternDialog : public QDialog {
public:
    explicit TestPatternDialog(QWidget* owner = nullptr);
};

}  // namespace qvrun
