#include "zephor/platform/table/status.h"

namespace zephor::table {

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
