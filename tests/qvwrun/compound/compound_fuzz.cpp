// Fuzz target of the compound-file reader: open, read the streams a report file holds (its
// contents, an embedded object's storage) and parse the summary information when there is one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvwrun/platform/compound/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvcompound;
    CompoundFile cf;
    if (cf.OpenBytes(std::vector<std::uint8_t>(data, data + size)) != CF_OK) {
        ParseSummaryInformation(std::span<const std::uint8_t>(data, size));
        return 0;
    }
    std::vector<std::uint8_t> out;
    cf.ReadStream("Contents", out);
    for (const char* stream : {"\1CompObj", "\2OlePres000"}) cf.ReadStream("Embedding 1", stream, out);
    if (cf.ReadStream(SummaryStreamName(), out) == CF_OK) ParseSummaryInformation(out);
    return 0;
}
