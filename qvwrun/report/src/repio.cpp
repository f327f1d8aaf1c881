#include "qvwrun/report/repio.h"

#include "qvwrun/report/archive_reader.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cstring>

#include "qvwrun/platform/compound/compound_file.h"
#include "qvwrun/data/query/query.h"
#include "qvwrun/report/docops.h"
#include "qvwrun/report/measures.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/search.h"

namespace qvreport {

// One record: type and payload, with reads that never leave the payload (bytes beyond it read
// as 0, texts stop at its end).
struct CQvRepIO::Rec {
    std::uint16_t type = 0;
    const std::uint8_t* p = nullptr;
    std::size_t len = 0;

    std::uint8_t u8(std::size_t o) const { return o < len ? p[o] : 0; }
    std::uint16_t u16(std::size_t o) const { return std::uint16_t(u8(o) | (u8(o + 1) << 8)); }
    std::uint32_t u32(std::size_t o) const {
        return std::uint32_t(u16(o)) | (std::uint32_t(u16(o + 2)) << 16);
    }
    // NUL-terminated text at o; `next` receives the position after the terminator.
    std::string textz(std::size_t o, std::size_t* next = nullptr) const {
        std::string s;
        std::size_t i = o;
        while (i < len && p[i] != 0) s += char(p[i++]);
        if (next) *next = i < len ? i + 1 : len;
        return s;
    }
    // Bytes from o to the end of the payload (a NUL ends them early).
    std::string rest(std::size_t o) const { return textz(o); }
    std::string text(std::size_t o, bool compound) const { return compound ? textz(o) : rest(o); }
    // n bytes at o (cut at the payload end).
    std::string bytes(std::size_t o, std::size_t n) const {
        if (o >= len) return {};
        n = std::min(n, len - o);
        return std::string(reinterpret_cast<const char*>(p + o), n);
    }
};

namespace {

std::string Cut(std::string s, std::size_t n) {
    if (s.size() > n) s.resize(n);
    return s;
}

using qvdata::TrimRight;

using qvdata::EqualNoCase;

// Sums of stored values wrap as the 32-bit fields that hold them do; a damaged file must not
// make them undefined.
std::int32_t Wrap(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

}  // namespace


std::string TypeNameText(std::uint32_t t) {
    int id = 9;
    switch (t) {
        case FT_NUMERIC: id = 8; break;
        case FT_DATE: id = 10; break;
        case FT_DATETIME: id = 800; break;
        case FT_TIME: id = 801; break;
        case FT_LOGICAL: id = 11; break;
        case FT_MEMO: id = 12; break;
        default: break;
    }
    return std::string(MessageText(id));
}

bool MemoryRecordInput::Read(void* destination, std::size_t count) {
    if (count > bytes_.size() - pos_) return false;
    if (count) std::memcpy(destination, bytes_.data() + pos_, count);
    pos_ += count;
    return true;
}

LibraryRecordInput::LibraryRecordInput(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot)
    : lib_(lib), h_(h) {
    lib_.LibSeek(h_, firstSlot);
}

bool LibraryRecordInput::Read(void* destination, std::size_t count) {
    if (lib_.LibRead(h_, count, destination) != 0) {
        error_ = lib_.LastError();
        return false;
    }
    return true;
}

std::string CQvRepIO::Text(const std::string& s) const { return revision_ < 7 ? OemToAnsi(s) : s; }

void CQvRepIO::Warn(int id, const std::string& text) {
    if (env_ && env_->messages) env_->messages->Warning(id, text);
}

void CQvRepIO::Fail(int id, const std::string& text) {
    if (env_ && env_->messages) env_->messages->Error(id, text);
}

int CQvRepIO::EndRead(int failure, bool report, bool memoryFailure) {
    failureWord_ = failure;
    if (memoryFailure) libError_ = LIB_ERR_MEMORY;
    if (report && failure && !libError_) Fail(726, std::string(MessageText(726)));
    if (failure == 0) return 0;
    return libError_ ? READ_LIBRARY_ERROR : READ_REPORTED;
}

int CQvRepIO::ReadFree(RecordInput& in, std::size_t n, std::vector<std::uint8_t>& out) {
    out.assign(n, 0);
    if (n && !in.Read(out.data(), n)) {
        libError_ = in.LibraryError();
        return 1;
    }
    return 0;
}

int CQvRepIO::ReadLibraryEntry(CQvLibrary& lib, QvLibHandle* h, std::uint32_t firstSlot,
                               QvReportDefinition& def, const ReaderEnvironment& env) {
    LibraryRecordInput in(lib, h, firstSlot);
    int status = ReadDefinition(in, false, def, env);
    if (libError_) lib.SetLastError(libError_);
    return status;
}

// The document's embedded objects after the records of "Contents": a count (u32), then for each
// object its number (u32), its aspect (u16) and its item record. What the object shows lies in
// the storage "Embedding <number>": the class stream "\1CompObj" names its kind, the presentation
// stream "\2OlePres000" holds its picture. No bytes after the records: no objects.
static bool ReadEmbeddedItems(std::span<const std::uint8_t> tail, const qvcompound::CompoundFile& file, QvReportDefinition& def) {
    def.embedded.clear();
    if (tail.empty()) return true;
    ArchiveReader r(tail);
    const std::uint32_t count = r.U32();
    if (!r.ok() || count > r.Left() / (4 + 2 + kItemRecordSize)) return false;
    for (std::uint32_t k = 0; k < count; ++k) {
        QvEmbeddedEntry e;
        e.itemNumber = r.U32();
        e.aspect = std::uint16_t(r.U16());
        if (!DecodeEmbeddedItem(r.Bytes(kItemRecordSize), e.item)) return false;
        // The report's units are 720 to the inch across and down.
        RescaleOnLoad(e.item, LAYOUT_UNITS_PER_INCH, LAYOUT_UNITS_PER_INCH);
        const std::string storage = "Embedding " + std::to_string(e.itemNumber);
        std::vector<std::uint8_t> bytes;
        if (file.ReadStream(storage, "\1CompObj", bytes) == qvcompound::CF_OK) e.className = ObjectClassName(bytes);
        if (file.ReadStream(storage, "\2OlePres000", bytes) == qvcompound::CF_OK &&
            !ReadPresentation(bytes, e.presentationFormat, e.presentation)) {
            e.presentationFormat = PRESENT_NONE;
            e.presentation.clear();
        }
        def.embedded.push_back(std::move(e));
    }
    return r.ok();
}

int CQvRepIO::ReadFromStorage(const qvcompound::CompoundFile& file, QvReportDefinition& def,
                              QvSummaryInfo& summary, const ReaderEnvironment& env) {
    std::vector<std::uint8_t> contents;
    summary = QvSummaryInfo{};
    def.oemTexts = false;
    if (file.ReadStream("Contents", contents) != qvcompound::CF_OK) {
        def.Clear();
        lastStatus_ = READ_NOT_OPENED;
        return lastStatus_;
    }
    MemoryRecordInput in(contents);
    int status = ReadDefinition(in, true, def, env);
    // The embedded objects follow the records; a damaged list fails the report like a damaged
    // record.
    if (status == READ_OK && !ReadEmbeddedItems(std::span(contents).subspan(std::min(in.Position(), contents.size())), file, def)) {
        def.Clear();
        status = READ_NOT_OPENED;
    }
    if (status == READ_OK) {
        std::vector<std::uint8_t> bytes;
        if (file.ReadStream(qvcompound::SummaryStreamName(), bytes) == qvcompound::CF_OK) {
            auto info = qvcompound::ParseSummaryInformation(bytes);
            if (info.hasTitle) summary.title = info.title;
            if (info.hasSubject) summary.subject = info.subject;
            if (info.hasAuthor) summary.author = info.author;
            if (info.hasKeywords) summary.keywords = info.keywords;
            if (info.hasRevision) summary.revision = info.revision;
        }
    }
    lastStatus_ = status;
    return status;
}

int CQvRepIO::ReadDefinition(RecordInput& in, bool compound, QvReportDefinition& def,
                             const ReaderEnvironment& env) {
    bool oemTexts = def.oemTexts;
    def.Clear();
    def.oemTexts = oemTexts;
    def_ = &def;
    env_ = &env;
    compound_ = compound;
    libError_ = 0;
    failureWord_ = 0;
    documentSystem_ = env.measureSystem;
    int status = Loop(in, compound, def, env);
    // A report that failed half-way is never handed on.
    if (status != READ_OK) def.Clear();
    lastStatus_ = status;
    def_ = nullptr;
    return status;
}

int CQvRepIO::Loop(RecordInput& in, bool compound, QvReportDefinition& def, const ReaderEnvironment& env) {
    // Reset of every read.
    hasPendingCondition_ = false;
    pendingCondition_.clear();
    atoms_.clear();
    oldTotals_ = false;
    partialMatch_ = -1;
    marginsInChars_ = true;
    current_ = currentText_ = pendingAlias_ = -1;
    currentTable_ = 0;
    dropped_.clear();
    copyArea_.fill(0);
    def.hardSpace = 183;

    std::uint8_t head[4];
    std::vector<std::uint8_t> buf(REPREC_MAX_PAYLOAD);
    // Header.
    if (!in.Read(head, 4)) {
        libError_ = in.LibraryError();
        return READ_BAD_REVISION;
    }
    std::uint16_t type = std::uint16_t(head[0] | (head[1] << 8));
    std::uint16_t len = std::uint16_t(head[2] | (head[3] << 8));
    if (compound) type &= ~0x4000;
    if (type != REPREC_HEADER || len > REPREC_MAX_PAYLOAD || !in.Read(buf.data(), len)) {
        libError_ = 0;
        return READ_BAD_REVISION;
    }
    Rec hdr{type, buf.data(), len};
    if (hdr.u8(0) > 8) return READ_BAD_REVISION;
    revision_ = hdr.u8(0);
    subRevision_ = hdr.u8(1);
    def.header.revision = std::uint8_t(revision_);
    def.header.subRevision = std::uint8_t(subRevision_);
    if (len >= 9) {
        def.header.year = hdr.u16(2);
        def.header.month = hdr.u8(4);
        def.header.day = hdr.u8(5);
        def.header.hour = hdr.u8(6);
        def.header.minute = hdr.u8(7);
        def.header.second = hdr.u8(8);
    }
    if (len > 9) def.header.text = hdr.textz(9);
    def.oemData = false;
    def.queryCode.clear();

    for (;;) {
        if (!in.Read(head, 4)) {
            libError_ = in.LibraryError();
            return EndRead(1, true, false);
        }
        type = std::uint16_t(head[0] | (head[1] << 8));
        len = std::uint16_t(head[2] | (head[3] << 8));
        if (compound) type &= ~0x4000;
        if (type == REPREC_END) break;
        Rec r{type, buf.data(), len};
        if (!RecordTypeOf(type).selfReading) {
            if (len > REPREC_MAX_PAYLOAD) return EndRead(1, true, false);
            if (!in.Read(buf.data(), len)) {
                libError_ = in.LibraryError();
                return EndRead(1, true, false);
            }
        }
        int status = Dispatch(type, r, in);
        if (status != 0) return status;
    }
    CheckAliases();
    int status = CompleteReport();
    for (auto& f : def.fields) f.linkFlags &= ~0x80u;
    return EndRead(status, false, false);
}

void CQvRepIO::CheckAliases() {
    RunValues* run = env_->run;
    if (!run) return;
    const QvDataSources& S = def_->sources;
    // The master's alias is the one the report stores, else the one made from its file name.
    std::string master = S.masterAlias;
    if (master.empty() && !S.masterPath.empty()) {
        master = PathFileName(S.masterPath).substr(0, 8);
        master = master.substr(0, master.find('.'));
    }
    for (const AliasOverride& o : run->aliases) {
        if (o.alias.empty() || (!master.empty() && EqualNoCase(o.alias, master))) continue;
        if (std::any_of(S.related.begin(), S.related.end(),
                        [&](const QvRelatedTable& t) { return EqualNoCase(o.alias, t.alias); }))
            continue;
        run->statusLetter = 'J';
        Fail(1020, FormatMessage(1020, "RI_ALIAS" + std::to_string(o.number)));
    }
}

int CQvRepIO::Dispatch(std::uint16_t type, const Rec& r, RecordInput& in) {
    const std::uint16_t base = type & ~REPREC_VARIANT_BIT;
    switch (RecordTypeOf(type).group) {
        case RecordGroup::FieldObject: return FieldObjectRecord(base, r);
        case RecordGroup::TableField: return TableFieldRecord(base, r);
        case RecordGroup::CalcField: return CalcFieldRecord(base, r);
        case RecordGroup::Total: return TotalRecord(base, r);
        case RecordGroup::ObjectPart: return ObjectPartRecord(base, r);
        case RecordGroup::Text: return TextRecord(base, r);
        case RecordGroup::LineBox: return LineBoxRecord(base, r);
        case RecordGroup::Picture: return PictureRecord(base, r);
        case RecordGroup::Chart: return ChartRecord(type, r, in);
        case RecordGroup::Relation: return RelationRecord(type, r);
        case RecordGroup::Source: return SourceRecord(type, r);
        case RecordGroup::Output: return OutputRecord(type, r, in);
        case RecordGroup::Scope: return ScopeRecord(type, r);
        case RecordGroup::Lines: return LineRecord(type, r);
        case RecordGroup::Order: return OrderRecord(type, r);
        case RecordGroup::Page: return PageRecord(type, r);
        case RecordGroup::Query: return QueryRecord(type, r, in);
        case RecordGroup::International: return InternationalRecord(type, r);
        case RecordGroup::None: break;
    }
    // No handler takes it; its payload has been read.
    if (type == REPREC_DESCRIPTION && def_->description.empty()) def_->description = r.textz(0);
    return 0;
}

// ---- fields and objects ---------------------------------------------------------------------

bool CQvRepIO::ReadFieldHead(QvField& f, const Rec& r, int h) {
    std::uint32_t stored = h == 4 ? r.u16(2) : r.u32(2);
    f.storedBit15 = stored & 0x8000;
    std::uint32_t tw = stored ^ 0x8000;
    if (h == 6) tw &= 0x3ABCF;
    f.storedId = r.u16(0);
    f.typeWord = tw;
    f.flagByte = r.u8(h);
    f.format = r.u16(h + 2);
    f.place.line = r.u8(h + 4);
    f.place.column = r.u8(h + 5);
    std::uint8_t style = r.u8(h + 6);
    f.width = r.u8(h + 7);
    f.decimals = r.u8(h + 8);
    f.place.kind = 0x80;
    f.place.size = f.place.size2 = 0;
    f.place.font = 0;
    f.place.style = OldRevisionStyle(style, f.place.font);
    // Format-word rule.
    bool characterLike = (f.typeWord & 0x30304) == 0;
    if (characterLike && (f.format & 0xFF0) == 0x40) f.format = 0x140;
    if (revision_ < 4) f.linkFlags = (characterLike && ((f.format >> 4) & 0xF) == 0x4) ? 1 : 0;
    if (def_->fieldSelection && !RevisionBelow(3, 1) && f.storedBit15) return true;
    return false;
}

// Style bits of reports before revision 7.1 order bold, italic and underline otherwise; before
// revision 4 the bits above them name the object's font (from 1).
std::uint8_t CQvRepIO::OldRevisionStyle(std::uint8_t style, std::int32_t& font) const {
    if (!RevisionBelow(7, 1)) return style;
    static constexpr std::uint8_t map[8] = {0, 1, 4, 2, 5, 3, 6, 7};
    style = std::uint8_t((style & ~7) | map[style & 7]);
    if (revision_ < 4 && (style >> 3) != 0) {
        font = (style >> 3) - 1;
        style &= 7;
    }
    return style;
}

void CQvRepIO::ReadPlacement(QvPlacement& p, const Rec& r, std::size_t at) {
    p.kind = std::int32_t(r.u32(at + 2));
    p.size = std::int32_t(r.u32(at + 6));
    p.size2 = std::int32_t(r.u32(at + 10));
    p.left = std::int32_t(r.u32(at + 14));
    p.right = Wrap(std::int64_t(p.left) + std::int32_t(r.u32(at + 18)) - 1);
    p.column = std::int32_t(r.u32(at + 22));
    p.font = r.u8(at + 26);
    p.colour = r.u8(at + 27);
    p.line = r.u8(at + 28);
    p.textLength = r.u8(at + 29);
    p.style = r.u8(at + 30);
}

std::size_t CQvRepIO::ReadPlacedDefinition(QvField& f, const Rec& r) {
    ReadPlacement(f.place, r, 0);
    std::size_t pl = r.u16(0);
    ReadDefinitionPart(f, r, pl);
    return pl + r.u16(pl);
}

// A placed alias or total: its placement and definition, then the identifier of the field it
// refers to, resolved when the report is complete. Returns where that identifier stands.
std::size_t CQvRepIO::ReadPlacedReference(QvField& f, const Rec& r, FieldRole role) {
    f.placed = true;
    const std::size_t at = ReadPlacedDefinition(f, r);
    f.role = role;
    f.target = std::int32_t(r.u32(at));
    f.linkFlags |= 0x80;
    return at;
}

void CQvRepIO::ReadDefinitionPart(QvField& f, const Rec& r, std::size_t at) {
    f.storedId = std::int32_t(r.u32(at + 2));
    std::uint32_t stored = r.u32(at + 6);
    f.storedBit15 = stored & 0x8000;
    f.typeWord = (stored ^ 0x8000) & 0x3ABCF;
    f.linkFlags = r.u32(at + 10);
    f.options = r.u32(at + 14);
    f.format = r.u32(at + 18);
    if ((f.typeWord & 0x30304) == 0 && (f.format & 0xFF0) == 0x40) f.format = 0x140;
    f.format2 = r.u32(at + 22);
    f.width = std::int32_t(r.u32(at + 26));
    f.flagByte = r.u8(at + 30);
    f.decimals = r.u8(at + 31);
}

int CQvRepIO::FindField(std::uint32_t typeWord, const std::string& name, int table) const {
    const auto& fields = def_->fields;
    bool calc = typeWord & FT_CALCULATED;
    std::uint32_t mask = FT_VALUE_MASK | (calc ? std::uint32_t(FT_CALCULATED) : 0u);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QvField& f = fields[i];
        if (dropped_.size() > i && dropped_[i]) continue;
        if (f.typeWord & FT_ALIAS) continue;
        if ((f.typeWord & mask) != (typeWord & mask)) continue;
        if (!calc && f.table != table) continue;
        if (EqualNoCase(f.name, name)) return int(i);
    }
    return -1;
}

int CQvRepIO::TableIndexOfNumber(int number) const {
    if (number >= 0x80) return number;
    if (number == 0) return 0;
    for (const auto& t : def_->sources.related)
        if (t.number == number) return t.slot;
    return -1;
}

QvField& CQvRepIO::NewField() {
    def_->fields.emplace_back();
    dropped_.push_back(0);
    current_ = int(def_->fields.size()) - 1;
    return def_->fields.back();
}

void CQvRepIO::DropNewField() {
    def_->fields.pop_back();
    dropped_.pop_back();
    current_ = -1;
}

// A field object: the value of another field placed on a line.
int CQvRepIO::FieldObjectRecord(std::uint16_t base, const Rec& r) {
    switch (base) {
        case REPREC_FIELD_OBJECT_OLD:
        case REPREC_FIELD_OBJECT_WIDE: {
            int h = base == REPREC_FIELD_OBJECT_OLD ? 4 : 6;
            QvField& f = NewField();
            f.placed = true;
            if (ReadFieldHead(f, r, h)) {
                DropNewField();
                return 0;
            }
            f.role = FieldRole::Alias;
            f.target = r.u16(h + 9);
            f.linkFlags |= 0x80;
            return 0;
        }
        case REPREC_FIELD_OBJECT: {
            QvField& f = NewField();
            ReadPlacedReference(f, r, FieldRole::Alias);
            return 0;
        }
        default: return 0;
    }
}

// A field of an open table placed on a line; a second placement updates the first.
int CQvRepIO::TableFieldRecord(std::uint16_t base, const Rec& r) {
    auto& D = *def_;
    QvField probe;
    std::string name;
    bool refused = false;
    if (base == REPREC_TABLE_FIELD) {
        name = r.textz(ReadPlacedDefinition(probe, r));
    } else {
        int h = base == REPREC_TABLE_FIELD_OLD ? 4 : 6;
        refused = ReadFieldHead(probe, r, h);
        name = TrimRight(r.rest(std::size_t(h) + 9));
        if (!refused) name = Text(name);
    }
    probe.placed = true;
    probe.table = currentTable_;
    probe.role = FieldRole::Database;
    std::uint32_t valueType = probe.typeWord & FT_VALUE_MASK;
    if (env_->catalog && !env_->catalog->HasField(currentTable_, valueType, name)) {
        if (!probe.storedBit15)
            Warn(731, FormatMessage(731, TypeNameText(valueType), name, env_->catalog->TableName(currentTable_)));
        current_ = -1;
        return 0;
    }
    if (refused) {
        current_ = -1;
        return 0;
    }
    int at = FindField(probe.typeWord & ~FT_CALCULATED, name, currentTable_);
    if (at < 0) {
        QvField& f = NewField();
        f = probe;
        f.name = name;
        at = current_;
    } else {
        // A second placement of the same field keeps the first and updates it.
        QvField& f = D.fields[std::size_t(at)];
        std::string keepName = f.name;
        f = probe;
        f.name = name.empty() ? keepName : name;
        current_ = at;
    }
    return 0;
}

// A calculated field: its name, comment and expression.
int CQvRepIO::CalcFieldRecord(std::uint16_t base, const Rec& r) {
    auto& D = *def_;
    switch (base) {
        case REPREC_CALC_FIELD_OLD:
        case REPREC_CALC_FIELD_WIDE: {
            int h = base == REPREC_CALC_FIELD_OLD ? 4 : 6;
            QvField& f = NewField();
            if (ReadFieldHead(f, r, h)) {
                DropNewField();
                return 0;
            }
            f.role = FieldRole::Calculated;
            f.placed = true;
            int number = r.u8(h + 9);
            int slot = TableIndexOfNumber(number);
            f.table = slot < 0 ? 253 : slot;
            std::size_t n = r.u8(h + 10);
            f.name = Text(r.bytes(std::size_t(h) + 11, n));
            f.expression = Text(TrimRight(r.bytes(std::size_t(h) + 11 + n, r.len)));
            return 0;
        }
        case REPREC_CALC_FIELD: {
            QvField& f = NewField();
            f.placed = true;
            std::size_t at = ReadPlacedDefinition(f, r);
            f.role = FieldRole::Calculated;
            int slot = TableIndexOfNumber(r.u8(at));
            f.table = slot < 0 ? 253 : slot;
            f.name = r.textz(at + 1, &at);
            std::string comment = r.textz(at, &at);
            if (f.comment.empty()) f.comment = comment;
            f.expression = r.textz(at);
            // A newer definition of the same calculated field replaces an older one.
            for (std::size_t i = 0; i + 1 < D.fields.size(); ++i) {
                QvField& old = D.fields[i];
                if (dropped_[i] || old.role != FieldRole::Calculated || !(old.options & 1)) continue;
                if (!EqualNoCase(old.name, f.name)) continue;
                if (f.options & 1) {
                    f.options = (f.options & ~6u) | (old.options & 6u);
                    f.expression = old.expression;
                    f.comment = old.comment;
                }
                dropped_[i] = 1;
                break;
            }
            return 0;
        }
        default: return 0;
    }
}

// A total, or the condition for the total that follows.
int CQvRepIO::TotalRecord(std::uint16_t base, const Rec& r) {
    switch (base) {
        case REPREC_TOTAL_OLD:
        case REPREC_TOTAL_LEVELS:
        case REPREC_TOTAL_WIDE: {
            int h = base == REPREC_TOTAL_WIDE ? 6 : 4;
            if (base == REPREC_TOTAL_OLD) oldTotals_ = true;
            QvField& f = NewField();
            if (ReadFieldHead(f, r, h)) {
                DropNewField();
                hasPendingCondition_ = false;
                pendingCondition_.clear();
                return 0;
            }
            f.role = FieldRole::Total;
            f.placed = true;
            std::size_t at = std::size_t(h) + 9;
            f.target = r.u16(at);
            f.linkFlags |= 0x80;
            f.totalKind = r.u8(at + 2);
            f.resetLevel = r.u8(at + 3);
            std::size_t nameAt = at + 4;
            if (base != REPREC_TOTAL_OLD) {
                f.accumulateLevel = r.u8(at + 4);
                nameAt = at + 5;
            }
            f.name = Text(TrimRight(r.rest(nameAt)));
            if (hasPendingCondition_) {
                f.condition = pendingCondition_;
                f.conditionType = pendingConditionType_;
                f.hasCondition = true;
                hasPendingCondition_ = false;
                pendingCondition_.clear();
            }
            f.table = 253;
            f.flagByte |= 0x02;
            return 0;
        }
        case REPREC_TOTAL: {
            QvField& f = NewField();
            std::size_t at = ReadPlacedReference(f, r, FieldRole::Total);
            f.totalKind = r.u8(at + 4);
            f.resetLevel = r.u8(at + 5);
            f.accumulateLevel = r.u8(at + 6);
            f.conditionType = r.u32(at + 7);
            f.condition = r.textz(at + 11, &at);
            f.hasCondition = true;
            f.name = r.textz(at, &at);
            f.comment = r.textz(at);
            f.table = 253;
            f.flagByte |= 0x02;
            return 0;
        }
        case REPREC_TOTAL_CONDITION_OLD:
        case REPREC_TOTAL_CONDITION: {
            std::size_t at = base == REPREC_TOTAL_CONDITION_OLD ? 3 : 5;
            pendingConditionType_ = base == REPREC_TOTAL_CONDITION_OLD ? r.u16(0) : r.u32(0);
            pendingCondition_ = TrimRight(r.rest(at));
            hasPendingCondition_ = true;
            return 0;
        }
        default: return 0;
    }
}

// Attributes, extent or comment of the current field or text.
int CQvRepIO::ObjectPartRecord(std::uint16_t base, const Rec& r) {
    auto& D = *def_;
    switch (base) {
        case REPREC_OBJECT_ATTRIBUTES: {
            QvPlacement* p = nullptr;
            QvField* f = nullptr;
            if (current_ >= 0) {
                f = &D.fields[std::size_t(current_)];
                p = &f->place;
            } else if (currentText_ >= 0) {
                p = &D.texts[std::size_t(currentText_)].place;
            }
            if (!p) return 0;
            std::size_t L = r.len;
            std::uint32_t pending = (p->kind & 0x80) && f ? (f->linkFlags & 0x80) : 0;
            p->kind = r.u8(0);
            bool fieldObject = (p->kind & 0x80) && f;
            if (def_->oemTexts) {
                if (L > 7 && fieldObject) f->linkFlags = r.u16(7);
            } else {
                if (L > 13 && fieldObject) f->format2 = r.u16(13);
                if (L > 11 && fieldObject) f->options = (r.u16(11) & ~6u) | (f->options & 6u);
                if (L > 9 && fieldObject) f->linkFlags = r.u16(9);
                if (L > 7) p->column = r.u16(7);
            }
            if (L > 5) p->size2 = r.u16(5);
            if (L > 3) p->size = r.u16(3);
            if (L > 1) {
                p->font = r.u8(1);
                if (fieldObject && L <= (def_->oemTexts ? 7u : 9u)) f->linkFlags = r.u8(2);
            } else if (fieldObject) {
                bool characterLike = (f->typeWord & 0x30304) == 0;
                f->linkFlags = (characterLike && ((f->format >> 4) & 0xF) == 0x4) ? 1 : 0;
            }
            if (fieldObject) f->linkFlags |= pending;
            return 0;
        }
        case REPREC_OBJECT_EXTENT: {
            QvPlacement* p = current_ >= 0 ? &D.fields[std::size_t(current_)].place
                             : currentText_ >= 0 ? &D.texts[std::size_t(currentText_)].place
                                                 : nullptr;
            if (!p) return 0;
            p->left = r.u16(0);
            p->right = Wrap(std::int64_t(p->left) + r.u16(2) - 1);
            p->column = r.u16(4);
            p->colour = r.u8(6);
            return 0;
        }
        case REPREC_OBJECT_COMMENT: {
            std::string* c = current_ >= 0 ? &D.fields[std::size_t(current_)].comment
                             : currentText_ >= 0 ? &D.texts[std::size_t(currentText_)].comment
                                                 : nullptr;
            if (c && c->empty()) *c = r.textz(0);
            return 0;
        }
        default:
            return 0;
    }
}

// A text object.
int CQvRepIO::TextRecord(std::uint16_t base, const Rec& r) {
    auto& D = *def_;
    QvTextObject t;
    std::size_t textAt;
    if (base == REPREC_TEXT) {
        ReadPlacement(t.place, r, 0);
        std::size_t pl = r.u16(0);
        t.format = r.u8(pl);
        textAt = pl + 1;
    } else {
        t.place.line = r.u8(0);
        t.place.column = r.u8(1);
        t.place.textLength = r.u8(2);
        t.place.style = OldRevisionStyle(r.u8(3), t.place.font);
        t.format = base == REPREC_TEXT_FORMATTED_OLD ? r.u8(4) : 16;
        textAt = base == REPREC_TEXT_FORMATTED_OLD ? 5 : 4;
    }
    std::string text = r.bytes(textAt, t.place.textLength);
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    std::uint8_t stored = def_->hardSpace;
    if (env_->engineHardSpace != stored)
        std::replace(text.begin(), text.end(), char(stored), char(env_->engineHardSpace));
    t.text = std::move(text);
    D.texts.push_back(std::move(t));
    currentText_ = int(D.texts.size()) - 1;
    current_ = -1;
    return 0;
}

// A line or box.
int CQvRepIO::LineBoxRecord(std::uint16_t base, const Rec& r) {
    auto& D = *def_;
    QvLineBox b;
    if (base == REPREC_LINE_BOX) {
        b.kind = std::int32_t(r.u32(0));
        b.left = std::int32_t(r.u32(4));
        b.column = std::int32_t(r.u32(8));
        b.placement = r.u8(12);
        b.height = std::int32_t(r.u32(13));
        b.right = Wrap(std::int64_t(b.left) + std::int32_t(r.u32(17)) - 1);
        b.lineStyle = r.u16(21);
        for (int i = 0; i < 5; ++i) b.style[std::size_t(i)] = r.u8(22 + std::size_t(i));
        b.line = r.u8(27);
    } else {
        b.kind = r.u16(0);
        b.left = r.u16(2);
        b.column = r.u16(4);
        b.placement = r.u8(6);
        b.height = r.u16(7) == 0xFFFF ? -1 : r.u16(7);
        b.right = Wrap(std::int64_t(b.left) + r.u16(9) - 1);
        b.lineStyle = r.u16(11);
        for (int i = 0; i < 5; ++i) b.style[std::size_t(i)] = r.u8(13 + std::size_t(i));
        b.line = r.u8(18);
    }
    // A line/box record that the file cuts short cannot be placed.
    if (r.len < (base == REPREC_LINE_BOX ? 28u : 19u)) {
        Fail(726, std::string(MessageText(726)));
        return READ_OBJECT_FAILED;
    }
    b.lastLine = -1;
    D.lineBoxes.push_back(b);
    return 0;
}

// A chart: its place on the page and its own record, read from the stream.
int CQvRepIO::ChartRecord(std::uint16_t type, const Rec& r, RecordInput& in) {
    auto& D = *def_;
    std::vector<std::uint8_t> payload;
    if (ReadFree(in, r.len, payload)) return EndRead(1, true, false);
    Rec c{type, payload.data(), payload.size()};
    // version, kind, unused, column, placement, width, height, rect(16), line
    constexpr std::size_t kEntry = 4 + 4 + 4 + 4 + 1 + 4 + 4 + 16 + 1;
    std::uint32_t version = c.u32(0);
    if (version > 5 || payload.size() < kEntry) return EndRead(1, false, true);
    QvChartEntry e;
    e.version = version;
    e.kind = std::int32_t(c.u32(4));
    e.column = std::int32_t(c.u32(12));
    e.placement = c.u8(16);
    e.width = std::int32_t(c.u32(17));
    e.height = std::int32_t(c.u32(21));
    for (int i = 0; i < 4; ++i) e.rect[std::size_t(i)] = std::int32_t(c.u32(25 + 4 * std::size_t(i)));
    e.line = c.u8(41);
    e.lineCount = Wrap(std::int64_t(e.rect[3]) - e.rect[1] + 1);
    e.lastLine = -1;
    e.rest.assign(payload.begin() + kEntry, payload.end());
    D.charts.push_back(std::move(e));
    return 0;
}

int CQvRepIO::PictureRecord(std::uint16_t base, const Rec& r) {
    QvPictureEntry p;
    bool skipReportDir = false;
    std::string path;
    bool convert = false;
    std::size_t minimum = base == REPREC_PICTURE ? 37 : base == REPREC_PICTURE_OLD ? 20 : 13;
    if (r.len < minimum) {
        Fail(726, std::string(MessageText(726)));
        return READ_OBJECT_FAILED;
    }
    if (base == REPREC_PICTURE) {
        p.left = std::int32_t(r.u32(0));
        p.column = std::int32_t(r.u32(4));
        p.placement = r.u8(8);
        p.width = std::int32_t(r.u32(9));
        p.height = std::int32_t(r.u32(13));
        for (int i = 0; i < 4; ++i) p.crop[std::size_t(i)] = std::int32_t(r.u32(17 + 4 * std::size_t(i)));
        p.fitMode = r.u16(33);
        p.line = r.u8(35);
        skipReportDir = r.u8(36) != 0;
        path = compound_ ? r.textz(37) : r.textz(37);
        convert = documentSystem_ == 0;
    } else if (base == REPREC_PICTURE_OLD) {
        p.left = r.u16(0);
        p.column = r.u16(2);
        p.placement = r.u8(4);
        p.width = r.u16(5);
        p.height = r.u16(7);
        for (int i = 0; i < 4; ++i) p.crop[std::size_t(i)] = r.u16(9 + 2 * std::size_t(i));
        p.fitMode = r.u8(17);
        p.line = r.u8(18);
        skipReportDir = r.u8(19) != 0;
        path = r.rest(20);
        convert = documentSystem_ == 0;
    } else {
        p.line = r.u8(0);
        p.left = Wrap(std::int64_t(r.u8(1)) * env_->horizontalScale / 10);
        p.column = 0;
        p.placement = 16;
        p.fitMode = r.u8(6);
        p.width = r.u16(7);
        p.height = r.u16(11);
        skipReportDir = r.u8(5) & 0x10;
        convert = r.u8(5) & 0x02;
        path = r.rest(13);
    }
    // Where the picture file lies: beside the report, as stored, then in the image directory.
    auto fileName = [](const std::string& s) {
        std::size_t cut = s.find_last_of("\\/:");
        return cut == std::string::npos ? s : s.substr(cut + 1);
    };
    std::string found;
    if (env_->pictures) {
        std::vector<std::string> tries;
        if (!skipReportDir && !env_->reportPath.empty()) {
            std::string dir = env_->reportPath;
            std::size_t cut = dir.find_last_of("\\/");
            dir = cut == std::string::npos ? "" : dir.substr(0, cut + 1);
            tries.push_back(dir + fileName(path));
        }
        if (tries.empty() || tries.back() != path) tries.push_back(path);
        if (!env_->imageDir.empty()) {
            std::string dir = env_->imageDir;
            if (dir.back() != '/' && dir.back() != '\\') dir += '/';
            tries.push_back(dir + fileName(path));
        }
        for (const auto& t : tries)
            if (env_->pictures->Exists(t)) {
                found = t;
                break;
            }
        if (found.empty()) {
            Fail(736, FormatMessage(736, fileName(path)));
            p.missing = true;
        }
    }
    p.path = found.empty() ? path : found;
    p.kind = 16;
    if (convert) {
        p.width = ConvertLines(p.width, 0, 2, false);
        p.height = ConvertLines(p.height, 0, 2, false);
    }
    p.right = Wrap(std::int64_t(p.left) + std::int64_t(p.width) * env_->horizontalScale / 100);
    p.scaledHeight = Wrap(std::int64_t(p.height) * env_->verticalScale / 100);
    p.handle = -1;
    if (env_->pictures) {
        p.handle = env_->pictures->Load(p);
        if (p.handle < 0) return READ_OBJECT_FAILED;
    }
    p.lastLine = base == REPREC_PICTURE_COMPACT ? 0 : -1;
    def_->pictures.push_back(std::move(p));
    return 0;
}

// ---- data sources -----------------------------------------------------------------------------

int CQvRepIO::SourceRecord(std::uint16_t type, const Rec& r) {
    auto& S = def_->sources;
    RunValues* run = env_->run;
    switch (type) {
        case REPREC_MASTER_TABLE:
        case REPREC_MASTER_TABLE_FIXED: {
            if (type == REPREC_MASTER_TABLE_FIXED) S.tryReportDir = false;
            std::string stored = Text(r.text(0, compound_));
            bool override = run && !run->master.empty();
            if (stored.empty() && !override) {
                S.masterSeen = true;
                S.masterPath.clear();
                return 0;
            }
            S.masterSeen = true;
            pendingAlias_ = -1;
            if (!override) {
                S.masterPath = stored;
            } else {
                S.tryReportDir = false;
                std::string result;
                int rc = ApplyPathOverride(stored, run->master, ".DBF", result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MASTER"));
                }
                S.masterPath = result;
            }
            currentTable_ = 0;
            if (TableOpener* t = env_->tables) {
                std::string opened;
                int first = S.tryReportDir ? PATH_REPORT_DIR : PATH_AS_SAVED;
                int rc = OpenWithSearch(S.masterPath, true, first, opened,
                                        [t](const std::string& p) { return t->OpenMaster(p); });
                if (rc != 0) return EndRead(1, false, false);
                S.masterPath = opened;
            }
            return 0;
        }
        case REPREC_TABLE_ALIAS: {
            std::string alias = r.text(0, compound_);
            if (!compound_ && revision_ < 7) alias = OemToAnsi(alias);
            S.masterAlias = alias;
            return 0;
        }
        case REPREC_MASTER_INDEX: {
            if (!S.masterSeen) return READ_BAD_REVISION;
            if (S.masterPath.empty()) return 0;
            std::uint8_t stored = r.u8(0);
            std::string path = r.textz(3);
            if (run && run->orderLetter == 0) {
                path.clear();
            } else if (run && !run->indexPath.empty()) {
                std::string result;
                int rc = ApplyPathOverride(path, run->indexPath, run->defaultIndexExt, result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MINDEX"));
                }
                path = result;
            }
            S.indexPath = path;
            if (run && !run->indexTag.empty()) S.tag = run->indexTag;
            S.orderLetter = stored;
            if (TableOpener* t = env_->tables; t && !path.empty()) {
                std::string opened;
                std::string tag = S.tag;
                int rc = OpenWithSearch(path, false, 0, opened,
                                        [t, &tag](const std::string& p) { return t->OpenMasterIndex(p, tag); });
                if (rc != 0) return EndRead(1, false, false);
                S.indexPath = opened;
            }
            if (run && run->orderLetter != -1) {
                std::uint8_t given = run->orderLetter == 0 ? 'R' : std::uint8_t(run->orderLetter);
                if (given != stored && run->scope != 'O' && run->scope != '?') run->scope = 'E';
                S.orderLetter = given;
            }
            return 0;
        }
        case REPREC_MASTER_INDEX_TAG:
            if (!(env_->run && !env_->run->indexTag.empty())) S.tag = r.text(0, compound_);
            return 0;
        case REPREC_MEMO_FILE: {
            currentTable_ = 252;
            std::string path, second;
            if (compound_) {
                std::size_t next = 0;
                path = r.textz(0, &next);
                second = r.textz(next);
            } else {
                std::size_t n = r.u8(0);
                path = r.bytes(1, n);
                second = r.rest(1 + n);
            }
            bool giveUp = false;  // a full path or a directory from the run is tried there only
            if (run && !run->memo.empty()) {
                std::string result;
                int rc = ApplyPathOverride(path, run->memo, "TXT", result, &PathFileExists);
                if (rc == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_MEMO"));
                }
                giveUp = rc == 2 || rc == 4;
                path = result;
            }
            S.memoSecond = second;
            if (TableOpener* t = env_->tables; t && !path.empty()) {
                // Where it was saved, else in the data directory.
                int first = 0;
                for (;;) {
                    const int err = t->OpenTextFile(qvdata::LocalPath(path), second);
                    if (err == 0) break;
                    if (t->IsHardError(err) || giveUp) {
                        Fail(0, t->ErrorText(first ? first : err) + ": " + PathFileName(path));
                        return EndRead(1, false, false);
                    }
                    first = err;
                    path = MoveToDirectory(path, env_->dataDir);
                    giveUp = true;
                }
            }
            S.memoPath = path;
            return 0;
        }
        case REPREC_BACK_TO_MASTER: currentTable_ = 0; return 0;
        case REPREC_FONT_FILE: {
            std::string f = r.text(0, compound_);
            if (!f.empty()) S.fontFile = f;
            return 0;
        }
        case REPREC_CONTAINER: S.containerPath = r.textz(0); return 0;
        case REPREC_CONTAINER_TABLE: S.containerTable = r.textz(0); return 0;
    }
    return 0;
}

int CQvRepIO::RelationRecord(std::uint16_t type, const Rec& r) {
    if (type == REPREC_PARTIAL_MATCH) {
        partialMatch_ = r.u16(0);
        return 0;
    }
    auto& S = def_->sources;
    bool tagPresent = type == REPREC_RELATED_TABLE_TAG || type == REPREC_RELATED_TABLE_TYPED_TAG;
    bool wide = compound_ || type == REPREC_RELATED_TABLE_TYPED || type == REPREC_RELATED_TABLE_TYPED_TAG ||
                type == (REPREC_VARIANT_BIT | REPREC_RELATED_TABLE_TYPED);
    QvRelatedTable t;
    t.number = r.u8(0);
    t.linkOptions = r.u8(1);
    t.parent = r.u8(2);
    t.linkType = wide ? r.u32(3) : r.u16(3);
    std::size_t at = wide ? 7 : 5;
    auto next = [&]() {
        if (compound_) return r.textz(at, &at);
        std::size_t n = r.u8(at);
        std::string s = r.bytes(at + 1, n);
        at = std::min(r.len, at + 1 + n);
        return s;
    };
    t.linkField = next();
    t.path = next();
    t.indexPath = next();
    if (tagPresent) t.tag = next();
    t.alias = compound_ ? r.textz(at) : r.bytes(at, r.len);
    if (revision_ < 7) {
        t.path = OemToAnsi(t.path);
        if (t.indexPath.empty() || std::uint8_t(t.indexPath[0]) != 0xFF) t.indexPath = OemToAnsi(t.indexPath);
        t.alias = OemToAnsi(t.alias);
    }
    // The first run override for this alias applies, and no other.
    if (RunValues* run = env_->run) {
        for (std::size_t i = 0; i < run->aliases.size() && i < 99; ++i) {
            const AliasOverride& o = run->aliases[i];
            if (o.alias.empty() || !EqualNoCase(o.alias, t.alias)) continue;
            auto apply = [&](std::string& path, const std::string& value, std::string_view ext) {
                if (value.empty()) return;
                std::string result;
                if (ApplyPathOverride(path, value, ext, result, &PathFileExists) == -2) {
                    run->statusLetter = 'J';
                    Fail(1020, FormatMessage(1020, "RI_ALIAS" + std::to_string(o.number)));
                }
                path = result;
            };
            apply(t.path, o.file, ".DBF");
            apply(t.indexPath, o.index, run->defaultIndexExt);
            if (!o.tag.empty()) t.tag = o.tag;
            break;
        }
    }
    // The parent must be the master or a table read before.
    if (t.parent < 0x80 && t.parent != 0) {
        bool known = std::any_of(S.related.begin(), S.related.end(),
                                 [&](const QvRelatedTable& x) { return x.number == t.parent; });
        if (!known) return EndRead(1, true, false);
    }
    if (S.related.size() >= 99) return EndRead(1, false, true);
    t.slot = int(S.related.size()) + 1;
    t.partialMatch = partialMatch_ >= 0 ? partialMatch_ : 0;
    if (TableOpener* opener = env_->tables) {
        std::string opened;
        if (OpenWithSearch(t.path, true, 0, opened, [&](const std::string& p) { return opener->OpenRelated(t, p); }))
            return EndRead(1, false, false);
        t.path = opened;
        if (!t.indexPath.empty() && std::uint8_t(t.indexPath[0]) != 0xFF) {
            if (OpenWithSearch(t.indexPath, false, 0, opened,
                               [&](const std::string& p) { return opener->OpenRelatedIndex(t, p); }))
                return EndRead(1, false, false);
            t.indexPath = opened;
        }
    }
    partialMatch_ = -1;
    S.related.push_back(std::move(t));
    currentTable_ = S.related.back().slot;
    return 0;
}

int CQvRepIO::ScopeRecord(std::uint16_t type, const Rec& r) {
    auto& S = def_->sources;
    char scope = env_->run ? env_->run->scope : 'S';
    bool low = (type & 1) == 0;
    // Entire file and overrides keep the stored scope out.
    if (scope == 'E' || scope == 'O') return 0;
    switch (type) {
        case REPREC_SCOPE:
        case REPREC_SCOPE_HIGH: {
            std::vector<std::uint8_t> v(r.p, r.p + r.len);
            (low ? S.lowKey : S.highKey) = std::move(v);
            break;
        }
        case REPREC_NUMERIC_SCOPE:
        case REPREC_NUMERIC_SCOPE_HIGH: (low ? S.lowNumeric : S.highNumeric) = r.bytes(0, r.len); break;
        default:
            (low ? S.lowRecno : S.highRecno) = r.u32(0);
            break;
    }
    (low ? S.hasLowScope : S.hasHighScope) = true;
    return 0;
}

// Opens a data file, looking for it along the search places when its saved path fails. A hard
// error or a give-up is reported with "%s: %s" (the engine's text and the file name).
int CQvRepIO::OpenWithSearch(const std::string& saved, bool isTable, int firstKind, std::string& opened,
                             const std::function<int(const std::string&)>& open) {
    TableOpener* t = env_->tables;
    SearchPlaces places;
    places.masterPath = def_->sources.masterPath;
    places.dataDir = env_->dataDir;
    places.reportPath = env_->reportPath;
    places.defaultIndexExt = env_->run ? env_->run->defaultIndexExt : std::string();
    places.container = !def_->sources.containerPath.empty();
    SearchResult r;
    if (firstKind == PATH_REPORT_DIR) {
        // The report's own directory first, then the saved path and the data directory.
        std::string beside = PathForKind(PATH_REPORT_DIR, saved, places);
        int err = open(beside);
        if (err == 0) {
            opened = beside;
            return 0;
        }
        if (t->IsHardError(err)) {
            r.error = err;
            r.hardError = true;
        } else {
            r = SearchDataFile(saved, isTable, places, open, [t](int e) { return t->IsHardError(e); });
            if (r.error != 0 && !r.hardError) r.error = err;
        }
    } else {
        r = SearchDataFile(saved, isTable, places, open, [t](int e) { return t->IsHardError(e); });
    }
    if (r.error == 0) {
        opened = r.path;
        return 0;
    }
    Fail(0, t->ErrorText(r.error) + ": " + PathFileName(saved));
    return 1;
}

// ---- output settings --------------------------------------------------------------------------

int CQvRepIO::OutputRecord(std::uint16_t type, const Rec& r, RecordInput& in) {
    auto& D = *def_;
    auto& X = D.exports;
    const RunValues* run = env_->run;
    switch (type) {
        case REPREC_FIELD_SELECTION: {
            std::uint8_t v = r.u8(0);
            if (run && (run->hasFilter || run->sortsOrGroups || run->query == 'I' || run->query == 'O' ||
                        run->query == '?'))
                v = 0;
            D.fieldSelection = v;
            return 0;
        }
        case REPREC_OUTPUT_UNUSED: return 0;
        case REPREC_FONT_NAME:
            if (atoms_.size() < 255) atoms_.push_back(Cut(r.text(0, compound_), 31));
            return 0;
        case REPREC_PRINTER: {
            if (compound_) {
                std::size_t at = 0;
                D.printerDevice = r.textz(0, &at);
                D.printerDriver = r.textz(at, &at);
                D.printerPort = r.textz(at);
            } else {
                std::size_t at = 0;
                std::size_t n = r.u8(at);
                D.printerDevice = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                n = r.u8(at);
                D.printerDriver = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                D.printerPort = r.rest(at);
            }
            D.fontNames = atoms_;
            auto atomOf = [&](std::int32_t font) -> std::uint16_t {
                return font >= 0 && std::size_t(font) < atoms_.size() ? std::uint16_t(font + 1) : 0;
            };
            for (auto& f : D.fields) f.place.fontAtom = atomOf(f.place.font);
            for (auto& t : D.texts) t.place.fontAtom = atomOf(t.place.font);
            atoms_.clear();
            return 0;
        }
        case REPREC_OEM_DATA: D.oemData = r.u8(0) != 0; return 0;
        case REPREC_OEM_TEXTS: D.oemTexts = true; return 0;
        case REPREC_REQUIREMENTS:
            if (r.u16(0) != 0 || (r.len > 2 && r.u16(2) != 0)) {
                Fail(4210, std::string(MessageText(4210)));
                return EndRead(1, false, false);
            }
            if (r.len > 4) D.hardSpace = std::uint8_t(r.u32(4));
            return 0;
        case REPREC_TEXT_EXPORT: {
            X.type = r.u8(0);
            X.options[2] = r.u8(1);
            std::size_t at = compound_ ? 3 : (revision_ <= 7 ? 2 : 3);
            X.textFile = r.text(at, compound_);
            return 0;
        }
        case REPREC_XBASE_EXPORT:
            X.type = r.u8(0);
            X.options[0] = r.u8(1);
            X.xbaseFile = r.text(2, compound_);
            return 0;
        case REPREC_WORKSHEET_EXPORT:
            X.type = r.u8(0);
            X.options[1] = r.u8(1);
            X.worksheetFile = r.text(2, compound_);
            return 0;
        case REPREC_FURTHER_EXPORT:
            X.type = r.u8(0);
            X.fourthFile = r.text(1, compound_);
            return 0;
        case REPREC_MAIL_TEXT:
            X.type = r.u8(0);
            X.mailText = r.text(1, compound_);
            return 0;
        case REPREC_OPTION_WORD_EXPORT:
            X.type = r.u8(0);
            X.optionWord = r.u8(1);
            X.optionWordFile = r.text(2, compound_);
            return 0;
        case REPREC_DELIMITED_EXPORT:
        case REPREC_MAIL_MERGE_EXPORT: {
            X.type = r.u8(0);
            auto& opts = type == REPREC_DELIMITED_EXPORT ? X.delimitedOptions : X.mergeOptions;
            for (int i = 0; i < 3; ++i) opts[std::size_t(i)] = r.u8(1 + std::size_t(i));
            std::string text, file;
            if (compound_) {
                std::size_t at = 4;
                text = r.textz(4, &at);
                file = r.textz(at);
            } else {
                std::size_t n = r.u8(4);
                text = r.bytes(5, n);
                file = r.rest(5 + n);
            }
            (type == REPREC_DELIMITED_EXPORT ? X.delimitedText : X.mergeText) = text;
            (type == REPREC_DELIMITED_EXPORT ? X.delimitedFile : X.mergeFile) = file;
            return 0;
        }
        case REPREC_HTML_OPTIONS: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            if (payload.empty()) return EndRead(1, true, false);
            X.type = payload[0];
            X.htmlOptions.assign(payload.begin() + 1, payload.end());
            X.html = QvHtmlExportOptions{};
            X.html.ToPlainFields();
            if (!DecodeHtmlExportOptions(X.htmlOptions, X.html)) return EndRead(1, true, false);
            X.htmlStored = true;
            return 0;
        }
        case REPREC_EXPORT_DEFINITION: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            Rec c{type, payload.data(), payload.size()};
            QvExportDefinition d;
            d.selected = c.u8(0) != 0;
            std::size_t at = 2;
            d.name = c.textz(2, &at);
            d.spec = c.textz(at, &at);
            if (at < payload.size()) d.data.assign(payload.begin() + std::ptrdiff_t(at), payload.end());
            if (X.definitions.size() >= 100) return EndRead(1, false, true);
            X.definitions.push_back(std::move(d));
            if (X.definitions.back().selected) X.type = std::uint8_t(100 + X.definitions.size() - 1);
            return 0;
        }
        case REPREC_OUTPUT_SKIPPED: {
            std::vector<std::uint8_t> payload;
            if (ReadFree(in, r.len, payload)) return EndRead(1, false, true);
            return 0;
        }
    }
    return 0;
}

