// The windows a report's run opens before its output: the report picker, the scope, query and
// destination questions, the values asked by their prompts, the print dialog, and the check of
// the preview window's placement against the screen.
#include "qvwrun/run/runtime.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <filesystem>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/datetext.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/scope.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/message_dialog.h"
#include "qvwrun/run/print_dialog.h"
#include "qvwrun/run/query_editor.h"
#include "qvwrun/run/run_dialogs.h"
#include "qvwrun/run/scope_dialog.h"

namespace qvrun {

namespace {

using qvreport::FormatMessage;

// The master table as the scope dialog shows it: the key's type by the report's order letter,
// the descending mark of the open index, the scope texts the report's read left.
ScopeMaster ScopeMasterOf(qvreport::ReportJob& job) {
    const qvreport::QvDataSources& src = job.Definition().sources;
    qvscan::QvMasterInfo info;
    job.Scan().GetMasterInfo(info);
    ScopeMaster m;
    m.table = info.tablePath.empty() ? src.masterPath : info.tablePath;
    m.index = info.indexPath.empty() ? src.indexPath : info.indexPath;
    m.keyBits = qvscan::CQvScan::ScopeKindOf(char(src.orderLetter)) | (info.scopeKind & 0x10);
    m.low = info.scopeLow;
    m.high = info.scopeHigh;
    return m;
}

}  // namespace

bool Runtime::PickReport() {
    std::string path = run_.library;
    const ReportFiles files = Files();
    if (path.empty() || !files.isLibrary(path)) {
        // No library to pick from: the user chooses a report file, or a library to pick in.
        if (!chooseReportFile) return false;
        path = chooseReportFile(env_.settings.libraryDir.empty() ? env_.currentDir : env_.settings.libraryDir);
        if (path.empty()) return false;
        if (!files.isLibrary(path)) {
            run_.library = run_.report = path;
            return true;
        }
    }
    qvreport::CQvLibrary lib;
    bool oem = false;
    qvreport::QvLibHandle* h = qvreport::OpenReportLibrary(lib, path, 0, oem, this);
    if (!h) return false;
    lib.LibClose(h);
    int error = 0;
    const auto nodes = qvreport::ListLibraryReports(lib, path, error);
    if (nodes.empty() && error != 0) {
        Report(error, qvreport::CQvLibrary::LibErrorText(error));
        return false;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    ReportPickerDialog picker(name, PickerEntries(nodes, oem), run_.report);
    if (ExecCentred(picker) != QDialog::Accepted || !picker.Chosen()) return false;
    run_.library = path;
    run_.report = picker.Chosen()->stored;
    return true;
}

bool Runtime::AskParameters(const std::string& caption) {
    for (ControlValue& v : run_.values) {
        if (v.value.empty() || v.value[0] != '?' || IsCharacterName(v.name)) continue;
        // A value of "?" alone is asked by its name, any other by its own prompt.
        const std::string text = v.value == "?" ? v.name : v.value;
        ParameterDialog dialog(caption, text, std::string(), ParameterLength(v.width));
        if (ExecCentred(dialog) != QDialog::Accepted) return false;
        v.value = dialog.Answer();
    }
    return true;
}

int Runtime::PromptBeforeRun(qvreport::ReportJob& job) {
    qvreport::QvReportDefinition& def = job.Definition();
    const std::string caption =
        RunDialogCaption(run_.windowTitle, def.reportName.empty() ? run_.report : def.reportName);
    const bool asksValues = std::any_of(run_.values.begin(), run_.values.end(), [](const ControlValue& v) {
        return !v.value.empty() && v.value[0] == '?' && !IsCharacterName(v.name);
    });
    const bool asks =
        run_.scope == '?' || run_.query == '?' || run_.query == 'I' || run_.printerCode == PRINT_ASK || asksValues;
    // Nobody can answer without a screen.
    if (asks && !env_.display) return NoScreenFor(false);
    const auto setValue = [&](const char* name, const std::string& value) {
        for (ControlValue& v : run_.values)
            if (qvvalues::EqualNoCase(v.name, name)) {
                v.value = value;
                return;
            }
        run_.values.push_back({name, value, 0});
    };
    if (run_.scope == '?') {
        const qvexpr::QvDateOrder order = qvexpr::ParseDatePicture(env_.intl.shortDatePicture);
        ScopeDialog dialog(caption, ScopeMasterOf(job), order);
        // Values the run could not use are refused while the dialog is still open.
        dialog.check = [&](const std::string& low, const std::string& high) {
            const qvdata::QvTableSlot* master = job.Scan().m_engine.Slot(0);
            const char letter =
                master && master->m_pIndex && def.sources.orderLetter != 'R' ? char(def.sources.orderLetter) : 0;
            qvreport::RunValues probe = job.run;
            qvreport::RunScope bounds;
            qvreport::RecordingMessages said;
            if (qvreport::ConvertRunScope(letter, low, high, 0, bounds, probe, &said)) return true;
            if (!said.items.empty()) RuntimeMessageBox(&dialog, said.items[0].text, caption, MESSAGE_ERROR);
            return false;
        };
        if (ExecCentred(dialog) != QDialog::Accepted) return CancelRun();
        // As if the record had carried the values.
        run_.scope = job.run.scope = 'O';
        run_.lowScope = job.run.loScope = dialog.Low();
        run_.highScope = job.run.hiScope = dialog.High();
        setValue("RI_LOSCOPE", dialog.Low());
        setValue("RI_HISCOPE", dialog.High());
    } else if (run_.query == '?' || run_.query == 'I') {
        if (!EditReportQuery(job, env_.settings.fieldLists)) return CancelRun();
    } else if (run_.printerCode == PRINT_ASK) {
        DestinationDialog dialog(caption);
        const bool confirmed = ExecCentred(dialog) == QDialog::Accepted;
        run_.printerCode = dialog.PrinterCode();
        if (!confirmed) return CancelRun();
    }
    return AskParameters(caption) ? 1 : CancelRun();
}

int Runtime::AskPrintSettings(qvreport::QvReportDefinition& def) {
    if (!env_.display) return NoScreenFor(true);
    PrintSettings asked;
    asked.printer = run_.printerName.rfind('?', 0) == 0 ? run_.printerName.substr(1) : run_.printerName;
    if (asked.printer.empty()) asked.printer = qvoutput::DefaultPrinterName();
    asked.firstPage = std::max(def.firstPage, 1);
    asked.lastPage = def.lastPage >= kWholeReportLast ? kWholeReportLast : def.lastPage;
    asked.copies = std::max(def.page.copies, 1);
    asked.collate = def.page.collateCopies != 0;
    asked.landscape = def.page.landscape;
    RuntimePrintDialog dialog(asked, [this](int, const std::string& text) {
        RuntimeMessageBox(nullptr, text, std::string(qvreport::MessageText(107)), MESSAGE_ERROR);
    });
    if (dialog.exec() != QDialog::Accepted) return CancelRun();
    const PrintSettings& chosen = dialog.Settings();
    run_.printerName = chosen.printer;
    run_.portName.clear();
    def.firstPage = chosen.firstPage;
    def.lastPage = chosen.lastPage >= kWholeReportLast ? 999999999 : chosen.lastPage;
    def.page.copies = chosen.copies;
    def.page.collateCopies = chosen.collate ? 1 : 0;
    def.page.landscape = chosen.landscape;
    return 1;
}

bool Runtime::CheckWindowPlacement() {
    // The border needs no screen to be checked: a run with a display and one without refuse it alike.
    if (run_.windowBorder > 3) return Report(1075, FormatMessage(1075)), false;
    // The size and place are measured against the screen the preview would open on.
    if (!env_.display || !QGuiApplication::primaryScreen()) return true;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto given = [](int v) { return v != -1 && v != 0; };
    if (given(run_.windowHeight) && (run_.windowHeight < QGuiApplication::primaryScreen()->logicalDotsPerInchY() ||
                                     run_.windowHeight > screen.height()))
        return Report(1071, FormatMessage(1071)), false;
    if (given(run_.windowWidth) && run_.windowWidth > screen.width()) return Report(1072, FormatMessage(1072)), false;
    if ((given(run_.windowLeft) && run_.windowLeft > screen.width()) ||
        (given(run_.windowTop) && run_.windowTop > screen.height()))
        return Report(1073, FormatMessage(1073)), false;
    return true;
}

}  // namespace qvrun
