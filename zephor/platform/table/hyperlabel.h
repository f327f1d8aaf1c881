#pragma once
#include <string>

namespace zephor::table {

// Name symbol, caption, description and help context of a server or field.
struct HyperLabel {
    std::string NameSym;
    std::string Caption;
    std::string Description;
    std::string HelpContext;
};

}  // namespace zephor::table
