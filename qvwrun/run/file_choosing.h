#pragma once
// Choosing a file to open: the file dialog prepared from a filter text; and the test of an output
// file's name. Filter texts list their entries each followed by the text's last
// character ("Reports (*.rp5;*.dav)|All Files (*.*)|").
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace qvrun {

// The entries of a filter text: description and patterns, "Reports (*.rp5;*.dav)".
std::vector<std::string> FilterEntries(const std::string& filter);
// The 1-based entry whose patterns ("*.xxx" after "(", further ones after ";") name the
// extension (three characters, case ignored); 1 when none does.
int FilterIndexForExtension(const std::string& filter, const std::string& extension);
// One trailing separator removed, unless the directory is the root.
std::string WithoutTrailingSeparator(std::string directory);
// The file exists, or it can be created (it is created and removed again).
bool CanCreateFile(const std::string& path);

struct FileChoice {
    std::string initialName, initialDirectory;
    std::string filter;            // a filter text as above
    std::string defaultExtension;  // without the point
    std::string title;
};

// An existing file to open; none when cancelled.
std::optional<std::string> BrowseForFile(QWidget* owner, const FileChoice& choice);

}  // namespace qvrun
