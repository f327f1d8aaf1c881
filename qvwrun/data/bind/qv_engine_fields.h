#pragma once
// The engine object's field list, tables and run facts as the expression engine reads them.
//
//   CQvComposite e;  ... e.OpenTables(...); e.PrepareValueBuffers();
//   qvexpr::QvCalcEngine calc;
//   QvEngineFields fields(e, &calc);   // sets itself as calc's field list, run services, use check
//   calc.CompileExpressionProbing(text, offset, out);
//   e.GoToRecord(0, n); e.DecodeRecord(0);
//   calc.EvaluateExpression(out.code, result, 0, error, memo);
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/expr/engine.h"

namespace qvscan {

// Selection, binding and the scan work on the table engine and the runtime values.
using namespace qvdata;
using namespace qvvalues;

class QvEngineFields : public qvexpr::QvFieldSource, public qvexpr::QvRunServices, public qvexpr::QvUseCheck {
public:
    // With calc given, the adapter installs itself there (and takes itself out again when it goes).
    explicit QvEngineFields(CQvComposite& engine, qvexpr::QvCalcEngine* calc = nullptr);
    ~QvEngineFields() override;
    QvEngineFields(const QvEngineFields&) = delete;
    QvEngineFields& operator=(const QvEngineFields&) = delete;

    // The run's RI_QUERY letter: 'O' the run's filter replaces the report's rules, 'E' all records.
    void SetQueryLetter(char letter) { m_chQueryLetter = letter; }
    // While a field has the focus, the other fields of its name are hidden from name lookup, so
    // that a bare name in a text finds the focused one (renaming after a duplicate appeared).
    void SetNameFocus(int field) { m_nFocus = field; }
    // While a report's own expressions compile, these columns are not found by name: each bears
    // the name of a column of another table that the report carries, which the bare name means.
    void HideFromNames(std::vector<const QvField*> columns);

    // qvexpr::QvFieldSource
    int FieldCount() const override { return m_engine.m_nFields; }
    qvexpr::QvFieldInfo FieldInfo(int position) const override;
    uint32_t FieldKind(int position) const override;
    const uint8_t* FieldValue(int position, bool previous) const override;
    uint8_t FieldStatusBits(int position, bool previous) const override;
    bool ReadMemoText(int position, bool previous, std::string& out) const override;
    void SetFieldType(int position, uint32_t typeFlags, int width, int decimals) override;
    void MarkPreviousNeeded(int position) override;
    bool AllFieldsVisible() const override { return m_nFocus < 0 && m_hidden.empty(); }
    int TableSlotByAlias(std::string_view alias) const override;
    std::string TableAlias(int slot) const override;
    int TableLevelRoot(const std::vector<int>& slots) const override;

    // qvexpr::QvRunServices: what the engine object itself knows of a run.
    int32_t CompositeRecordCounter() const override { return m_engine.m_nRecordsRead; }
    uint32_t TableRecordNumber(int slot) const override;
    bool TableRecordDeleted(int slot) const override;
    uint32_t TableRecordCount(int slot) const override;
    std::string TableFileName(int slot) const override;
    std::string ContainerTableName(int slot) const override;
    std::string QueryDescription() const override;
    std::string MasterFileName() const override { return TableFileName(0); }
    std::string DefaultIndexExtension() const override { return m_engine.m_settings.indExt; }
    std::string TableTextToAnsi(std::string_view text) const override;

    // qvexpr::QvUseCheck
    int CheckFieldInUse(int field, const qvexpr::QvUserFunction* function, std::span<const uint8_t> code,
                        bool usesQuery, int& offset) override {
        return m_engine.CheckFieldInUse(field, function, code, usesQuery, offset);
    }

    // The slot at which the value of a field of table slot changes: the table itself or the
    // nearest table above it that starts a one-to-many chain (the master at the top).
    int OneToManyRoot(int slot) const;

protected:
    // The run's RI_QUERY letter as QUERY() reads it.
    virtual char QueryLetter() const { return m_chQueryLetter; }

private:
    CQvComposite& m_engine;
    qvexpr::QvCalcEngine* m_calc = nullptr;
    char m_chQueryLetter = 'S';
    int m_nFocus = -1;
    std::vector<const QvField*> m_hidden;  // sorted
};

}  // namespace qvscan
