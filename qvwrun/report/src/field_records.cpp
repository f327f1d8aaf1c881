// Records of the fields and objects placed on the lines: table, calculated and total fields, field
// objects, texts, lines and boxes, pictures and charts.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/messages/messages.h"
#include "qvwrun/report/measures.h"

namespace qvreport {

using qvvalues::EqualNoCase;
using qvvalues::TrimRight;

// Supplies the type name for the missing-field warning; a type without a case of its own gets
// message 9.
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

// Reads the head shared by the older field records. h is where the common part starts: 4 behind a
// 16-bit type word, 6 behind a 32-bit one. The head ends at h + 8, so callers read their own data
// from h + 9. A true result tells the caller to leave the field out.
bool CQvRepIO::ReadFieldHead(QvField& f, const Rec& r, int h) {
    std::uint32_t stored = h == 4 ? r.u16(2) : r.u32(2);
    f.storedBit15 = stored & 0x8000;
    // Bit 15 is stored inverted: a stored 0x0004 becomes type word 0x8004, and a stored 0x8004
    // becomes 0x0004 with storedBit15 set.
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
    // The whole word is replaced, so 0x47 becomes 0x140 and its low digit is lost.
    if (characterLike && (f.format & 0xFF0) == 0x40) f.format = 0x140;
    // This works after the rewrite too: 0x140 shifted right by 4 is 0x14, whose low digit is still
    // 4.
    if (revision_ < 4) f.linkFlags = (characterLike && ((f.format >> 4) & 0xF) == 0x4) ? 1 : 0;
    if (def_->fieldSelection && !RevisionBelow(3, 1) && f.storedBit15) return true;
    return false;
}

// Style bits of reports before revision 7.1 order bold, italic and underline otherwise; before
// revision 4 the bits above them name the object's font (from 1).
std::uint8_t CQvRepIO::OldRevisionStyle(std::uint8_t style, std::int32_t& font) const {
    if (!RevisionBelow(7, 1)) return style;
    static constexpr std::uint8_t map[8] = {0, 1, 4, 2, 5, 3, 6, 7};
    // Example for a revision before 4: style 0x12 has low bits 2, which map to 4, giving 0x14. The
    // upper part is 2, so font becomes 1 and style 4. With an upper part of 0 the caller's font
    // stays.
    style = std::uint8_t((style & ~7) | map[style & 7]);
    if (revision_ < 4 && (style >> 3) != 0) {
        font = (style >> 3) - 1;
        style &= 7;
    }
    return style;
}

// The two bytes at the start hold the length of this part, which callers use to find what follows;
// the values begin at offset 2.
void CQvRepIO::ReadPlacement(QvPlacement& p, const Rec& r, std::size_t at) {
    p.kind = std::int32_t(r.u32(at + 2));
    p.size = std::int32_t(r.u32(at + 6));
    p.size2 = std::int32_t(r.u32(at + 10));
    p.left = std::int32_t(r.u32(at + 14));
    // The record stores a width, while right is the last unit covered: left 100 and width 50 give
    // 149. The sum is made in 64 bits so that large stored values cannot overflow before Wrap.
    p.right = Wrap(std::int64_t(p.left) + std::int32_t(r.u32(at + 18)) - 1);
    p.column = std::int32_t(r.u32(at + 22));
    p.font = r.u8(at + 26);
    p.colour = r.u8(at + 27);
    p.line = r.u8(at + 28);
    p.textLength = r.u8(at + 29);
    p.style = r.u8(at + 30);
}

// Such a record opens with two parts, each led by its own 16-bit length, and the result is the
// offset just behind both. Lengths of 31 and 32 put the definition at 31 and the record's own data
// at 63. Following the stored lengths keeps that data in reach if a part is longer than what is
// read here.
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
    // Must come after ReadPlacedDefinition, which assigns linkFlags as a whole and would wipe the
    // bit.
    f.linkFlags |= 0x80;
    return at;
}

// Applies the same bit 15 inversion and format rewrite as ReadFieldHead, but here the type mask is
// applied in each case and linkFlags comes from the record instead of being derived from the
// format.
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