// ---- layout -----------------------------------------------------------------------------------

void CQvRepIO::ConvertPageUnits(int fromSystem) {
    qvreport::ConvertPageUnits(def_->page, fromSystem, documentSystem_);
}

// What a line of the layout is: its band, flags, print condition, table, height.
int CQvRepIO::LineRecord(std::uint16_t type, const Rec& r) {
    auto& D = *def_;
    auto lineAt = [&](std::size_t o) -> QvLineEntry& { return D.lines[r.u8(o)]; };
    switch (type) {
        case REPREC_LINE_BANDS:
            for (std::size_t i = 0; i < r.len && i < std::size_t(LINE_TABLE_SIZE); ++i) D.lines[i].band = r.p[i];
            D.UpdateLastLineIndex();
            return 0;
        case REPREC_LINE_FLAGS:
            for (std::size_t i = 0; i < r.len && i < std::size_t(LINE_TABLE_SIZE); ++i) D.lines[i].flags = r.p[i];
            return 0;
        case REPREC_PRINT_WHEN: lineAt(0).printWhen = r.u16(1); return 0;
        case REPREC_PRINT_WHEN_WIDE: lineAt(0).printWhen = std::int32_t(r.u32(1)); return 0;
        case REPREC_PRINT_ON_TABLE: {
            int slot = TableIndexOfNumber(r.u8(1));
            lineAt(0).printOn = std::uint8_t(slot < 0 ? 0 : slot);
            return 0;
        }
        case REPREC_LINE_HEIGHT_SHORT:
        case REPREC_LINE_HEIGHT_OLD:
        case REPREC_LINE_HEIGHT: {
            QvLineEntry& e = lineAt(0);
            e.fixedHeightUnit = r.u8(1);
            e.fixedHeight = type == REPREC_LINE_HEIGHT ? std::int32_t(r.u32(2)) : r.u16(2);
            if (type == REPREC_LINE_HEIGHT_OLD && (e.fixedHeightUnit == 2 || e.fixedHeightUnit == 3))
                e.fixedHeight *= 10;
            return 0;
        }
        default: return 0;
    }
}

