#pragma once
// The report's own fields made the scan's: calculated fields, aliases and totals of a loaded
// definition become engine fields (reusing the shells the expression compiler made while the
// report was read), compiled, linked to the fields they sum or copy, and put in an evaluation
// order. Every definition field gets its engine field number.
#include <vector>

#include "qvwrun/data/scan/qv_scan.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/expression_compiler.h"

namespace qvreport {

class ReportFieldBuilder {
public:
    ReportFieldBuilder(qvscan::CQvScan& scan, MessageSink* messages) : scan_(scan), messages_(messages) {}

    // 0, or an engine code after its message: a field that does not compile (728, 778), a total
    // whose summarised field is gone (729), a field that cannot be ordered (the order message).
    int Build(const QvReportDefinition& def, const std::vector<ScanExpressionCompiler::Shell>& shells);

    // Engine field number of each definition field (-1 none).
    const std::vector<int>& EngineFields() const { return engineField_; }

private:
    void Show(int id, const std::string& text);
    qvdata::QvField* PlacedAlias(qvdata::QvField& shown, const QvField& f);

    qvscan::CQvScan& scan_;
    MessageSink* messages_;
    std::vector<int> engineField_;
};

}  // namespace qvreport
