#pragma once
// The report reader's table side over the runtime's table engine: the master and the related
// tables open into the engine's slots as their records are read. The reader numbers related
// tables from slot 1 in the order it reads them, which is the order the engine hands out new
// slots; a table that lands in another slot is closed again and the open fails. The memo text
// file opens into the run's scan, whose entries the report's text fields then name.
#include <string>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_container.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

// The partial-match length of a related table's link: the length the report announced for it,
// else for a character link field narrower than the index key (keyLength: the key buffer with
// its terminator) the field's width, else 0 (the whole key).
int LinkMatchLength(int announced, bool characterLink, int fieldWidth, int keyLength);

class CompositeTableOpener : public TableOpener {
public:
    // The container, when given, holds the report's database container once it is opened.
    explicit CompositeTableOpener(qvdata::CQvComposite& engine, qvscan::CQvScan* scan = nullptr,
                                  qvdata::QvDbcContainer* container = nullptr)
        : engine_(engine), scan_(scan), container_(container) {}

    int OpenMaster(const std::string& path) override;
    int OpenMasterIndex(const std::string& path, const std::string& tag) override;
    int OpenRelated(const QvRelatedTable& t, const std::string& path) override;
    int OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) override;
    int OpenContainer(std::string& path) override;
    std::string ContainerTablePath(const std::string& name) override;
    int FieldNumber(int slot, std::uint32_t valueType, const std::string& name) override;
    std::string TableName(int slot) override;
    // Links the related tables whose link field is a calculated field, once the report's fields
    // are built; 0, or after the message that says why, non-zero.
    int LinkCalculatedLinks(const QvReportDefinition& def, MessageSink& messages);
    // The memo text file is the run's (the scan's); without a scan it is not opened.
    int OpenTextFile(const std::string& path, const std::string& second) override;
    bool IsHardError(int error) override { return qvdata::CQvComposite::IsHardOpenError(error) != 0; }
    std::string ErrorText(int error) override;

    int MasterSlot() const { return masterSlot_; }

private:
    int Link(const QvRelatedTable& t, int linkField, const std::string& indexPath);

    qvdata::CQvComposite& engine_;
    qvscan::CQvScan* scan_;
    qvdata::QvDbcContainer* container_;
    int masterSlot_ = -1;
};

}  // namespace qvreport
