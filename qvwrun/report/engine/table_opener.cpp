#include "qvwrun/report/engine/table_opener.h"

namespace qvreport {

int CompositeTableOpener::OpenMaster(const std::string& path) {
    int slot = -1;
    const int r = engine_.OpenTables(path, slot, true);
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

int CompositeTableOpener::OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) {
    return engine_.OpenSlotIndex(t.slot, path, t.tag);
}

int CompositeTableOpener::OpenTextFile(const std::string& path, const std::string& second) {
    return scan_ ? scan_->OpenTextFile(path, second) : 0;
}

std::string CompositeTableOpener::ErrorText(int error) {
    const char* text = engine_.ErrorText(error);
    return text ? text : std::string();
}

}  // namespace qvreport
