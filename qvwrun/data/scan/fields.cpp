// The field list of a run: calculated fields, aliases and totals, and the evaluation chains that
// say when in the making of a composite record each of them is computed.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/data/scan/scan_marks.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/data/values/value_state.h"
#include "qvwrun/data/scan/scan_fields.h"
#include "qvwrun/expr/code_walk.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/expr/functions.h"

namespace qvscan {

namespace {

// Cuts a name that is too long to the buffer's size less one, so the stored name always ends in a
// zero byte.
void CopyName(QvField& f, std::string_view name) {
    const std::size_t n = std::min(name.size(), sizeof f.m_szName - 1);
    std::memcpy(f.m_szName, name.data(), n);
    f.m_szName[n] = 0;
}

}  // namespace

// ---- The adapter

bool QvScanFields::ReadMemoText(int position, bool previous, std::string& out) const {
    // Cleared before any test, so a caller that gets false never finds the text of an earlier call
    // in it.
    out.clear();
    QvField* f = scan_.m_engine.FieldAt(position);
    if (!f) return false;
    QvComposedText text;
    if (scan_.ComposeText(*f, previous, false, text) != 0) return false;
    out = std::move(text.text);
    return true;
}

bool QvScanFields::TableRecordDeleted(int slot) const {
    const QvTableSlot* s = scan_.m_engine.Slot(slot);
    // A slot without a table answers false, the same as a record that is not deleted.
    return s && (s->m_dwState & 0x0008);
}

bool QvScanFields::TableScanning(int slot) const {
    // The master from the first record of a pass on; a related table while it holds a record.
    const QvTableSlot* s = scan_.m_engine.Slot(slot);
    return s && s->m_nRecNo > 0 && !(s->m_dwState & (ST_NO_MATCH | ST_BLANK_PARENT));
}

// ---- Adding fields

std::vector<int> CQvScan::ReferencedFields(const QvField& f) const {
    // Field numbers come in the order in which the code names them, and a field read twice appears
    // twice. Both the field's own code and a total's expression are walked, and for a total the
    // field in m_iRefField is added. BuildEvaluationOrder relies on this list being complete: a
    // reference left out here would let a field be computed before the value it reads.
    std::vector<int> refs;
    auto walk = [&](const std::vector<std::uint8_t>& code) {
        if (code.empty()) return;
        qvexpr::WalkCode(code, [&](std::size_t at, uint8_t op) {
            if (op == qvexpr::CALC_FIELD || op == qvexpr::CALC_FIELD_PREV) {
                std::uint32_t n;
                // The operand is four bytes straight after the opcode and need not be aligned,
                // hence the copy instead of a cast.
                std::memcpy(&n, code.data() + at + 1, 4);
                refs.push_back(static_cast<int>(n));
            }
            return true;
        });
    };
    walk(f.m_pCode);
    walk(f.m_pTotalExpr);
    if (IsTotal(f) && f.m_iRefField >= 0) refs.push_back(f.m_iRefField);
    return refs;
}

// Compiles before it creates anything, so a bad expression leaves the field list as it was. A null
// result has two causes: with m_nCompileError nonzero the text did not compile and
// m_nCompileErrorPos holds the position; with it zero no field could be made.
QvField* CQvScan::AddCalcField(const std::string& name, const std::string& text) {
    qvexpr::QvCompileOutput out;
    int pos = 0;
    m_nCompileError = m_calc->CompileExpressionProbing(text, pos, out);
    m_nCompileErrorPos = pos;
    if (m_nCompileError != 0) return nullptr;
    QvField* f = m_engine.NewField();
    if (!f) return nullptr;
    CopyName(*f, name);
    f->m_pExprText = text;
    f->m_pCode = out.code;
    // In a calculated field m_nNullBit carries the length of the code in bytes.
    f->m_nNullBit = static_cast<std::int32_t>(out.code.size());
    f->m_dwKind = (out.analysis.resultFlags & KIND_TYPE_MASK) | 0x8088;
    if (out.analysis.resultFlags & qvexpr::FR_DEPENDS_ON_TOTAL) f->m_dwKind |= KIND_TOTAL_DEP;
    f->m_dwKind |= out.analysis.resultFlags & (qvexpr::FR_RECNO_DEPENDENT | qvexpr::FR_PAGE_DEPENDENT);
    if (out.analysis.preTotalOnly) f->m_bClass |= 0x10;
    if (out.analysis.callsLookup) f->m_bClass |= qvexpr::FX_CALLS_LOOKUP;
    // For a calculation m_iRefField leads to the total that controls it. CompileFilter and
    // EvalGroupLevel follow this link from field to field until they reach one with class bit
    // 0x02.
    f->m_iRefField = out.analysis.controllingTotal;
    f->m_bClass |= 0x01;
    f->m_bTable = OWNER_NONE;
    const int n = m_engine.FieldIndex(f);
    // The type is inferred only now because FieldInfo is asked by position, which the field has
    // only once it stands in the list.
    const qvexpr::QvTypeInfo t = m_calc->InferCalcType(f->m_pCode, m_fields->FieldInfo(n));
    f->m_wFormat = t.format;
    f->m_wTimeFormat = t.format2;
    f->m_nWidth = t.width;
    f->m_bDecimals = static_cast<std::uint8_t>(t.decimals);
    if (!(f->m_dwKind & (KIND_TYPE_MASK & ~0u)) || (f->m_dwKind & KIND_TYPE_MASK) == 0) {
        // The length of a text result is the computed one if known, else the width, else 254, and
        // never above the limit. With long text on, a computed length of 300 stays 300 and its low
        // byte is 44; with it off, the length becomes 254.
        const int w = t.computedLength ? t.computedLength : (t.width ? t.width : 254);
        f->m_nColLen = std::min(w, m_engine.m_settings.longText ? 512 : 254);
        f->m_bCalcWidthLo = static_cast<std::uint8_t>(f->m_nColLen & 0xFF);
    }
    m_engine.LayoutChanged();
    ComputeTableLevels();
    BuildRelationTree();
    return f;
}

// Unlike AddCalcField this sets no display format, width or decimals, and it fills the time format
// only where none is set. The length is settled for text results alone; other types leave before
// that step.
void CQvScan::SizeReportCalcField(QvField& f) {
    if (f.m_pCode.empty()) return;
    const qvexpr::QvTypeInfo t = m_calc->CheckCalcType(f.m_pCode, m_fields->FieldInfo(m_engine.FieldIndex(&f)));
    if (f.m_wTimeFormat == 0) f.m_wTimeFormat = t.format2;
    if ((f.m_dwKind & KIND_TYPE_MASK) != 0) return;
    // A length the pass cannot know is the longest text an expression makes.
    const int limit = m_engine.m_settings.longText ? 512 : 254;
    f.m_nColLen = std::min(t.computedLength ? int(t.computedLength) : limit, limit);
    f.m_bCalcWidthLo = static_cast<std::uint8_t>(f.m_nColLen & 0xFF);
    m_engine.LayoutChanged();
}

// The alias points at the target it was given, which may itself be an alias, but takes its name
// from the real field at the end. Readers therefore have to follow m_iRefField step by step, as
// ValueInError does.
QvField* CQvScan::AddAliasField(QvField* target) {
    if (!target) return nullptr;
    const int n = m_engine.FieldIndex(target);
    QvField* f = m_engine.NewField();
    // The name of the field at the end of an alias chain.
    const QvField* end = target;
    // The count of fields bounds the walk, so aliases that refer to each other in a ring cannot
    // hold it forever.
    for (int guard = 0; end->IsAlias() && guard < m_engine.m_nFields; ++guard) end = m_engine.FieldAt(end->m_iRefField);
    CopyName(*f, end->m_szName);
    f->m_dwKind = (target->m_dwKind & 0x32fcc) | KIND_ALIAS;
    f->m_dwRole = target->m_dwRole;
    f->m_iRefField = n;
    f->m_bTable = target->m_bTable;
    f->m_nWidth = target->m_nWidth;
    f->m_bDecimals = target->m_bDecimals;
    f->m_wFormat = target->m_wFormat;
    f->m_nColLen = target->m_nColLen;
    m_engine.LayoutChanged();
    return f;
}

// ---- Evaluation order

int CQvScan::EffectiveOwner(const QvField& f) const {
    // Owner codes from QV_MAX_SLOTS up are not tables and pass through unchanged. A calculation
    // owned by a lookup table is answered with that table's one-to-many root: if slot 3 is a
    // lookup whose root is slot 1, the field belongs in the chain of slot 1.
    if (f.m_bTable >= QV_MAX_SLOTS) return f.m_bTable;
    if ((f.m_dwKind & KIND_TOTAL_DEP) || IsTotal(f)) return OWNER_SPECIAL;
    return OneToManyRoot(f.m_bTable);
}

bool CQvScan::IsLookupColumn(const QvField& f) const {
    // Slot 0 is the master, which no link leads to, so its columns are never lookup columns.
    if (IsCalc(f) || IsTotal(f) || f.IsAlias() || f.m_bTable == 0 || f.m_bTable >= QV_MAX_SLOTS) return false;
    const QvTableSlot* s = m_engine.Slot(f.m_bTable);
    return s && !(s->m_bLinkFlags & LINK_MANY);
}

// Rebuilds all chains from nothing. It first settles the owner of each calculation, then fills the
// chains in the order in which they run: no table, the tables of the tree, special, group levels,
// page, report. A field enters a chain only when what it reads is already in place. The result is
// a list, linked through m_pNextEval, of the fields no chain could take; null means that an order
// was found for all of them.
QvField* CQvScan::BuildEvaluationOrder() {
    CQvComposite& e = m_engine;
    const int n = e.m_nFields;
    for (int i = 0; i < QV_MAX_SLOTS; ++i)
        if (QvTableSlot* s = e.Slot(i)) s->m_iFirstChainField = -1;
    // Old links must go first: fillChain and the joining of siblings find the end of a chain by
    // following m_pNextEval, and a leftover link would drag in fields of the former order.
    for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) f->m_pNextEval = nullptr;
    m_pNoTableChain = m_pSpecialChain = m_pPageChain = m_pReportChain = nullptr;
    m_apLevelChain.fill(nullptr);
    m_sweepPlan = QvSweepPlan{};

