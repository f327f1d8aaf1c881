/*
 * Opens a table through the composite engine, lists its columns and decodes one numbered record
 * into them. The column list and the opened path are set early, so a caller can still name the
 * file after a failed open and still gets the columns when the structure or the record number is
 * refused. The engine is local to the call, so texts are copied out before it goes.
 */
#include "qvwrun/run/control_table.h"

#include <algorithm>

#include "qvwrun/data/tables/qv_composite.h"

namespace qvrun {

ControlRead ReadControlRecord(const std::string& table, std::int32_t record, bool allRecords, std::vector<ControlField>& fields,
                              std::string& openedPath) {
    fields.clear();
    openedPath = WithDefaultExtension(table, "FIL");
    qvdata::QvEngineSettings settings;
    settings.longText = true;  // a control table's texts may run to 512 characters
    qvdata::CQvComposite engine(settings);
    int slot = -1;
    if (engine.OpenTables(openedPath, slot, true) != 0) return ControlRead::CannotOpen;
    for (const qvdata::QvField* f = engine.m_pFieldList; f; f = f->m_pNext) {
        if (f->m_bTable != slot) continue;
        ControlField c;
        c.name = f->m_szName;
        c.type = f->m_chType;
        c.width = f->m_nColLen;
        fields.push_back(c);
    }
    // A column without bytes would leave the values after it to be read from the wrong place.
    const bool emptyColumn =
        std::any_of(fields.begin(), fields.end(), [](const ControlField& c) { return c.width <= 0; });
    if (engine.Slot(1) != nullptr || emptyColumn || !CheckTableStructure(fields)) return ControlRead::BadStructure;
    const qvdata::QvTableSlot* s = engine.Slot(slot);
    // Records count from 1: in a table of 10, numbers 0 and 11 both fail. The same miss is Beyond
    // when all records are walked and BadNumber when one was asked for.
    if (record < 1 || record > s->m_nRecords) return allRecords ? ControlRead::Beyond : ControlRead::BadNumber;
    // The order matters: the deleted flag is read only after the move to the record has succeeded.
    if (engine.PrepareValueBuffers() != 0 || engine.GoToRecord(slot, record) != 0 || engine.Slot(slot)->m_bDeleted) return ControlRead::Unreadable;
    engine.DecodeRecord(slot);
    if (engine.m_nStickyError != 0) return ControlRead::Unreadable;
    // The same slot filter as in the first pass keeps the two lists in step, so the i-th matching
    // field belongs to fields[i].
    std::size_t i = 0;
    for (const qvdata::QvField* f = engine.m_pFieldList; f; f = f->m_pNext) {
        if (f->m_bTable != slot || i >= fields.size()) continue;
        ControlField& c = fields[i++];
        switch (c.type) {
        case 'L': c.logical = qvdata::CQvComposite::LogicalValue(*f); break;
        case 'N':
        case 'F':
        case 'B':
        case 'I':
        case 'Y': {
            const double v = qvdata::CQvComposite::NumberValue(*f);
            // The null marker becomes a blank flag with number 0, so it can't slip into later
            // arithmetic.
            c.blank = v == qvvalues::NULL_NUMBER;
            c.number = c.blank ? 0 : v;
            c.type = 'N';
            break;
        }
        case 'C':
        case 'M': {
            std::string_view text = qvdata::CQvComposite::TextValue(*f);
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
            c.text = std::string(text);
            c.type = 'C';
            break;
        }
        default: break;
        }
    }
    return ControlRead::Read;
}

}  // namespace qvrun
