// A report's run: the report read (a library entry, a report file or a script) with the run
// values of its record, the record's printer, sorts and groups applied, and the report handed
// to its output.
#include "qvwrun/run/runtime.h"

#include <algorithm>
#include <filesystem>

#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/external.h"
#include "qvwrun/output/character_fonts.h"
#include "qvwrun/output/pictures.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/platform/win/profile.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/script.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/main_frame.h"
#include "report_output.h"

namespace qvrun {

namespace {

using qvreport::FormatMessage;

// The values of the record that act while the report is read.
qvreport::RunValues ReaderValues(const RunValues& run, const Settings& settings) {
    qvreport::RunValues r;
    std::vector<AliasEntry> aliases = run.aliases;
    std::stable_sort(aliases.begin(), aliases.end(),
                     [](const AliasEntry& a, const AliasEntry& b) { return a.number < b.number; });
    for (const AliasEntry& a : aliases) r.aliases.push_back({a.alias, a.table, a.index, a.tag, a.number});
    r.master = run.master;
    r.indexPath = run.masterIndex.file;
    r.orderLetter = run.masterIndex.letter;
    r.indexTag = run.masterIndex.tag;
    r.memo = run.memo;
    r.container = run.dbc;
    r.scope = run.scope;
    r.loScope = run.lowScope;
    r.hiScope = run.highScope;
    r.query = run.query;
    r.hasFilter = !run.filter.empty();
    r.sortsOrGroups =
        std::any_of(run.sorts.begin(), run.sorts.end(), [](const std::string& s) { return !s.empty(); }) ||
        std::any_of(run.groups.begin(), run.groups.end(), [](const std::string& s) { return !s.empty(); });
    r.outFile = run.outFile;
    r.defaultIndexExt = settings.indexExtension;
    return r;
}

// The data engine's settings of the run.
qvreport::EngineSetup EngineSetupOf(const Environment& env) {
    const Settings& s = env.settings;
    qvreport::EngineSetup e;
    e.tables.charFldWidthSize = s.charFieldWidthSize;
    e.tables.ignoreU = s.ignoreU;
    e.tables.indExt = s.indexExtension;
    e.tables.longCharLimit = s.longCharLimit;
    e.tables.longCharWrap = s.longCharWrap;
    e.tables.memoLimit = s.memoLimit;
    e.tables.memoWrap = s.memoWrap;
    e.tables.allowWrites = s.allowWrites != 0;
    e.tables.fileLimit = env.fileHandles - 16;
    e.dictionary.dataDict = s.dataDict;
    e.dictionary.dataDictIndex = s.dataDictIndex;
    std::string* const columns[9] = {&e.dictionary.tableName, &e.dictionary.fieldName,  &e.dictionary.security,
                                     &e.dictionary.comment,   &e.dictionary.extended,   &e.dictionary.formula,
                                     &e.dictionary.fieldHide, &e.dictionary.filterHide, &e.dictionary.instHide};
    for (std::size_t i = 0; i < 9; ++i) *columns[i] = s.dictionaryColumns[i];
    e.softenDBFields = s.softenFields;
    e.blankThruDBFieldsOnly = s.blankThroughFieldsOnly;
    e.memoEditor = s.memoEditor;
    e.sortPoolSize = std::size_t(std::max(s.sortPoolSize, 0));
    e.collation = env.collation;
    return e;
}

// The report field that a run-time sort or group names: "table->field" or a field name that
// only one table has (names and aliases without case).
int FindFieldByName(const qvreport::QvReportDefinition& def, const std::string& spec) {
    std::string table, name = spec;
    if (const auto arrow = spec.find("->"); arrow != std::string::npos) {
        table = spec.substr(0, arrow);
        name = spec.substr(arrow + 2);
    }
    auto aliasOf = [&](int slot) -> std::string {
        if (slot == 0) return def.sources.masterAlias;
        for (const auto& r : def.sources.related)
            if (r.slot == slot) return r.alias;
        return {};
    };
    int found = -1, tables = 0;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const qvreport::QvField& f = def.fields[i];
        if (f.role != qvreport::FieldRole::Database || (f.linkFlags & 0x100) || !qvvalues::EqualNoCase(f.name, name))
            continue;
        if (!table.empty() && !qvvalues::EqualNoCase(aliasOf(f.table), table)) continue;
        if (found < 0 || def.fields[std::size_t(found)].table != f.table) ++tables;
        if (found < 0) found = int(i);
    }
    return tables == 1 ? found : -1;
}

}  // namespace

