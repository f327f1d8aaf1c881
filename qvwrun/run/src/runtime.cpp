#include "qvwrun/run/runtime.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/expr/datetext.h"

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/dialog_parts.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/export_dialogs.h"
#include "qvwrun/output/export/export_front.h"
#include "qvwrun/output/export/export_libraries.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/output/export/html_export.h"
#include "qvwrun/output/export/page_exports.h"
#include "qvwrun/output/export/viewer_export.h"
#include "qvwrun/output/pictures.h"
#include "qvwrun/output/preview.h"
#include "qvwrun/output/character_fonts.h"
#include "qvwrun/output/print_job.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/report/scope.h"
#include "qvwrun/report/script.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/run/control_table.h"
#include "qvwrun/run/message_dialog.h"
#include "qvwrun/run/print_dialog.h"
#include "qvwrun/run/progress_dialogs.h"
#include "qvwrun/run/query_editor.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/file_choosing.h"
#include "qvwrun/run/main_frame.h"
#include "qvwrun/run/run_dialogs.h"
#include "qvwrun/run/scope_dialog.h"
#include "qvwrun/run/text_control.h"

namespace qvrun {

namespace {

// Gives a value of the report back when the scope that changed it for a while ends.
class PutBack {
public:
    PutBack(std::int32_t& value, std::int32_t kept) : value_(value), kept_(kept) {}
    ~PutBack() { value_ = kept_; }
    PutBack(const PutBack&) = delete;
    PutBack& operator=(const PutBack&) = delete;

private:
    std::int32_t& value_;
    std::int32_t kept_;
};

using qvreport::FormatMessage;

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The values of the record that act while the report is read.
qvreport::RunValues ReaderValues(const RunValues& run, const Settings& settings) {
    qvreport::RunValues r;
    std::vector<AliasEntry> aliases = run.aliases;
    std::stable_sort(aliases.begin(), aliases.end(), [](const AliasEntry& a, const AliasEntry& b) { return a.number < b.number; });
    for (const AliasEntry& a : aliases) r.aliases.push_back({a.alias, a.table, a.index, a.tag, a.number});
    r.master = run.master;
    r.indexPath = run.masterIndex.file;
    r.orderLetter = run.masterIndex.letter;
    r.indexTag = run.masterIndex.tag;
    r.memo = run.memo;
    r.scope = run.scope;
    r.loScope = run.lowScope;
    r.hiScope = run.highScope;
    r.query = run.query;
    r.hasFilter = !run.filter.empty();
    r.sortsOrGroups = std::any_of(run.sorts.begin(), run.sorts.end(), [](const std::string& s) { return !s.empty(); }) ||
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
        table = Upper(spec.substr(0, arrow));
        name = spec.substr(arrow + 2);
    }
    name = Upper(name);
    auto aliasOf = [&](int slot) -> std::string {
        if (slot == 0) return Upper(def.sources.masterAlias);
        for (const auto& r : def.sources.related)
            if (r.slot == slot) return Upper(r.alias);
        return {};
    };
    int found = -1, tables = 0;
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const qvreport::QvField& f = def.fields[i];
        if (f.role != qvreport::FieldRole::Database || (f.linkFlags & 0x100) || Upper(f.name) != name) continue;
        if (!table.empty() && aliasOf(f.table) != table) continue;
        if (found < 0 || def.fields[std::size_t(found)].table != f.table) ++tables;
        if (found < 0) found = int(i);
    }
    return tables == 1 ? found : -1;
}

// The master table as the scope dialog shows it: the key's type by the report's order letter,
// the descending mark of the open index, the scope the report keeps.
ScopeMaster ScopeMasterOf(qvreport::ReportJob& job, const qvexpr::QvDateOrder& order) {
    const qvreport::QvDataSources& src = job.Definition().sources;
    qvdata::QvMasterInfo info;
    job.Scan().GetMasterInfo(info);
    ScopeMaster m;
    m.table = info.tablePath.empty() ? src.masterPath : info.tablePath;
    m.index = info.indexPath.empty() ? src.indexPath : info.indexPath;
    const char letter = char(src.orderLetter);
    m.keyBits = qvdata::CQvScan::ScopeKindOf(letter) | (info.scopeKind & 0x10);
    const auto text = [&](const std::vector<std::uint8_t>& key, const std::string& numeric, bool has) -> std::string {
        if (!has) return {};
        if (letter == 'N') return qvdata::TrimRight(numeric, qvdata::kStoredPadding);
        std::string t = qvdata::TrimRight(std::string(key.begin(), key.end()), qvdata::kBlanksAndNuls);
        if (letter == 'D' && t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos) {
            // A date key "yyyymmdd" is shown in the date order of the settings.
            std::string shown;
            for (int i = 0; i < 3; ++i) {
                if (i) shown += order.separator;
                shown += order.order[i] == 'y' ? t.substr(0, 4) : order.order[i] == 'm' ? t.substr(4, 2) : t.substr(6, 2);
            }
            return shown;
        }
        return t;
    };
    m.low = text(src.lowKey, src.lowNumeric, src.hasLowScope);
    m.high = text(src.highKey, src.highNumeric, src.hasHighScope);
    return m;
}

}  // namespace