    // Owners of calculated fields: the deepest table any referenced field needs, the special
    // owner when a total is involved, none when no table is.
    auto depthOf = [&](int slot) {
        const QvTableSlot* root = e.Slot(OneToManyRoot(slot));
        // Ranks tables by level, then lookups above the table they hang from, then by slot. At
        // level 1 a one-to-many table in slot 2 gives 1002 and a lookup in slot 3 with a root of
        // that level gives 1503; a one-to-many table at level 2 in slot 4 gives 2004 and outranks
        // both.
        return (root ? root->m_nLevel : 0) * 1000 + (slot == 0 ? 0 : (e.Slot(slot) && !(e.Slot(slot)->m_bLinkFlags & LINK_MANY) ? 500 : 0)) + slot;
    };
    // One pass is not enough, since a calculation may read another whose owner is still unsettled.
    // Take A reading B, B reading C and C reading a column of slot 2, listed in that order and all
    // starting without an owner: the first pass settles C, the second B, the third A, and the
    // fourth changes nothing and ends the loop. The limit of n + 1 passes stops fields that read
    // each other in a circle.
    for (int pass = 0; pass < n + 1; ++pass) {
        bool changed = false;
        for (QvField* f = e.m_pFieldList; f; f = f->m_pNext) {
            if (!IsCalc(*f)) continue;
            int owner = OWNER_NONE;
            bool total = false;
            for (int r : ReferencedFields(*f)) {
                const QvField* g = e.FieldAt(r);
                if (!g) continue;
                if (g->IsAlias()) g = e.FieldAt(g->m_iRefField);
                if (!g) continue;
                // One total among the references decides the matter, whatever tables the others
                // belong to, because the value cannot be known before the totals are.
                if (IsTotal(*g) || (g->m_dwKind & KIND_TOTAL_DEP)) {
                    total = true;
                    continue;
                }
                const int t = g->m_bTable;
                // Fields without a table slot, such as those of the text file, do not tie a
                // calculation to a table. One that reads nothing else keeps OWNER_NONE.
                if (t >= QV_MAX_SLOTS) continue;
                if (owner == OWNER_NONE || depthOf(t) > depthOf(owner)) owner = t;
            }
            // A table named as an argument (RECNO(alias), DELETED(alias)) ties the field to that
            // table's record as a field of it does.
            if (!f->m_pCode.empty()) {
                qvexpr::WalkCode(f->m_pCode, [&](std::size_t at, uint8_t op) {
                    if (op != qvexpr::CALC_TABLE) return true;
                    std::uint32_t t;
                    std::memcpy(&t, f->m_pCode.data() + at + 1, 4);
                    if (t < QV_MAX_SLOTS && e.Slot(int(t)) && (owner == OWNER_NONE || depthOf(int(t)) > depthOf(owner)))
                        owner = int(t);
                    return true;
                });
            }
            std::uint32_t kind = f->m_dwKind;
            // The bit is cleared as well as set, so a calculation that no longer reads a total
            // goes back to its table.
            kind = total ? (kind | KIND_TOTAL_DEP) : (kind & ~KIND_TOTAL_DEP);
            // A field that reads the record number belongs to the master at least; so does one
            // that reads the copy number, which changes from one pass to the next.
            if (owner == OWNER_NONE &&
                ((f->m_dwKind & 0x0C00) || qvexpr::CodeCallsFunction(f->m_pCode, qvexpr::FN_COPY, true)))
                owner = 0;
            const int newOwner = total ? OWNER_SPECIAL : owner;
            if (newOwner != f->m_bTable || kind != f->m_dwKind) {
                f->m_bTable = static_cast<std::uint8_t>(newOwner);
                f->m_dwKind = kind;
                m_engine.LayoutChanged();
                changed = true;
            }
        }
        if (!changed) break;
    }

