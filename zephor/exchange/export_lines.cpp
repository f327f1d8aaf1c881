/*
 * Turns one event and the records belonging to it into the text lines of an exchange file and
 * writes them out. The caller's table must stand on the wanted event; its EV1010 value, padded to
 * 20 bytes, is the key for finding packages and memos. Records reach ComposeLine through a
 * FieldSource that reads the table's current record. Keys are compared as raw stored bytes, while
 * index seeks get the same key converted to UTF-8.
 */
#include "zephor/exchange/export_lines.h"

#include <functional>
#include <map>

#include "zephor/exchange/exchange_file.h"
#include "zephor/exchange/whole_file.h"
#include "zephor/platform/runtime/codepage.h"
#include "zephor/tables/data_server.h"

namespace zephor::exchange {

namespace fs = std::filesystem;
using zephor::table::DbServer;
using zephor::tables::DataServer;

namespace {

// The closures refer to the table and copy nothing: they read the record current at the time of
// the call. The table must outlive the source and stay on its record until the line is composed.
FieldSource SourceOf(DbServer& table) {
    FieldSource s;
    s.text = [&table](std::string_view f) {
        const int pos = table.FieldPos(f);
        return pos > 0 ? table.FieldGetRaw(pos) : std::string();
    };
    s.number = [&table](std::string_view f) { return table.FieldGet(f).AsNumber(); };
    s.date = [&table](std::string_view f) { return table.FieldGet(f).AsDate(); };
    return s;
}

// Calls `each` on every package of the event, in the package table's order (record order when
// its index is missing).
void ForEachPackage(const std::string& eventKey, const std::function<void(DataServer&)>& each) {
    DataServer packages("PACKAGE");
    const int pos = packages.FieldPos("EV1010");
    if (!packages.Used() || pos == 0) return;
    // This branch relies on the order keeping one event's packages together: it stops at the first
    // other key.
    if (packages.IndexOrd() > 0) {
        if (!packages.Seek(zephor::rt::Value(zephor::rt::OemToUtf8(eventKey)))) return;
        for (; !packages.Eof() && packages.FieldGetRaw(pos) == eventKey; packages.Skip(1)) each(packages);
    } else {
        for (packages.GoTop(); !packages.Eof(); packages.Skip(1))
            if (packages.FieldGetRaw(pos) == eventKey) each(packages);
    }
}

// Gives exactly 20 bytes: a 4-byte key gets 16 blanks, a longer one is cut. Without the padding
// the raw comparisons would miss.
std::string Padded20(std::string key) {
    key.resize(20, ' ');
    return key;
}

}  // namespace

bool PackagesComplete(const std::string& eventKey) {
    bool complete = true;  // every package is looked at
    ForEachPackage(Padded20(eventKey), [&](DataServer& p) { complete = p.GetLogical("COMPLETE") && complete; });
    return complete;
}

std::vector<std::string> ExchangeLines(DbServer& events) {
    const int keyPos = events.FieldPos("EV1010");
    const std::string key = Padded20(keyPos > 0 ? events.FieldGetRaw(keyPos) : std::string());
    std::vector<std::string> lines{"EVENT", ComposeLine(EventColumns(), SourceOf(events)), "PACKAGE"};
    ForEachPackage(key, [&](DataServer& p) { lines.push_back(ComposeLine(PackageColumns(), SourceOf(p))); });
    lines.push_back("MEMO");
    DataServer memos("MEMOTEXT");
    const int memoPos = memos.FieldPos("OP_MEMO");
    // Without a usable memo table the lines still end with the "MEMO" heading.
    if (!memos.Used() || memoPos == 0) return lines;
    if (memos.IndexOrd() > 0) {
        for (int n = 1; n <= kLastMemoNumber; ++n) {
            const std::string memoKey = MemoKey(key, n);
            if (memos.Seek(zephor::rt::Value(zephor::rt::OemToUtf8(memoKey))) && memos.FieldGetRaw(memoPos) == memoKey)
                lines.push_back(ComposeLine(MemoColumns(), SourceOf(memos)));
        }
    } else {
        // Without the index: the first text of each number, in number order.
        std::map<int, long> found;
        for (memos.GoTop(); !memos.Eof(); memos.Skip(1))
            for (int n = 1; n <= kLastMemoNumber; ++n)
                if (memos.FieldGetRaw(memoPos) == MemoKey(key, n)) found.emplace(n, memos.RecNo());
        for (const auto& [n, recno] : found) {
            memos.GoTo(recno);
            lines.push_back(ComposeLine(MemoColumns(), SourceOf(memos)));
        }
    }
    return lines;
}

bool WriteExchangeFile(const fs::path& file, const std::vector<std::string>& lines, std::string& error) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    return WriteWholeFile(file, bytes, error);
}

}  // namespace zephor::exchange
