#pragma once
// The runtime's print dialog, shown when a run-control record leaves the printer or its port open
// ("?"): the printer, the page range, the copies and collation, prefilled from the report's print
// settings; the settings change only when the user confirms. Controls carry the ids of the print
// dialog's controls: 1139 the printer, 1099/1098/1101/1100 its status, type, place and comment,
// 1056 All, 1058 Pages, 1057 Selection, 1152 from, 1153 to, 1154 copies, 1041 Collate, 1025
// Properties, 1 OK, 2 Cancel, 1038 Help.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace qvrun {

inline constexpr int kWholeReportLast = 65535;
inline constexpr int kLargestPage = 65534;

struct PrintSettings {
    std::string printer;
    int firstPage = 1, lastPage = kWholeReportLast;
    int copies = 1;
    bool collate = false;
    bool landscape = false;
};

// A page number typed into the range: at most nine digits; -1 for anything else. Numbers above
// 65534 are refused by the dialog (1141).
long PageNumberOf(const std::string& text);
// Whether the dialog opens on Pages (a range narrower than the whole report) rather than All.
bool OpensOnPages(const PrintSettings& s);

class RuntimePrintDialog : public QDialog {
public:
    // `printers` empty: the system's printers.
    RuntimePrintDialog(const PrintSettings& settings, std::function<void(int id, const std::string& text)> tell,
                       std::vector<std::string> printers = {}, QWidget* owner = nullptr);
    void accept() override;
    const PrintSettings& Settings() const { return settings_; }
    // The printer differs from the one the report had (its fonts are measured again).
    bool PrinterChanged() const { return changed_; }
    std::function<void(int context)> showHelp;

private:
    void ShowPrinter();

    PrintSettings settings_;
    std::function<void(int, const std::string&)> tell_;
    bool changed_ = false;
    QComboBox* printer_;
    QLabel *status_, *type_, *where_, *comment_;
    QRadioButton *all_, *pages_;
    QLineEdit *from_, *to_, *copies_;
    QCheckBox* collate_;
};

}  // namespace qvrun