    // A field is placed when its value is available at the point the chains have reached. The
    // marks only grow, which is why the chains must be filled in the order in which they are run.
    std::vector<char> placed(static_cast<std::size_t>(n), 0);
    auto isPlaced = [&](int i) { return i >= 0 && i < n && placed[static_cast<std::size_t>(i)]; };
    auto placeTable = [&](int slot) {
        for (int i = 0; i < n; ++i) {
            const QvField* f = e.FieldAt(i);
            // Reading a record delivers its stored columns only. Calculations and totals of the
            // same table become placed one by one, when fillChain appends them.
            if (f->m_bTable == slot && !IsCalc(*f) && !IsTotal(*f) && !f->IsAlias()) placed[static_cast<std::size_t>(i)] = 1;
        }
    };
    auto placeAliases = [&] {
        // Sweeps again while anything changes, as an alias may stand before the alias it refers
        // to. If field 1 is an alias of field 4, and field 4 an alias of a placed column, the
        // first sweep marks 4, the second marks 1 and the third finds nothing more.
        for (bool again = true; again;) {
            again = false;
            for (int i = 0; i < n; ++i) {
                const QvField* f = e.FieldAt(i);
                if (f->IsAlias() && !isPlaced(i) && isPlaced(f->m_iRefField)) placed[static_cast<std::size_t>(i)] = again = true;
            }
        }
    };
    auto ready = [&](const QvField& f) {
        for (int r : ReferencedFields(f)) {
            const QvField* g = e.FieldAt(r);
            // A field that reads itself does not wait for itself; otherwise it could never be
            // placed.
            if (g == &f) continue;
            // A stored field whose owner is no table slot counts as available even when unmarked,
            // since no record has to be read for it.
            if (!isPlaced(r) && !(g && !IsCalc(*g) && !IsTotal(*g) && !g->IsAlias() && g->m_bTable >= QV_MAX_SLOTS)) return false;
        }
        return true;
    };
    // Lookup tables whose columns are not yet in place, by slot.
    std::vector<char> lookupPlaced(QV_MAX_SLOTS, 0);

