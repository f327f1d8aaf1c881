#include "zephor/platform/table/record_stamp.h"

namespace zephor::table {

std::optional<std::string> RecordStamp::Stored(const std::filesystem::path& file, long recno, bool& deleted) {
    // A cursor of its own reads the record from the file. A table this process holds for
    // exclusive use cannot be opened again, nor changed by anybody else.
    DbServer reader(file.string(), true, true);
    deleted = false;
    if (!reader.Used()) return std::nullopt;
    if (!reader.GoTo(recno) || reader.Eof()) return std::string();
    deleted = reader.Deleted();
    std::string bytes;
    for (int f = 1; f <= reader.FCount(); ++f) bytes += reader.FieldGetRaw(f);
    return bytes;
}

void RecordStamp::Take(const DbServer& table) {
    recno_ = 0;
    bytes_.clear();
    if (!table.Used() || table.Eof()) return;
    file_ = table.FilePath();
    recno_ = table.RecNo();
    bool deleted = false;
    bytes_ = Stored(file_, recno_, deleted).value_or(std::string());
}

RecordStamp::Since RecordStamp::Check() const {
    if (recno_ == 0) return Since::Unchanged;
    bool deleted = false;
    const std::optional<std::string> now = Stored(file_, recno_, deleted);
    if (!now) return Since::Unchanged;
    if (deleted || now->empty()) return Since::Deleted;
    return *now == bytes_ ? Since::Unchanged : Since::Changed;
}

}  // namespace zephor::table
