/*
 * Hands out a value's text by reference, with one static empty string behind non-text values so
 * that the reference stays valid.
 */
#include "zephor/platform/runtime/value.h"

namespace zephor::rt {

const std::string& Value::AsString() const {
    static const std::string empty;
    return IsString() ? std::get<std::string>(v_) : empty;
}

}  // namespace zephor::rt
