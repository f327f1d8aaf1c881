#pragma once
// Text control files: NAME=value lines in file order (comments begin with ";" or "["), command
// files listing text control files one a line, and control lines a host hands over the channel.
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/run/control_record.h"
#include "qvwrun/run/result_output.h"

namespace qvrun {

enum ControlStatus : int {
    CONTROL_GOOD = 0,
    CONTROL_NO_MEMORY = 1,
    CONTROL_DUPLICATE = 3,
    CONTROL_NO_NAMES = 4,
    CONTROL_BAD_LINE = 5,
};

// The lines of a file as the reader splits them: at CR, LF, form feed or 0x1A, a CR LF or LF CR
// pair counting as one end. False when a line is 1024 characters or longer.
bool SplitControlLines(std::string_view bytes, std::vector<std::string>& lines);

// One NAME=value line (leading blanks of the value kept for RI_LOSCOPE and RI_HISCOPE; with
// `commentsOnlyAtLineStart` off, a value ends at its first ";"). False without "=".
bool ParseControlLine(const std::string& line, bool commentsOnlyAtLineStart, ControlValue& value);

// The control values of a text control file; the status tells why none came.
ControlStatus ReadControlValues(std::string_view bytes, bool commentsOnlyAtLineStart, std::vector<ControlValue>& values);

// The names of a command file, one a line, blanks around them removed, empty lines skipped.
std::vector<std::string> ReadNameList(std::string_view bytes);

// The control values a host hands over the channel, a line at a time, until an empty line.
ControlStatus ReadHostControlValues(const HostNames& host, std::vector<ControlValue>& values);

}  // namespace qvrun
