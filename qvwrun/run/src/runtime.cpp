// The runtime's own services: the files a run reads, the message routine, the cancel of a
// report and the volumes a run uses.
#include "qvwrun/run/runtime.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/script.h"
#include "qvwrun/run/main_frame.h"

namespace qvrun {

using qvreport::FormatMessage;

Runtime::Runtime(CommandLine command, Environment environment) : command_(std::move(command)), env_(std::move(environment)) {}

Runtime::~Runtime() = default;

ReportFiles Runtime::Files() const {
    ReportFiles f;
    f.libraryDir = env_.settings.libraryDir;
    f.currentDir = env_.currentDir;
    // Only a regular file is read: a pipe under the library's name would block the run.
    f.readable = [](const std::string& path) {
        const std::string local = qvvalues::LocalPath(path);
        return std::filesystem::is_regular_file(local) && std::ifstream(local, std::ios::binary).good();
    };
    f.isLibrary = [](const std::string& path) {
        qvreport::CQvLibrary lib;
        return qvreport::IsReportLibrary(lib, path);
    };
    f.isReportFile = [](const std::string& path) { return qvreport::IsCompoundFile(path); };
    f.isLocked = [](const std::string&) { return false; };
    f.scriptMasterTable = [](const std::string& path) {
        bool exists = false;
        return qvreport::GetScriptMasterTable(path, nullptr, exists);
    };
    // RI_WTITLE is the main window's caption as soon as the record gives it.
    f.caption = [this](const std::string& title) {
        if (frame) frame->setWindowTitle(QString::fromStdString(title));
    };
    return f;
}

bool Runtime::Report(int, const std::string& text) { return Tell(text, false); }

bool Runtime::Tell(const std::string& text, bool warning) {
    if (!result_) {
        // No run yet: shown, nothing written.
        if (showBox) showBox(text, warning);
        else std::fprintf(stderr, "qvwrun: %s\n", text.c_str());
        return false;
    }
    // A message has ended the run and closed the result with its words: the process would be
    // gone by now, so nothing later (another picture that could not be written, say) is written
    // over them or taken for a result that could not be written.
    if (ended_) return false;
    // A run value the report reader refuses is the control record's error.
    if (reading_ && reading_->statusLetter != 0) result_->status = reading_->statusLetter;
    // The message reaches the result before any box waits for a user.
    result_->keepOpenAfterMessage = run_.picking == '?';
    if (!result_->Write(&text, 0)) exitCode_ = 1;
    if (run_.displayErrors && showBox) showBox(text, warning);
    if (run_.picking == '?' && exitCode_ == 0) return true;
    ended_ = true;
    return false;
}

void Runtime::Box(const std::string& text) {
    if (showBox) showBox(text, false);
    else std::fprintf(stderr, "qvwrun: %s\n", text.c_str());
}

int Runtime::CancelRun(bool tell) {
    cancelled_ = true;
    if (ended_) return 0;  // a message has ended the run already
    result_->status = 'C';
    // A cancelled report choice is written, not shown: the user has just said so.
    const bool shown = run_.displayErrors;
    if (!tell) run_.displayErrors = false;
    Report(1023, FormatMessage(1023));
    run_.displayErrors = shown;
    return 0;
}

int Runtime::NoScreenFor(bool commonDialog) {
    const std::string text =
        commonDialog ? FormatMessage(811) : std::string("Cannot display dialog box. Check available memory.");
    // Nobody would see a box: the text is written where someone will read it, and the run does
    // not wait.
    std::fprintf(stderr, "qvwrun: %s\n", text.c_str());
    if (ended_) return 0;
    result_->keepOpenAfterMessage = false;
    if (!result_->Write(&text, 0)) exitCode_ = 1;
    ended_ = true;
    return 0;
}

bool Runtime::OpenResult() {
    if (result_->Open()) return true;
    if (ResultKindOf(command_) == ResultKind::TextFile) {
        const std::string text = FormatMessage(1085, result_->Path());
        if (showBox) showBox(text, false);
        else std::fprintf(stderr, "qvwrun: %s\n", text.c_str());
        return false;
    }
    return true;  // a table that could not be made ends the run at its first write
}

std::vector<std::string> Runtime::PathsInUse() const {
    std::vector<std::string> paths{env_.programDir, env_.homeDir, run_.library, run_.master, run_.memo, run_.outFile};
    for (const AliasEntry& a : run_.aliases) {
        paths.push_back(a.table);
        paths.push_back(a.index);
    }
    for (std::string& p : paths) {
        std::error_code ec;
        if (!p.empty()) p = std::filesystem::absolute(qvvalues::LocalPath(p), ec).string();
    }
    return paths;
}

void Runtime::VolumesRemoved(const std::vector<std::string>& removed, const std::vector<std::string>& mounted) {
    if (ended_) return;  // nothing runs any more
    const std::vector<std::string> volumes = VolumesInUse(mounted, removed, PathsInUse());
    if (volumes.empty()) return;
    // A warning of the run; when it ends the run, what the report is doing stops.
    Tell(RemovedVolumesText(volumes), true);
    if (!ended_) return;
    if (cancelCurrent_) cancelCurrent_();
    if (frame && frame->endPreview) frame->endPreview();
}

}  // namespace qvrun
