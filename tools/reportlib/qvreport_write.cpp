// qvreport-write: builds report libraries and compound report files from record streams.
//   qvreport-write library OUT.RP5 NAME=STREAM [NAME=STREAM ...]
//   qvreport-write compound OUT.DAV STREAM [TITLE]
// A STREAM file holds one report record stream (as written by the record writer).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/reportlib/compound_writer.h"
#include "tools/reportlib/library_writer.h"

namespace {

// Replaces the contents of out. False means the file could not be opened; an empty file succeeds
// and leaves out empty.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qvreport-write library OUT.RP5 NAME=STREAM...\n"
                 "       qvreport-write compound OUT.DAV STREAM [TITLE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Both modes need at least the mode, the output path and one input.
    if (argc < 4) return Usage();
    std::string mode = argv[1], out = argv[2];
    try {
        if (mode == "library") {
            reportlib::LibraryWriter w;
            for (int i = 3; i < argc; ++i) {
                std::string arg = argv[i];
                // The first '=' splits the argument, so the path may contain more of them but the
                // name may not: A=b=c is entry A read from b=c. An empty name is refused.
                std::size_t eq = arg.find('=');
                if (eq == std::string::npos || eq == 0) return Usage();
                std::vector<std::uint8_t> bytes;
                if (!ReadAll(arg.substr(eq + 1), bytes)) {
                    std::fprintf(stderr, "cannot read %s\n", arg.substr(eq + 1).c_str());
                    return 1;
                }
                w.Add(arg.substr(0, eq), std::move(bytes));
            }
            // Writing starts only after every input has been read, so an unreadable stream leaves
            // an existing output file untouched.
            if (!w.WriteFile(out)) {
                std::fprintf(stderr, "cannot write %s\n", out.c_str());
                return 1;
            }
            return 0;
        }
        if (mode == "compound") {
            std::vector<std::uint8_t> bytes;
            if (!ReadAll(argv[3], bytes)) {
                std::fprintf(stderr, "cannot read %s\n", argv[3]);
                return 1;
            }
            std::vector<reportlib::CompoundStream> streams{{"Contents", bytes}};
            if (argc > 4) {
                reportlib::SummaryTexts s;
                s.title = argv[4];
                // The name of a summary information stream starts with the byte 0x05 by
                // convention, which is how readers of compound files find the property set.
                streams.push_back({std::string("\x05") + "SummaryInformation", reportlib::BuildSummaryInformation(s)});
            }
            if (!reportlib::WriteCompoundFile(out, streams)) {
                std::fprintf(stderr, "cannot write %s\n", out.c_str());
                return 1;
            }
            return 0;
        }
    } catch (const std::exception& e) {
        // Exceptions from the writers, such as an entry name above 80 characters, end here with
        // exit code 1; code 2 is kept for wrong usage.
        std::fprintf(stderr, "qvreport-write: %s\n", e.what());
        return 1;
    }
    // Reached when the mode is neither of the two known words.
    return Usage();
}