int Runtime::RunReport() {
    cancelled_ = false;
    const int r = RunPickedReport();
    // The message let the run go on: the user picks again.
    return r == 0 && !ended_ && !cancelled_ && run_.picking == '?' ? 1 : r;
}

int Runtime::RunPickedReport() {
    if (frame) {
        // Minimised while the report runs; the banner goes when a report starts.
        if (run_.printerCode == PRINT_PREVIEW && run_.picking != '?' && run_.picking != 'R')
            frame->ShowTitleBanner(true);
        frame->showMinimized();
    }
    if (run_.picking == '?' || run_.picking == 'R') {
        // Without a screen nobody can pick. A cancelled picker counts as a cancelled report and
        // ends the repetition.
        if (!env_.display) return NoScreenFor(false);
        if (!PickReport()) {
            run_.picking = 0;
            return CancelRun(false);
        }
        if (run_.picking == 'R') run_.picking = 0;  // picked once, not repeated
    }
    const std::string temp = std::filesystem::temp_directory_path().string();
    // CDLL loads only the libraries the site lists in dav.ini.
    qvexpr::QvDlopenLibraries externalCalls(
        qvexpr::ReadAllowedLibraries(qvwin::ResolveProfilePath(env_.settingsFile).string()), env_.programDir);
    qvreport::ReportJob job(*this, temp);
    job.externalCalls = &externalCalls;
    job.run = ReaderValues(run_, env_.settings);
    job.filter = run_.filter;
    job.dataDir = env_.settings.dataDir;
    job.imageDir = env_.settings.imageDir;
    job.measureSystem = env_.settings.measureSystem;
    job.libraryDir = env_.settings.libraryDir;
    job.programDirectory = env_.programDir;
    job.engine = EngineSetupOf(env_);
    job.documentSettings = env_.intl;
    job.documentSettings->trueText = env_.settings.logicalTrue;
    job.documentSettings->falseText = env_.settings.logicalFalse;
    qvoutput::ReportPictures pictures(images_, *this);
    job.pictures = &pictures;
    // Refusals of run values (RI_MASTER, RI_ALIASn, ... while the report is read, RI_LOSCOPE and
    // RI_HISCOPE when its records are selected) carry the letter they set.
    struct ReaderDone {
        Runtime& r;
        ~ReaderDone() { r.reading_ = nullptr; }
    } readerDone{*this};
    reading_ = &job.run;
    if (!OpenPickedReport(job)) return 0;
    if (ended_) return 0;
    if (frame) {
        frame->ShowTitleBanner(false);
        // The caption: RI_WTITLE, else the report's name with the program's title.
        const std::string name = job.Definition().reportName.empty()
                                     ? std::string(qvreport::MessageText(120))
                                     : std::filesystem::path(job.Definition().reportName).filename().string();
        frame->setWindowTitle(QString::fromStdString(
            !run_.windowTitle.empty() ? run_.windowTitle : name + " - " + std::string(qvreport::MessageText(107))));
    }
    qvreport::QvReportDefinition& def = job.Definition();
    // A report drawn for character printers gets the faces of this output that the font-mapping
    // settings name, and its texts the Windows characters.
    if (def.oemTexts) {
        const qvwin::ProfileFile mapping =
            qvwin::ProfileFile::Load(qvwin::CExplicitLibraryManager(env_.programDir).GetFifIniPath());
        qvoutput::MapCharacterModeFonts(def, *env_.fonts, {&mapping, def.sources.fontFile, env_.settings.faceName, 0});
    }

    // Report expressions read the record's values (RIPARAM), answers included.
    job.Scan().m_nControlRecord = run_.recordNumber;
    job.Scan().m_controlValue = [this](std::string_view name, std::string& value) {
        for (const ControlValue& v : run_.values)
            if (qvvalues::EqualNoCase(v.name, name)) {
                value = v.value;
                return true;
            }
        return false;
    };
    if (PromptBeforeRun(job) == 0) return 0;
    // The record's copies and page range; the print dialog starts from them.
    if (run_.copies > 0) def.page.copies = run_.copies;
    if (run_.firstPage > 0) def.firstPage = run_.firstPage;
    if (run_.lastPage > 0) def.lastPage = run_.lastPage;
    // A printer or port left open is chosen in the print dialog, with the page range and copies.
    if ((run_.printerName.rfind('?', 0) == 0 || run_.portName.rfind('?', 0) == 0) && AskPrintSettings(def) == 0)
        return 0;
    std::string printer = run_.printerName;
    bool toFile = !run_.outFile.empty();
    if (!ChoosePrinter(printer, toFile) || !ApplySortsAndGroups(def) || !CheckWindowPlacement()) return 0;
    ReportOutput output(*this, job, printer, toFile);
    return output.Run();
}

