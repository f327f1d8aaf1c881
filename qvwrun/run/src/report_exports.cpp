// The exports of a report's output: the record exports, the export libraries the settings name,
// the export dialog, and the text, RTF, viewer and HTML exports of the pages.
#include <QMessageBox>

#include <algorithm>
#include <array>
#include <filesystem>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/output/export/export_dialogs.h"
#include "qvwrun/output/export/export_front.h"
#include "qvwrun/output/export/export_libraries.h"
#include "qvwrun/output/export/html_export.h"
#include "qvwrun/output/export/page_exports.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/viewer_export.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/platform/win/profile.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/message_dialog.h"
#include "report_output.h"

namespace qvrun {

int ReportOutput::RunRecordExport(int type) {
    // The record's output file, else the one the report keeps for the type.
    const qvreport::QvExportSettings& stored = def_.exports;
    std::string file = run_.outFile;
    if (file.empty())
        file = type == qvexport::EXPORT_XBASE       ? stored.xbaseFile
               : type == qvexport::EXPORT_WORKSHEET ? stored.worksheetFile
               : type == qvexport::EXPORT_DATA_FILE ? stored.delimitedFile
                                                    : stored.mergeFile;
    if (!ExportFile(file)) return 0;
    WatchExport(file, true);
    return Finished(qvexport::RunRecordExport(job_, type, file, runtime_));
}

std::unique_ptr<qvexport::ExportLibraryHost> ReportOutput::LibraryHost() {
    auto host = std::make_unique<qvexport::ExportLibraryHost>(job_, exportOptions_, *env_.fonts, setup_, runtime_);
    host->definitions.Load(qvwin::ProfileFile::Load(settingsFile_), [&](const std::string& key) {
        runtime_.Report(0, "The value of " + key + " in [Export] of " + settingsFile_ + " is too long; it is left out");
    });
    const qvwin::CExplicitLibraryManager locator(env_.programDir);
    host->libraryDirectories.push_back(locator.m_strExeDir);
    if (!locator.m_strAppPathDir.empty()) host->libraryDirectories.push_back(locator.m_strAppPathDir);
    return host;
}

int ReportOutput::RunExportLibrary() {
    // An export library of the settings, by the name the record gives.
    const std::string& destination = run_.exportDestination;
    const int to = qvvalues::EqualNoCase(destination, "P") ? 1 : qvvalues::EqualNoCase(destination, "F") ? 2 : 3;
    const std::string file = run_.outFile.empty() ? std::string() : qvvalues::LocalPath(run_.outFile);
    return Finished(LibraryHost()->RunRuntime(run_.exportName, to, file));
}

int ReportOutput::RunExportDialog() {
    // The user chooses the export and its options; without a screen nobody can.
    if (!env_.display) return runtime_.NoScreenFor(false);
    const qvoutput::FontTable& fonts = *env_.fonts;
    const auto host = LibraryHost();
    // A refusal in the list or in an options dialog keeps that dialog open for the user to
    // correct: it is shown, and the run's result tells only what finally happened.
    std::array<std::string, 8> groupFields;
    for (std::size_t level = 0; level < groupFields.size(); ++level) {
        const int field = def_.groups[level].field;
        if (field >= 0 && std::size_t(field) < def_.fields.size())
            groupFields[level] = def_.fields[std::size_t(field)].name;
    }
    qvexport::ExportTypeDialog dialog(
        exportOptions_, host->definitions.Entries(), false,
        [this](int, const std::string& text) { runtime_.Box(text); }, nullptr, groupFields);
    dialog.runLibrary = [&](int type) {
        if (!host->RunInteractive(type - 100, &dialog)) return 2;
        dialog.done(1);  // the library ran its export
        return 1;
    };
    std::error_code ignored;
    dialog.html.reportDirectory = std::filesystem::absolute(run_.library, ignored).parent_path().string();
    dialog.html.pictureDirectory = job_.imageDir;
    dialog.html.dataDirectory = job_.dataDir;
    dialog.html.ask = [](const std::string& text) {
        return RuntimeMessageBox(nullptr, text, std::string(qvreport::MessageText(107)), MESSAGE_YES_NO_NO) == 6;
    };
    dialog.viewer.settingsFile = settingsFile_;
    dialog.viewer.reportName = def_.reportName.empty() ? run_.report : def_.reportName;
    dialog.viewer.hasObjects =
        std::any_of(def_.embedded.begin(), def_.embedded.end(), qvreport::CQvBandEngine::ObjectShown);
    dialog.viewer.runExport = [&] {
        return qvexport::RunViewerExport(job_, exportOptions_.viewerFile, fonts, setup_, runtime_,
                                         exportOptions_.objectFlags & 1);
    };
    dialog.viewer.ask = [](const std::string& text) {
        return QMessageBox::question(nullptr, QString(), QString::fromStdString(text)) == QMessageBox::Yes;
    };
    dialog.viewer.inform = [](const std::string& text) {
        QMessageBox::information(nullptr, QStringLiteral("Quarto for Windows"), QString::fromStdString(text));
    };
    // Closing the list exports nothing more and cancels nothing: the report ends as it is.
    if (dialog.exec() != 0) return runtime_.ended_ ? 0 : 1;
    const int type = exportOptions_.type;
    WatchExport(type == qvexport::EXPORT_HTML ? exportOptions_.html.outputFile : exportOptions_.FileOf(type),
                qvexport::IsRecordType(type));
    if (Finished(qvexport::RunExportOfType(job_, exportOptions_, fonts, setup_, runtime_)) == 0) return 0;
    if (exportOptions_.type == qvexport::EXPORT_HTML && exportOptions_.html.openInBrowser && watched_ &&
        runtime_.openDocument)
        runtime_.openDocument(exportOptions_.html.outputFile);
    return 1;
}

int ReportOutput::RunPageExport() {
    if (!run_.exportName.empty()) return -1;
    const qvoutput::FontTable& fonts = *env_.fonts;
    // The export's file made local and its progress shown; false when it cannot be written.
    const auto exportTo = [&](std::string& file) {
        if (!ExportFile(file)) return false;
        WatchExport(file, false);
        return true;
    };
    if (run_.printerCode == PRINT_TEXT) {
        std::string file = run_.outFile.empty() ? def_.exports.textFile : run_.outFile;
        if (!exportTo(file)) return 0;
        return Finished(qvexport::RunTextExport(job_, file, fonts, setup_, qvexport::TEXT_ANSI, runtime_));
    }
    if (run_.printerCode == PRINT_RTF) {
        std::string file = run_.outFile;
        if (!exportTo(file)) return 0;
        return Finished(qvexport::RunRtfExport(job_, file, fonts, setup_, runtime_));
    }
    if (run_.printerCode == PRINT_VIEWER) {
        std::string file = run_.outFile;
        if (!exportTo(file)) return 0;
        return Finished(qvexport::RunViewerExport(job_, file, fonts, setup_, runtime_, exportOptions_.objectFlags & 1));
    }
    if (run_.printerCode == PRINT_HTML) {
        qvreport::QvHtmlExportOptions html = def_.exports.html;
        if (!run_.outFile.empty()) html.outputFile = run_.outFile;
        if (!ExportFile(html.outputFile)) return 0;
        if (!html.imageDirectory.empty()) html.imageDirectory = qvvalues::LocalPath(html.imageDirectory);
        if (!html.backgroundImage.empty()) html.backgroundImage = qvvalues::LocalPath(html.backgroundImage);
        WatchExport(html.outputFile, false);
        if (Finished(qvexport::RunHtmlExport(job_, html, fonts, setup_, runtime_)) == 0) return 0;
        // The page is opened only for a user who watches the run, never in an unattended one.
        if (html.openInBrowser && watched_ && runtime_.openDocument) runtime_.openDocument(html.outputFile);
        return 1;
    }
    return -1;
}

}  // namespace qvrun
