/*
 * Decides what kind of file a path names, opens report libraries and loads one report into memory.
 * ReadReport chooses between two sources: a compound file that holds the report itself, or a
 * library in which the report is looked up by name. Both branches end in one status, which is
 * turned into a message and a return value in a single place.
 */
#include "qvwrun/report/open.h"

#include <cctype>
#include <cstdio>

#include "qvwrun/platform/compound/compound_file.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/search.h"

namespace qvreport {

namespace {

// Gives the extension in upper case, or an empty string unless it has exactly three characters;
// "a.html" therefore has none here.
std::string ExtensionUpper(std::string_view name) {
    std::size_t sep = name.find_last_of("\\/");
    std::size_t dot = name.rfind('.');
    // A dot before the last separator belongs to a directory: "a.b\file" has no extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    std::string ext(name.substr(dot + 1));
    if (ext.size() != 3) return {};
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

}  // namespace

bool IsCompoundFile(const std::string& path) {
    return qvcompound::CompoundFile::IsCompoundFile(qvvalues::LocalPath(path));
}

bool IsReportLibrary(CQvLibrary& lib, const std::string& path) {
    std::uint16_t kind = 0xFFFF;
    QvLibHandle* h = lib.LibOpen(qvvalues::LocalPath(path), LIB_OPEN_READ, &kind);
    if (!h) return false;
    lib.LibClose(h);
    return kind == LIB_KIND_CURRENT || kind == LIB_KIND_OLD;
}

bool IsTextFileName(std::string_view name) {
    // A leading '@' rules the name out whatever its extension, so "@list.txt" is not a text file
    // name.
    if (!name.empty() && name[0] == '@') return false;
    return ExtensionUpper(name) == "TXT";
}

bool IsScriptFileName(std::string_view name) { return ExtensionUpper(name) == "QVS"; }

// On success the caller owns the handle and has to close it. A failed open is reported through
// messages if given; an empty path or an unsuitable kind returns null without a message.
QvLibHandle* OpenReportLibrary(CQvLibrary& lib, const std::string& path, int mode, bool& oldFormat,
                               MessageSink* messages) {
    if (path.empty()) return nullptr;
    std::uint16_t kind = 0xFFFF;
    QvLibHandle* h = lib.LibOpen(qvvalues::LocalPath(path), mode == 1 ? LIB_OPEN_READWRITE : LIB_OPEN_READ, &kind);
    if (!h) {
        if (messages) {
            int id = lib.LastError() == LIB_ERR_OPEN ? 724 : 723;
            messages->Error(id, FormatMessage(id, PathFileName(path)));
        }
        return nullptr;
    }
    oldFormat = kind == LIB_KIND_OLD;
    // An old-format library may be read but not written: with mode 1 it is closed again and
    // refused.
    if (kind == LIB_KIND_CURRENT || (kind == LIB_KIND_OLD && mode != 1)) return h;
    lib.LibClose(h);
    return nullptr;
}

std::vector<QvLibEntryNode> ListLibraryReports(CQvLibrary& lib, const std::string& path, int& error) {
    std::uint16_t kind = 0;
    error = 0;
    QvLibHandle* h = lib.LibOpen(qvvalues::LocalPath(path), LIB_OPEN_READ, &kind);
    if (!h) {
        error = lib.LastError();
        return {};
    }
    LibHandleGuard guard(lib, h);
    auto list = lib.LibListEntries(h);
    // Taken right after the listing, so error describes that step and not the reading of the entry
    // details that follows.
    error = lib.LastError();
    CQvRepIO::ReadLibraryEntryInfo(lib, h, list);
    return list;
}

std::string FormatSavedTime(const QvLibEntryInfo& info) {
    // A negative year stands for no saved time.
    if (info.year < 0) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d  %02d:%02d:%02d", info.month, info.day, int(info.year),
                  info.hour, info.minute, info.second);
    return buf;
}

// Returns 1 when the report was read and -1 on any failure. The environment is copied so that an
// empty reportPath can be filled in without touching the caller's.
int ReadReport(const std::string& path, const std::string& reportName, CQvLibrary& lib, OpenedReport& out,
               const ReaderEnvironment& envIn) {
    ReaderEnvironment env = envIn;
    if (env.reportPath.empty()) env.reportPath = path;
    MessageSink* messages = env.messages;
    CQvRepIO reader;
    std::string local = qvvalues::LocalPath(path);
    out = OpenedReport{};
    out.path = path;
    int status;
    if (qvcompound::CompoundFile::IsCompoundFile(local)) {
        out.reportName = path;
        qvcompound::CompoundFile file;
        // The file is read into memory whole: the report file itself stays free for others.
        if (file.Open(local) != qvcompound::CF_OK) status = READ_NOT_OPENED;
        else status = reader.ReadFromStorage(file, out.def, out.summary, env);
        out.fromLibrary = false;
    } else {
        out.reportName = reportName;
        out.fromLibrary = true;
        bool oldFormat = false;
        QvLibHandle* h = OpenReportLibrary(lib, path, 0, oldFormat, messages);
        // OpenReportLibrary has already given any message of its own, so none is added here.
        if (!h) return -1;
        LibHandleGuard guard(lib, h);
        auto entry = lib.LibFindEntry(h, reportName);
        if (!entry) {
            // The run's own step: the library's text and the name asked for, quoted.
            if (messages) messages->Error(1024, FormatMessage(1024, lib.LibErrorText(), reportName));
            return -1;
        } else {
            out.def.oemTexts = oldFormat;
            // The name stored in the library replaces the one asked for, and also goes into the
            // definition and the messages below.
            out.reportName = entry->name;
            status = reader.ReadLibraryEntry(lib, h, entry->firstSlot, out.def, env);
        }
    }
    switch (status) {
        case READ_OK:
            out.def.reportName = out.reportName;
            return 1;
        case READ_LIBRARY_ERROR:
            if (messages) messages->Error(721, FormatMessage(721, lib.LibErrorText(), out.reportName));
            return -1;
        case READ_BAD_REVISION:
        case READ_NOT_OPENED:
            if (messages) messages->Error(722, std::string(MessageText(722)));
            return -1;
        default:
            return -1;
    }
}

}  // namespace qvreport
