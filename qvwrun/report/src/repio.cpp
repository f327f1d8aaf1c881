// The report reader's stream: records are read one by one, checked against their length and
// handed to the handler of their family; the report picker's entry information.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/messages/messages.h"
#include "qvwrun/report/search.h"

namespace qvreport {

using qvvalues::EqualNoCase;

// Depends on revision_, which Loop takes from the header record, so it gives the right text only
// after that record has been read.
std::string CQvRepIO::Text(const std::string& s) const { return revision_ < 7 ? OemToAnsi(s) : s; }

void CQvRepIO::Warn(int id, const std::string& text) {
    if (env_ && env_->messages) env_->messages->Warning(id, text);
}

void CQvRepIO::Fail(int id, const std::string& text) {
    if (env_ && env_->messages) env_->messages->Error(id, text);
}

// Turns a failure into the status for the caller: 0 stays 0, a failure with libError_ set becomes
// READ_LIBRARY_ERROR, and others become READ_REPORTED. Message 726 is left out when a library
// error is known or when the caller passes report as false.
int CQvRepIO::EndRead(int failure, bool report, bool memoryFailure) {
    failureWord_ = failure;
    if (memoryFailure) libError_ = LIB_ERR_MEMORY;
    if (report && failure && !libError_) Fail(726, std::string(MessageText(726)));
    if (failure == 0) return 0;
    return libError_ ? READ_LIBRARY_ERROR : READ_REPORTED;
}

// For payloads that are fetched straight from the input. Returns 1 on failure with the library's
// code kept in libError_; a size of 0 reads nothing and succeeds.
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
    // Puts the code kept during the read on the library, including a memory error that EndRead set
    // itself.
    if (libError_) lib.SetLastError(libError_);
    return status;
}

int CQvRepIO::ReadDefinition(RecordInput& in, bool compound, QvReportDefinition& def,
                             const ReaderEnvironment& env) {
    // The caller's oemTexts setting has to outlive Clear, so it is saved and put back.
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

// Takes the header record first, then dispatches records until the end record, and only then
// checks aliases and completes the report, as both need all records in place. A non-zero status
// from a handler ends the read at once and is passed on unchanged.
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
    // One buffer serves all records, so a Rec points at bytes that the next read overwrites;
    // whatever is to be kept must be copied out.
    std::vector<std::uint8_t> buf(REPREC_MAX_PAYLOAD);
    // Header.
    if (!in.Read(head, 4)) {
        libError_ = in.LibraryError();
        return READ_BAD_REVISION;
    }
    // Type and length are stored low byte first: bytes 0x34 0x12 give 0x1234.
    std::uint16_t type = std::uint16_t(head[0] | (head[1] << 8));
    std::uint16_t len = std::uint16_t(head[2] | (head[3] << 8));
    // The compound form may set this bit in a type; it is cleared so that the type compares equal
    // to the plain constants.
    if (compound) type &= ~0x4000;
    if (type != REPREC_HEADER || len > REPREC_MAX_PAYLOAD || !in.Read(buf.data(), len)) {
        // A wrong or cut-off header means this is no readable report, so it counts as a bad
        // revision and not as a library error. Only a failure to read the four head bytes keeps
        // the library's code.
        libError_ = 0;
        return READ_BAD_REVISION;
    }
    Rec hdr{type, buf.data(), len};
    // Revisions 0 to 8 are accepted. An empty payload reads as revision 0, because Rec gives 0
    // beyond its end.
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
        // For self-reading types only the head has been consumed here: the handler must take the
        // payload from the input itself, and r.p still shows bytes of an earlier record. Their
        // length may therefore exceed the buffer.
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

// Reports each run alias that matches neither the master table nor a related one. This sets the
// status letter and an error message but does not stop the read.
void CQvRepIO::CheckAliases() {
    RunValues* run = env_->run;
    if (!run) return;
    const QvDataSources& S = def_->sources;
    // The master's alias is the one the report stores, else the one made from its file name.
    std::string master = S.masterAlias;
    if (master.empty() && !S.masterPath.empty()) {
        // "CUSTOMERS.DBF" is cut to "CUSTOMER"; "ORDERS.DBF" is first cut to "ORDERS.D" and then,
        // at the dot, to "ORDERS".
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
    // The groups handed base treat both variants of a type alike, though r.type still holds the
    // full value; the other groups get the type with its variant bit.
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
    // Records of no group are passed over without an error. Once a description that is not empty
    // is stored, later ones are ignored.
    return 0;
}

// Reads at most two records of each entry, so a description is found only when it directly follows
// the header. An entry that cannot be read does not stop the others, and the result is 0 in either
// case.
int CQvRepIO::ReadLibraryEntryInfo(CQvLibrary& lib, QvLibHandle* h, std::vector<QvLibEntryNode>& entries) {
    for (auto& node : entries) {
        LibraryRecordInput in(lib, h, node.firstSlot);
        QvLibEntryInfo info;
        std::uint8_t head[4];
        std::vector<std::uint8_t> buf;
        // Leaves the payload in buf, replacing the record before it, so the header's values must
        // be copied into info before the second call.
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
            // Low byte first: 0xCF 0x07 gives 1999.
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
        // Also done when the header could not be read, so the node then gets a default info in
        // place of what it held.
        node.info = info;
    }
    return 0;
}

}  // namespace qvreport
