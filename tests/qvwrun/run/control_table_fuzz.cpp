// Any bytes as a control table: one record read through the table engine and interpreted;
// nothing may crash or hang, and the file is left as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvwrun/run/control_record.h"
#include "qvwrun/run/control_table.h"
#include "tests/support/fuzz_scratch.h"

namespace {
struct Quiet : qvrun::RecordMessages {
    bool Report(int, const std::string&) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = testsupport::FuzzScratchDirectory("control-fuzz").string();
    const std::string path = dir + "/CTL.DBF";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (std::int32_t record : {1, 2}) {
        std::vector<qvrun::ControlField> fields;
        std::string opened;
        if (qvrun::ReadControlRecord(path, record, true, fields, opened) != qvrun::ControlRead::Read) continue;
        Quiet quiet;
        qvrun::ReportFiles files;
        qvrun::RunValues run;
        qvrun::InterpretTableRecord(fields, files, quiet, run);
    }
    return 0;
}
