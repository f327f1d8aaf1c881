#include "zephor/tables/data_server.h"

#include <cctype>

#include "zephor/platform/runtime/files.h"
#include "zephor/platform/runtime/settings.h"
#include "zephor/platform/runtime/strings.h"

namespace zephor::tables {

namespace tb = zephor::table;

tb::FieldSpec MakeFieldSpec(const FieldSpecDesc& f) {
    return tb::FieldSpec(tb::HyperLabel{f.name, f.caption, f.description, f.helpContext}, static_cast<char>(f.type),
                         f.length, f.decimals);
}

const FieldSpecDesc* FindField(std::string_view className, std::string_view field) {
    const TableDesc* t = findTable(className);
    return t ? t->field(field) : nullptr;
}

bool SelectOrderOfKey(tb::DbServer& table, std::string_view key) {
    const auto upper = [](std::string_view s) {
        std::string out;
        for (char c : s)
            if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string wanted = upper(key);
    for (int order = 1; order <= table.OrderCount(); ++order)
        if (upper(table.IndexKey(order)) == wanted) return table.SetOrder(order);
    table.SetOrder(0);
    return false;
}

DataServer::DataServer() = default;

DataServer::DataServer(std::string_view className, const OpenArgs& args) : desc_(findTable(className)) {
    if (desc_) Init(args);
}

std::vector<IndexListEntry> DataServer::IndexList() const {
    std::vector<IndexListEntry> out;
    if (!desc_) return out;
    for (const auto& i : desc_->indexes) out.push_back({i.file, i.directory, i.orderName, i.key});
    return out;
}

Value DataServer::Get(std::string_view field) const {
    // Position 0 names no field: the library records NoField for a name the class does not list.
    if (!desc_ || !desc_->field(field)) return FieldGet(0);
    return FieldGet(field);
}

bool DataServer::Put(std::string_view field, const Value& value) {
    if (!desc_ || !desc_->field(field)) return FieldPut(0, value);
    return FieldPut(field, value);
}

bool DataServer::Init(const OpenArgs& args) {
    // 1-3. Share mode, read-only, driver. A class whose default is NIL follows the exclusive-use
    // setting in force at this moment; one whose default is TRUE always opens shared.
    sharedMode_ = args.shared ? *args.shared : (desc_->sharedDefaultNil ? !zephor::rt::GetExclusive() : true);
    const bool readOnly = args.readOnly.value_or(false);
    const std::string driver = args.driver.value_or("DBFNTX");

    // 5. The table's file spec. Without a file argument: the class's file name alone, found
    // along the search path. With one: its missing parts come from the current directory and
    // the class's file name, and it becomes the directory where the index files are looked for.
    std::string dbfPath;  // CDBFPATH
    std::string name = desc_->fileName;  // CNAME
    bool ownFile = false;
    tb::FileSpec spec;
    if (args.file) {
        tb::FileSpec ref(dbfPath + name);
        spec = tb::FileSpec(*args.file);
        if (spec.Path.empty()) spec.Path = zephor::rt::CurDirFull();
        if (spec.FileName.empty()) {
            tb::FileSpec own(name);
            spec.FileName = own.FileName;
            spec.Extension = own.Extension;
        }
        if (spec.FullPath() == ref.FullPath()) {
            ownFile = true;
        } else {
            dbfPath = spec.Drive + spec.Path;
            name = spec.FileName + spec.Extension;
            spec = tb::FileSpec(dbfPath + name);
        }
    } else {
        spec = tb::FileSpec(name);
        spec.Path = dbfPath;
    }

    // 6. Open; 7. the server's label.
    Open(spec, sharedMode_, readOnly, driver);
    Label = tb::HyperLabel{desc_->className, desc_->serverName, "", desc_->serverName};
    if (!Used()) return false;

    // 9. Every field of the list carries its field spec. A field the file lacks is passed over:
    // reading or writing it later fails with the library's NoField status.
    for (const auto& f : desc_->fields) {
        const int pos = FieldPos(f.name);
        if (pos > 0) SetDataField(pos, tb::DataField{f.name, MakeFieldSpec(f)});
    }

    // 10. Index files that are found, in list order; a missing one is passed over silently.
    for (const auto& ix : desc_->indexes) {
        tb::FileSpec ixSpec(ix.file);
        ixSpec.Path = dbfPath;
        if (ownFile && !ix.directory.empty()) ixSpec.Path = ix.directory;
        if (ixSpec.Find()) ownFile = SetIndex(ixSpec.Found()->string());
    }

    // 11. The initial order, only when the last index file found opened; then the first record.
    if (ownFile && desc_->initialOrder > 0) SetOrder(desc_->initialOrder);
    GoTop();
    return true;
}

}  // namespace zephor::tables
