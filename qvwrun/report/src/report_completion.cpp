// After the end record: the report read is completed and checked as a whole.
#include "qvwrun/report/src/record_payload.h"

#include <array>

#include "qvwrun/data/query/query.h"
#include "qvwrun/report/docops.h"
#include "qvwrun/messages/messages.h"

namespace qvreport {

int CQvRepIO::CompleteReport() {
    auto& D = *def_;
    // The engine prints a band as the run of lines from its first line on: a band whose lines
    // another band's lines split would print those as its own, so such a report is refused.
    std::array<bool, 256> ended{};
    for (int i = 0; i < LINE_TABLE_SIZE && D.lines[std::size_t(i)].band != BAND_END; ++i) {
        const std::uint8_t band = D.lines[std::size_t(i)].band;
        if (ended[band]) return READ_BAD_REVISION;
        if (i > 0 && D.lines[std::size_t(i - 1)].band != band) ended[D.lines[std::size_t(i - 1)].band] = true;
    }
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
        qvscan::QvQueryRules::WalkQueryFields(D.queryCode, [&](int id) { return position(id); })) {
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
            p.right =
                Wrap(std::int64_t(p.left) + std::int64_t(std::max(columns, 1)) * LAYOUT_UNITS_PER_INCH / pitch - 1);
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

}  // namespace qvreport