// Finds a live field by type and name, ignoring case, and returns its index or -1. Aliases and
// dropped fields are passed over. A calculated field matches whatever its table, while for others
// the table must agree, since two tables may hold the same field name.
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

// Turns a stored table number into a slot. Numbers from 0x80 up pass through unchanged, 0 stays 0,
// and the rest are looked up among the related tables; -1 means no such table, which the
// calculated fields turn into 253.
int CQvRepIO::TableIndexOfNumber(int number) const {
    if (number >= 0x80) return number;
    if (number == 0) return 0;
    for (const auto& t : def_->sources.related)
        if (t.number == number) return t.slot;
    return -1;
}

// Keeps dropped_ the same length as the field list, as both share one index, and makes the new
// field current so that the object part records that follow apply to it.
QvField& CQvRepIO::NewField() {
    def_->fields.emplace_back();
    dropped_.push_back(0);
    current_ = int(def_->fields.size()) - 1;
    return def_->fields.back();
}

// Undoes the latest NewField, so it must run before another field is added.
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
            // A field to be left out still returns 0, so reading goes on with the next record.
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
    // The record is read into a probe first, so a field that is refused or absent from the catalog
    // leaves the definition untouched.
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
    // Without a catalog the name is accepted unchecked. With one, an unknown field is skipped and
    // no field stays current, but reading goes on.
    if (env_->catalog && !env_->catalog->HasField(currentTable_, valueType, name)) {
        // A refused field has storedBit15 set, so it cannot cause this warning either.
        if (!probe.storedBit15)
            Warn(731, FormatMessage(731, TypeNameText(valueType), name, env_->catalog->TableName(currentTable_)));
        current_ = -1;
        return 0;
    }
    if (refused) {
        current_ = -1;
        return 0;
    }
    // Clearing the calculated bit makes FindField compare tables and ignore that bit in its
    // candidates.
    int at = FindField(probe.typeWord & ~FT_CALCULATED, name, currentTable_);
    if (at < 0) {
        QvField& f = NewField();
        f = probe;
        f.name = name;
        at = current_;
    } else {
        // A second placement of the same field keeps the first and updates it.
        QvField& f = D.fields[std::size_t(at)];
        // The assignment below replaces the whole entry, name included, so the old name is saved
        // for a record that brings none. The entry keeps its index; a name that differs in case
        // takes the newer spelling.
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
            // The name has a length byte and the expression takes the rest. With h 4 and a length
            // of 5, the name fills bytes 15 to 19 and the expression starts at 20.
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
            // textz moves at behind the text it has read, so name, comment and expression must be
            // read in this order.
            f.name = r.textz(at + 1, &at);
            std::string comment = r.textz(at, &at);
            if (f.comment.empty()) f.comment = comment;
            f.expression = r.textz(at);
            // A newer definition of the same calculated field replaces an older one.
            for (std::size_t i = 0; i + 1 < D.fields.size(); ++i) {
                // Stops at the first match, so one record replaces at most one older field. The
                // loop bound leaves out the new field itself, which is last.
                QvField& old = D.fields[i];
                if (dropped_[i] || old.role != FieldRole::Calculated || !(old.options & 1)) continue;
                if (!EqualNoCase(old.name, f.name)) continue;
                // If both have option bit 1, the new field keeps its placement but takes over the
                // older expression, comment and option bits 2 and 4: new 0x9 with old 0x7 gives
                // 0xF. Otherwise the new definition stands as read.
                if (f.options & 1) {
                    f.options = (f.options & ~6u) | (old.options & 6u);
                    f.expression = old.expression;
                    f.comment = old.comment;
                }
                // Marking the old entry instead of erasing it keeps the indexes of later fields
                // valid, current_ among them.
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
                // The stored condition belonged to this total; if it were kept, the next total
                // would pick it up.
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
            // The oldest form has no accumulate level, so its name starts one byte earlier: with h
            // 4 at byte 17 instead of 18.
            if (base != REPREC_TOTAL_OLD) {
                f.accumulateLevel = r.u8(at + 4);
                nameAt = at + 5;
            }
            f.name = Text(TrimRight(r.rest(nameAt)));
            // A condition record comes before its total and is used once, then cleared so that
            // later totals do not inherit it.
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
            // at is the start of the 4-byte target identifier, so the total's own values begin 4
            // bytes further on.
            f.totalKind = r.u8(at + 4);
            f.resetLevel = r.u8(at + 5);
            f.accumulateLevel = r.u8(at + 6);
            f.conditionType = r.u32(at + 7);
            f.condition = r.textz(at + 11, &at);
            // This form carries its condition in the record itself, so the flag is set even when
            // the text is empty, and a condition waiting from an earlier record is not touched.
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
            // The current field goes before the current text. That works because TextRecord clears
            // current_, while adding a field leaves currentText_ as it was.
            if (current_ >= 0) {
                f = &D.fields[std::size_t(current_)];
                p = &f->place;
            } else if (currentText_ >= 0) {
                p = &D.texts[std::size_t(currentText_)].place;
            }
            if (!p) return 0;
            std::size_t L = r.len;
            // Bit 0x80, set by the alias and total records, has to survive this record, which may
            // overwrite linkFlags. It is picked up under the old kind, before kind changes, and
            // put back at the end.
            std::uint32_t pending = (p->kind & 0x80) && f ? (f->linkFlags & 0x80) : 0;
            p->kind = r.u8(0);
            bool fieldObject = (p->kind & 0x80) && f;
            if (def_->oemTexts) {
                if (L > 7 && fieldObject) f->linkFlags = r.u16(7);
            } else {
                if (L > 13 && fieldObject) f->format2 = r.u16(13);
                // Option bits 2 and 4 stay as the field had them; the others come from the record.
                // Each length test leaves a value alone when the record ends before it.
                if (L > 11 && fieldObject) f->options = (r.u16(11) & ~6u) | (f->options & 6u);
                if (L > 9 && fieldObject) f->linkFlags = r.u16(9);
                if (L > 7) p->column = r.u16(7);
            }
            if (L > 5) p->size2 = r.u16(5);
            if (L > 3) p->size = r.u16(3);
            if (L > 1) {
                p->font = r.u8(1);
                // Shorter records hold linkFlags in one byte at offset 2. The 16-bit form read
                // above needs at least 8 bytes with OEM texts and 10 otherwise, so one of the two
                // applies, not both.
                if (fieldObject && L <= (def_->oemTexts ? 7u : 9u)) f->linkFlags = r.u8(2);
            } else if (fieldObject) {
                // A record with nothing beyond the kind has no linkFlags, so they are derived from
                // the format by the rule ReadFieldHead uses for old revisions.
                bool characterLike = (f->typeWord & 0x30304) == 0;
                f->linkFlags = (characterLike && ((f->format >> 4) & 0xF) == 0x4) ? 1 : 0;
            }
            if (fieldObject) f->linkFlags |= pending;
            return 0;
        }
        case REPREC_OBJECT_EXTENT: {
            QvPlacement* p = current_ >= 0       ? &D.fields[std::size_t(current_)].place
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
            std::string* c = current_ >= 0       ? &D.fields[std::size_t(current_)].comment
                             : currentText_ >= 0 ? &D.texts[std::size_t(currentText_)].comment
                                                 : nullptr;
            // The first comment wins; a later record does not replace it.
            if (c && c->empty()) *c = r.textz(0);
            return 0;
        }
        default: return 0;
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
        // Records without a format byte get 16, and their text starts one byte earlier.
        t.format = base == REPREC_TEXT_FORMATTED_OLD ? r.u8(4) : 16;
        textAt = base == REPREC_TEXT_FORMATTED_OLD ? 5 : 4;
    }
    std::string text = r.bytes(textAt, t.place.textLength);
    // The stored length may run past the terminating zero, so the text is cut there.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    // The hard space is a character chosen by each report, so it is changed to the one the engine
    // uses, if they differ.
    std::uint8_t stored = def_->hardSpace;
    if (env_->engineHardSpace != stored)
        std::replace(text.begin(), text.end(), char(stored), char(env_->engineHardSpace));
    t.text = std::move(text);
    D.texts.push_back(std::move(t));
    currentText_ = int(D.texts.size()) - 1;
    // With no field current, the attribute, extent and comment records that follow go to this
    // text.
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
        // The 16-bit form marks a missing height with 0xFFFF, which must become -1 here, as plain
        // widening would give 65535.
        b.height = r.u16(7) == 0xFFFF ? -1 : r.u16(7);
        b.right = Wrap(std::int64_t(b.left) + r.u16(9) - 1);
        b.lineStyle = r.u16(11);
        for (int i = 0; i < 5; ++i) b.style[std::size_t(i)] = r.u8(13 + std::size_t(i));
        b.line = r.u8(18);
    }
    // A line/box record that the file cuts short cannot be placed.
    if (r.len < (base == REPREC_LINE_BOX ? 28u : 19u)) {
        // The limits are the offset of the line byte, 27 or 18, plus one. The box read so far is
        // discarded.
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
    // The record gives just the size of the chart data; the bytes themselves are read from the
    // stream here.
    if (ReadFree(in, r.len, payload)) return EndRead(1, true, false);
    Rec c{type, payload.data(), payload.size()};
    // version, kind, unused, column, placement, width, height, rect(16), line
    constexpr std::size_t kEntry = 4 + 4 + 4 + 4 + 1 + 4 + 4 + 16 + 1;
    std::uint32_t version = c.u32(0);
    // The fixed part adds up to 42 bytes, with the line byte last at offset 41. A version above 5
    // or a shorter payload ends the read.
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
    // Both edges count, so a rectangle from 3 to 7 has 5 lines.
    e.lineCount = Wrap(std::int64_t(e.rect[3]) - e.rect[1] + 1);
    e.lastLine = -1;
    // What follows the fixed part is kept as raw bytes.
    e.rest.assign(payload.begin() + kEntry, payload.end());
    D.charts.push_back(std::move(e));
    return 0;
}

