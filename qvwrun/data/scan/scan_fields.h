#pragma once
// The engine's field list and tables as the expression language sees them.
#include <string>
#include <vector>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/expr/environment.h"

namespace qvw {

class QvScanFields : public qv::QvFieldSource, public qv::QvRunServices {
public:
    explicit QvScanFields(CQvScan& scan) : scan_(scan) {}

    // qv::QvFieldSource
    int FieldCount() const override { return scan_.m_engine.m_nFields; }
    qv::QvFieldInfo FieldInfo(int position) const override;
    const uint8_t* FieldValue(int position, bool previous) const override;
    uint8_t FieldStatusBits(int position, bool previous) const override;
    bool ReadMemoText(int position, bool previous, std::string& out) const override;
    void SetFieldType(int position, uint32_t typeFlags, int width, int decimals) override;
    void MarkPreviousNeeded(int position) override;
    int TableSlotByAlias(std::string_view alias) const override;
    std::string TableAlias(int slot) const override;
    std::string ExtraAlias() const override { return scan_.m_szTextAlias; }
    int TextFileTableNumber() const override { return OWNER_TEXT_FILE; }
    int TableLevelRoot(const std::vector<int>& slots) const override;

    // qv::QvRunServices
    int32_t CompositeRecordCounter() const override { return scan_.m_nRecordsRead; }
    uint32_t TableRecordNumber(int slot) const override;
    bool TableRecordDeleted(int slot) const override;
    uint32_t TableRecordCount(int slot) const override;
    std::string TableFileName(int slot) const override;
    std::string ScopeText(bool high) const override { return scan_.ScopeText(high, 0); }
    std::string MasterFileName() const override { return TableFileName(0); }

    // The field records by number, taken when a run is prepared, so that the evaluator's many
    // look-ups during a scan cost an index; any change of the list's length falls back.
    void TakeFieldTable();
    QvField* At(int n) const {
        const std::size_t i = static_cast<std::size_t>(n);
        if (i < table_.size() && table_.size() == static_cast<std::size_t>(scan_.m_engine.m_nFields)) return table_[i];
        return scan_.m_engine.FieldAt(n);
    }
    void DropFieldTable() { table_.clear(); }

private:
    CQvScan& scan_;
    std::vector<QvField*> table_;
    alignas(8) static const uint8_t kBlank[600];
};

}  // namespace qvw
