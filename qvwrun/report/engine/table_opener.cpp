/*
 * Carries out the report reader's requests to open tables, indexes, the database container and the
 * memo text file by passing them to the table engine and, when one was given, the run's scan.
 * Related tables are joined to their parents in two steps. A link on a field whose number is
 * already known is made while its index is opened; a link on a calculated field waits for
 * LinkCalculatedLinks, which needs the report's fields built first. Both ways end in Link, so link
 * type, options and match length are worked out in one place.
 */
#include "qvwrun/report/engine/table_opener.h"

#include "qvwrun/data/scan/scan_types.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/data/values/local_path.h"
#include "qvwrun/report/search.h"

namespace qvreport {

int CompositeTableOpener::OpenMaster(const std::string& path) {
    int slot = -1;
    const int r = engine_.OpenTables(path, slot, true);
    // The slot is kept only after a successful open; until then OpenMasterIndex falls back to slot
    // 0.
    if (r == 0) masterSlot_ = slot;
    return r;
}

int CompositeTableOpener::OpenMasterIndex(const std::string& path, const std::string& tag) {
    return engine_.OpenSlotIndex(masterSlot_ < 0 ? 0 : masterSlot_, path, tag);
}

int CompositeTableOpener::OpenRelated(const QvRelatedTable& t, const std::string& path) {
    int slot = -1;
    const int r = engine_.OpenTables(path, slot, true, t.alias.empty() ? nullptr : t.alias.c_str());
    if (r != 0) return r;
    if (slot != t.slot) {
        engine_.CloseTable(slot);
        return qvdata::QVERR_OPEN_TABLE;  // the reader's slot numbers would no longer hold
    }
    return 0;
}

int LinkMatchLength(int announced, bool characterLink, int fieldWidth, int keyLength) {
    if (announced >= 0) return announced;
    // keyLength counts the terminator, so a buffer of 11 holds a 10-character key: a field of
    // width 5 gives 5, while one of width 10 gives 0, the whole key. An announced 0 also stands,
    // as only negative values reach this line.
    return characterLink && fieldWidth < keyLength - 1 ? fieldWidth : 0;
}

int CompositeTableOpener::OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) {
    if (!scan_ || t.linkFieldNumber < 0) {
        // A path starting with byte 0xFF opens no index here and counts as success.
        if (!path.empty() && static_cast<unsigned char>(path[0]) == 0xFF) return 0;
        return engine_.OpenSlotIndex(t.slot, path, t.tag);
    }
    return Link(t, t.linkFieldNumber, path);
}

int CompositeTableOpener::Link(const QvRelatedTable& t, int linkField, const std::string& indexPath) {
    // The 0x80 bit is tested first, so a table with both 0x80 and 0x04 set is linked one-to-many.
    const int type = (t.linkOptions & 0x80)   ? qvscan::LINKTYPE_ONE_TO_MANY
                     : (t.linkOptions & 0x04) ? qvscan::LINKTYPE_LOOKUP
                                              : qvscan::LINKTYPE_ONE_TO_ONE;
    const int parent = t.parentSlot >= 0 && t.parentSlot < qvdata::QV_MAX_SLOTS ? t.parentSlot : 255;
    const std::uint8_t options = t.linkOptions & (qvscan::LINK_RULE_MASK | qvscan::LINK_GROUP_FAIL);
    const int rc = scan_->RelinkTable(parent, t.slot, linkField, indexPath, type, options, t.tag);
    if (rc != 0) return rc;
    qvdata::QvTableSlot* s = engine_.Slot(t.slot);
    // The match length is set after RelinkTable has succeeded, from the slot's own flags and key
    // length; a link by record number has no key to match and gets 0.
    const qvdata::QvField* link = engine_.FieldAt(linkField);
    const bool characterLink = (t.linkType & FT_VALUE_MASK) == 0;
    s->m_nMatchLen = s->m_bLinkFlags & qvscan::LINK_RECNO
                         ? 0
                         : LinkMatchLength(t.partialMatch, characterLink, link->m_nWidth, s->m_nKeyLen);
    return 0;
}

int CompositeTableOpener::OpenContainer(std::string& path) {
    if (!container_) return 0;
    // Detached before the attempt, so a failed open leaves the engine with no container.
    engine_.m_pContainer = nullptr;
    std::string chosen;
    container_->readingReport = true;
    if (!container_->OpenDatabaseContainer(path, chosen)) return qvdata::QVERR_OPEN_TABLE;
    engine_.m_pContainer = container_;
    return 0;
}

std::string CompositeTableOpener::ContainerTablePath(const std::string& name) {
    std::string path;
    if (container_) container_->DbcTablePath(name, path);
    return qvvalues::LocalPath(path);
}

int CompositeTableOpener::FieldNumber(int slot, std::uint32_t valueType, const std::string& name) {
    if (slot < 0) return -1;
    // Name and value type must both agree; a field of the same name but another type is passed
    // over.
    for (const qvdata::QvField* f : engine_.FieldsOfTable(slot))
        if ((f->m_dwKind & qvdata::KIND_TYPE_MASK) == valueType && qvvalues::EqualNoCase(f->m_szName, name))
            return engine_.FieldIndex(f);
    return -1;
}

std::string CompositeTableOpener::TableName(int slot) {
    if (slot == qvscan::OWNER_TEXT_FILE) return {};  // the text file is named by its entries
    const qvdata::QvTableSlot* s = engine_.Slot(slot);
    return s ? PathFileName(s->m_szTablePath) : std::string();
}

int CompositeTableOpener::LinkCalculatedLinks(const QvReportDefinition& def, MessageSink& messages) {
    if (!scan_) return 0;
    for (const QvRelatedTable& t : def.sources.related) {
        // These were linked when their index was opened.
        if (t.linkFieldNumber >= 0) continue;
        int field = -1;
        scan_->FindFieldByName(t.linkField, field, false);
        const qvdata::QvField* f = engine_.FieldAt(field);
        if (!f || (f->m_dwKind & qvdata::KIND_TYPE_MASK) != (t.linkType & FT_VALUE_MASK)) {
            messages.Error(730, FormatMessage(730, TypeNameText(t.linkType & FT_VALUE_MASK), t.linkField,
                                              TableName(t.parentSlot)));
            return 730;
        }
        // The first failure ends the loop, and links made for earlier tables stay in place.
        if (const int rc = Link(t, field, t.indexPath); rc != 0) {
            messages.Error(rc, ErrorText(rc) + ": " + PathFileName(t.indexPath));
            return rc;
        }
    }
    return 0;
}

int CompositeTableOpener::OpenTextFile(const std::string& path, const std::string& second) {
    return scan_ ? scan_->OpenTextFile(path, second) : 0;
}

std::string CompositeTableOpener::ErrorText(int error) {
    const char* text = engine_.ErrorText(error);
    return text ? text : std::string();
}

}  // namespace qvreport