    // Appends the ready fields a chain takes, one at a time in list order, until none is left.
    auto fillChain = [&](QvField*& head, const std::function<bool(const QvField&, int)>& takes, bool lookups, int root) {
        QvField* tail = head;
        while (tail && tail->m_pNextEval) tail = tail->m_pNextEval;
        auto append = [&](QvField* f) {
            if (tail) tail->m_pNextEval = f; else head = f;
            tail = f;
            f->m_pNextEval = nullptr;
        };
        // Each round places one thing and starts over, so the filter and the lookups get their
        // turn again as soon as a new value makes them possible. A lookup linked through a
        // calculation thus comes right after that calculation, ahead of the other fields still
        // waiting.
        for (bool progress = true; progress;) {
            progress = false;
            // The filter goes first once it can be computed: a record it rejects needs no more.
            if (QvField* filter = FilterField(); filter && !isPlaced(e.FieldIndex(filter))) {
                const int i = e.FieldIndex(filter);
                if (takes(*filter, i) && ready(*filter)) {
                    append(filter);
                    placed[static_cast<std::size_t>(i)] = 1;
                    progress = true;
                    continue;
                }
            }
            if (lookups) {
                for (int s = 1; s < QV_MAX_SLOTS && !progress; ++s) {
                    const QvTableSlot* t = e.Slot(s);
                    if (!t || lookupPlaced[static_cast<std::size_t>(s)] || (t->m_bLinkFlags & LINK_MANY)) continue;
                    // The link field has to be in place first, because its value is what the
                    // lookup table is searched with. The root test keeps each lookup in the chain
                    // of the table it hangs from.
                    if (OneToManyRoot(s) != root || !isPlaced(t->m_iLinkField)) continue;
                    // The first column of the lookup table stands for the table in the chain.
                    for (int i = 0; i < n; ++i) {
                        QvField* f = e.FieldAt(i);
                        // One column is enough because a stored column met in a chain stands for
                        // reading its table: EvalGroupLevel, on meeting one, seeks the related
                        // record and decodes the whole table.
                        if (f->m_bTable == s && !IsCalc(*f) && !IsTotal(*f) && !f->IsAlias()) {
                            append(f);
                            break;
                        }
                    }
                    // Marked even if the table has no column to append, so the table is not tried
                    // again in a later round.
                    lookupPlaced[static_cast<std::size_t>(s)] = 1;
                    placeTable(s);
                    placeAliases();
                    progress = true;
                }
            }
            for (int i = 0; i < n && !progress; ++i) {
                QvField* f = e.FieldAt(i);
                // Aliases are never appended, as they have no computation of their own, and a
                // calculation without code is passed over because there is nothing to run.
                if (isPlaced(i) || f->IsAlias() || !(IsCalc(*f) || IsTotal(*f)) || (IsCalc(*f) && f->m_pCode.empty())) continue;
                if (!takes(*f, i) || !ready(*f)) continue;
                append(f);
                placed[static_cast<std::size_t>(i)] = 1;
                placeAliases();
                progress = true;
            }
        }
    };

