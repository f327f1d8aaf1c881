// Fuzz target of the report side: the first byte picks the container, the rest is the input.
//   0: a record stream as the "Contents" stream of a compound report file
//   1: a record stream as a library entry
//   2: a whole library block file; every listed entry is read as a report
//   3: a report script
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "qvwrun/report/band.h"
#include "qvwrun/libfile/libfile.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/script.h"

namespace {

// A few records of fixed texts and a page of fixed height, enough to run any definition the
// reader accepts through the band engine.
class FuzzData : public qvreport::RecordSource, public qvreport::ValueSource {
public:
    int at = 0;
    int First() override { at = 0; return qvreport::SCAN_RECORD; }
    int Next() override { return ++at < 3 ? qvreport::SCAN_RECORD : qvreport::SCAN_END_OF_DATA; }
    std::string Text(int field, bool) override { return "value " + std::to_string(field) + " of a record; more words"; }
    bool Present(int field, bool) override { return (field + at) % 2 == 0; }
    std::string GroupKey(int field) override { return std::to_string((field + at) / 2); }
    double Number(int) override { return at; }
};

class FuzzOutput : public qvreport::PageOutput {
public:
    int y = 0, pages = 0;
    int FontHeight(int, int, int size, bool) override { return 60 + (size & 0xFF); }
    int EndPage(bool) override { return ++pages < 200 ? 1 : -1; }
    int SpaceLeft(int b) override { return 7920 - b - y; }
    int BeginPage(int t, bool) override { y = t & 0xFFF; return 1; }
    int Skip(int h, bool) override { y += h; return 1; }
    int EndBand(int, bool) override { return 1; }
    int DrawGraphic(const qvreport::GraphicRecord&, bool, bool) override { return 1; }
    int CurrentY() override { return y; }
    int OutputLine(std::span<const std::uint8_t>, int, int h, bool) override { y += h; return 0; }
};

void RunBands(qvreport::QvReportDefinition& def) {
    def.page.recordBandPrints = 1;
    // A report may ask for thousands of copies of every record; that is honoured, but it only
    // makes the fuzzer slow.
    def.page.recordRepeatDefault = std::min(def.page.recordRepeatDefault, 3);
    def.page.copies = std::min(def.page.copies, 2);
    FuzzData data;
    FuzzOutput out;
    qvreport::CQvBandEngine engine(def, data, data, out);
    engine.PrintReport();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using namespace qvreport;
    RecordingMessages messages;
    RunValues run;
    ReaderEnvironment env;
    env.messages = &messages;
    env.run = &run;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    CQvRepIO io;
    QvReportDefinition def;
    switch (data[0] % 4) {
        case 0:
        case 1: {
            MemoryRecordInput in(rest);
            if (io.ReadDefinition(in, data[0] % 4 == 0, def, env) == READ_OK) RunBands(def);
            break;
        }
        case 3: {
            int fd = memfd_create("qvscript", 0);
            if (fd < 0) return 0;
            if (write(fd, rest.data(), rest.size()) == ssize_t(rest.size())) {
                QvReportDefinition script;
                script.sources.masterPath = "M.DBF";
                script.fields.resize(3);
                script.fields[0].name = "NAME";
                script.fields[1].name = "AMOUNT";
                script.fields[1].typeWord = FT_NUMERIC;
                script.fields[2].name = "BORN";
                script.fields[2].typeWord = FT_DATE;
                ScriptEnvironment senv;
                senv.messages = &messages;
                senv.labelsFile = "/nonexistent/qvlabels.ini";
                RunScript(script, "/proc/self/fd/" + std::to_string(fd), senv);
            }
            close(fd);
            break;
        }
        default: {
            int fd = memfd_create("qvlib", 0);
            if (fd < 0) return 0;
            if (write(fd, rest.data(), rest.size()) == ssize_t(rest.size())) {
                CQvLibrary lib;
                std::uint16_t kind = 0;
                std::string path = "/proc/self/fd/" + std::to_string(fd);
                if (QvLibHandle* h = lib.LibOpen(path, LIB_OPEN_READ, &kind)) {
                    auto list = lib.LibListEntries(h);
                    CQvRepIO::ReadLibraryEntryInfo(lib, h, list);
                    for (const auto& e : list) io.ReadLibraryEntry(lib, h, e.firstSlot, def, env);
                    lib.LibFindEntry(h, "EVENT");
                    lib.LibClose(h);
                }
            }
            close(fd);
            break;
        }
    }
    return 0;
}
