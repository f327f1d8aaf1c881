#pragma once
// Status codes of the table library. No exception leaves the library; every operation that can
// fail returns false (or an empty value) and leaves a Status with a message on the server.
#include <functional>
#include <string>

namespace zephor::table {

enum class Status : int {
    Ok = 0,
    NotOpen = 1,        // operation on a closed server
    NotFound = 2,       // table or index file not found
    InUse = 3,          // exclusive open refused: the file is open elsewhere (or open exclusively)
    OpenFailed = 4,     // the operating system refused the open
    BadHeader = 5,      // damaged or foreign DBF header
    BadIndex = 6,       // damaged or foreign NTX file
    NoField = 7,        // no field of that name or position
    TypeMismatch = 8,   // value of the wrong kind for the field
    Overflow = 9,       // number does not fit the field's width
    NoRecord = 10,      // no current record (end of file)
    ReadOnly = 11,      // table opened read-only
    NotExclusive = 12,  // ZAP and PACK need an exclusive open
    Locked = 13,        // file lock held by another
    BadKey = 14,        // key expression not understood
    IoError = 15,       // read or write failed
    Exists = 16,        // CreateTable over an existing file without overwrite
    BadArgument = 17,
    BadFilter = 18,  // filter expression not understood
};

struct Error {
    Status code = Status::Ok;
    std::string message;  // human-readable, names the file
    bool ok() const { return code == Status::Ok; }
};

// Called with every failure of a table operation (after the status is set on the server), for the
// program's default error handling: an error log, a message. None by default. Returns the hook
// that was in force.
using ErrorHook = std::function<void(const Error&)>;
ErrorHook SetErrorHook(ErrorHook hook);
void ReportError(const Error& e);  // calls the hook, if any

}  // namespace zephor::table