// Sort levels, group levels and the pages to print.
int CQvRepIO::OrderRecord(std::uint16_t type, const Rec& r) {
    auto& D = *def_;
    switch (type) {
        case REPREC_SORT:
        case REPREC_SORT_WIDE: {
            int level = r.u8(0);
            if (level >= 8) return 0;
            D.sortFields[std::size_t(level)] = type == REPREC_SORT ? r.u16(1) : std::int32_t(r.u32(1));
            D.sortOrder[std::size_t(level)] = type == REPREC_SORT ? r.u8(3) : r.u8(5);
            return 0;
        }
        case REPREC_GROUP:
        case REPREC_GROUP_WIDE: {
            int level = r.u8(0);
            if (level >= 8) return 0;
            D.groups[std::size_t(level)].field = type == REPREC_GROUP ? r.u16(1) : std::int32_t(r.u32(1));
            D.groups[std::size_t(level)].options = type == REPREC_GROUP ? r.u8(3) : r.u8(5);
            return 0;
        }
        case REPREC_PAGE_RANGE:
            D.firstPage = r.u16(0);
            D.lastPage = r.u16(2) == 9999 ? 999999999 : r.u16(2);
            return 0;
        case REPREC_PAGE_RANGE_WIDE:
        case REPREC_PAGE_RANGE_LATER:
            D.firstPage = std::int32_t(r.u32(0));
            D.lastPage = std::int32_t(r.u32(4));
            return 0;
        default: return 0;
    }
}

