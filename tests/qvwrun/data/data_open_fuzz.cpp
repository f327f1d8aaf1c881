// Fuzz target: a table, a memo file and an index file cut from one input are opened, every
// record decoded with its memo text, and the index walked both ways. Nothing may crash, hang or
// read outside a file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qvwrun/data/tables/qv_composite.h"

namespace {

// The directory is made once, on the first call, and kept for the whole run. The process id in its
// name keeps fuzzers running side by side out of each other's files.
const std::filesystem::path& WorkDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("qvdata-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

void Write(const std::filesystem::path& p, const std::uint8_t* data, std::size_t n) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qvdata;
    if (size < 8) return 0;
    // Header: table length (u16), memo length (u16), memo kind, index kind, two spare bytes.
    const std::size_t tableLen = std::min<std::size_t>(data[0] | (data[1] << 8), size - 8);
    // Each length is cut to what is left after the header and the parts before it, so the index
    // length cannot wrap below zero. With 20 bytes of input and a table length of 300, the table
    // gets 12 bytes and the memo and index get none.
    const std::size_t memoLen = std::min<std::size_t>(data[2] | (data[3] << 8), size - 8 - tableLen);
    static const char* const memoExt[] = {".dbt", ".fpt", ".smt", ".dbv"};
    static const char* const indexExt[] = {".ntx", ".ndx", ".idx", ".cdx", ".mdx", ".nsx", ".wdx", ".sdx"};
    // The remainder turns any byte value into a valid choice, so no input is wasted on an unknown
    // kind.
    const char* mext = memoExt[data[4] % 4];
    const char* iext = indexExt[data[5] % 8];
    const std::uint8_t* body = data + 8;
    const auto& dir = WorkDir();
    // Files of the input before must go first: a memo or index with another extension would
    // otherwise remain beside the new table, and a finding would not repeat from its input alone.
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
    Write(dir / "t.dbf", body, tableLen);
    Write(dir / (std::string("t") + mext), body + tableLen, memoLen);
    Write(dir / (std::string("t") + iext), body + tableLen + memoLen, size - 8 - tableLen - memoLen);
    // The same bytes serve as both the directory and its member file.
    if (std::string(iext) == ".wdx") Write(dir / "t.W00", body + tableLen + memoLen, size - 8 - tableLen - memoLen);

    CQvComposite e;
    int slot = -1;
    if (e.OpenTables((dir / "t.dbf").string(), slot, true) == 0) {
        e.PrepareValueBuffers();
        const int records = std::min(e.Slot(slot)->m_nRecords, 64);
        // Records count from 1, so 0 and records + 1 try the positions just outside both ends. The
        // cap of 64 keeps each input quick.
        for (int r = 0; r <= records + 1; ++r) {
            e.GoToRecord(slot, r);
            e.DecodeRecord(slot);
            for (QvField* f : e.FieldsOfTable(slot)) {
                std::string text;
                if (f->m_dwKind & KIND_MEMO) e.ReadMemoText(*f, text, 4096);
            }
        }
    }
    // The index is tried even when the table did not open.
    QvIndexReader& rd = e.m_index;
    QvIndex* ix = nullptr;
    std::string tag = "T";
    if (rd.OpenIndex((dir / (std::string("t") + iext)).string(), ix, 0, tag) == 0) {
        rd.AllocIndexCache(ix);
        std::uint8_t key[300] = {};
        std::int32_t rec = 0;
        QvIndexKeyInfo info;
        rd.ReadIndexKeyInfo(ix, info);
        for (char letter : {'C', 'N'}) {
            ix->SetKeyLetter(letter);
            int s = rd.IndexSeekLen(ix, "", rec, 0);
            // Damaged pages can link in a circle; the limit on steps ends such a walk.
            for (int steps = 0; s == 0 && steps < 2000; ++steps) s = rd.IndexNext(ix, key, rec);
            for (int steps = 0; steps < 2000 && rd.IndexPrev(ix, key, rec) == 0; ++steps) {
            }
            std::uint8_t probe[300] = {'M', 0};  // a key buffer holds the key length
            rd.IndexSeek(ix, probe, rec);
            rd.IndexReadCurrent(ix, key, rec);
        }
        // The cache belongs to the open index, so it is freed before the index is closed.
        rd.FreeIndexCache(ix);
        rd.CloseIndex(ix);
    }
    return 0;
}
