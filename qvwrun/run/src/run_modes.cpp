// The run modes: control-table records, a report file, a named report, text control files,
// command files, host input and the interactive run.
#include "qvwrun/run/runtime.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "qvwrun/data/values/local_path.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/run/control_table.h"
#include "qvwrun/run/main_frame.h"
#include "qvwrun/run/text_control.h"

namespace qvrun {

using qvreport::FormatMessage;

// Prepares the result output, checks what the mode needs, then hands over to the record loop or
// the text control loop. The result object comes first because Report writes through it; without
// one, Tell can only show the text. The return value is the exit code of the process's run, 0
// unless something set exitCode_ or an early check failed.
int Runtime::Run() {
    const HostNames host = HostNamesOf(command_.hostSuffix.value_or(""), command_.hostInput.value_or(""));
    result_ = std::make_unique<ResultOutput>(ResultKindOf(command_),
                                             ResultPath(command_, env_.currentDir, env_.homeDir), host);
    // This mode leaves before the handshake and the mount watch, and makes a result output of its
    // own.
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
        if (!std::filesystem::is_regular_file(qvvalues::LocalPath(file))) {
            result_->status = 'J';
            Report(1046, FormatMessage(1046, file));
            return 1;
        }
    }
    // OpenResult gives false only for a text file result; another kind that cannot be opened goes
    // on and fails at its first write.
    if (!OpenResult()) return 1;
    std::unique_ptr<MountWatch> mounts;
    // Without a main window there is no cancel hook and no watch on volumes. The watch is a local
    // of this function, so it lasts exactly as long as the run, and its callback may use this
    // object.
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
    // A message that ended the run has closed the result already, so it is closed here only when
    // none did.
    if (!ended_) result_->Close();
    return exitCode_;
}

// Runs one control file, or one set of host values, from a fresh run_. Zero tells the calling loop
// to stop; another value means the report ran and its result was written. Status stays 'J' while
// control values are read and checked and turns to 'R' just before the report, so a message
// written in between carries the letter of the stage that failed.
int Runtime::RunTextControlFile(int number, const std::string& file) {
    run_ = RunValues{};
    run_.recordNumber = command_.hostInput ? 1 : number;
    result_->recordNumber = run_.recordNumber;
    result_->status = 'J';
    if (command_.mode == MODE_INTERACTIVE) {
        // An interactive run has no control values: the question mark makes the report be picked,
        // and it also keeps the loop in RunTextControl going.
        run_.picking = '?';
        run_.printerCode = PRINT_PREVIEW;
        run_.statusDisplay = true;
    } else {
        ControlStatus status = CONTROL_GOOD;
        if (command_.hostInput) {
            // Number 0 marks a repeat within the same host run: the values read the first time are
            // kept in hostValues_ and copied into the new run_ instead of being read again.
            if (number != 0)
                status = ReadHostControlValues(HostNamesOf(command_.hostSuffix.value_or(""), *command_.hostInput),
                                               hostValues_);
            run_.values = hostValues_;
        } else {
            std::ifstream in(qvvalues::LocalPath(file), std::ios::binary);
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
    // A null text writes a result without a message. If even that fails, the run ends with exit
    // code 1, since no later result could be relied on.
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
        // The body is empty because the call in the condition does the work: reports are picked
        // and run until one call returns 0, the run ends or picking is switched off.
        while (RunTextControlFile(0, file) != 0 && !ended_ && run_.picking == '?') {
        }
        return 0;
    }
    if (command_.mode == MODE_COMMAND_FILE) {
        std::ifstream in(qvvalues::LocalPath(file), std::ios::binary);
        if (!in) {
            Report(0, "Cannot open @ file: " + file);
            return 0;
        }
        const std::vector<std::string> names = ReadNameList(std::string((std::istreambuf_iterator<char>(in)), {}));
        if (names.empty()) {
            Report(0, "No names in @ file: " + file);
            return 0;
        }
        // Names are numbered from 1, so the second name in the file runs as record 2. The inner
        // loop repeats one name while its report is picked with a question mark; a zero from it
        // abandons the names that follow.
        for (std::size_t n = 0; n < names.size() && !ended_; ++n) {
            int r;
            do {
                r = RunTextControlFile(int(n + 1), names[n]);
            } while (r != 0 && !ended_ && run_.picking == '?');
            if (r == 0) break;
        }
        return 0;
    }
    // The first pass uses 1 so that host values are read; repeats pass 0 for host input, which
    // reuses them, and 1 for a control file, which is read again.
    int number = 1;
    while (RunTextControlFile(number, file) != 0 && !ended_ && run_.picking == '?') number = command_.hostInput ? 0 : 1;
    return 0;
}

// Replaces the result output made by Run with a table in the home directory, and opens and closes
// it itself because Run returns at once. The one name given serves as both report and library. The
// exit code is 0 only when the report ran and nothing set exitCode_.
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

// Walks the listed records, or counts up from 1 when none are listed. The list 3, 7 gives 3, 7 and
// then 0, which stops the loop; a 0 within the list stops it too. The report file and fax modes
// leave after the first pass, as they have no control table to walk.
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
            // The record number is limited to the largest signed value before the conversion, so a
            // huge number cannot turn negative.
            goOn = RunRecord(std::int32_t(std::min<std::uint32_t>(record, 0x7FFFFFFF)), all, beyond);
        } while (goOn && !ended_ && run_.picking == '?');
        if (beyond) {
            // Passing the last record is the normal end of a walk, but on the first pass it means
            // nothing was run, so it is reported. RunRecord has set the status to 'R' by then,
            // hence the return to 'J' before the message.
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

// True means the report ran and its result was written, or an unreadable record was skipped, so
// the caller may go on. False stops the walk; beyond is set only when the number lies past the
// table's end, which lets the caller tell that case from a failure.
bool Runtime::RunRecord(std::int32_t record, bool allRecords, bool& beyond) {
    run_ = RunValues{};
    run_.recordNumber = record;
    result_->recordNumber = record;
    result_->status = 'J';
    if (command_.mode == MODE_REPORT_FILE || command_.mode == MODE_FAX_REPORT) {
        result_->status = 'R';
        run_.printerCode = PRINT_PREVIEW;
        run_.statusDisplay = true;
        // Report file mode prefers the named report and falls back to the first command argument;
        // fax mode takes the argument alone. The name is cut to 260 bytes before its source is
        // resolved.
        run_.report =
            command_.mode == MODE_REPORT_FILE ? command_.namedReport.value_or(command_.First()) : command_.First();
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
        // The message routine may have ended the run while the record was interpreted, so ended_
        // is checked besides the return value.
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

}  // namespace qvrun
