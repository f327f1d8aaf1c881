// Fuzz target of the report side: the first byte picks the container, the rest is the input.
//   0: a record stream as the "Contents" stream of a compound report file
//   1: a record stream as a library entry
//   2: a whole library block file; every listed entry is read as a report
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "report/libfile.h"
#include "report/repio.h"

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
    switch (data[0] % 3) {
        case 0:
        case 1: {
            MemoryRecordInput in(rest);
            io.ReadDefinition(in, data[0] % 3 == 0, def, env);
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
