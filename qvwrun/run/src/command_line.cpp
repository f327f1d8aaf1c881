/*
 * Splits a command line into arguments and turns them into the settings of a run. SplitCommandLine
 * fills a vector whose slot 0 stays empty, and ParseCommandLine expects that shape: it reads from
 * index 1 and applies the size limits again. It first tries all arguments together as one file
 * name, then takes them one by one as switches, an @ command file, record numbers or a bare name.
 * Both return an empty optional on success and a refusal otherwise; after a refusal the output
 * holds whatever was read up to that point.
 */
#include "qvwrun/run/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "qvwrun/data/values/text.h"
#include "qvwrun/messages/messages.h"

namespace qvrun {

namespace {

// Each argument costs its length plus one, so a single argument can have at most 199 characters.
constexpr std::size_t kStore = 200;
// Slot 0 is not counted, so the vector may reach 54 entries.
constexpr std::size_t kMaxArguments = 53;

CommandLineRefusal Refuse(int id) { return {id, qvreport::FormatMessage(id)}; }
// "Duplicate or invalid %s switch" with the switch's own name.
CommandLineRefusal Duplicate(int nameId) { return {1033, qvreport::FormatMessage(1033, qvreport::MessageText(nameId))}; }

bool AllDigits(std::string_view s) {
    // An empty string passes too, as all_of is true over nothing. ParseCommandLine therefore takes
    // an empty argument for a number, which also stops the attempt at one joined file name.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number with the usual prefixes: hexadecimal after "0x", octal after a leading 0.
std::uint16_t LanguageNumber(const std::string& text) { return std::uint16_t(std::strtoul(text.c_str(), nullptr, 0)); }

}  // namespace

bool HasExtension(std::string_view name, std::string_view dotExtension) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    // Four characters from the last dot are compared, so job.txt2 matches .TXT while job.text does
    // not. The extension passed in must be a dot and three letters.
    return qvvalues::EqualNoCase(name.substr(dot, 4), dotExtension);
}

std::string WithSeparator(std::string dir) {
    // An empty directory stays empty; a slash added to it would turn a relative path into one at
    // the root.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '/';
    return dir;
}

std::optional<CommandLineRefusal> SplitCommandLine(std::string_view text, std::vector<std::string>& args) {
    args.assign(1, std::string());
    std::size_t stored = 0, i = 0;
    const auto blank = [&](std::size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
    while (blank(i)) ++i;
    while (i < text.size()) {
        std::string arg;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            // Only a backslash directly before a quote is an escape and yields a plain quote; the
            // backslashes in C:\DIR\X stay as they are.
            if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
                arg += '"';
                ++i;
            } else if (c == '"') {
                // Quotes are dropped and only decide whether blanks separate. They may start
                // inside an argument, so /D"MY DIR" becomes /DMY DIR, and an unclosed quote runs
                // to the end of the text.
                quoted = !quoted;
            } else if (!quoted && (c == ' ' || c == '\t')) {
                break;
            } else {
                arg += c;
            }
        }
        stored += arg.size() + 1;
        // Tested before the push: a size of 54 means slot 0 and 53 arguments are already there, so
        // this one is refused.
        if (stored > kStore || args.size() > kMaxArguments) return Refuse(1001);
        args.push_back(std::move(arg));
        while (blank(i)) {
            // Spaces count and tabs do not: AB followed by three spaces costs 2 + 1 + 3 = 6. The
            // sum is tested only when another argument follows, so trailing spaces never refuse a
            // line.
            if (text[i] == ' ') ++stored;  // the store keeps the spacing of the line
            ++i;
        }
    }
    return std::nullopt;
}

