// The table's structure and the fields of the current record: reading, converting and writing values.
#include "zephor/platform/table/cursor.h"

#include <cstring>

#include "zephor/platform/runtime/codepage.h"
#include "zephor/platform/runtime/strings.h"

namespace zephor::table {

using rt::Value;
namespace fs = std::filesystem;

namespace detail {

// Positions count from 1. Null stands for a closed table as well as a position out of range, so
// callers need only one test; the pointer leads into the shared header's field list.
const DbfField* Cursor::FieldAt(int pos) const {
    if (!t_ || pos < 1 || pos > static_cast<int>(H().fields.size())) return nullptr;
    return &H().fields[pos - 1];
}

// The name is trimmed and put in upper case to match the keys of the map. 0 means not found, and
// FieldAt refuses 0 too, so an unchecked result cannot reach a field.
int Cursor::PosOf(std::string_view name) const {
    if (!t_) return 0;
    auto it = t_->fieldPos.find(rt::Upper(rt::AllTrim(name)));
    return it == t_->fieldPos.end() ? 0 : it->second;
}

// Decodes from the cursor's buffer, not the file, so a value put but not yet flushed is what comes
// back.
Value Cursor::Get(int pos) {
    const DbfField* f = FieldAt(pos);
    if (!f) {
        Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
        return {};
    }
    std::string_view raw(buf_.data() + f->offset, f->def.length);
    switch (f->def.type) {
        case 'C': return Value(rt::OemToUtf8(raw));
        case 'N':
        case 'F': return Value(rt::Val(raw));
        case 'D': return Value(rt::SToD(raw));
        // A blank or any other letter reads as false.
        case 'L': return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
        // Other types come back as their stored bytes, padding included; Encode refuses to write
        // them.
        default: return Value(std::string(raw));
    }
}

// The stored bytes for a value, or an error for a value the field cannot hold.
bool Cursor::Encode(const DbfField& f, const Value& v, std::string& out) {
    // Nil passes the type check of each writable type and is stored as the value's own conversion
    // gives it.
    const int w = f.def.length;
    switch (f.def.type) {
        case 'C': {
            if (!v.IsString() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes text");
            // Converted before it is sized, because the field's width counts OEM bytes, not UTF-8
            // ones. In a field of 5, abc gains two spaces and abcdefg is cut to abcde without an
            // error.
            std::string oem = rt::Utf8ToOem(v.AsString());
            oem.resize(w, ' ');
            out = oem;
            return true;
        }
        case 'N':
        case 'F': {
            if (!v.IsNumber() && !v.IsNil())
                return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a number");
            if (!rt::FormatFixed(v.AsNumber(), w, f.def.decimals, '.', out))
                return Fail(Status::Overflow, "The number " + rt::AllTrim(rt::Str(v.AsNumber(), -1, f.def.decimals)) +
                                                  " does not fit field " + f.def.name + " (" + std::to_string(w) + "," +
                                                  std::to_string(f.def.decimals) + ")");
            return true;
        }
        case 'D':
            if (!v.IsDate() && !v.IsNil()) return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a date");
            out = rt::DToS(v.AsDate());
            return true;
        case 'L':
            if (!v.IsLogical() && !v.IsNil())
                return Fail(Status::TypeMismatch, "Field " + f.def.name + " takes a logical value");
            out = v.AsLogical() ? "T" : "F";
            return true;
        default: return Fail(Status::TypeMismatch, "Field " + f.def.name + " cannot be written");
    }
}

// Changes the buffer only: Flush later finds the field by comparing buf_ with orig_ and writes it
// to the file.
bool Cursor::Put(int pos, const Value& v) {
    if (!NeedWritable()) return false;
    const DbfField* f = FieldAt(pos);
    if (!f) return Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
    if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
    std::string bytes;
    // Encoded into a string of its own, so a refused value leaves the buffer as it was; Encode has
    // already set the error.
    if (!Encode(*f, v, bytes)) return false;
    // The bytes must be exactly as long as the field, or the offsets of all later fields in the
    // buffer would shift.
    buf_.replace(f->offset, f->def.length, bytes);
    Changed();
    Notify(Notice::FieldChange, f->def.name);
    return Ok();
}

// Stores bytes already in the table's own form: neither the type nor the code page is looked at,
// so the caller answers for both.
bool Cursor::PutRaw(int pos, std::string_view bytes) {
    if (!NeedWritable()) return false;
    const DbfField* f = FieldAt(pos);
    if (!f) return Fail(Status::NoField, "No field " + std::to_string(pos) + " in " + TableName());
    if (eof_) return Fail(Status::NoRecord, "No current record in " + TableName());
    // Cut or padded to the width: in a field of 3, AB gains one space and ABCD becomes ABC.
    std::string b(bytes.substr(0, f->def.length));
    b.resize(f->def.length, ' ');
    buf_.replace(f->offset, f->def.length, b);
    Changed();
    Notify(Notice::FieldChange, f->def.name);
    return Ok();
}

// A text column of a delimited file or another table into a field, converted to its type.
// Numbers that do not fit are left empty and reported.
bool Cursor::PutText(const DbfField& f, std::string_view text, bool& overflow) {
    // Neither write access nor a current record is checked here, and no notice is sent; the caller
    // sees to these.
    std::string out;
    switch (f.def.type) {
        case 'C':
            // Taken byte for byte, so the text must already be in the table's code page.
            out = std::string(text.substr(0, f.def.length));
            out.resize(f.def.length, ' ');
            break;
        case 'N':
        case 'F': {
            std::string digits;
            // Spaces go wherever they stand, so 1 234 is read as 1234.
            for (char c : text)
                if (c != ' ') digits += c;
            // An empty column stays blank in the record instead of becoming a written zero.
            if (digits.empty()) {
                out.assign(f.def.length, ' ');
            } else if (!rt::FormatFixed(rt::Val(digits), f.def.length, f.def.decimals, '.', out)) {
                // Set but never cleared here, so one flag can gather the result of many calls. The
                // call itself still succeeds, with the field blank.
                overflow = true;
                out.assign(f.def.length, ' ');
            }
            break;
        }
        case 'D': {
            rt::Date d = rt::SToD(text);
            out = rt::DToS(d);
            break;
        }
        case 'L': {
            std::string t = rt::AllTrim(text);
            // The test for empty text is needed: strchr also finds the terminating zero, so an
            // empty column would otherwise count as true.
            out = (!t.empty() && std::strchr("TtYy", t[0])) ? "T" : "F";
            break;
        }
        default: return false;
    }
    buf_.replace(f.offset, f.def.length, out);
    Changed();
    return true;
}

}  // namespace detail

int DbServer::FCount() const { return Used() ? static_cast<int>(c_->H().fields.size()) : 0; }
int DbServer::FieldPos(std::string_view name) const { return c_->PosOf(name); }
std::string DbServer::FieldName(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? f->def.name : std::string();
}
// The result points into the table's shared header, so it must not be kept after the table is
// closed.
const FieldDef* DbServer::FieldInfo(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? &f->def : nullptr;
}
// Kept by position in the cursor, replacing an earlier one; the table file is not touched.
bool DbServer::SetDataField(int pos, DataField field) {
    if (!c_->FieldAt(pos)) return c_->Fail(Status::NoField, "No field " + std::to_string(pos));
    c_->dataFields_[pos] = std::move(field);
    return c_->Ok();
}
// Looks the name up first so that the error can quote it; the position alone would only say field
// 0. Being const, it sets the error through a cast and reports it itself.
Value DbServer::FieldGet(std::string_view name) const {
    int pos = FieldPos(name);
    if (pos == 0) {
        const_cast<DbServer*>(this)->lastError_ = {Status::NoField,
                                                   "No field " + std::string(name) + " in " + c_->TableName()};
        ReportError(lastError_);
        return {};
    }
    return c_->Get(pos);
}
Value DbServer::FieldGet(int pos) const { return c_->Get(pos); }
bool DbServer::FieldPut(std::string_view name, const Value& v) {
    int pos = FieldPos(name);
    if (pos == 0) return c_->Fail(Status::NoField, "No field " + std::string(name) + " in " + c_->TableName());
    return c_->Put(pos, v);
}
bool DbServer::FieldPut(int pos, const Value& v) { return c_->Put(pos, v); }
// Gives the buffer's bytes with their padding, which is what RecordStamp joins and compares. An
// unknown position gives an empty string and sets no error.
std::string DbServer::FieldGetRaw(int pos) const {
    auto* f = c_->FieldAt(pos);
    return f ? c_->buf_.substr(f->offset, f->def.length) : std::string();
}
bool DbServer::FieldPutRaw(int pos, std::string_view bytes) { return c_->PutRaw(pos, bytes); }

}  // namespace zephor::table