    // Fields of no table, computed before any table is read.
    fillChain(m_pNoTableChain, [&](const QvField& f, int) { return IsCalc(f) && f.m_bTable == OWNER_NONE; }, false, -1);
    // The columns themselves pass the test in ready without this mark. It is needed for their
    // aliases, which placeAliases accepts only when the target is marked.
    for (int i = 0; i < n; ++i) {
        const QvField* f = e.FieldAt(i);
        if (f->m_bTable == OWNER_TEXT_FILE && !IsCalc(*f)) placed[static_cast<std::size_t>(i)] = 1;
    }
    placeAliases();

    // The tables of the tree, parents before children.
    ResetTreeWalk();
    for (QvTableSlot* t = NextInTreeWalk(); t; t = NextInTreeWalk()) {
        const int slot = SlotOf(t);
        placeTable(slot);
        placeAliases();
        QvField* head = nullptr;
        fillChain(head, [&](const QvField& f, int) { return IsCalc(f) && f.m_bTable < QV_MAX_SLOTS && EffectiveOwner(f) == slot; }, true, slot);
        // A table keeps the position of its chain's first field, not a pointer; -1 stands for an
        // empty chain.
        if (head) t->m_iFirstChainField = e.FieldIndex(head);
    }
    // Siblings share the chain of the first of them.
    for (int s = 0; s < QV_MAX_SLOTS; ++s) {
        // Joins the chains of siblings in slot order. With slots 2, 3 and 4 as siblings, 2 the
        // first of them, chains a, b on 2, nothing on 3 and c on 4, slot 2 ends with a, b, c.
        QvTableSlot* t = e.Slot(s);
        if (!t || !t->m_pPrevSibling || t->m_iFirstChainField < 0) continue;
        QvTableSlot* first = FirstSibling(t);
        QvField* own = e.FieldAt(t->m_iFirstChainField);
        if (first->m_iFirstChainField < 0) {
            first->m_iFirstChainField = t->m_iFirstChainField;
        } else {
            QvField* tail = e.FieldAt(first->m_iFirstChainField);
            while (tail->m_pNextEval) tail = tail->m_pNextEval;
            tail->m_pNextEval = own;
        }
        // The chain now belongs to the first sibling. Leaving the index here as well would give
        // its fields two entry points.
        t->m_iFirstChainField = -1;
    }
    // After all tables: totals and what depends on them.
    fillChain(m_pSpecialChain, [&](const QvField& f, int) {
        // A total is judged by its level alone, before the owner is looked at, so totals of a
        // group, the page or the report stay out of this chain and wait for their own.
        if (IsTotal(f)) return f.m_bTotalLevel == 253 || f.m_bTotalLevel == 252;
        return f.m_bTable == OWNER_SPECIAL;
    }, false, -1);
    // Goes from the innermost group to the outermost, then to page and report, so an outer total
    // can read inner ones that are already placed. Each chain is the one EvalGroupLevel runs for
    // that level.
    for (int level = 7; level >= 0; --level)
        fillChain(m_apLevelChain[static_cast<std::size_t>(level)], [&](const QvField& f, int) { return IsTotal(f) && f.m_bTotalLevel == level; }, false, -1);
    fillChain(m_pPageChain, [&](const QvField& f, int) { return IsTotal(f) && f.m_bTotalLevel == LEVEL_PAGE; }, false, -1);
    fillChain(m_pReportChain, [&](const QvField& f, int) { return IsTotal(f) && f.m_bTotalLevel == LEVEL_REPORT; }, false, -1);