// The page: paper, margins, units, records across, copies and printing options.
int CQvRepIO::PageRecord(std::uint16_t type, const Rec& r) {
    auto& D = *def_;
    auto& P = D.page;
    switch (type) {
        case REPREC_PAPER_OLD:
            P.linesPerInch = r.u8(0);
            P.paperLength = r.u8(1);
            return 0;
        case REPREC_PAPER:
            P.linesPerInch = r.u8(0);
            P.paperLength = r.u16(1);
            return 0;
        case REPREC_MARGINS_OLD:
            P.topMargin = r.u8(0);
            P.bottomMargin = r.u8(1);
            P.margin1 = r.u8(2);
            P.margin2 = r.u8(3);
            D.pitch = 10;
            return 0;
        case REPREC_PAGE_FORMAT:
        case REPREC_PAGE_FORMAT_UNITS:
            P.topMargin = r.u16(0);
            P.bottomMargin = r.u16(2);
            P.margin1 = r.u16(4);
            P.margin2 = r.u16(6);
            D.pitch = (r.len <= 8 || r.u16(8) == 0) ? 10 : r.u16(8);
            if (r.len > 10) P.paperWidth = r.u16(10);
            if (type == REPREC_PAGE_FORMAT_UNITS) marginsInChars_ = false;
            return 0;
        case REPREC_MEASURE_CODES: {
            if (r.len <= 2) {
                ConvertPageUnits(r.u8(0));
                D.paperCode = r.u8(1);
                return 0;
            }
            auto b = [&](std::size_t i) { return int(r.u8(i)); };
            if (marginsInChars_) {
                if (b(0) != 1) P.paperLength = Wrap(std::int64_t(P.paperLength) * 10);
                if (b(1) != 1) P.topMargin = Wrap(std::int64_t(P.topMargin) * 10);
                if (b(2) != 1) P.bottomMargin = Wrap(std::int64_t(P.bottomMargin) * 10);
                if (b(4) != 0) P.margin2 = Wrap(std::int64_t(P.margin2) * 10);
                if (b(3) != 0) P.margin1 = Wrap(std::int64_t(P.margin1) * 10);
                if (b(5) != 0) P.acrossWidth = Wrap(std::int64_t(P.acrossWidth) * 10);
            }
            int vt = documentSystem_ == 1 ? 0 : 2;
            int ht = documentSystem_ == 1 ? 1 : 2;
            bool land = P.landscape != 0;
            P.paperLength = ConvertLines(P.paperLength, vt, b(0), false);
            P.topMargin = ConvertLines(P.topMargin, vt, b(1), false);
            P.bottomMargin = ConvertLines(P.bottomMargin, vt, b(2), false);
            P.margin1 = ConvertMeasure(P.margin1, ht, b(3), D.pitch, land);
            P.margin2 = ConvertMeasure(P.margin2, ht, b(4), D.pitch, land);
            P.acrossWidth = ConvertMeasure(P.acrossWidth, ht, b(5), D.pitch, land);
            if (r.len > 6) P.slotHeight = ConvertLines(P.slotHeight, vt, b(6), false);
            D.paperCode = b(0) >= 3 ? b(0) : vt;
            return 0;
        }
        case REPREC_ACROSS_OLD:
        case REPREC_ACROSS_SHORT:
        case REPREC_ACROSS: {
            if (type == REPREC_ACROSS_OLD) {
                if (labelReport_) {
                    P.acrossWidth = r.u8(0);
                    P.recordsAcross = r.u8(1);
                    P.paperLength = r.u8(2);
                } else {
                    P.recordsAcross = 0;
                    P.acrossWidth = P.margin2;
                }
            } else if (type == REPREC_ACROSS_SHORT) {
                P.recordsAcross = r.u8(0);
                P.acrossWidth = r.u8(1);
            } else {
                P.recordsAcross = r.u8(0);
                P.acrossWidth = r.u16(1);
            }
            if (type == REPREC_ACROSS && r.len > 3) {
                D.recordCopiesField = r.u16(3);
                P.recordRepeatDefault = r.u16(5) == 0 ? 1 : r.u16(5);
                P.summaryNewPage = r.u8(7);
                P.pageColumns = r.len > 8 ? (r.u8(8) == 0 ? 1 : r.u8(8)) : 1;
            } else {
                D.recordCopiesField = -1;
                P.recordRepeatDefault = 1;
                P.summaryNewPage = 0;
                P.pageColumns = 1;
            }
            return 0;
        }
        case REPREC_COPIES: P.copies = r.u16(0); return 0;
        case REPREC_RECORD_FORMAT: {
            std::uint8_t b1 = r.u8(1);
            P.copies = r.u8(0);
            P.deletedRecords = b1 & 3;
            P.collateCopies = (!RevisionBelow(8, 1) && (b1 & 0x08)) ? 1 : 0;
            labelReport_ = !(b1 & 0x10);
            copyArea_[8] = (b1 & 0x20) ? 1 : 0;
            P.pitchMode = (b1 & 0x40) ? 0 : 2;
            P.blankLinesKept = (b1 & 0x80) ? 1 : 0;
            P.outputDestination = r.u8(2);
            int code = r.u8(3);
            P.oldOutputCode = code;
            if (code == 255) D.exports.type = 0;
            if (code == 254) {
                D.exports.type = 1;
                D.exports.options[0] = D.lines[0].band;
            }
            if (code == 253) {
                D.exports.type = 2;
                D.exports.options[1] = D.lines[0].band;
            }
            bool runGaveFile = env_->run && !env_->run->outFile.empty();
            if (!runGaveFile && r.len > 4) {
                std::string name;
                if (compound_) name = r.textz(4);
                else if (RevisionBelow(7, 1)) name = r.bytes(4, r.len - 4);
                else name = r.bytes(5, r.u8(4));
                bool toRun = false;
                if (code == 255) D.exports.textFile = name;
                else if (code == 254) D.exports.xbaseFile = name;
                else if (code == 253) D.exports.worksheetFile = name;
                else toRun = true;
                if (toRun) D.exports.fourthFile = name;
                if (!toRun && P.outputDestination == 2) P.outputDestination = 0;
            }
            P.keepRecordTogether = 1;
            P.recordBandPrints = 1;
            P.screenFonts = 0;
            P.oldOutputCode = 0;
            P.semicolonsPrint = 0;
            P.landscape = 0;
            P.slotHeight = 0;
            P.paperSource = 1;
            objectBitsToAdd_ = 0;
            return 0;
        }
        case REPREC_BAND_OPTIONS_OLD:
            copyArea_[9] = (r.u8(0) & 0x01) ? 1 : 0;
            P.recordBandPrints = (r.u8(0) & 0x02) ? 1 : 0;
            return 0;
        case REPREC_PAGE_OPTIONS_OLD:
            P.pitchMode = r.u8(0) & 3;
            P.landscape = (r.u8(0) & 0x04) ? 1 : 0;
            if (r.u8(0) & 0x08) objectBitsToAdd_ = 2;
            return 0;
        case REPREC_PAGE_OPTIONS:
            P.pitchMode = r.u8(0) & 3;
            P.landscape = (r.u8(0) & 0x04) ? 1 : 0;
            P.semicolonsPrint = (r.u8(0) & 0x08) ? 1 : 0;
            return 0;
        case REPREC_PRINT_OPTIONS_OLD:
            P.screenFonts = r.u8(0);
            if (r.len > 1) {
                P.slotHeight = r.u8(1);
                P.keepRecordTogether = r.u8(2);
                P.paperSource = (r.u8(3) < 1 || r.u8(3) > 15) ? 1 : r.u8(3);
            }
            if (r.len > 4) P.slotHeight = r.u16(4);
            return 0;
        case REPREC_PRINT_OPTIONS:
            P.screenFonts = r.u8(0);
            P.keepRecordTogether = r.u8(1);
            P.paperSource = (r.u8(2) < 1 || r.u8(2) > 15) ? 1 : r.u8(2);
            P.slotHeight = r.u16(6);
            return 0;
        case REPREC_DESIGN_GRID:
            D.designWidth = r.u16(0);
            D.designHeight = r.u16(2);
            D.lineGrid = r.u8(4);
            D.gridLinesPerInch = r.u8(5);
            return 0;
        case REPREC_MEASURE_SYSTEM:
        case REPREC_MEASURE_SYSTEM_SHORT:
            D.storedMeasureSystem = r.u8(0);
            ConvertPageUnits(r.u8(0));
            D.paperCode = type == REPREC_MEASURE_SYSTEM ? std::int32_t(r.u32(1)) : r.u16(1);
            return 0;
        case REPREC_LAYOUT_UNUSED: return 0;
        default: return 0;
    }
}

