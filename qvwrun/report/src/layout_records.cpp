// Records of the layout: lines, sort and group levels, the page, the query code and the
// international settings.
#include "qvwrun/report/src/record_payload.h"

#include "qvwrun/data/query/query.h"
#include "qvwrun/report/measures.h"

namespace qvreport {

// Takes the page from the given measure system to the document's own; used by the records that
// give one system for the whole page.
void CQvRepIO::ConvertPageUnits(int fromSystem) { qvreport::ConvertPageUnits(def_->page, fromSystem, documentSystem_); }

// What a line of the layout is: its band, flags, print condition, table, height.
int CQvRepIO::LineRecord(std::uint16_t type, const Rec& r) {
    auto& D = *def_;
    auto lineAt = [&](std::size_t o) -> QvLineEntry& { return D.lines[r.u8(o)]; };
    switch (type) {
        case REPREC_LINE_BANDS:
            // One byte per line of the table. A longer record is cut at the table's size, and a
            // shorter one leaves the remaining lines as they were.
            for (std::size_t i = 0; i < r.len && i < std::size_t(LINE_TABLE_SIZE); ++i) D.lines[i].band = r.p[i];
            // The bands have just changed, so the index of the last line has to be worked out
            // again.
            D.UpdateLastLineIndex();
            return 0;
        case REPREC_LINE_FLAGS:
            for (std::size_t i = 0; i < r.len && i < std::size_t(LINE_TABLE_SIZE); ++i) D.lines[i].flags = r.p[i];
            return 0;
        case REPREC_PRINT_WHEN: lineAt(0).printWhen = r.u16(1); return 0;
        // The wide form is signed and can hold a negative value; the 16-bit form above cannot.
        case REPREC_PRINT_WHEN_WIDE: lineAt(0).printWhen = std::int32_t(r.u32(1)); return 0;
        case REPREC_PRINT_ON_TABLE: {
            // The record names a table by its number, while the line keeps a slot. A number that
            // is not found falls back to slot 0.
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
            // Only this form stores heights of units 2 and 3 ten times coarser: 25 becomes 250.
            // Unit 1 and the other two forms are taken as stored.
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
            // There are eight levels, 0 to 7; a record for a higher one is skipped without an
            // error.
            if (level >= 8) return 0;
            D.sortFields[std::size_t(level)] = type == REPREC_SORT ? r.u16(1) : std::int32_t(r.u32(1));
            // The order byte follows the field number, so it moves from offset 3 to 5 when that
            // number grows from two bytes to four.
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
            // In the 16-bit form 9999 stands for an open end and is widened to 999999999. The
            // 32-bit forms below are taken as they are.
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
            // This form carries no pitch, so it gets the same 10 that the later forms use when
            // theirs is absent or zero.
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
            // Tells REPREC_MEASURE_CODES not to scale the margins by ten, so it takes effect only
            // if this record is read first.
            if (type == REPREC_PAGE_FORMAT_UNITS) marginsInChars_ = false;
            return 0;
        case REPREC_MEASURE_CODES: {
            // The two-byte form gives one system for the whole page and then the paper code. The
            // longer form has a unit code for each measure.
            if (r.len <= 2) {
                ConvertPageUnits(r.u8(0));
                D.paperCode = r.u8(1);
                return 0;
            }
            auto b = [&](std::size_t i) { return int(r.u8(i)); };
            // Values counted in characters or lines are brought to tenths before they are
            // converted, except where the code is 1 for a vertical or 0 for a horizontal measure.
            // A top margin of 3 becomes 30 with code 2 but stays 3 with code 1. The product is
            // formed in 64 bits, so it cannot overflow before Wrap.
            if (marginsInChars_) {
                if (b(0) != 1) P.paperLength = Wrap(std::int64_t(P.paperLength) * 10);
                if (b(1) != 1) P.topMargin = Wrap(std::int64_t(P.topMargin) * 10);
                if (b(2) != 1) P.bottomMargin = Wrap(std::int64_t(P.bottomMargin) * 10);
                if (b(4) != 0) P.margin2 = Wrap(std::int64_t(P.margin2) * 10);
                if (b(3) != 0) P.margin1 = Wrap(std::int64_t(P.margin1) * 10);
                if (b(5) != 0) P.acrossWidth = Wrap(std::int64_t(P.acrossWidth) * 10);
            }
            // The target units: system 1 uses code 0 down the page and 1 across it, any other
            // system uses 2 for both. The codes in the record are the source units.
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
            // The first code does double duty: from 3 upwards it is also the paper code, while a
            // lower one is just a unit and the target unit is stored instead.
            D.paperCode = b(0) >= 3 ? b(0) : vt;
            return 0;
        }
        case REPREC_ACROSS_OLD:
        case REPREC_ACROSS_SHORT:
        case REPREC_ACROSS: {
            if (type == REPREC_ACROSS_OLD) {
                // Depends on labelReport_, which REPREC_RECORD_FORMAT sets, so that record has to
                // come first.
                if (labelReport_) {
                    P.acrossWidth = r.u8(0);
                    P.recordsAcross = r.u8(1);
                    P.paperLength = r.u8(2);
                } else {
                    P.recordsAcross = 0;
                    // Reports other than labels take their width from margin2, which must
                    // therefore have been read already.
                    P.acrossWidth = P.margin2;
                }
            } else if (type == REPREC_ACROSS_SHORT) {
                P.recordsAcross = r.u8(0);
                P.acrossWidth = r.u8(1);
            } else {
                P.recordsAcross = r.u8(0);
                P.acrossWidth = r.u16(1);
            }
            // The tail exists only in longer records of the newest form. Without it, -1 means that
            // no field gives the number of copies, and the counts are 1. A stored count of zero
            // also becomes 1.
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
            // One byte holds several switches, two of them inverted: a clear 0x10 means a label
            // report and a clear 0x40 gives pitch mode 2. So 0x91 gives deletedRecords 1, no label
            // report, pitch mode 2 and blank lines kept. The bit for collating counts only from
            // revision 8.1 on.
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
                // Takes the band of the first line as it stands when this record arrives.
                D.exports.options[0] = D.lines[0].band;
            }
            if (code == 253) {
                D.exports.type = 2;
                D.exports.options[1] = D.lines[0].band;
            }
            // An output file given for the run wins: the stored name is then not read and the
            // destination stays as stored.
            bool runGaveFile = env_->run && !env_->run->outFile.empty();
            if (!runGaveFile && r.len > 4) {
                std::string name;
                // The name is stored in three ways: ended by a zero in compound files, filling the
                // rest of the record before revision 7.1, and after a length byte since then.
                if (compound_) name = r.textz(4);
                else if (RevisionBelow(7, 1)) name = r.bytes(4, r.len - 4);
                else name = r.bytes(5, r.u8(4));
                bool toRun = false;
                if (code == 255) D.exports.textFile = name;
                else if (code == 254) D.exports.xbaseFile = name;
                else if (code == 253) D.exports.worksheetFile = name;
                else toRun = true;
                if (toRun) D.exports.fourthFile = name;
                // A name that went to one of the three export types is no name for destination 2,
                // so that destination is reset.
                if (!toRun && P.outputDestination == 2) P.outputDestination = 0;
            }
            // Defaults for settings that the option records below carry. This record must come
            // before them, or it would wipe out what they set.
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
            // Here bit 0x08 asks for bits to be added to objects; in REPREC_PAGE_OPTIONS the same
            // bit sets semicolonsPrint.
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
                // Sources outside 1 to 15 fall back to 1.
                P.paperSource = (r.u8(3) < 1 || r.u8(3) > 15) ? 1 : r.u8(3);
            }
            // The 16-bit height, where present, replaces the one-byte height read above.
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
            // Converts the page values as they stand now, so the records that fill them have to be
            // read before this one.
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
    // The code is read even if the run will not use it, so that its bytes are taken from the
    // stream. A failed read ends the whole load.
    if (ReadFree(in, r.len, code)) return EndRead(1, false, true);
    D.queryNeedsEditing = 0;
    D.queryCode.clear();
    D.queryOldForm = type == REPREC_QUERY_OLD;
    char q = env_->run ? env_->run->query : 'S';
    // The stored query is used when the run asks for 'S' or '?', or when there is no run. With any
    // other choice the code cleared above stays empty.
    if (q != 'S' && q != '?') return 0;
    // Older reports kept 16-bit field numbers in their field items.
    if (type == REPREC_QUERY_OLD) {
        std::vector<std::uint8_t> wide;
        if (!qvscan::QvQueryRules::CopyQueryCode(code, wide, true)) return 0;  // unreadable: no query
        code = std::move(wide);
    }
    // Done after the widening, so that both forms of the code pass through it in the same layout.
    qvscan::QvQueryRules::ApplySpaceSubstitute(code, D.hardSpace);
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
            // Here the seventh byte has to be a minus sign to set this, and a record without it
            // gives 0. The later forms store the value directly.
            D.intl.negativeCurrency = (r.len > 6 && r.u8(6) == '-') ? 1 : 0;
            D.intl.present = true;
            return 0;
        case REPREC_CURRENCY:
            D.intl.currencyGiven = true;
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
            // Reads a length byte and then that many characters, and moves on to the next item.
            // With at = 3 and a length of 8 the text lies at 4 to 11 and the next item begins at
            // 12. The position never passes the record's end, and a text longer than max is cut
            // without upsetting it.
            auto counted = [&](std::size_t max) {
                std::size_t n = r.u8(at);
                std::string s = r.bytes(at + 1, n);
                at = std::min(r.len, at + 1 + n);
                return Cut(s, max);
            };
            I.longDate = counted(255);
            I.shortDate = counted(255);
            I.datePictures = true;
            // The time part is optional: a record that ends after the date pictures leaves the
            // time settings untouched.
            if (at < r.len) {
                I.timeFormat = true;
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
            // Each text ends with a zero and moves the position on, so these reads have to keep
            // their order.
            I.longDate = r.textz(at, &at);
            I.shortDate = r.textz(at, &at);
            I.datePictures = I.timeFormat = true;
            I.am = Cut(r.textz(at, &at), 7);
            I.pm = Cut(r.textz(at, &at), 7);
            I.timeSep = r.u8(at);
            // Four bytes here, against two in the older form.
            I.timeFlags = r.u32(at + 1);
            return 0;
        }
        default: return 0;
    }
}

}  // namespace qvreport
