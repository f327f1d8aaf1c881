#pragma once
// The engine's field list and tables as the expression language sees them during a scan: the
// engine's own adapter, plus what only the scan knows (the RI_MEMO text file, its alias, the
// scope texts and the scan's record states).
#include <string>

#include "qvwrun/data/bind/qv_engine_fields.h"
#include "qvwrun/data/scan/qv_scan.h"

namespace qvscan {

class QvScanFields : public QvEngineFields {
public:
    QvScanFields(CQvScan& scan, qvexpr::QvCalcEngine* calc) : QvEngineFields(scan.m_engine, calc), scan_(scan) {}

    // qvexpr::QvFieldSource: memo values are composed by the scan (RI_MEMO text file, kept memos).
    bool ReadMemoText(int position, bool previous, std::string& out) const override;
    std::string ExtraAlias() const override { return scan_.m_szTextAlias; }
    int TextFileTableNumber() const override { return OWNER_TEXT_FILE; }

    // qvexpr::QvRunServices: the scan counts its own composite records (replays and recomputes move
    // the count back); it keeps a table's deleted mark in its own state word, so that a
    // restored walk state carries it.
    int32_t CompositeRecordCounter() const override { return scan_.m_nRecordsRead; }
    int32_t PageNumber() const override { return scan_.PageNumber(); }
    bool TableRecordDeleted(int slot) const override;
    std::string ScopeText(bool high) const override { return scan_.ScopeText(high, 0); }
    bool ControlValue(std::string_view name, std::string& value) const override {
        return scan_.m_controlValue && scan_.m_controlValue(name, value);
    }
    int32_t ControlRecordNumber() const override { return scan_.m_nControlRecord; }
    int32_t CopyNumber() const override { return scan_.m_runFacts.copyNumber ? scan_.m_runFacts.copyNumber() : 1; }
    bool TableScanning(int slot) const override;
    bool ReportFromLibrary() const override { return scan_.m_runFacts.fromLibrary; }
    std::string LibraryFileName() const override { return scan_.m_runFacts.libraryFile; }
    std::string ReportName() const override { return scan_.m_runFacts.reportName; }
    std::string ReportDisplayName() const override { return scan_.m_runFacts.reportDisplayName; }
    std::string ProgramDirectory() const override { return scan_.m_runFacts.programDirectory; }

protected:
    char QueryLetter() const override { return scan_.m_runQueryLetter.empty() ? 'S' : scan_.m_runQueryLetter.front(); }

private:
    CQvScan& scan_;
};

}  // namespace qvscan