// The query code, read from the stream.
int CQvRepIO::QueryRecord(std::uint16_t type, const Rec& r, RecordInput& in) {
    auto& D = *def_;
    std::vector<std::uint8_t> code;
    if (ReadFree(in, r.len, code)) return EndRead(1, false, true);
    D.queryNeedsEditing = 0;
    D.queryCode.clear();
    D.queryOldForm = type == REPREC_QUERY_OLD;
    char q = env_->run ? env_->run->query : 'S';
    if (q != 'S' && q != '?') return 0;
    // Older reports kept 16-bit field numbers in their field items.
    if (type == REPREC_QUERY_OLD) {
        std::vector<std::uint8_t> wide;
        if (!qvdata::QvQueryRules::CopyQueryCode(code, wide, true)) return 0;  // unreadable: no query
        code = std::move(wide);
    }
    qvdata::QvQueryRules::ApplySpaceSubstitute(code, D.hardSpace);
    D.queryCode = std::move(code);
    return 0;
}

// Separators, currency, logical texts and date and time pictures.
int CQvRepIO::InternationalRecord(std::uint16_t type, const Rec& r) {
    auto& D = *def_;
    switch (type) {
        case REPREC_SEPARATORS:
            D.intl.decimalSep = r.u8(0);
            D.intl.thousandsSep = r.u8(1);
            D.intl.negativeCurrency = (r.len > 6 && r.u8(6) == '-') ? 1 : 0;
            D.intl.present = true;
            return 0;
        case REPREC_CURRENCY:
            D.intl.currencyPosition = r.u8(0);
            D.intl.currency = Cut(r.text(1, compound_), 15);
            return 0;
        case REPREC_TRUE_TEXT: D.logicalTrue = Cut(r.text(0, compound_), 15); return 0;
        case REPREC_FALSE_TEXT: D.logicalFalse = Cut(r.text(0, compound_), 15); return 0;
        case REPREC_INTERNATIONAL_OLD: {
            auto& I = D.intl;
            I.present = true;
            I.decimalSep = r.u8(0);
            I.thousandsSep = r.u8(1);
            I.negativeCurrency = r.u8(2);
            std::size_t at = 3;
            auto counted = [&](std::size_t max) {
                std::size_t n = r.u8(at);
                std::string s = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                return Cut(s, max);
            };
            I.longDate = counted(255);
            I.shortDate = counted(255);
            if (at < r.len) {
                I.am = counted(7);
                I.pm = counted(7);
                I.timeSep = r.u8(at);
                I.timeFlags = r.u16(at + 1);
            }
            return 0;
        }
        case REPREC_INTERNATIONAL: {
            auto& I = D.intl;
            I.present = true;
            I.decimalSep = r.u8(0);
            I.thousandsSep = r.u8(1);
            I.negativeCurrency = r.u8(2);
            std::size_t at = 3;
            I.longDate = r.textz(at, &at);
            I.shortDate = r.textz(at, &at);
            I.am = Cut(r.textz(at, &at), 7);
            I.pm = Cut(r.textz(at, &at), 7);
            I.timeSep = r.u8(at);
            I.timeFlags = r.u32(at + 1);
            return 0;
        }
        default: return 0;
    }
}

