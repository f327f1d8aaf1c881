#include "zephor/platform/table/status.h"

namespace zephor::table {

const char* StatusName(Status s) {
    switch (s) {
    case Status::Ok: return "ok";
    case Status::NotOpen: return "table not open";
    case Status::NotFound: return "file not found";
    case Status::InUse: return "file is in use";
    case Status::OpenFailed: return "open failed";
    case Status::BadHeader: return "damaged table header";
    case Status::BadIndex: return "damaged index file";
    case Status::NoField: return "no such field";
    case Status::TypeMismatch: return "type mismatch";
    case Status::Overflow: return "number does not fit the field";
    case Status::NoRecord: return "no current record";
    case Status::ReadOnly: return "table is read-only";
    case Status::NotExclusive: return "exclusive use required";
    case Status::Locked: return "locked by another user";
    case Status::BadKey: return "invalid key expression";
    case Status::IoError: return "read or write error";
    case Status::Exists: return "file exists";
    case Status::BadArgument: return "invalid argument";
    case Status::BadFilter: return "invalid filter expression";
    }
    return "unknown";
}

namespace {
ErrorHook& Hook() {
    static ErrorHook h;
    return h;
}
}  // namespace

ErrorHook SetErrorHook(ErrorHook hook) {
    ErrorHook old = std::move(Hook());
    Hook() = std::move(hook);
    return old;
}

void ReportError(const Error& e) {
    if (e.code == Status::Ok || !Hook()) return;
    // A hook that fails itself must not take the table operation down with it.
    try {
        ErrorHook h = Hook();
        h(e);
    } catch (...) {
    }
}

}  // namespace zephor::table
