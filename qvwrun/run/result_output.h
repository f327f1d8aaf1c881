#pragma once
// The result of a run, for the program that started it: the one-record table "QVUNOUT.DBF", the
// text file "qvwrun.out", or the host channel. Each written event rewrites the whole result:
// a message with the run's status letter, a report end, or (when the checkpoint asks for it)
// a page end, with the counts of reports and pages and the control record's number.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qvwrun/run/command_line.h"

namespace qvrun {

enum class ResultKind { Table, TextFile, Host };

// Which output a run writes: the host channel with /HI (unless /HO), the text file for text
// control files and command files, else the table.
ResultKind ResultKindOf(const CommandLine& command);

// The result file's path: /O (a directory gets the output's file name in it; a bare name
// without extension gets "FIL" in table mode; a bare name is put in the current directory), else
// the home directory for a command line without arguments, else the current directory.
std::string ResultPath(const CommandLine& command, const std::string& currentDir, const std::string& homeDir);

// The host channel's objects: shared memory "QuartoMapFile" and the semaphores "QuartoStart"
// (the host says the block may be used) and "QuartoEvent" (the runtime says it wrote it), each
// name followed by the /HS and the /HI values.
struct HostNames {
    std::string map, start, reply;
};
HostNames HostNamesOf(const std::string& suffix, const std::string& input);

class HostChannel;

class ResultOutput {
public:
    ResultOutput(ResultKind kind, std::string path, HostNames host = {});
    ~ResultOutput();

    // Creates the table or the text file (the host channel needs nothing). False when it cannot:
    // for the text file the run shows 1085 and ends with exit code 1; for the table the first
    // write ends the run so.
    bool Open();
    // A message (with `text`), or the page ('P') or report ('R') event. False when the result
    // could not be delivered: the run then ends with exit code 1.
    bool Write(const std::string* text, char event);
    // Ends the output: 0x1A after the file's last byte, or the end code on the channel.
    void Close();

    // Run state the written values carry.
    char checkpoint = 'R';  // RI_CHKTIME: 'P' writes every page
    char status = 'J';      // 'J' control record, 'R' report, 'C' cancelled
    bool keepOpenAfterMessage = false;  // RI_REPPICK "?"
    std::int32_t recordNumber = 0;
    std::int32_t Reports() const { return reports_; }
    std::int32_t Pages() const { return pages_; }
    const std::string& Path() const { return path_; }
    bool IsOpen() const { return opened_; }
    // The host handshake of a run with host input: the version text compared, then answered.
    // Returns 0, or the message id to report: -1 "Incorrect version of runtime DLL" (no
    // channel), -2 the version text of the host differs (its text in `hostVersion`).
    int Handshake(std::string& hostVersion);

private:
    bool WriteTable(const std::string* text, std::int32_t pageValue);
    bool WriteTextFile(const std::string* text, std::int32_t pageValue);
    bool WriteHost(const std::string* text, std::int32_t pageValue);

    ResultKind kind_;
    std::string path_;
    HostNames host_;
    int fd_ = -1;
    bool opened_ = false;
    bool hostWaits_ = false;  // the host waits for the answer to its version text
    std::int32_t reports_ = 0, pages_ = 0;
};

// The record of the result table as written: RO_ECODE, RO_EMSG (80), RO_REPORTS (2), RO_PAGES
// (9), RO_RIRECNO (5); numbers right-aligned, and a number too wide for its field is written as
// the largest the field holds.
std::string ResultRecord(char code, const std::string& message, std::int32_t reports, std::int32_t pages, std::int32_t record);

// A message's CR LF pairs made blanks (texts shorter than 524 characters).
std::string FoldLineBreaks(std::string text);

}  // namespace qvrun