// Reads one of three picture layouts, looks for the file, derives the scaled size and loads the
// picture. The entry joins the definition at the end, so a failed load leaves none behind.
int CQvRepIO::PictureRecord(std::uint16_t base, const Rec& r) {
    QvPictureEntry p;
    bool skipReportDir = false;
    std::string path;
    bool convert = false;
    // Each minimum is the offset where the path starts, so the values in front of it are known to
    // be present.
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
        convert = def_->storedMeasureSystem == 0;  // a report stored in millimetres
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
        convert = def_->storedMeasureSystem == 0;  // a report stored in millimetres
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
        // A report C:\rep\a with a stored path D:\img\logo.bmp and image directory /pics tries
        // C:\rep\logo.bmp, then D:\img\logo.bmp, then /pics/logo.bmp. The first that exists is
        // taken.
        if (!skipReportDir && !env_->reportPath.empty()) {
            std::string dir = env_->reportPath;
            std::size_t cut = dir.find_last_of("\\/");
            dir = cut == std::string::npos ? "" : dir.substr(0, cut + 1);
            tries.push_back(dir + fileName(path));
        }
        // Skips the stored path if it equals the one beside the report, to avoid testing the same
        // file twice.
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
            // A missing file does not end the record: the entry is marked and goes on to Load with
            // the stored path.
            p.missing = true;
        }
    }
    p.path = found.empty() ? path : found;
    p.kind = 16;
    // Has to come before the scaling below, which works from width and height.
    if (convert) {
        p.width = ConvertLines(p.width, 0, 2, false);
        p.height = ConvertLines(p.height, 0, 2, false);
    }
    // Scales are percentages: width 500 at scale 96 gives 480, so a picture with left 20 gets
    // right 500.
    p.right = Wrap(std::int64_t(p.left) + std::int64_t(p.width) * env_->horizontalScale / 100);
    p.scaledHeight = Wrap(std::int64_t(p.height) * env_->verticalScale / 100);
    p.handle = -1;
    if (env_->pictures) {
        p.handle = env_->pictures->Load(p);
        // A negative handle stops here; without a picture source the entry is still added, with
        // handle -1.
        if (p.handle < 0) return READ_OBJECT_FAILED;
    }
    p.lastLine = base == REPREC_PICTURE_COMPACT ? 0 : -1;
    def_->pictures.push_back(std::move(p));
    return 0;
}

}  // namespace qvreport
