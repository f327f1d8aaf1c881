#pragma once
// The report reader's table side over the runtime's table engine: the master and the related
// tables open into the engine's slots as their records are read. The reader numbers related
// tables from slot 1 in the order it reads them, which is the order the engine hands out new
// slots; a table that lands in another slot is closed again and the open fails. The memo text
// file opens into the run's scan, whose entries the report's text fields then name.
#include <string>

#include "qvwrun/data/qv_composite.h"
#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

class CompositeTableOpener : public TableOpener {
public:
    explicit CompositeTableOpener(qvdata::CQvComposite& engine, qvdata::CQvScan* scan = nullptr)
        : engine_(engine), scan_(scan) {}

    int OpenMaster(const std::string& path) override;
    int OpenMasterIndex(const std::string& path, const std::string& tag) override;
    int OpenRelated(const QvRelatedTable& t, const std::string& path) override;
    int OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) override;
    // The memo text file is the run's (the scan's); without a scan it is not opened.
    int OpenTextFile(const std::string& path, const std::string& second) override;
    bool IsHardError(int error) override { return qvdata::CQvComposite::IsHardOpenError(error) != 0; }
    std::string ErrorText(int error) override;

    int MasterSlot() const { return masterSlot_; }

private:
    qvdata::CQvComposite& engine_;
    qvdata::CQvScan* scan_;
    int masterSlot_ = -1;
};

}  // namespace qvreport
