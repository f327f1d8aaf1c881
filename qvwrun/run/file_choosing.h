#pragma once
// Choosing files and folders: the file dialogs prepared from a filter text, the folder chooser,
// a Browse service for edit fields, and small file tests. Filter texts list their entries each
// followed by the text's last character ("Reports (*.rp5;*.dav)|All Files (*.*)|").
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QWidget;

namespace qvrun {

// The entries of a filter text: description and patterns, "Reports (*.rp5;*.dav)".
std::vector<std::string> FilterEntries(const std::string& filter);
// The 1-based entry whose patterns ("*.xxx" after "(", further ones after ";") name the
// extension (three characters, case ignored); 1 when none does.
int FilterIndexForExtension(const std::string& filter, const std::string& extension);
// One trailing separator removed, unless the directory is the root.
std::string WithoutTrailingSeparator(std::string directory);
// Leading blanks dropped; letters, digits, "." and "_" kept; any other character a blank.
std::string CleanFileName(const std::string& text);

bool IsDirectory(const std::string& path);
bool CanOpenForRead(const std::string& path);
// The file exists, or it can be created (it is created and removed again).
bool CanCreateFile(const std::string& path);
// True when the file existed and was removed.
bool DeleteFileIfExists(const std::string& path);

struct FileChoice {
    std::string initialName, initialDirectory;
    std::string filter;            // a filter text as above
    std::string defaultExtension;  // without the point
    std::string title;
    bool save = false;
};

// Runs the dialog (tests replace it to answer in its place); a chosen path or none.
extern std::function<std::optional<std::string>(QWidget* owner, const FileChoice& choice, bool folder)> runFileDialog;

// An existing file to open, or a name to save under; none when cancelled.
std::optional<std::string> BrowseForFile(QWidget* owner, const FileChoice& choice);
// Saving a report: a new name with a library's extension is confirmed first (text 7020); No
// shows the dialog again. `ask` answers the question (default: a Yes/No box, No the default).
std::optional<std::string> BrowseForReportFile(QWidget* owner, FileChoice choice, bool cleanNames = false,
                                               std::function<bool(const std::string& text)> ask = {});
// An existing folder; a typed name that is none is refused with text 1128 and asked again.
std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& initialFolder, const std::string& title,
                                           std::function<void(const std::string& text)> refuse = {});
// The Browse button of an edit field: starts from its text (else `start`), and writes the choice
// back into it. In folder mode a chosen file gives its directory.
bool BrowseIntoEdit(QLineEdit* edit, const std::string& start, bool folder, const FileChoice& choice = {});

}  // namespace qvrun
