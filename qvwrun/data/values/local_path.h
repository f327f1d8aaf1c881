#pragma once
// The one rule by which every path the runtime is given (run-control values, switches, command
// files, paths stored in reports and scripts) names a file here: "\" is read as "/" (".\NAME"
// is the current folder), a drive letter is dropped (its path is read from the root), and each
// part is found without regard to case in its folder when its exact spelling is not there. A
// part that is not found is kept as given, with the parts after it, so a file about to be
// written lands in the folder found. The result never holds a backslash.
#include <string>
#include <string_view>

namespace qvvalues {

std::string LocalPath(std::string_view path);

}  // namespace qvvalues
