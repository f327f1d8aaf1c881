#include "qvwrun/report/engine/report_fields.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>
#include <cctype>

#include "qvwrun/messages/messages.h"

namespace qvreport {

using qvvalues::EqualNoCase;

namespace {

// Whether a placed field asks for another width, decimals or format than the field it shows.
// A width of 0 asks for none of its own; a memo is laid out by its object on the page.
bool HasOwnLayout(const QvField& f, const qvdata::QvField& shown) {
    if (f.width <= 0 || (shown.m_dwKind & qvdata::KIND_MEMO)) return false;
    return std::clamp(f.width, 0, 254) != shown.m_nWidth || f.decimals != shown.m_bDecimals ||
           f.format != shown.m_wFormat || f.format2 != shown.m_wTimeFormat;
}

}  // namespace

// A table field, or an alias, placed with a layout of its own prints through an alias of the
// field that carries the report's width, decimals and format words; the field itself keeps its
// own for the tables, sorts and expressions.
qvdata::QvField* ReportFieldBuilder::PlacedAlias(qvdata::QvField& shown, const QvField& f) {
    qvdata::QvField* alias = scan_.AddAliasField(&shown);
    if (!alias) return nullptr;
    alias->m_nWidth = std::clamp(f.width, 0, 254);
    alias->m_bDecimals = f.decimals;
    alias->m_wFormat = f.format;
    alias->m_wTimeFormat = f.format2;
    // Group footers print the value of the record before.
    alias->m_nKeepPrev = std::max(alias->m_nKeepPrev, 1);
    scan_.m_engine.LayoutChanged();
    return alias;
}

void ReportFieldBuilder::Show(int id, const std::string& text) {
    if (messages_) messages_->Error(id, text);
}

int ReportFieldBuilder::Build(const QvReportDefinition& def, const std::vector<ScanExpressionCompiler::Shell>& shells) {
    qvdata::CQvComposite& e = scan_.m_engine;
    const std::size_t count = def.fields.size();
    std::vector<qvdata::QvField*> made(count, nullptr);

    // Shells of fields the reader kept are reused by role and name; the rest go.
    std::vector<char> used(shells.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if (f.role != FieldRole::Calculated && f.role != FieldRole::Total) continue;
        const std::string name = qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls);
        for (std::size_t s = 0; s < shells.size(); ++s)
            if (!used[s] && shells[s].role == f.role && EqualNoCase(shells[s].name, name)) {
                used[s] = 1;
                made[i] = shells[s].field;
                break;
            }
    }
    for (std::size_t s = shells.size(); s-- > 0;)
        if (!used[s]) scan_.DeleteFieldRenumbered(shells[s].field);
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if ((f.role != FieldRole::Calculated && f.role != FieldRole::Total) || made[i]) continue;
        made[i] = e.NewField();
        if (!made[i]) return qvdata::QVERR_NO_MEMORY;
        FillShell(*made[i], f);
        e.LayoutChanged();
    }

    // Table fields by their table and name; aliases copy their target, which may itself be an
    // alias further down the list.
    engineField_.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if (made[i]) continue;
        if (f.role == FieldRole::Database) {
            const std::string name = qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls);
            if (name.empty()) continue;
            qvdata::QvField* found =
                f.table >= 0 && f.table < qvdata::QV_MAX_SLOTS ? e.FindField(f.table, name) : nullptr;
            int n = found ? e.FieldIndex(found) : -1;
            if (n < 0) scan_.FindFieldByName(name, n, false);
            if (n >= 0) made[i] = e.FieldAt(n);
            if (made[i] && f.placed && HasOwnLayout(f, *made[i])) {
                made[i] = PlacedAlias(*made[i], f);
                if (!made[i]) return qvdata::QVERR_NO_MEMORY;
            }
        }
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = 0; i < count; ++i) {
            const QvField& f = def.fields[i];
            if (f.role != FieldRole::Alias || made[i] || f.target < 0 || std::size_t(f.target) >= count) continue;
            qvdata::QvField* target = made[std::size_t(f.target)];
            if (!target) continue;
            made[i] = HasOwnLayout(f, *target) ? PlacedAlias(*target, f) : scan_.AddAliasField(target);
            if (!made[i]) return qvdata::QVERR_NO_MEMORY;
            progress = true;
        }
    }

    // Totals: what they sum, and the type of a minimum or maximum.
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if (f.role != FieldRole::Total) continue;
        qvdata::QvField& t = *made[i];
        qvdata::QvField* source =
            f.target >= 0 && std::size_t(f.target) < count ? made[std::size_t(f.target)] : nullptr;
        if (!source) {
            Show(729, FormatMessage(729, qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls)));
            return qvdata::QVERR_CALC_FAILED;
        }
        t.m_iRefField = e.FieldIndex(source);
        const std::uint32_t sourceKind = source->m_dwKind & qvdata::KIND_TYPE_MASK;
        const bool keepsKind = (t.m_bTotalKind == qvscan::TOTAL_MINIMUM || t.m_bTotalKind == qvscan::TOTAL_MAXIMUM) &&
                               sourceKind != qvdata::KIND_MEMO;
        t.m_dwKind = (keepsKind ? sourceKind : std::uint32_t(qvdata::KIND_NUMERIC)) | 0x8080;
        if (keepsKind) t.m_nColLen = std::max(source->m_nColLen, source->m_nWidth);
    }
    e.LayoutChanged();

    // Code: calculated fields, then the total conditions, all names now in place.
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if (f.role != FieldRole::Calculated) continue;
        if (scan_.RecompileField(*made[i], true) != 0) {
            Show(728, FormatMessage(728, qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls)));
            return qvdata::QVERR_CALC_FAILED;
        }
        scan_.SizeReportCalcField(*made[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const QvField& f = def.fields[i];
        if (f.role == FieldRole::Total && !made[i]->m_pTotalText.empty() && scan_.RecompileField(*made[i], true) != 0) {
            Show(778, FormatMessage(778, qvvalues::TrimRight(f.name, qvvalues::kBlanksAndNuls)));
            return qvdata::QVERR_CALC_FAILED;
        }
    }
    for (std::size_t i = 0; i < count; ++i) engineField_[i] = made[i] ? e.FieldIndex(made[i]) : -1;

    if (qvdata::QvField* bad = scan_.BuildEvaluationOrder()) {
        auto saved = e.m_showMessage;
        std::string shown;
        e.m_showMessage = [&](const std::string& text) { shown = text; };
        scan_.ShowOrderError(bad);
        e.m_showMessage = saved;
        Show(1155, shown);
        return qvdata::QVERR_CALC_FAILED;
    }
    return 0;
}

}  // namespace qvreport