// ---- completion -------------------------------------------------------------------------------

int CQvRepIO::CompleteReport() {
    auto& D = *def_;
    if (revision_ < 7) D.oemTexts = true;
    if (objectBitsToAdd_) {
        for (auto& t : D.texts) t.place.kind |= objectBitsToAdd_;
        if (revision_ < 4)
            for (auto& f : D.fields) f.place.kind |= objectBitsToAdd_;
    }
    auto idAt = [&](std::int32_t id) -> int {
        if (id == -1) return -1;
        for (std::size_t i = 0; i < D.fields.size(); ++i)
            if (!dropped_[i] && D.fields[i].storedId == id) return int(i);
        return -1;
    };
    // Calculated fields and total conditions must still compile to their stored types.
    if (ExpressionCompiler* c = env_->compiler) {
        c->BeginReport(D.fields, dropped_);
        for (std::size_t i = 0; i < D.fields.size(); ++i) {
            if (dropped_[i]) continue;
            QvField& f = D.fields[i];
            std::uint32_t result = 0;
            if (f.role == FieldRole::Calculated) {
                int rc = c->Compile(f.expression, result);
                if (rc != 0 || ((result & 0x32B47) | 0x88) != (f.typeWord & 0x32BCF)) {
                    if (!f.storedBit15) Warn(728, FormatMessage(728, f.name));
                    dropped_[i] = 1;
                }
            } else if (f.role == FieldRole::Total && f.hasCondition && !f.condition.empty()) {
                int rc = c->Compile(f.condition, result);
                if (rc != 0 || (result & FT_VALUE_MASK) != (f.conditionType & FT_VALUE_MASK) || (result & 0x40)) {
                    if (!f.storedBit15) Warn(778, FormatMessage(778, f.name));
                    dropped_[i] = 1;
                }
            }
        }
    }
    // Aliases and totals: their target must still be there.
    for (std::size_t i = 0; i < D.fields.size(); ++i) {
        if (dropped_[i]) continue;
        QvField& f = D.fields[i];
        if (f.role == FieldRole::Alias) {
            int t = idAt(f.target);
            if (t < 0) {
                dropped_[i] = 1;
                continue;
            }
            f.table = D.fields[std::size_t(t)].table;
            f.name = D.fields[std::size_t(t)].name;
        } else if (f.role == FieldRole::Total) {
            int t = idAt(f.target);
            if (t < 0 || (D.fields[std::size_t(t)].linkFlags & 0x100)) {
                if (!f.storedBit15) Warn(729, FormatMessage(729, f.name));
                dropped_[i] = 1;
                continue;
            }
            int table = D.fields[std::size_t(t)].table;
            f.table = table == 255 ? 254 : table;
            if (oldTotals_) {
                f.accumulateLevel = 252;
                if (f.totalKind == 0)
                    for (int g = 0; g < 8; ++g)
                        if (D.groups[std::size_t(g)].field == D.fields[std::size_t(t)].storedId &&
                            (D.groups[std::size_t(g)].options & 0x04))
                            f.accumulateLevel = std::uint8_t(g);
            }
        }
    }
    // Identifiers become positions in the list without the dropped fields.
    std::vector<int> newPos(D.fields.size(), -1);
    std::vector<QvField> kept;
    for (std::size_t i = 0; i < D.fields.size(); ++i) {
        if (dropped_[i]) continue;
        newPos[i] = int(kept.size());
        kept.push_back(D.fields[i]);
    }
    auto position = [&](std::int32_t id) -> std::int32_t {
        int at = idAt(id);
        if (at < 0) return -1;
        if (D.fields[std::size_t(at)].linkFlags & 0x100) return -1;
        return newPos[std::size_t(at)];
    };
    for (std::size_t i = 0, k = 0; i < D.fields.size(); ++i) {
        if (dropped_[i]) continue;
        QvField& f = kept[k++];
        if (f.role == FieldRole::Alias || f.role == FieldRole::Total) f.target = position(D.fields[i].target);
    }
    bool cut = false;
    for (auto& s : D.sortFields) {
        if (!cut) s = position(s);
        if (cut || s == -1) {
            cut = true;
            s = -1;
        }
    }
    cut = false;
    for (auto& g : D.groups) {
        if (!cut) g.field = position(g.field);
        if (cut || g.field == -1) {
            cut = true;
            g.field = -1;
        }
    }
    for (auto& line : D.lines) {
        if (line.band == BAND_END) break;
        line.printWhen = position(line.printWhen);
    }
    // The rules name fields by their stored identifiers; a rule whose field is gone keeps -1 and
    // the query must be edited before it can run.
    if (!D.queryCode.empty() &&
        qvdata::QvQueryRules::WalkQueryFields(D.queryCode, [&](int id) { return position(id); })) {
        D.queryNeedsEditing = 1;
        Warn(607, FormatMessage(607));
    }
    if (D.recordCopiesField != -1) {
        D.recordCopiesField = position(D.recordCopiesField);
        if (D.recordCopiesField >= 0 && !(kept[std::size_t(D.recordCopiesField)].typeWord & FT_NUMERIC))
            D.recordCopiesField = -1;
    }
    D.fields = std::move(kept);
    dropped_.assign(D.fields.size(), 0);
    // The charts name their fields by these numbers; they are read apart from this reader.
    D.loadNumbers.clear();
    for (auto& f : D.fields) {
        D.loadNumbers.push_back(f.storedId);
        f.storedId = 0;
    }
    // Old band layouts kept page breaks as options.
    D.UpdateLastLineIndex();
    if (revision_ < 2 || (revision_ == 2 && subRevision_ < (labelReport_ ? 2 : 1))) {
        if (labelReport_) {
            ConvertOldLabelLayout(D);
        } else {
            for (int i = 0; i < 8; ++i) copyArea_[std::size_t(i)] = D.groups[std::size_t(i)].options;
            AddPageBreakLines(D, copyArea_);
        }
    }
    // A report before revision 4 kept "summary on a new page" as a page-break line.
    if (revision_ < 4) SetSummaryNewPageFlag(D);
    D.UpdateLastLineIndex();
    // Reports of the character-mode era placed objects by column only: their edges come from
    // the column at the report's pitch (10 characters per inch unless it says otherwise).
    if (D.oemTexts || (revision_ == 7 && subRevision_ == 0)) {
        int pitch = D.pitch > 0 ? D.pitch : 10;
        auto place = [&](QvPlacement& p, int columns) {
            p.left = Wrap(std::int64_t(p.column) * LAYOUT_UNITS_PER_INCH / pitch);
            p.right = Wrap(std::int64_t(p.left) + std::int64_t(std::max(columns, 1)) * LAYOUT_UNITS_PER_INCH / pitch - 1);
        };
        for (auto& f : D.fields) place(f.place, f.width);
        for (auto& t : D.texts) place(t.place, int(t.text.size()));
    }
    if (ExpressionCompiler* c = env_->compiler) {
        // The run's filter stands in for the report's rules, and only when the run says so.
        const char letter = env_->run ? env_->run->query : 'O';
        if (letter == 'O' && c->CompileFilter() != 0) return READ_REPORTED;
        std::string missing = c->UncompiledUserFunction();
        if (!missing.empty()) {
            Fail(605, FormatMessage(605, missing));
            return READ_REPORTED;
        }
    }
    return 0;
}