std::optional<CommandLineRefusal> ParseCommandLine(const std::vector<std::string>& arguments,
                                                    const std::function<bool(const std::string&)>& isReportFile, CommandLine& out) {
    out = CommandLine{};
    out.args = arguments;
    if (out.args.empty()) out.args.emplace_back();
    std::size_t total = 0;
    // The spacing of the line is unknown here, so this sum can be lower than the one
    // SplitCommandLine made for the same arguments.
    for (std::size_t k = 1; k < out.args.size(); ++k) total += out.args[k].size() + 1;
    if (out.args.size() > kMaxArguments + 1 || total > kStore) return Refuse(1001);
    auto& args = out.args;
    if (args.size() == 1) {
        out.mode = MODE_INTERACTIVE;
        return std::nullopt;
    }
    // Arguments without switches or record numbers may together be one file name with blanks.
    const bool noSwitches = std::none_of(args.begin() + 1, args.end(), [](const std::string& a) { return (!a.empty() && a[0] == '/') || AllDigits(a); });
    if (noSwitches) {
        std::string name;
        for (std::size_t k = 1; k < args.size(); ++k) name += (k > 1 ? " " : "") + args[k];
        bool qualifies = false;
        if (isReportFile && isReportFile(name)) {
            out.mode = MODE_REPORT_FILE;
            out.namedReport = name;
            qualifies = true;
        }
        // Empty arguments were ruled out above, so name[0] exists. A name such as @JOB.TXT does
        // not become a text control here and, unless isReportFile accepted it, reaches the @
        // branch of the loop below.
        if (name[0] != '@' && HasExtension(name, ".TXT")) {
            out.mode = MODE_TEXT_CONTROL;
            out.textControl = name;
            // The extension outranks isReportFile, so the report name set just above is dropped
            // again.
            out.namedReport.reset();
            qualifies = true;
        }
        if (HasExtension(name, ".QVS")) {
            out.mode = MODE_TEXT_CONTROL;
            out.textControl = name;
            out.namedReport.reset();
            qualifies = true;
        }
        if (qualifies) {
            // The words are folded into one argument, so that index 1 holds the whole file name.
            args.assign({std::string(), name});
            return std::nullopt;
        }
    }
    // These flags record what has been seen so far, so a refusal can depend on the order of the
    // arguments as well as on their mix.
    bool bareName = false, hostGiven = false, addin = false, banner = false, blankHeader = false, hostOut = false, hostSuffix = false;
    bool textOrCommand = false;
    for (std::size_t k = 1; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (!a.empty() && a[0] == '/') {
            // A lone slash gives a zero letter, which ends in the default refusal.
            const char letter = a.size() > 1 ? char(std::toupper(static_cast<unsigned char>(a[1]))) : '\0';
            std::string value = a.size() > 2 ? a.substr(2) : std::string();
            switch (letter) {
            case 'A':
                if (value.empty() || std::toupper(static_cast<unsigned char>(value[0])) != 'L' || addin) return Refuse(1001);
                addin = true;
                // /ALTOOLS arrives here as the value LTOOLS and leaves TOOLS.
                out.addinLibrary = value.substr(1);
                break;
            case 'B':
                if (banner) return Refuse(1001);
                banner = true;
                out.banner = false;
                break;
            case 'D':
                if (out.dataDir) return Duplicate(1040);
                // An empty value still fills the optional, so /D followed by /DX counts as a
                // duplicate.
                out.dataDir = WithSeparator(value);
                break;
            case 'E':
                if (out.memoEditor) return Duplicate(1041);
                out.memoEditor = value;
                break;
            case 'F':
                // /F and /N have no duplicate test: the later one sets the mode, while the name
                // given by the other stays in its own field.
                out.mode = MODE_FAX_REPORT;
                out.banner = false;
                out.faxReport = value;
                break;
            case 'H': {
                const char second = value.empty() ? '\0' : char(std::toupper(static_cast<unsigned char>(value[0])));
                const std::string rest = value.size() > 1 ? value.substr(1) : std::string();
                if (second == '\0') {
                    if (blankHeader) return Refuse(1001);
                    blankHeader = out.blankHeader = true;
                } else if (second == 'I') {
                    if (hostGiven || bareName || textOrCommand) return Refuse(1001);
                    hostGiven = true;
                    out.hostInput = rest;
                    out.mode = MODE_TEXT_CONTROL;
                } else if (second == 'L') {
                    out.languageFlag = true;
                    // /HL0x409 gives 1033, cut to 16 bits if larger; /HL alone sets just the flag
                    // and leaves languageId as it was.
                    if (!rest.empty() && rest[0] != ' ') out.languageId = LanguageNumber(rest);
                } else if (second == 'O') {
                    if (hostOut) return Refuse(1001);
                    hostOut = out.hostResultsToFile = true;
                } else if (second == 'S') {
                    if (hostSuffix) return Refuse(1001);
                    hostSuffix = true;
                    out.hostSuffix = rest;
                } else {
                    return Refuse(1001);
                }
                break;
            }
            case 'I':
                if (out.imageDir) return Refuse(776);
                out.imageDir = WithSeparator(value);
                break;
            case 'N':
                out.mode = MODE_NAMED_REPORT;
                out.banner = false;
                out.namedReport = value;
                break;
            case 'O':
                if (out.resultPath) return Duplicate(1000);
                out.resultPath = value;
                break;
            case 'R':
                if (out.libraryDir) return Refuse(752);
                out.libraryDir = WithSeparator(value);
                break;
            case 'T':
                if (out.textControl) return Duplicate(1038);
                // /T, an @ file and a bare name exclude each other in either order; /T is also
                // refused after /HI.
                if (bareName || hostGiven || textOrCommand) return Refuse(1001);
                out.textControl = value;
                out.mode = MODE_TEXT_CONTROL;
                textOrCommand = true;
                break;
            case 'W':
                if (out.allowWrites) return Duplicate(1042);
                out.allowWrites = value;
                break;
            case 'X':
                if (out.indexExtension) return Duplicate(1043);
                out.indexExtension = value;
                break;
            default: return Refuse(1001);
            }
            // From here on the argument is the switch's value: /F names its report as argument 1.
            args[k] = letter == 'A' || letter == 'H' ? (value.size() > 1 ? value.substr(1) : std::string()) : value;
        } else if (!a.empty() && a[0] == '@') {
            if (bareName || textOrCommand) return Refuse(1001);
            if (out.textControl) return Duplicate(1053);
            out.mode = MODE_COMMAND_FILE;
            out.textControl = a.substr(1);
            textOrCommand = true;
            args[k] = a.substr(1);
        } else if (AllDigits(a)) {
            // Numbers count only ahead of the text control or command file: 12 /TJOB.TXT stores
            // record 12, while /TJOB.TXT 12 leaves the number in args alone.
            if (out.mode != MODE_TEXT_CONTROL && out.mode != MODE_COMMAND_FILE) {
                // A number beyond 32 bits is held at the largest, never wrapped to a small record.
                const unsigned long long number = std::strtoull(a.c_str(), nullptr, 10);
                // strtoull stops at its own maximum, so even a string of thirty digits reaches min
                // as a large value and ends as 4294967295.
                out.records.push_back(std::uint32_t(std::min<unsigned long long>(number, 0xFFFFFFFFu)));
            }
        } else {
            if (bareName || textOrCommand) return Refuse(1001);
            // The name itself is only kept in args, and the mode is left as it was.
            bareName = true;
        }
    }
    // Tested after the loop because /HI and /HS may come in either order.
    if (out.hostInput && !out.hostSuffix) return CommandLineRefusal{};  // closes without a message
    return std::nullopt;
}

}  // namespace qvrun
