// Any bytes as a text control file: read into control values and interpreted as a record, and as
// a command file; nothing may crash or hang.
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/run/control_record.h"
#include "qvwrun/run/text_control.h"

namespace {
struct Quiet : qvrun::RecordMessages {
    bool Report(int, const std::string&) override { return true; }  // every value is tried
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qvrun::RunValues run;
    for (bool atStart : {true, false}) {
        if (qvrun::ReadControlValues(bytes, atStart, run.values) != qvrun::CONTROL_GOOD) continue;
        Quiet quiet;
        qvrun::ReportFiles files;
        files.currentDir = "/tmp";
        qvrun::InterpretTextRecord(files, quiet, run);
    }
    qvrun::ReadNameList(bytes);
    return 0;
}