// ---- report picker ----------------------------------------------------------------------------

int CQvRepIO::ReadLibraryEntryInfo(CQvLibrary& lib, QvLibHandle* h, std::vector<QvLibEntryNode>& entries) {
    for (auto& node : entries) {
        LibraryRecordInput in(lib, h, node.firstSlot);
        QvLibEntryInfo info;
        std::uint8_t head[4];
        std::vector<std::uint8_t> buf;
        auto readRecord = [&](std::uint16_t& type) {
            if (!in.Read(head, 4)) return false;
            type = std::uint16_t(head[0] | (head[1] << 8));
            std::uint16_t len = std::uint16_t(head[2] | (head[3] << 8));
            if (len > REPREC_MAX_PAYLOAD) return false;
            buf.assign(len, 0);
            return in.Read(buf.data(), len);
        };
        std::uint16_t type = 0;
        if (readRecord(type) && type == REPREC_HEADER && buf.size() >= 9) {
            info.year = buf[2] | (buf[3] << 8);
            info.month = buf[4];
            info.day = buf[5];
            info.hour = buf[6];
            info.minute = buf[7];
            info.second = buf[8];
            if (buf.size() > 9) {
                Rec r{type, buf.data(), buf.size()};
                info.text = r.textz(9);
            }
            if (readRecord(type) && type == REPREC_DESCRIPTION && !buf.empty() && buf[0] != 0) {
                Rec r{type, buf.data(), buf.size()};
                node.description = r.textz(0);
            }
        }
        node.info = info;
    }
    return 0;
}

}  // namespace qvreport
