// Fuzzes what the table library reads from outside: table headers, index files and filter
// expressions. The first byte picks the reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "zephor/platform/table/dbfformat.h"
#include "zephor/platform/table/ntx.h"
#include "zephor/platform/table/table.h"
#include "tests/support/fuzz_scratch.h"

namespace {

namespace fs = std::filesystem;

// Keeps one folder, one open table and the matching field list from input to input. The appended
// record is blank and gives a filter something to be evaluated on.
struct Scratch {
    fs::path dir = testsupport::FuzzScratchDirectory("zephor-fuzz");
    zephor::table::DbServer table;
    std::vector<zephor::table::detail::DbfField> fields;
    Scratch() {
        fs::create_directories(dir);
        std::vector<zephor::table::FieldDef> defs = {{"EV1010", 'C', 20, 0}, {"EV1020", 'D', 8, 0}, {"EV1030", 'N', 4, 1}};
        zephor::table::CreateTable(dir / "t.dbf", defs, true);
        table.Open((dir / "t.dbf").string());
        table.Append();
        // Byte 0 of a record is its deletion mark, so the three fields start at 1, 21 and 29.
        int offset = 1;
        for (const auto& d : defs) {
            fields.push_back({d, offset});
            offset += d.length;
        }
    }
    ~Scratch() {
        // The table lets go of its files before the folder is removed. The error_code overload
        // reports a failed removal without throwing from the destructor.
        table.Close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built at the first call, so header inputs, which never come here, create no folder.
Scratch& S() {
    static Scratch s;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        zephor::table::detail::DbfHeader h;
        zephor::table::detail::ParseDbfHeader(body, body.size(), "f.dbf", h);
        break;
    }
    case 1: {
        fs::path p = S().dir / "f.ntx";
        {
            // The inner scope closes the stream, so the bytes are in the file before Load reads
            // it.
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            out << body;
        }
        zephor::table::detail::NtxIndex idx;
        if (idx.Load(p, S().fields).ok()) {
            zephor::table::detail::NtxIndex::Pos pos;
            int steps = 0;
            // The step limit ends the walk even if damaged pages lead round in a circle.
            for (bool more = idx.First(pos); more && ++steps < 100000; more = idx.Next(pos)) (void)idx.RecAt(pos);
        }
        break;
    }
    default: {
        auto& t = S().table;
        if (t.SetFilterExpression(body)) {
            t.GoTop();
            // The table outlives this input, so the next one must find it without a filter.
            t.ClearFilter();
        }
        break;
    }
    }
    return 0;
}
