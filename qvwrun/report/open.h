#pragma once
// Opening a report: a compound report file (one report) or an entry of a report library, told
// apart by looking at the file itself; the predicates on file names; the entry listing of the
// report picker.
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/report/document.h"
#include "qvwrun/libfile/libfile.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

bool IsCompoundFile(const std::string& path);
bool IsReportLibrary(CQvLibrary& lib, const std::string& path);
bool IsTextFileName(std::string_view name);    // ".TXT", not beginning with '@'
bool IsScriptFileName(std::string_view name);  // ".QVS"

// Opens a library for picking; mode 0 read, 1 read-write. Returns nullptr after showing
// message 724 (cannot open, error 262) or 723 with the file-name part; `oldFormat` is set for
// kind 0.
QvLibHandle* OpenReportLibrary(CQvLibrary& lib, const std::string& path, int mode, bool& oldFormat,
                               MessageSink* messages);

// Lists a library's live entries with their saved dates and descriptions.
std::vector<QvLibEntryNode> ListLibraryReports(CQvLibrary& lib, const std::string& path, int& error);

// "03/03/1998  07:05:09", or "" for an entry without a saved date.
std::string FormatSavedTime(const QvLibEntryInfo& info);

struct OpenedReport {
    QvReportDefinition def;
    QvSummaryInfo summary;
    bool fromLibrary = false;
    std::string reportName;  // the entry's name, or the path of a compound file
    std::string path;
};

// Reads a report: from a compound file (any extension), or the entry `reportName` of a
// library. Returns 1 when read, -1 on failure after its message (721 with the library error
// text, 722 for an invalid revision or an unreadable compound file, or the reader's own).
int ReadReport(const std::string& path, const std::string& reportName, CQvLibrary& lib,
               OpenedReport& out, const ReaderEnvironment& env);

}  // namespace qvreport
