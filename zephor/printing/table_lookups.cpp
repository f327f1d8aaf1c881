#include "zephor/printing/table_lookups.h"
#include "zephor/platform/runtime/strings.h"

namespace zephor::printing {

namespace {

}  // namespace

zephor::tables::DataServer& TableLookups::Open(const std::string& cls) {
    auto& server = open_[cls];
    if (!server) server = std::make_unique<zephor::tables::DataServer>(cls);
    return *server;
}

std::optional<std::string> TableLookups::CodeText(std::string_view table, int code) {
    const std::string cls(table);
    zephor::tables::DataServer& t = Open(cls);
    if (!t.Used()) return std::nullopt;
    const std::string wanted = NumberText(code, 2);
    const char* textField = cls == "MATERIAL" ? "ASTRING" : "TSTRING";
    for (t.GoTop(); !t.Eof(); t.Skip())
        if (t.GetString("VALUE") == wanted) return zephor::rt::RTrim(t.GetString(textField));
    return std::nullopt;
}

std::optional<std::string> TableLookups::StateName(std::string_view code) {
    zephor::tables::DataServer& t = Open("ICAOCODE");
    if (!t.Used()) return std::nullopt;
    t.SetOrder(2);
    if (!t.Seek(zephor::rt::Value(std::string(code))) || t.Eof()) return std::nullopt;
    return zephor::rt::RTrim(t.GetString("STATE"));
}

std::vector<std::string> TableLookups::DetailText(std::string_view key) {
    std::vector<std::string> lines;
    zephor::tables::DataServer& t = Open(memoClass_);
    if (!t.Used() || !t.Seek(zephor::rt::Value(std::string(key))) || t.Eof()) return lines;
    for (int i = 1; i <= 7; ++i) {
        const std::string line = t.GetString("MEMO" + std::to_string(i));
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace zephor::printing