bool Runtime::OpenPickedReport(qvreport::ReportJob& job) {
    const ReportFiles files = Files();
    if (files.isLibrary(run_.library) || files.isReportFile(run_.library)) {
        // A library entry, or a report file (one report, whatever its extension).
        if (job.Open(run_.library, files.isLibrary(run_.library) ? run_.report : std::string()) != 0) {
            if (!ended_) Report(1024, FormatMessage(1024, "Error", run_.report));
            return false;
        }
    } else {
        // Anything else is a report script, run over the master table it names.
        bool exists = false;
        const std::string master = qvreport::GetScriptMasterTable(run_.library, this, exists);
        if (ended_) return false;
        if (master.empty()) {
            Report(677, FormatMessage(677));
            return false;
        }
        qvreport::ScriptEnvironment script;
        script.messages = this;
        script.labelsFile = qvwin::CExplicitLibraryManager(env_.programDir).GetLabelsIniPath();
        script.measureSystem = env_.settings.measureSystem;
        qvreport::PageDefaults page;
        page.topMargin = env_.settings.topMargin;
        page.bottomMargin = env_.settings.bottomMargin;
        page.margin1 = env_.settings.rightMargin;
        page.margin2 = env_.settings.leftMargin;
        page.pitch = env_.settings.rulerPitch;
        if (job.OpenScript(run_.library, master, script, page) != 0) return false;
        // The script's "Menu" actions choose the output of a run whose record chose none, when
        // the report is shown in the main window.
        const std::uint8_t actions = job.Definition().scriptActions;
        if (frame && run_.printerCode == PRINT_PRINTER && run_.exportName.empty()) {
            if (actions & 0x01) run_.printerCode = PRINT_PREVIEW;
            else if (actions & 0x02) run_.printerCode = 1;
        }
    }
    return true;
}

bool Runtime::ChoosePrinter(std::string& printer, bool& toFile) {
    if (qvvalues::EqualNoCase(printer, "DEFAULT")) {
        printer = qvoutput::DefaultPrinterName();
        // The system's default printer, when it has none, leaves nothing to print on.
        if (printer.empty() && !toFile && (run_.printerCode >= 0 || run_.printerCode == PRINT_PREVIEW)) {
            Report(635, FormatMessage(635));
            return false;
        }
    }
    if (!printer.empty() || !run_.portName.empty()) {
        // The queues of the print system have names but no ports: a printer is matched by name.
        const auto names = qvoutput::PrinterNames();
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& n) { return qvvalues::EqualNoCase(n, printer); });
        if (it == names.end() && !toFile) {
            Report(1029, FormatMessage(1029));
            return false;
        }
        if (it != names.end()) printer = *it;
    }
    if (run_.printerCode >= 1 && run_.printerCode <= 8 && !qvvalues::StartsWithNoCase(run_.portName, "FILE"))
        toFile = false;
    return true;
}

bool Runtime::ApplySortsAndGroups(qvreport::QvReportDefinition& def) {
    for (int i = 0; i < 8 && !run_.sorts[std::size_t(i)].empty(); ++i) {
        std::string spec = run_.sorts[std::size_t(i)];
        bool ascending = true;
        if (spec[0] == '-' || spec[0] == '+') {
            ascending = spec[0] == '+';
            spec.erase(0, 1);
        }
        const int field = FindFieldByName(def, spec);
        if (field < 0 || (def.fields[std::size_t(field)].typeWord & qvreport::FT_MEMO)) {
            Report(1069, FormatMessage(1069, spec));
            return false;
        }
        def.sortFields[std::size_t(i)] = field;
        def.sortOrder[std::size_t(i)] = ascending ? 1 : 0;
        if (i + 1 < 8) def.sortFields[std::size_t(i) + 1] = -1;
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            if (def.sortFields[std::size_t(i)] >= 0 &&
                def.sortFields[std::size_t(i)] == def.sortFields[std::size_t(j)] && !Report(645, FormatMessage(645)))
                return false;
    for (int i = 0; i < 8 && !run_.groups[std::size_t(i)].empty(); ++i) {
        const int field = FindFieldByName(def, run_.groups[std::size_t(i)]);
        if (field < 0 || (def.fields[std::size_t(field)].typeWord & qvreport::FT_MEMO)) {
            Report(1070, FormatMessage(1070, run_.groups[std::size_t(i)]));
            return false;
        }
        def.groups[std::size_t(i)].field = field;
    }
    return true;
}

}  // namespace qvrun