    // Collects what could not be ordered. If A reads B and B reads A, neither is ever ready, and
    // both end up here together with the fields that read them. Their m_pNextEval can serve for
    // this list because they stand in no chain.
    QvField* first = nullptr;
    QvField* last = nullptr;
    for (int i = 0; i < n; ++i) {
        QvField* f = e.FieldAt(i);
        if (isPlaced(i) || f->IsAlias() || !(IsCalc(*f) || IsTotal(*f)) || (IsCalc(*f) && f->m_pCode.empty())) continue;
        // Fields with owner 240 are left out of the result even when no chain took them.
        if (f->m_bTable == 240) continue;
        if (last) last->m_pNextEval = f; else first = f;
        last = f;
        f->m_pNextEval = nullptr;
    }
    // The composite gets its own copy of these two heads, which must be renewed with every
    // rebuild.
    e.m_pNoTableChain = m_pNoTableChain;
    e.m_pSpecialChain = m_pSpecialChain;
    return first;
}

void CQvScan::ShowOrderError(QvField* field) {
    if (!field) return;
    const char* what = IsCalc(*field) ? "Calculation" : IsTotal(*field) ? "Total" : "Field";
    const std::string text = std::string(what) + " '" + field->m_szName + "' must be edited.  Unable to determine evaluation order";
    // The callback is optional; the text is kept in m_szMessage whether or not anyone is there to
    // show it.
    if (m_engine.m_showMessage) m_engine.m_showMessage(text);
    m_engine.m_szMessage = text;
}

int CQvScan::EvalCalcField(QvField& f) {
    // A field without code or without a value buffer has nothing to compute, and that is not an
    // error.
    if (f.m_pCode.empty() || !f.m_pValue) return 0;
    // The marks of the last record are taken off first, because the new state is added with OR
    // below and would otherwise mix with the old one. EvalRunFilter leaves the same bits in the
    // same way, so the two must be changed together.
    f.m_bClass &= static_cast<std::uint8_t>(~0x20);
    f.m_bValueState &= static_cast<std::uint8_t>(~0x07);
    std::uint32_t state = 0;
    int second = 0;
    // Only a text result gets a capacity, at least 1 even if the column length is zero; other
    // types pass 0.
    const int capacity = (f.m_dwKind & KIND_TYPE_MASK) == 0 ? std::max(f.m_nColLen, 1) : 0;
    const int rc = m_calc->EvaluateExpression(f.m_pCode, f.m_pValue, capacity, state, second);
    if (rc != 0) {
        // The code of the first failure is kept, so later ones do not cover it.
        if (m_engine.m_nOverflowKind == 0) m_engine.m_nOverflowKind = rc;
        m_engine.SetStickyError(QVERR_CALC_FAILED);
        m_engine.m_pOverflowField = &f;
    }
    f.m_bValueState |= static_cast<std::uint8_t>(state & 0x07);
    if (second) f.m_bClass |= 0x20;
    return rc;
}

void CQvScan::BlankField(QvField& f) {
    if (!f.m_pValue) return;
    // The active mask is opened fully while the field is blanked, so a field outside the current
    // selection is not held back by it, and is put back afterwards for the rest of the run.
    const std::uint32_t mask = m_engine.m_dwActiveMask;
    m_engine.m_dwActiveMask = 0xFFFFFFFF;
    m_bBlanking = true;
    m_engine.BlankFieldValue(f);
    m_bBlanking = false;
    m_engine.m_dwActiveMask = mask;
    // A blanked memo of the text file has both offsets set to the field's position in the record.
    if (f.m_bTable == OWNER_TEXT_FILE && (f.m_dwKind & KIND_MEMO)) {
        f.m_memo.startOffset = f.m_nRecPos;
        f.m_memo.currentOffset = f.m_nRecPos;
    }
}

