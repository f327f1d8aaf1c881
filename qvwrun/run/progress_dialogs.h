#pragma once
// The progress of a run a user watches (RI_STATUS): the printing dialog while pages are printed
// or records exported, with Cancel unless the run forbids escape (RI_NOESC). Controls carry their
// dialog ids as object names: 206 the heading, 200 the report, 201 the destination, 204 and 205
// the captions of the values 202 and 203, 2 Cancel.
#include <QDialog>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "qvwrun/run/read_progress.h"

class QLabel;
class QPushButton;

namespace qvrun {

class PrintingDialog : public QDialog {
public:
    // `report` empty: "Untitled". `exporting`: an export's heading and caption, with the captions
    // of a record export unless `recordCaptions` is false (an export of pages).
    PrintingDialog(const std::string& report, const std::string& destination, bool exporting, bool escapeAllowed,
                   const std::string& title, QWidget* owner = nullptr, bool recordCaptions = true);
    void reject() override;

    void SetRecords(long count);
    void SetPage(long page);
    // "Now Printing Copy n of" when the job prints two or more copies.
    void SetCopy(int copy);
    // Told once when the user cancels.
    std::function<void()> cancelled;
    bool Cancelled() const { return cancelled_; }

    // Lets the dialog take the user's clicks, at most every few hundredths of a second so that
    // watching a run does not slow it.
    void Poll(bool force = false);

private:
    void Log() const;
    QLabel *heading_, *records_, *page_, *recordsCaption_, *pageCaption_;
    QPushButton* cancel_;
    bool escapeAllowed_;
    bool cancelled_ = false;
    std::chrono::steady_clock::time_point polled_{};
};

// The processing-status dialog while the records are read, selected and sorted (and while the
// charts take their values): up to three captions (200-202) with their values (203-205) and
// Cancel (2).
class StatusDialog : public QDialog {
public:
    StatusDialog(const std::string& title, QWidget* owner = nullptr);
    void reject() override;
    // Caption ids: 0 keeps, a negative id empties; values: none keeps.
    void Update(int captionId, std::array<int, 3> captions, std::array<const std::string*, 3> values);
    std::function<void()> cancelled;
    bool Cancelled() const { return cancelled_; }

private:
    std::string title_;
    std::array<QLabel*, 3> captions_{}, values_{};
    bool cancelled_ = false;
};

// Lets the user's clicks through when `force`, or when the last time lies 40 ms or more back
// (kept in `last`), so that watching a run does not slow it.
void LetClicksThrough(std::chrono::steady_clock::time_point& last, bool force = false);

// The destination line: the whole name where it fits the line's width, else the name after its
// last "/", "\" or ":" ("File" when it has none).
std::string FittedDestination(const std::string& destination, int fitsCharacters);

}  // namespace qvrun
