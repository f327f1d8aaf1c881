/*
 * Turns NAME=value text into control values, either from the bytes of a file or from lines a host
 * sends one by one. Both readers pass each line through ParseControlLine and end in Finish, which
 * refuses empty sets and repeated names. On any failure the caller's vector is left empty, so
 * partial results never get out. ReadNameList shares only the line splitter.
 */
#include "qvwrun/run/text_control.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>

#include "qvwrun/run/host_channel.h"

namespace qvrun {

namespace {

// Compares every pair of names without regard to case, so "Name" and "NAME" clash; a clash empties
// the list rather than keeping the first.
ControlStatus Finish(std::vector<ControlValue>& values) {
    if (values.empty()) return CONTROL_NO_NAMES;
    for (std::size_t i = 0; i < values.size(); ++i)
        for (std::size_t j = i + 1; j < values.size(); ++j)
            if (qvvalues::EqualNoCase(values[i].name, values[j].name)) {
                values.clear();
                return CONTROL_DUPLICATE;
            }
    return CONTROL_GOOD;
}

}  // namespace

bool SplitControlLines(std::string_view bytes, std::vector<std::string>& lines) {
    lines.clear();
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::string line;
        while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != '\f' && bytes[i] != 0x1A) line += bytes[i++];
        // Lines split before the overlong one stay in the vector, though the result is false.
        if (line.size() >= 1024) return false;
        lines.push_back(std::move(line));
        // Text ending without a line end still yields its last line, and a closing line end adds
        // no empty one: "A" and "A\n" both give one line.
        if (i >= bytes.size()) break;
        const char end = bytes[i++];
        if (end == 0x1A) break;
        // Only two different characters pair up, so "\n\n" is two ends with an empty line between
        // them.
        if ((end == '\r' && i < bytes.size() && bytes[i] == '\n') || (end == '\n' && i < bytes.size() && bytes[i] == '\r')) ++i;
    }
    return true;
}

bool ParseControlLine(const std::string& line, bool commentsOnlyAtLineStart, ControlValue& value) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return false;
    const auto first = line.find_first_not_of(" \t");
    // An "=" was found and is no blank, so first is at most eq and the length can't go negative.
    // "=x" gives an empty name.
    value.name = qvvalues::TrimRight(line.substr(first, eq - first), qvvalues::kLineSpace);
    std::string v = line.substr(eq + 1);
    // For other names the blanks before the value go; the min turns a value of blanks only into an
    // empty one instead of erasing at npos.
    if (!qvvalues::EqualNoCase(value.name, "RI_LOSCOPE") && !qvvalues::EqualNoCase(value.name, "RI_HISCOPE"))
        v.erase(0, std::min(v.find_first_not_of(" \t"), v.size()));
    // Cutting before the right trim lets the trim reach the end of the value proper. Without a ";"
    // the npos length keeps everything.
    if (!commentsOnlyAtLineStart) v = v.substr(0, v.find(';'));
    value.value = qvvalues::TrimRight(v, qvvalues::kLineSpace);
    value.width = 0;
    return true;
}

ControlStatus ReadControlValues(std::string_view bytes, bool commentsOnlyAtLineStart, std::vector<ControlValue>& values) {
    values.clear();
    std::vector<std::string> lines;
    if (!SplitControlLines(bytes, lines)) return CONTROL_BAD_LINE;
    for (const std::string& line : lines) {
        const auto first = line.find_first_not_of(" \t");
        // Comment lines must be dropped here, since ParseControlLine would fail on one without
        // "=".
        if (first == std::string::npos || line[first] == ';' || line[first] == '[') continue;
        ControlValue v;
        if (!ParseControlLine(line, commentsOnlyAtLineStart, v)) {
            values.clear();
            return CONTROL_BAD_LINE;
        }
        values.push_back(std::move(v));
    }
    return Finish(values);
}

std::vector<std::string> ReadNameList(std::string_view bytes) {
    std::vector<std::string> lines, names;
    SplitControlLines(bytes, lines);
    for (std::string& line : lines) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        names.push_back(qvvalues::TrimRight(line.substr(first), qvvalues::kLineSpace));
    }
    return names;
}

ControlStatus ReadHostControlValues(const HostNames& host, std::vector<ControlValue>& values) {
    values.clear();
    HostChannel channel(host);
    if (!channel.Open()) return CONTROL_NO_NAMES;
    // Each good line is answered with 9 and the closing empty line with 8. A timeout or bad line
    // returns without an answer.
    for (;;) {
        if (!channel.WaitForHost(HostChannel::kLineWaitMs)) {
            values.clear();
            return CONTROL_BAD_LINE;
        }
        const std::string line = channel.ReadText();
        if (line.empty()) {
            channel.Answer(8);
            break;
        }
        ControlValue v;
        // Passing true keeps any ";" as part of the value. Comment lines aren't skipped on this
        // path, so one without "=" ends the exchange as a bad line.
        if (!ParseControlLine(line, true, v)) {
            values.clear();
            return CONTROL_BAD_LINE;
        }
        values.push_back(std::move(v));
        channel.Answer(9);
    }
    return Finish(values);
}

}  // namespace qvrun
