#include "qvwrun/run/file_choosing.h"

#include <QFileDialog>
#include <QLineEdit>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/message_dialog.h"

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

std::optional<std::string> RunQtDialog(QWidget* owner, const FileChoice& choice, bool folder) {
    QFileDialog dialog(owner, Q(choice.title), Q(WithoutTrailingSeparator(choice.initialDirectory)));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setNameFilters(QtFilter(choice.filter).split(QStringLiteral(";;"), Qt::SkipEmptyParts));
        const std::string ext = fs::path(choice.initialName).extension().string();
        const int index = FilterIndexForExtension(choice.filter, ext.empty() ? choice.defaultExtension : ext.substr(1));
        if (index - 1 < dialog.nameFilters().size()) dialog.selectNameFilter(dialog.nameFilters().value(index - 1));
        dialog.setDefaultSuffix(Q(choice.defaultExtension));
        dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (choice.save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!choice.initialName.empty()) dialog.selectFile(Q(choice.initialName));
    }
    dialog.setObjectName(folder ? QStringLiteral("FolderDialog") : QStringLiteral("FileDialog"));
    if (ExecCentred(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return S(dialog.selectedFiles().first());
}

}  // namespace

std::function<std::optional<std::string>(QWidget*, const FileChoice&, bool)> runFileDialog = RunQtDialog;

std::vector<std::string> FilterEntries(const std::string& filter) {
    std::vector<std::string> entries;
    if (filter.empty()) return entries;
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

int FilterIndexForExtension(const std::string& filter, const std::string& extension) {
    const std::string wanted = extension.substr(0, 3);
    const std::vector<std::string> entries = FilterEntries(filter);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        const std::size_t open = e.find('(');
        if (open == std::string::npos) continue;
        for (std::size_t at = e.find("*.", open); at != std::string::npos; at = e.find("*.", at + 2))
            if (qvvalues::EqualNoCase(e.substr(at + 2, 3), wanted)) return int(i + 1);
    }
    return 1;
}

std::string WithoutTrailingSeparator(std::string directory) {
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\') && directory[directory.size() - 2] != ':')
        directory.pop_back();
    return directory;
}

std::string CleanFileName(const std::string& text) {
    std::string out = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_') c = ' ';
    return out;
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool CanOpenForRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool CanCreateFile(const std::string& path) {
    std::error_code ec;
    if (fs::exists(path, ec)) return true;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

bool DeleteFileIfExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::remove(path, ec);
}

std::optional<std::string> BrowseForFile(QWidget* owner, const FileChoice& choice) { return runFileDialog(owner, choice, false); }

std::optional<std::string> BrowseForReportFile(QWidget* owner, FileChoice choice, bool cleanNames,
                                               std::function<bool(const std::string&)> ask) {
    if (cleanNames) choice.initialName = CleanFileName(choice.initialName);
    choice.save = true;
    if (!ask)
        ask = [owner](const std::string& text) { return RuntimeMessageBox(owner, text, std::string(), MESSAGE_YES_NO_NO) == 6; };
    while (true) {
        const std::optional<std::string> chosen = runFileDialog(owner, choice, false);
        if (!chosen) return std::nullopt;
        const std::string ext = fs::path(*chosen).extension().string();
        std::error_code ec;
        // Libraries are no longer made; saving into a new one is confirmed.
        if ((qvvalues::EqualNoCase(ext, ".RP5") || qvvalues::EqualNoCase(ext, ".RT5")) && !fs::exists(*chosen, ec) &&
            !ask(std::string(qvreport::MessageText(7020)))) {
            choice.initialName = *chosen;
            continue;
        }
        return chosen;
    }
}

std::optional<std::string> BrowseForFolder(QWidget* owner, const std::string& initialFolder, const std::string& title,
                                           std::function<void(const std::string&)> refuse) {
    FileChoice choice;
    choice.initialDirectory = initialFolder;
    choice.title = title;
    if (!refuse)
        refuse = [owner](const std::string& text) {
            RuntimeMessageBox(owner, text, std::string(qvreport::MessageText(1127)), MESSAGE_WARNING);
        };
    while (true) {
        std::optional<std::string> chosen = runFileDialog(owner, choice, true);
        if (!chosen) return std::nullopt;
        std::error_code ec;
        if (fs::is_regular_file(*chosen, ec)) chosen = fs::path(*chosen).parent_path().string();
        if (IsDirectory(*chosen)) return WithoutTrailingSeparator(*chosen);
        refuse(qvreport::FormatMessage(1128, *chosen));
        choice.initialDirectory = fs::path(*chosen).parent_path().string();
    }
}

bool BrowseIntoEdit(QLineEdit* edit, const std::string& start, bool folder, const FileChoice& base) {
    std::string text = S(edit->text()).substr(0, 260);
    if (text.empty()) text = start;
    FileChoice choice = base;
    if (folder) {
        const std::optional<std::string> chosen = BrowseForFolder(edit->window(), WithoutTrailingSeparator(text), base.title);
        if (!chosen) return false;
        edit->setText(Q(*chosen));
        return true;
    }
    const fs::path p(text);
    choice.initialDirectory = WithoutTrailingSeparator(IsDirectory(text) ? text : p.parent_path().string());
    choice.initialName = IsDirectory(text) ? std::string() : p.filename().string();
    const std::optional<std::string> chosen = BrowseForFile(edit->window(), choice);
    if (!chosen) return false;
    edit->setText(Q(*chosen));
    return true;
}

}  // namespace qvrun
