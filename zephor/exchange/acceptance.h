#pragma once
// Acceptance of a reviewed import: the staged event, its packages and its detail texts are
// appended to EVENTS, PACKAGE and MEMOTEXT together or not at all.
//
// Before the first record is appended, a journal beside the event table names the event and the
// first new record number of each table. It is removed once all three tables are written. A
// journal found later (the program was ended part-way) is undone: every record from those
// numbers on that belongs to the event, or was left blank, is deleted and the tables' indexes
// are rebuilt, so the tables are as they were before the acceptance began. The writer holds a
// lock on its journal while it works: a journal is undone only once its writer has ended, never
// while another process's acceptance is still at work on it.
#include <string>

namespace zephor::exchange {

enum class AcceptStatus {
    Accepted,
    EventStored,  // EVENTS holds the event's key already; nothing copied
    TextStored,   // MEMOTEXT holds one of the staged texts' keys already; nothing copied
    Failed,       // a table could not be written; what was appended is removed again
    Unfinished,   // a table could not be written, nor what was appended removed: the next start removes it
};

struct AcceptResult {
    AcceptStatus status = AcceptStatus::Failed;
    std::string detail;  // the text key found, or the table layer's message
};

// Copies the visible records of the staging tables (the event of `eventKey`) into the live
// tables, field by field by name.
AcceptResult AcceptStagedEvent(const std::string& eventKey);

// Undoes an acceptance whose process ended before it finished. True when there was none, it was
// undone, or its writer is still at work; false
// (with the reason) when the journal could not be worked off; it then stays for the next try.
bool RecoverUnfinishedAcceptance(std::string* error = nullptr);

// The journal's name, in the event table's directory.
inline constexpr const char* kAcceptJournal = "ACCEPT.JNL";

}  // namespace zephor::exchange