// When two tables have a column of the same name and only one is carried, the other is hidden.
// With NAME of slot 1 carried and Name of slot 2 not, the second goes on the list, as case is
// ignored. A column that is not carried but has no carried namesake stays visible. ShowAllNames
// ends this by handing over an empty list.
void CQvScan::NameCarriedColumns(const std::vector<const QvField*>& carried) {
    const auto isColumn = [](const QvField& f) {
        return f.m_bTable < QV_MAX_SLOTS && !f.IsAlias() && !(f.m_dwKind & KIND_CALC);
    };
    std::vector<const QvField*> hidden;
    for (const QvField* f = m_engine.m_pFieldList; f; f = f->m_pNext) {
        if (!isColumn(*f) || std::find(carried.begin(), carried.end(), f) != carried.end()) continue;
        const bool namesake = std::any_of(carried.begin(), carried.end(), [&](const QvField* c) {
            // The tables have to differ, and aliases and calculations do not count as namesakes.
            return c && isColumn(*c) && c->m_bTable != f->m_bTable && EqualNoCase(c->m_szName, f->m_szName);
        });
        if (namesake) hidden.push_back(f);
    }
    m_fields->HideFromNames(std::move(hidden));
}

void CQvScan::ShowAllNames() { m_fields->HideFromNames({}); }

// The result and index are read together: 0 means not found, 1 with a position means found, and 1
// with index -1 means that a bare name fits several fields. A caller using the ambiguity test must
// check index before it uses it.
int CQvScan::FindFieldByName(std::string_view name, int& index, bool ambiguityTest) const {
    index = -1;
    std::string alias;
    std::string_view field = name;
    for (std::string_view sep : {std::string_view("->"), std::string_view("::")}) {
        if (auto p = name.find(sep); p != std::string_view::npos) {
            alias = std::string(name.substr(0, p));
            // Both separators are two characters long. "ORD->NAME" gives the alias ORD and the
            // field NAME; with nothing before the separator the search goes on as for a bare name.
            field = name.substr(p + 2);
            break;
        }
    }
    int slot = -1;
    if (!alias.empty()) {
        // The text file's alias is tried before the tables, so it wins if a table carries the same
        // one.
        if (EqualNoCase(alias, m_szTextAlias)) {
            slot = OWNER_TEXT_FILE;
        } else {
            slot = m_fields->TableSlotByAlias(alias);
            if (slot < 0) return 0;
        }
    }
    int found = 0;
    for (int i = 0; i < m_engine.m_nFields; ++i) {
        const QvField* f = m_engine.FieldAt(i);
        if (!EqualNoCase(f->m_szName, field)) continue;
        if (slot >= 0 && f->m_bTable != slot) continue;
        // Alias fields repeat the name of the field they stand for, so a bare name would meet
        // both. They are considered only when a table is named.
        if (slot < 0 && f->IsAlias()) continue;
        if (found && ambiguityTest && slot < 0) {
            index = -1;
            return 1;
        }
        // Without the ambiguity test the first match in list order is the answer.
        if (!found) index = i;
        ++found;
    }
    return found ? 1 : 0;
}

// ---- Values for consumers

double CQvScan::NumberOf(const QvField& f, bool previous) const {
    // A field that keeps no previous value answers with its current one.
    const std::uint8_t* v = previous && f.m_pPrevValue ? f.m_pPrevValue : f.m_pValue;
    if (!v) return NULL_NUMBER;
    double d;
    // Takes eight raw bytes as a number, so the caller must ask only for fields stored that way.
    std::memcpy(&d, v, 8);
    return d;
}

std::string CQvScan::FormattedValue(const QvField& f, bool previous) const {
    std::string text;
    FormatValueInto(f, previous, text);
    return text;
}

namespace {

qvexpr::QvFormatField FormatFieldOf(const QvField& f, bool longText) {
    // SameLayout has to test whatever is set here; a setting added in one place only would let an
    // outdated plan pass as current.
    qvexpr::QvFormatField ff;
    ff.typeFlags = f.m_dwKind & KIND_TYPE_MASK;
    ff.format = f.m_wFormat;
    ff.format2 = f.m_wTimeFormat;
    ff.width = f.m_nWidth;
    ff.decimals = f.m_bDecimals;
    ff.valueCapacity = static_cast<int>(CQvComposite::ValueSize(f, longText)) - 1;
    return ff;
}

// Whether a plan's layout is still the field's: FormatFieldOf(f) == ff, the value's capacity
// asked for last (it is a number's fixed size or follows the column's length).
bool SameLayout(const qvexpr::QvFormatField& ff, const QvField& f, bool longText) {
    // The measured size and the counting by characters are never set by FormatFieldOf, so a plan
    // that has either was made for something else and does not match.
    return ff.typeFlags == (f.m_dwKind & KIND_TYPE_MASK) && ff.format == f.m_wFormat && ff.format2 == f.m_wTimeFormat &&
           ff.width == f.m_nWidth && ff.decimals == f.m_bDecimals && ff.measuredSize == 0 && !ff.alsoByCharacters &&
           ff.valueCapacity == static_cast<int>(CQvComposite::ValueSize(f, longText)) - 1;
}

}  // namespace

