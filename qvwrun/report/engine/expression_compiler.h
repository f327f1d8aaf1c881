#pragma once
// The report reader's expression side over the run's scan: calculated fields and total
// conditions are compiled by the scan's expression engine against the engine's field list. The
// report's own calculated fields and totals are put on that list first, as fields without code
// (shells), so that a text may name them before they are compiled; ReportFieldBuilder later
// gives the shells their code, sources and levels.
#include <string>
#include <vector>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

class ScanExpressionCompiler : public ExpressionCompiler {
public:
    // `filter` is the run's RI_FILTER text ("" none); its failure goes to `messages`.
    ScanExpressionCompiler(qvscan::CQvScan& scan, std::string filter = {}, MessageSink* messages = nullptr);

    void BeginReport(const std::vector<QvField>& fields, const std::vector<std::uint8_t>& dropped) override;
    int Compile(const std::string& text, std::uint32_t& resultType) override;
    std::string UncompiledUserFunction() override;
    int CompileFilter() override;

    struct Shell {
        qvdata::QvField* field;
        FieldRole role;
        std::string name;
    };
    // The shells made for the last report, in the order of its fields.
    const std::vector<Shell>& Shells() const { return shells_; }

private:
    qvscan::CQvScan& scan_;
    std::string filter_;
    MessageSink* messages_;
    std::vector<Shell> shells_;
    // The user functions the report's expressions call directly.
    std::vector<int> calledFunctions_;
};

// Fills an engine field from a report field of the same role: name, value type, display format
// and, for a total, its kind and levels. The code, the summarised field and the condition come
// later.
void FillShell(qvdata::QvField& engineField, const QvField& reportField);

}  // namespace qvreport
