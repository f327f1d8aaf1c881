#include "zephor/platform/runtime/value.h"

namespace zephor::rt {

const std::string& Value::AsString() const {
    static const std::string empty;
    return IsString() ? std::get<std::string>(v_) : empty;
}

char Value::TypeLetter() const {
    if (IsString()) return 'C';
    if (IsNumber()) return 'N';
    if (IsLogical()) return 'L';
    if (IsDate()) return 'D';
    return 'U';
}

}  // namespace zephor::rt