qvexpr::QvFormatPlan CQvScan::PlanWithFormats(const QvField& f, std::uint32_t format, std::uint32_t timeFormat) const {
    qvexpr::QvFormatField ff = FormatFieldOf(f, m_engine.m_settings.longText);
    // Only the plan gets the other formats; the field keeps its own. Such a plan is for direct
    // use: once PlannedValue compares it with the field, the differing formats make it build a new
    // one.
    ff.format = format;
    ff.format2 = timeFormat;
    return qvexpr::QvFormatPlan(m_calc->Settings(), ff);
}

std::string CQvScan::MaskText(const QvField& f) const {
    qvexpr::QvFormatField ff = FormatFieldOf(f, m_engine.m_settings.longText);
    return qvexpr::FormatMaskText(m_calc->Settings(), ff, nullptr);
}

bool CQvScan::ValueInError(const QvField& f, bool previous) const {
    // An alias shows the value of the field it stands for, with that field's state.
    const QvField* owner = &f;
    for (int guard = 0; owner->IsAlias() && guard < m_engine.m_nFields; ++guard) {
        const QvField* target = m_engine.FieldAt(owner->m_iRefField);
        if (!target) break;
        owner = target;
    }
    // Falls back to the current state when there is no previous buffer, as the value itself does,
    // so that value and state belong to the same record.
    const std::uint8_t state = previous && owner->m_pPrevValue ? owner->m_bPrevValueState : owner->m_bValueState;
    return (state & VALUE_IN_ERROR) != 0;
}

void CQvScan::FormatValueInto(const QvField& f, bool previous, std::string& out) const {
    // Builds a plan for this one call. Code that formats the same field for many records should
    // keep a plan and use the other form.
    qvexpr::QvFormatPlan plan;
    FormatValueInto(f, previous, plan, out);
}

// The value a formatting call reads, with its plan brought up to date; null for no value.
const std::uint8_t* CQvScan::PlannedValue(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan,
                                          std::size_t& readable) const {
    const std::uint8_t* v = previous && f.m_pPrevValue ? f.m_pPrevValue : f.m_pValue;
    if (!v) return nullptr;
    const qvexpr::QvDocSettings& settings = m_calc->Settings();
    // The layout is compared only when some field's layout may have changed since the last look.
    const std::uint64_t changes = m_engine.LayoutChanges();
    // The change count is common to all fields, so a new count does not prove that this field
    // changed. If another field was added, the layout still matches, the plan is kept and only its
    // mark moves on, which spares the comparison next time.
    if (plan.CheckedAt() != changes || !plan.MadeFor(settings)) {
        const bool longText = m_engine.m_settings.longText;
        if (!plan.MadeFor(settings) || !SameLayout(plan.Field(), f, longText))
            plan = qvexpr::QvFormatPlan(settings, FormatFieldOf(f, longText));
        plan.SetCheckedAt(changes);
    }
    // The field's own store may be read whole; an alias's value lies in another field's.
    const auto at = reinterpret_cast<std::uintptr_t>(v), store = reinterpret_cast<std::uintptr_t>(f.m_valueStore.data());
    // Counts the bytes from the value to the end of the store: a value 256 bytes into a store of
    // 512 gives 256. Zero means the value lies elsewhere and nothing is promised about the bytes
    // around it. The addresses are compared as integers because pointers into different buffers
    // have no defined order.
    readable = at >= store && at < store + f.m_valueStore.size() ? store + f.m_valueStore.size() - at : 0;
    return v;
}

void CQvScan::FormatValueInto(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan, std::string& out) const {
    std::size_t readable = 0;
    const std::uint8_t* v = PlannedValue(f, previous, plan, readable);
    if (!v) {
        // Without a value the text is emptied, so nothing from an earlier field or record remains
        // in it.
        out.clear();
        return;
    }
    plan.Into(v, ValueInError(f, previous), out, readable);
}

std::size_t CQvScan::WriteValueText(const QvField& f, bool previous, qvexpr::QvFormatPlan& plan, char* dst,
                                    std::size_t room, std::string& scratch) const {
    std::size_t readable = 0;
    const std::uint8_t* v = PlannedValue(f, previous, plan, readable);
    // With no value the result is 0 and dst is not written to.
    return v ? plan.WriteTrimmed(v, ValueInError(f, previous), dst, room, readable, scratch) : 0;
}

}  // namespace qvscan