Runtime::Runtime(CommandLine command, Environment environment) : command_(std::move(command)), env_(std::move(environment)) {}

Runtime::~Runtime() = default;

ReportFiles Runtime::Files() const {
    ReportFiles f;
    f.libraryDir = env_.settings.libraryDir;
    f.currentDir = env_.currentDir;
    // Only a regular file is read: a pipe under the library's name would block the run.
    f.readable = [](const std::string& path) {
        const std::string local = qvdata::LocalPath(path);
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

int Runtime::Run() {
    const HostNames host = HostNamesOf(command_.hostSuffix.value_or(""), command_.hostInput.value_or(""));
    result_ = std::make_unique<ResultOutput>(ResultKindOf(command_), ResultPath(command_, env_.currentDir, env_.homeDir), host);
    if (command_.mode == MODE_NAMED_REPORT) return RunNamedReport();
    if (command_.hostInput) {
        std::string version;
        const int r = result_->Handshake(version);
        if (r == -1) {
            Report(0, "Incorrect version of runtime DLL");
            return ResultKindOf(command_) == ResultKind::Host ? 1 : exitCode_;
        }
        if (r == -2) {
            Report(0, "Incorrect version of Viewer DLL. Got " + version + ", expected Conversation Version = 1");
            return exitCode_;
        }
    }
    // A text control file or command file must exist before the run begins.
    if ((command_.mode == MODE_TEXT_CONTROL && !command_.hostInput) || command_.mode == MODE_COMMAND_FILE) {
        const std::string file = command_.textControl.value_or("");
        if (!std::filesystem::is_regular_file(qvdata::LocalPath(file))) {
            result_->status = 'J';
            Report(1046, FormatMessage(1046, file));
            return 1;
        }
    }
    if (!OpenResult()) return 1;
    std::unique_ptr<MountWatch> mounts;
    if (frame) {
        frame->setRunStatus = [this](int) {
            if (cancelCurrent_) cancelCurrent_();
        };
        mounts = std::make_unique<MountWatch>();
        mounts->removed = [this](const std::vector<std::string>& removed, const std::vector<std::string>& before) {
            VolumesRemoved(removed, before);
        };
    }
    if (command_.mode == MODE_CONTROL_TABLE || command_.mode == MODE_REPORT_FILE || command_.mode == MODE_FAX_REPORT) {
        RunRecords();
    } else {
        RunTextControl();
    }
    if (!ended_) result_->Close();
    return exitCode_;
}

int Runtime::RunTextControlFile(int number, const std::string& file) {
    run_ = RunValues{};
    run_.recordNumber = command_.hostInput ? 1 : number;
    result_->recordNumber = run_.recordNumber;
    result_->status = 'J';
    if (command_.mode == MODE_INTERACTIVE) {
        run_.picking = '?';
        run_.printerCode = PRINT_PREVIEW;
        run_.statusDisplay = true;
    } else {
        ControlStatus status = CONTROL_GOOD;
        if (command_.hostInput) {
            if (number != 0) status = ReadHostControlValues(HostNamesOf(command_.hostSuffix.value_or(""), *command_.hostInput), hostValues_);
            run_.values = hostValues_;
        } else {
            std::ifstream in(qvdata::LocalPath(file), std::ios::binary);
            if (!in) {
                Report(1003, FormatMessage(1003, file));
                return 0;
            }
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            status = ReadControlValues(bytes, env_.settings.commentsAtLineStart != 0, run_.values);
        }
        static constexpr std::pair<ControlStatus, int> kTexts[] = {
            {CONTROL_NO_MEMORY, 1018}, {CONTROL_DUPLICATE, 1048}, {CONTROL_NO_NAMES, 1049}, {CONTROL_BAD_LINE, 1050}};
        for (auto [code, id] : kTexts)
            if (status == code) {
                Report(id, FormatMessage(id, file));
                return 0;
            }
        if (!InterpretTextRecord(Files(), *this, run_) || ended_) return 0;
    }
    result_->status = 'R';
    result_->checkpoint = run_.checkpoint;
    const int r = RunReport();
    if (ended_) return 0;
    if (r != 0 && !result_->Write(nullptr, 'R')) {
        exitCode_ = 1;
        ended_ = true;
        return 0;
    }
    return r;
}

int Runtime::RunTextControl() {
    const std::string file = command_.textControl.value_or("");
    if (command_.mode == MODE_INTERACTIVE) {
        while (RunTextControlFile(0, file) != 0 && !ended_ && run_.picking == '?') {
        }
        return 0;
    }
    if (command_.mode == MODE_COMMAND_FILE) {
        std::ifstream in(qvdata::LocalPath(file), std::ios::binary);
        if (!in) {
            Report(0, "Cannot open @ file: " + file);
            return 0;
        }
        const std::vector<std::string> names = ReadNameList(std::string((std::istreambuf_iterator<char>(in)), {}));
        if (names.empty()) {
            Report(0, "No names in @ file: " + file);
            return 0;
        }
        for (std::size_t n = 0; n < names.size() && !ended_; ++n) {
            int r;
            do {
                r = RunTextControlFile(int(n + 1), names[n]);
            } while (r != 0 && !ended_ && run_.picking == '?');
            if (r == 0) break;
        }
        return 0;
    }
    int number = 1;
    while (RunTextControlFile(number, file) != 0 && !ended_ && run_.picking == '?') number = command_.hostInput ? 0 : 1;
    return 0;
}

int Runtime::RunNamedReport() {
    result_ = std::make_unique<ResultOutput>(ResultKind::Table, env_.homeDir + "QVUNOUT.DBF");
    run_ = RunValues{};
    run_.printerCode = 1;
    run_.statusDisplay = true;
    run_.report = run_.library = command_.namedReport.value_or("");
    if (!OpenResult()) return 1;
    result_->status = 'R';
    const int r = RunReport();
    if (r != 0 && !ended_ && !result_->Write(nullptr, 'R')) exitCode_ = 1;
    if (!ended_) result_->Close();
    return r != 0 && exitCode_ == 0 ? 0 : 1;
}

int Runtime::RunRecords() {
    const bool all = command_.records.empty();
    const bool single = command_.mode == MODE_REPORT_FILE || command_.mode == MODE_FAX_REPORT;
    for (std::size_t k = 0;; ++k) {
        std::uint32_t record = all ? std::uint32_t(k + 1) : command_.records.size() > k ? command_.records[k] : 0;
        if (record == 0) break;
        bool beyond = false;
        bool goOn;
        // A record whose report is picked with "?" runs again until the picking is cancelled.
        do {
            goOn = RunRecord(std::int32_t(std::min<std::uint32_t>(record, 0x7FFFFFFF)), all, beyond);
        } while (goOn && !ended_ && run_.picking == '?');
        if (beyond) {
            if (k == 0) {
                result_->status = 'J';
                Report(1004, FormatMessage(1004));
            }
            break;
        }
        if (!goOn || ended_ || single) break;
    }
    return 0;
}

bool Runtime::RunRecord(std::int32_t record, bool allRecords, bool& beyond) {
    run_ = RunValues{};
    run_.recordNumber = record;
    result_->recordNumber = record;
    result_->status = 'J';
    if (command_.mode == MODE_REPORT_FILE || command_.mode == MODE_FAX_REPORT) {
        result_->status = 'R';
        run_.printerCode = PRINT_PREVIEW;
        run_.statusDisplay = true;
        run_.report = command_.mode == MODE_REPORT_FILE ? command_.namedReport.value_or(command_.First()) : command_.First();
        if (run_.report.size() > 260) run_.report.resize(260);
        if (!ResolveReportSource(Files(), *this, run_)) return false;
    } else {
        std::vector<ControlField> fields;
        std::string path;
        switch (ReadControlRecord(command_.First(), record, allRecords, fields, path)) {
        case ControlRead::CannotOpen: Report(1003, FormatMessage(1003, path)); return false;
        case ControlRead::BadStructure: Report(1005, FormatMessage(1005)); return false;
        case ControlRead::BadNumber: Report(1013, FormatMessage(1013, std::to_string(record))); return false;
        case ControlRead::Beyond:
            result_->status = 'R';
            beyond = true;
            return false;
        case ControlRead::Unreadable:
            // An unreadable record of a record list is the control record's error.
            if (allRecords) return true;
            Report(1002, FormatMessage(1002, std::to_string(std::uint32_t(record))));
            return false;
        case ControlRead::Read: break;
        }
        if (!InterpretTableRecord(fields, Files(), *this, run_) || ended_) return false;
    }
    result_->status = 'R';
    result_->checkpoint = run_.checkpoint;
    const int r = RunReport();
    if (ended_) return false;
    if (r != 0 && !result_->Write(nullptr, 'R')) {
        exitCode_ = 1;
        ended_ = true;
    }
    return r != 0 && !ended_;
}

namespace {

// The export type a file-export printer code asks for; -1 for none.
int ExportTypeOf(int printerCode) {
    switch (printerCode) {
        case PRINT_TEXT: return qvexport::EXPORT_TEXT;
        case PRINT_XBASE: return qvexport::EXPORT_XBASE;
        case PRINT_WORKSHEET: return qvexport::EXPORT_WORKSHEET;
        case PRINT_RTF: return qvexport::EXPORT_RTF;
        case PRINT_MERGE: return qvexport::EXPORT_MERGE_FILE;
        case PRINT_DATA_FILE: return qvexport::EXPORT_DATA_FILE;
        case PRINT_HTML: return qvexport::EXPORT_HTML;
        case PRINT_VIEWER: return qvexport::EXPORT_VIEWER;
        default: return -1;
    }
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
    const std::string caption = RunDialogCaption(run_.windowTitle, def.reportName.empty() ? run_.report : def.reportName);
    const bool asksValues = std::any_of(run_.values.begin(), run_.values.end(), [](const ControlValue& v) {
        return !v.value.empty() && v.value[0] == '?' && !IsCharacterName(v.name);
    });
    const bool asks = run_.scope == '?' || run_.query == '?' || run_.query == 'I' || run_.printerCode == PRINT_ASK || asksValues;
    // Nobody can answer without a screen.
    if (asks && !env_.display) return NoScreenFor(false);
    const auto setValue = [&](const char* name, const std::string& value) {
        for (ControlValue& v : run_.values)
            if (qvdata::EqualNoCase(v.name, name)) {
                v.value = value;
                return;
            }
        run_.values.push_back({name, value, 0});
    };
    if (run_.scope == '?') {
        const qvexpr::QvDateOrder order = qvexpr::ParseDatePicture(env_.intl.shortDatePicture);
        ScopeDialog dialog(caption, ScopeMasterOf(job, order), order);
        // Values the run could not use are refused while the dialog is still open.
        dialog.check = [&](const std::string& low, const std::string& high) {
            const qvdata::QvTableSlot* master = job.Scan().m_engine.Slot(0);
            const char letter = master && master->m_pIndex && def.sources.orderLetter != 'R' ? char(def.sources.orderLetter) : 0;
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

std::vector<std::string> Runtime::PathsInUse() const {
    std::vector<std::string> paths{env_.programDir, env_.homeDir, run_.library, run_.master, run_.memo, run_.outFile};
    for (const AliasEntry& a : run_.aliases) {
        paths.push_back(a.table);
        paths.push_back(a.index);
    }
    for (std::string& p : paths) {
        std::error_code ec;
        if (!p.empty()) p = std::filesystem::absolute(qvdata::LocalPath(p), ec).string();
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

int Runtime::RunReport() {
    cancelled_ = false;
    const int r = RunPickedReport();
    // The message let the run go on: the user picks again.
    return r == 0 && !ended_ && !cancelled_ && run_.picking == '?' ? 1 : r;
}

int Runtime::RunPickedReport() {
    if (frame) {
        // Minimised while the report runs; the banner goes when a report starts.
        if (run_.printerCode == PRINT_PREVIEW && run_.picking != '?' && run_.picking != 'R') frame->ShowTitleBanner(true);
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
    qvreport::ReportJob job(*this, temp);
    job.run = ReaderValues(run_, env_.settings);
    job.filter = run_.filter;
    job.dataDir = env_.settings.dataDir;
    job.imageDir = env_.settings.imageDir;
    job.engine = EngineSetupOf(env_);
    job.documentSettings = env_.intl;
    job.documentSettings->trueText = env_.settings.logicalTrue;
    job.documentSettings->falseText = env_.settings.logicalFalse;
    qvoutput::ReportPictures pictures(images_, *this);
    job.pictures = &pictures;
    const ReportFiles files = Files();
    // The reader's refusals of run values (RI_MASTER, RI_ALIASn, ...) carry the letter it sets.
    struct ReaderDone {
        Runtime& r;
        ~ReaderDone() { r.reading_ = nullptr; }
    } readerDone{*this};
    reading_ = &job.run;
    if (files.isLibrary(run_.library) || files.isReportFile(run_.library)) {
        // A library entry, or a report file (one report, whatever its extension).
        if (job.Open(run_.library, files.isLibrary(run_.library) ? run_.report : std::string()) != 0) {
            if (!ended_) Report(1024, FormatMessage(1024, "Error", run_.report));
            return 0;
        }
    } else {
        // Anything else is a report script, run over the master table it names.
        bool exists = false;
        const std::string master = qvreport::GetScriptMasterTable(run_.library, this, exists);
        if (ended_) return 0;
        if (master.empty()) {
            Report(677, FormatMessage(677));
            return 0;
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
        if (job.OpenScript(run_.library, master, script, page) != 0) return 0;
        // The script's "Menu" actions choose the output of a run whose record chose none, when
        // the report is shown in the main window.
        const std::uint8_t actions = job.Definition().scriptActions;
        if (frame && run_.printerCode == PRINT_PRINTER && run_.exportName.empty()) {
            if (actions & 0x01) run_.printerCode = PRINT_PREVIEW;
            else if (actions & 0x02) run_.printerCode = 1;
        }
    }
    if (ended_) return 0;
    reading_ = nullptr;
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
            if (qvdata::EqualNoCase(v.name, name)) {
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
    if (run_.printerName.rfind('?', 0) == 0 || run_.portName.rfind('?', 0) == 0) {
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
    }
    std::string printer = run_.printerName;
    bool toFile = !run_.outFile.empty();
    if (Upper(printer) == "DEFAULT") {
        printer = qvoutput::DefaultPrinterName();
        // The system's default printer, when it has none, leaves nothing to print on.
        if (printer.empty() && !toFile && (run_.printerCode >= 0 || run_.printerCode == PRINT_PREVIEW)) {
            Report(635, FormatMessage(635));
            return 0;
        }
    }
    if (!printer.empty() || !run_.portName.empty()) {
        // The queues of the print system have names but no ports: a printer is matched by name.
        const auto names = qvoutput::PrinterNames();
        const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return Upper(n) == Upper(printer); });
        if (it == names.end() && !toFile) {
            Report(1029, FormatMessage(1029));
            return 0;
        }
        if (it != names.end()) printer = *it;
    }
    if (run_.printerCode >= 1 && run_.printerCode <= 8 && Upper(run_.portName).rfind("FILE", 0) != 0) toFile = false;
    // Run-time sorts and groups.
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
            return 0;
        }
        def.sortFields[std::size_t(i)] = field;
        def.sortOrder[std::size_t(i)] = ascending ? 1 : 0;
        if (i + 1 < 8) def.sortFields[std::size_t(i) + 1] = -1;
    }
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j)
            if (def.sortFields[std::size_t(i)] >= 0 && def.sortFields[std::size_t(i)] == def.sortFields[std::size_t(j)] && !Report(645, FormatMessage(645)))
                return 0;
    for (int i = 0; i < 8 && !run_.groups[std::size_t(i)].empty(); ++i) {
        const int field = FindFieldByName(def, run_.groups[std::size_t(i)]);
        if (field < 0 || (def.fields[std::size_t(field)].typeWord & qvreport::FT_MEMO)) {
            Report(1070, FormatMessage(1070, run_.groups[std::size_t(i)]));
            return 0;
        }
        def.groups[std::size_t(i)].field = field;
    }
    // The preview window's placement on the screen.
    if (env_.display && QGuiApplication::primaryScreen()) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const auto given = [](int v) { return v != -1 && v != 0; };
        if (run_.windowBorder > 3) return Report(1075, FormatMessage(1075)), 0;
        if (given(run_.windowHeight) &&
            (run_.windowHeight < QGuiApplication::primaryScreen()->logicalDotsPerInchY() || run_.windowHeight > screen.height()))
            return Report(1071, FormatMessage(1071)), 0;
        if (given(run_.windowWidth) && run_.windowWidth > screen.width()) return Report(1072, FormatMessage(1072)), 0;
        if ((given(run_.windowLeft) && run_.windowLeft > screen.width()) || (given(run_.windowTop) && run_.windowTop > screen.height()))
            return Report(1073, FormatMessage(1073)), 0;
    }
    // A run the user watches shows the records read while they are selected and sorted (and
    // while the charts take theirs), and may be cancelled there; printing has its own dialog.
    std::unique_ptr<StatusDialog> status;
    ReadProgress reading;
    bool cancelledByUser = false;
    std::chrono::steady_clock::time_point polled{};
    std::unique_ptr<PrintingDialog> exportProgress;
    long exportedRecords = 0;
    // What stops the report refers to this run's locals: it goes with them, and so does what the
    // main window does on a close.
    struct Forget {
        Runtime& r;
        ~Forget() {
            r.cancelCurrent_ = nullptr;
            if (r.frame) {
                r.frame->activity = MainFrame::IDLE;
                r.frame->endPreview = nullptr;
            }
        }
    } forget{*this};
    if (run_.statusDisplay && env_.display) {
        reading.show = [&](int caption, std::array<int, 3> captions, std::array<const std::string*, 3> values) {
            if (!status) {
                status = std::make_unique<StatusDialog>(run_.windowTitle);
                status->cancelled = [&] { cancelledByUser = true; };
                CentreOnScreen(status.get());
                status->show();
            }
            status->Update(caption, captions, values);
        };
        reading.poll = [&] {
            LetClicksThrough(polled);
            return cancelledByUser;
        };
        // The scan counts what it reads; the display counts from where each pass began.
        const auto counts = [&job] {
            const auto& c = job.Scan().m_readCounts;
            return ReadCounts{c.read, c.selected, c.groupTotals};
        };
        job.Scan().m_engine.m_showProgress = [&, counts](const std::string& phase) {
            if (!status) return;
            if (phase == "Sorting Totals") {
                reading.Finish(counts());
                reading.StartGroupTotals(counts());
            } else {
                reading.Start(counts());
            }
        };
        job.recordRead = [&, counts] {
            if (!exportProgress || status) return reading.Read(counts()) ? 1 : 0;
            // An export shows the records it has processed, every ten.
            if (++exportedRecords % 10 == 0) {
                exportProgress->SetRecords(exportedRecords);
                exportProgress->Poll();
            }
            return cancelledByUser ? 1 : 0;
        };
        cancelCurrent_ = [&] { cancelledByUser = true; };
        job.passBegins = [&, counts](int text) {
            if (text != 0) {
                reading.Start(counts());
                reading.show(text, {0, 0, -1}, {nullptr, nullptr, nullptr});
                return;
            }
            // The records are ready: the printing (or the export's dialog) takes over. A sorted
            // report's counts stay in the status bar while it is previewed.
            reading.Finish(counts());
            if (frame && def.sortFields[0] >= 0)
                frame->SetStatusText(FormatMessage(217) + " " + std::to_string(reading.Records()) + "   " +
                                     FormatMessage(218) + " " + std::to_string(reading.Selected()));
            status.reset();
            if (!exportProgress) job.recordRead = nullptr;
        };
        reading.Start(counts());
    }
    // An export the user watches: the printing dialog, exporting, to its file.
    const auto watchExport = [&](const std::string& destination, bool recordType) {
        if (!run_.statusDisplay || !env_.display) return;
        exportProgress = std::make_unique<PrintingDialog>(def.reportName.empty() ? run_.report : def.reportName, destination, true,
                                                          run_.escapeAllowed, run_.windowTitle, nullptr, recordType);
        exportProgress->cancelled = [&] { cancelledByUser = true; };
        CentreOnScreen(exportProgress.get());
        exportProgress->show();
        exportProgress->Poll(true);
    };
    // An output's end: a run the user cancelled from a progress dialog ends as cancelled.
    const auto finished = [&](bool ok) {
        exportProgress.reset();
        if (!ok && cancelledByUser && !ended_) return CancelRun();
        return ok && !ended_ ? 1 : 0;
    };

    // An export writes the report once, whatever the copies.
    if (!run_.exportName.empty() || (run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW)) def.page.copies = 1;

    const auto pageEnded = [&] {
        if (!result_->Write(nullptr, 'P')) exitCode_ = 1;
    };
    job.exportPageEnded = pageEnded;
    // An output file that cannot be made (a folder that is not there) is refused by the name
    // the record or the report gave.
    const auto Creatable = [&](const std::string& given) {
        if (CanCreateFile(qvdata::LocalPath(given))) return true;
        Report(620, FormatMessage(620, given));
        return false;
    };
    // An export's file: stored names are read by the one path rule; none at all is refused.
    const auto ExportFile = [&](std::string& file) {
        if (file.empty()) {
            Report(1017, FormatMessage(1017));
            return false;
        }
        if (!Creatable(file)) return false;
        file = qvdata::LocalPath(file);
        return true;
    };
    if (run_.exportName.empty() && run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW) {
        const int type = ExportTypeOf(run_.printerCode);
        if (qvexport::IsRecordType(type)) {
            // The record's output file, else the one the report keeps for the type.
            const qvreport::QvExportSettings& stored = def.exports;
            std::string file = run_.outFile;
            if (file.empty())
                file = type == qvexport::EXPORT_XBASE       ? stored.xbaseFile
                       : type == qvexport::EXPORT_WORKSHEET ? stored.worksheetFile
                       : type == qvexport::EXPORT_DATA_FILE ? stored.delimitedFile
                                                            : stored.mergeFile;
            if (!ExportFile(file)) return 0;
            watchExport(file, true);
            return finished(qvexport::RunRecordExport(job, type, file, *this));
        }
    }
    if (run_.exportName.empty() && run_.printerCode < 0 && run_.printerCode != PRINT_PREVIEW && run_.printerCode != PRINT_TEXT &&
        run_.printerCode != PRINT_RTF && run_.printerCode != PRINT_HTML && run_.printerCode != PRINT_VIEWER &&
        run_.printerCode != PRINT_EXPORT_DIALOG) {
        Report(0, "Export is not available in this version");
        return 0;
    }
    if (command_.mode == MODE_FAX_REPORT) {
        // No fax modem can be probed here: the fax run ends as one without a device.
        run_.statusDisplay = false;
        Report(8001, "Fax/modem device not detected on machine");
        return 0;
    }
    const qvoutput::FontTable& fonts = *env_.fonts;
    if (!qvoutput::CheckPrintable(def, fonts, *this)) return 0;
    qvreport::BandRunOptions options;
    options.measureSystem = env_.settings.measureSystem;
    options.blankHeaderSwitch = command_.blankHeader;
    const qvoutput::PageSetup setup = qvoutput::PageSetupOf(def, env_.settings.measureSystem, &images_, env_.settings.faceName,
                                                            env_.settings.points);
    // What the export libraries of the settings need.
    qvexport::ExportOptions exportOptions = qvexport::ExportOptions::Of(def.exports);
    const std::string settingsFile = qvwin::ResolveProfilePath(env_.settingsFile).string();
    const auto libraryHost = [&] {
        auto host = std::make_unique<qvexport::ExportLibraryHost>(job, exportOptions, fonts, setup, *this);
        host->definitions.Load(qvwin::ProfileFile::Load(settingsFile), [&](const std::string& key) {
            Report(0, "The value of " + key + " in [Export] of " + settingsFile + " is too long; it is left out");
        });
        const qvwin::CExplicitLibraryManager locator(env_.programDir);
        host->libraryDirectories.push_back(locator.m_strExeDir);
        if (!locator.m_strAppPathDir.empty()) host->libraryDirectories.push_back(locator.m_strAppPathDir);
        return host;
    };
    const bool watched = command_.mode == MODE_INTERACTIVE || run_.statusDisplay;
    if (!run_.exportName.empty()) {
        // An export library of the settings, by the name the record gives.
        const std::string destination = Upper(run_.exportDestination);
        const int to = destination == "P" ? 1 : destination == "F" ? 2 : 3;
        const std::string file = run_.outFile.empty() ? std::string() : qvdata::LocalPath(run_.outFile);
        return finished(libraryHost()->RunRuntime(run_.exportName, to, file));
    }
    if (run_.printerCode == PRINT_EXPORT_DIALOG) {
        // The user chooses the export and its options; without a screen nobody can.
        if (!env_.display) return NoScreenFor(false);
        const auto host = libraryHost();
        qvexport::ExportTypeDialog dialog(exportOptions, host->definitions.Entries(), false,
                                          [this](int id, const std::string& text) { Report(id, text); });
        dialog.runLibrary = [&](int type) {
            if (!host->RunInteractive(type - 100, &dialog)) return 2;
            dialog.done(1);  // the library ran its export
            return 1;
        };
        dialog.viewer.settingsFile = settingsFile;
        dialog.viewer.reportName = def.reportName.empty() ? run_.report : def.reportName;
        dialog.viewer.hasObjects =
            std::any_of(def.embedded.begin(), def.embedded.end(), qvreport::CQvBandEngine::ObjectShown);
        dialog.viewer.runExport = [&] {
            return qvexport::RunViewerExport(job, exportOptions.viewerFile, fonts, setup, *this,
                                             exportOptions.objectFlags & 1);
        };
        dialog.viewer.ask = [](const std::string& text) {
            return QMessageBox::question(nullptr, QString(), QString::fromStdString(text)) == QMessageBox::Yes;
        };
        dialog.viewer.inform = [](const std::string& text) {
            QMessageBox::information(nullptr, QStringLiteral("Quarto for Windows"), QString::fromStdString(text));
        };
        if (dialog.exec() != 0) return host->CommandDone() ? 1 : CancelRun();
        if (finished(qvexport::RunExportOfType(job, exportOptions, fonts, setup, *this)) == 0) return 0;
        if (exportOptions.type == qvexport::EXPORT_HTML && exportOptions.html.openInBrowser && watched && openDocument)
            openDocument(exportOptions.html.outputFile);
        return 1;
    }
    if (run_.exportName.empty() && run_.printerCode == PRINT_TEXT) {
        std::string file = run_.outFile.empty() ? def.exports.textFile : run_.outFile;
        if (!ExportFile(file)) return 0;
        watchExport(file, false);
        return finished(qvexport::RunTextExport(job, file, fonts, setup, qvexport::TEXT_ANSI, *this));
    }
    if (run_.exportName.empty() && run_.printerCode == PRINT_RTF) {
        std::string file = run_.outFile;
        if (!ExportFile(file)) return 0;
        watchExport(file, false);
        return finished(qvexport::RunRtfExport(job, file, fonts, setup, *this));
    }
    if (run_.exportName.empty() && run_.printerCode == PRINT_VIEWER) {
        std::string file = run_.outFile;
        if (!ExportFile(file)) return 0;
        watchExport(file, false);
        return finished(qvexport::RunViewerExport(job, file, fonts, setup, *this, exportOptions.objectFlags & 1));
    }
    if (run_.exportName.empty() && run_.printerCode == PRINT_HTML) {
        qvreport::QvHtmlExportOptions html = def.exports.html;
        if (!run_.outFile.empty()) html.outputFile = run_.outFile;
        if (!ExportFile(html.outputFile)) return 0;
        if (!html.imageDirectory.empty()) html.imageDirectory = qvdata::LocalPath(html.imageDirectory);
        if (!html.backgroundImage.empty()) html.backgroundImage = qvdata::LocalPath(html.backgroundImage);
        watchExport(html.outputFile, false);
        if (finished(qvexport::RunHtmlExport(job, html, fonts, setup, *this)) == 0) return 0;
        // The page is opened only for a user who watches the run, never in an unattended one.
        if (html.openInBrowser && watched && openDocument) openDocument(html.outputFile);
        return 1;
    }
    qvoutput::PrintTarget target;
    target.printer = printer;
    target.documentName = def.reportName.empty() ? run_.report : def.reportName;
    // The pass of the report, or of the alignment test page.
    const auto passOf = [&](bool pattern, qvreport::CQvBandEngine** engine) {
        return [&, pattern, engine](qvreport::PageOutput& out) {
            return pattern ? job.PrintTestPattern(out, options) : job.Print(out, options, engine);
        };
    };
    const auto print = [&](bool fromPreview, bool pattern) {
        const qvoutput::CopyPlan copies = qvoutput::PlanCopies(
            std::max(def.page.copies, 1), def.page.collateCopies != 0, toFile, job.UsesCopyFunction());
        const int plannedCopies = def.page.copies;
        def.page.copies = copies.engineCopies;
        const PutBack putBack(def.page.copies, plannedCopies);
        target.printerCopies = copies.printerCopies;
        target.collate = def.page.collateCopies != 0;
        target.outputFile = toFile ? qvdata::LocalPath(run_.outFile) : std::string();
        qvoutput::PrintJob printJob(fonts, *this);
        // A run the user watches shows its progress and may be cancelled from it.
        std::unique_ptr<PrintingDialog> progress;
        qvreport::CQvBandEngine* engine = nullptr;
        long page = std::max(def.firstPage, 1) - 1;
        if (run_.statusDisplay && env_.display && !fromPreview) {
            const std::string destination = toFile ? run_.outFile : printer;
            progress = std::make_unique<PrintingDialog>(pattern ? std::string(qvreport::MessageText(117)) : target.documentName,
                                                        destination, false, run_.escapeAllowed, run_.windowTitle);
            progress->cancelled = [&] {
                if (engine) engine->Cancel();
            };
            // A close of the main window while printing cancels like the dialog's Cancel.
            cancelCurrent_ = [&] { progress->reject(); };
            progress->show();
            progress->Poll(true);
            job.copyStarting = [&](int copy) { progress->SetCopy(copy + 1); };
        }
        printJob.pageEnded = [&] {
            pageEnded();
            if (!progress) return;
            progress->SetPage(++page);
            if (engine) progress->SetRecords(engine->RecordsPrinted());
            progress->Poll();
        };
        if (!progress)
            cancelCurrent_ = [&] {
                if (engine) engine->Cancel();
            };
        if (frame) frame->activity = MainFrame::PRINTING;
        const int status = printJob.Run(setup, target, passOf(pattern, &engine));
        if (frame) frame->activity = MainFrame::IDLE;
        cancelCurrent_ = nullptr;
        job.copyStarting = nullptr;
        progress.reset();
        if (status == qvreport::RUN_CANCELLED) return CancelRun();
        return status == qvreport::RUN_OK && !ended_ ? 1 : 0;
    };
    // The preview: whether the user asked to print from it; -1 when it could not run.
    const auto preview = [&](bool pattern) {
        if (!env_.display) {
            Report(638, FormatMessage(638));
            return -1;
        }
        qvoutput::PreviewWindow window;
        // The caption is the run's window title (the report's name without one); the page number
        // has a pane of its own.
        window.setWindowTitle(QString::fromStdString(RunDialogCaption(run_.windowTitle, target.documentName)));
        if (env_.settings.previewWindowColour) window.View().paper = window.palette().color(QPalette::Base);
        window.Shape(run_.windowBorder, run_.windowControl, run_.windowMaximize, run_.windowMinimize);
        window.ShowAt(
            run_.windowWidth > 0 && run_.windowHeight > 0
                ? QRect(std::max(run_.windowLeft, 0), std::max(run_.windowTop, 0), run_.windowWidth, run_.windowHeight)
                : QRect());
        options.preview = true;
        // The preview lays out one copy; the copies are the print's.
        const PutBack oneCopy(def.page.copies, def.page.copies);
        def.page.copies = 1;
        if (frame) {
            frame->activity = MainFrame::PREVIEW;
            frame->endPreview = [&] { return window.close(); };
            // The status bar's page pane follows the page the preview shows.
            window.View().changed = [&, refresh = window.View().changed, first = std::max(def.firstPage, 1)] {
                if (refresh) refresh();
                frame->ShowPage(window.View().ShownPage() + first);
            };
        }
        const bool printAfter =
            qvoutput::RunPreview(window.View(), fonts, setup, def.firstPage, passOf(pattern, nullptr), this, toFile ? nullptr : &target, pageEnded);
        window.hide();
        if (frame) {
            frame->activity = MainFrame::IDLE;
            frame->endPreview = nullptr;
            frame->ShowPage(0);
        }
        options.preview = false;
        return printAfter ? 1 : 0;
    };
    if (toFile && !Creatable(run_.outFile)) return 0;
    // The alignment test page, as often as the user asks, before the report itself.
    while (run_.testPattern && env_.display) {
        TestPatternDialog dialog;
        const int answer = ExecCentred(dialog);
        if (answer == 200) {
            run_.testPattern = false;
        } else if (answer == 1) {
            const int printed = run_.printerCode >= 0 ? print(false, true) : preview(true) == 1 ? print(true, true) : 1;
            if (printed == 0 || ended_) return 0;
        } else {
            return CancelRun(false);
        }
    }
    if (run_.printerCode == PRINT_PREVIEW) {
        const int printAfter = preview(false);
        if (printAfter < 0 || ended_) return 0;
        if (cancelledByUser) return CancelRun();
        return printAfter == 1 ? print(true, false) : 1;
    }
    return print(false, false);
}

}  // namespace qvrun
