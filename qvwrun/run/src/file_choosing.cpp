/*
 * Lets the user pick an existing file and holds the helpers for it. Filter texts come as entries
 * closed by a separator of their own choosing; FilterEntries cuts them up, and both the Qt filter
 * list and the choice of the first active entry build on that. BrowseForFile returns nothing when
 * the dialog is cancelled.
 */
#include "qvwrun/run/file_choosing.h"

#include <QFileDialog>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/run/dialog_support.h"

namespace qvrun {

namespace fs = std::filesystem;

namespace {

using qvexport::Q;
using qvexport::S;

// "Reports (*.rp5;*.dav)" as Qt writes it: "Reports (*.rp5 *.dav)".
QString QtFilter(const std::string& filter) {
    QStringList entries;
    for (std::string e : FilterEntries(filter)) {
        std::replace(e.begin(), e.end(), ';', ' ');
        entries << Q(e);
    }
    return entries.join(QStringLiteral(";;"));
}

}  // namespace

std::vector<std::string> FilterEntries(const std::string& filter) {
    std::vector<std::string> entries;
    if (filter.empty()) return entries;
    // The last character defines the separator: "A (*.a)|B (*.b)|" is split at '|' into two
    // entries. Empty entries are dropped.
    const char separator = filter.back();
    std::size_t start = 0;
    while (start < filter.size()) {
        const std::size_t end = filter.find(separator, start);
        if (end == std::string::npos) break;
        if (end > start) entries.push_back(filter.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The result counts from 1, and 1 is also the answer when nothing matches. Three characters are
// compared without regard to case, so XLSX is cut to XLS and finds "*.xlsx".
int FilterIndexForExtension(const std::string& filter, const std::string& extension) {
    const std::string wanted = extension.substr(0, 3);
    const std::vector<std::string> entries = FilterEntries(filter);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        const std::size_t open = e.find('(');
        // Patterns are looked for only behind the bracket, so an entry without one can't match but
        // still counts in the numbering.
        if (open == std::string::npos) continue;
        for (std::size_t at = e.find("*.", open); at != std::string::npos; at = e.find("*.", at + 2))
            if (qvvalues::EqualNoCase(e.substr(at + 2, 3), wanted)) return int(i + 1);
    }
    return 1;
}

// The separator stays where it is the root itself, as in "/" or "C:\", because without it the path
// would mean something else.
std::string WithoutTrailingSeparator(std::string directory) {
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\') && directory[directory.size() - 2] != ':')
        directory.pop_back();
    return directory;
}

bool CanCreateFile(const std::string& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    // O_EXCL makes the open fail if the file has appeared since the check, so the unlink below
    // removes only a file made here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

std::optional<std::string> BrowseForFile(QWidget* owner, const FileChoice& choice) {
    QFileDialog dialog(owner, Q(choice.title), Q(WithoutTrailingSeparator(choice.initialDirectory)));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(QtFilter(choice.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    const std::string ext = fs::path(choice.initialName).extension().string();
    // The extension comes with its dot, which is cut off; a name without one uses the default
    // extension.
    const int index = FilterIndexForExtension(choice.filter, ext.empty() ? choice.defaultExtension : ext.substr(1));
    if (index - 1 < dialog.nameFilters().size()) dialog.selectNameFilter(dialog.nameFilters().value(index - 1));
    dialog.setDefaultSuffix(Q(choice.defaultExtension));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!choice.initialName.empty()) dialog.selectFile(Q(choice.initialName));
    dialog.setObjectName(QStringLiteral("FileDialog"));
    if (ExecCentred(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return S(dialog.selectedFiles().first());
}

}  // namespace qvrun
