#pragma once
// Printing hands a document to QVWRUN: the lines go into the document's print-line table in the
// start directory, the run-control record of the document is pointed at the report library and
// at that table, and QVWRUN is started beside this program with the start directory as its
// working directory. QVWRUN tells the user of a failed run itself; this program tells only of a
// runtime that could not be started or that crashed.
#include <QObject>
#include <QProcessEnvironment>

#include <functional>
#include <string>
#include <vector>

class QProcess;
class QWidget;

namespace zephor::printing {

enum class Document : int { Event = 1, Package = 2, Report = 3 };

// The print-line table and run-control record of each document.
struct DocumentFiles {
    const char* name;    // "PRNTFILE"
    const char* file;    // "Prntfile.dbf"
    const char* cls;     // table class
    const char* master;  // "PRNTFILE.DBF", as RI_MASTER names it
    int record;
};
const DocumentFiles& FilesOf(Document document);

// The frame of the five print commands. `lines` builds the document's lines once the table has
// been emptied. Returns true when QVWRUN was started.
bool PrintDocument(QWidget* owner, Document document, const std::function<std::vector<std::string>()>& lines);

// The runs of QVWRUN this program started, one at most per document.
class RuntimeRuns : public QObject {
public:
    static RuntimeRuns& Instance();
    // Whether a run of the document is still going (it may still read its print-line table).
    bool Running(Document document) const;
    // Starts QVWRUN for the document's record; false (after telling why) when it cannot start.
    // The run keeps `heldLines` (the hold on its print-line table) until it has ended.
    bool Start(QWidget* owner, Document document, const std::string& startDir, int heldLines = -1);
    // The program started: QVWRUN beside this program ("" when it is not there).
    static std::string ProgramPath();

private:
    RuntimeRuns();
    // Notes the time of the user's last key or click, which the started runtime's windows are
    // given so that the window manager lets its preview take the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
    QProcessEnvironment Environment();
    void Finished(QProcess* process);
    struct Run {
        Document document;
        QProcess* process;
        int heldLines;
    };
    std::vector<Run> runs_;
    quint64 lastInputTime_ = 0;
    int started_ = 0;
};

// Hangs the print commands on the windows' hooks.
void installPrinting();

}  // namespace zephor::printing
