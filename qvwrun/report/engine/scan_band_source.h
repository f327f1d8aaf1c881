#pragma once
#include <functional>
// The band engine's record and value sources over the run's scan: the report definition's
// fields (positions in its field list) are matched by name to the engine's field numbers once,
// and every call of the band engine goes on to QvScanRecordSource with that number.
#include <string>
#include <vector>

#include "qvwrun/data/scan/record_source.h"
#include "qvwrun/expr/format.h"
#include "qvwrun/report/band.h"

namespace qvreport {

class ScanBandSource : public RecordSource, public ValueSource {
public:
    // The scan's pass must not have begun; BeginPass runs it. The report's groups are the
    // scan's sort entries, so the scan finds the breaks itself while it reads a record: its
    // totals (running and pre-processed) are then ready before the band engine compares the
    // group keys, and the footers print the values kept from the record before.
    ScanBandSource(const QvReportDefinition& def, qvscan::QvScanRecordSource& source);

    // Engine field numbers found elsewhere (ReportFieldBuilder) replace those matched by name;
    // -1 entries leave the name's match in place.
    void SetEngineFields(const std::vector<int>& numbers);

    // Prepares the pass (totals pre-pass included). 0 or an engine code.
    int BeginPass();
    void EndPass() { source_.EndPass(); }

    // Engine field number of a definition field, -1 when the engine has no field of its name.
    int EngineField(int field) const {
        return field < 0 || std::size_t(field) >= engineField_.size() ? -1 : engineField_[std::size_t(field)];
    }
    // Names of definition fields that found no engine field (empty names are not counted).
    const std::vector<std::string>& Unmatched() const { return unmatched_; }
    // The last engine error seen by First/Next (0 when the scan ended normally).
    int ScanError() const { return scanError_; }

    int First() override;
    int Next() override;
    // Told after every record read (progress displays); none by default.
    std::function<void()> afterRecord;
    // Told for every record the sort of a sorted report reads; non-zero cancels the sort.
    std::function<int()> sortRead;
    // The keep-together look-ahead: the scan's record state (values, table positions; the
    // records read ahead are replayed from its record cache) and its group and totals figures.
    bool SavePosition() override;
    void RestorePosition() override;
    bool PositionRestored() const override { return restored_; }

    std::string Text(int field, bool previous) override;
    void TextInto(int field, bool previous, std::string& out) override;
    std::string MaskText(int field) override;
    std::size_t WriteText(int field, bool previous, std::uint8_t* dst, std::size_t room) override;
    bool Present(int field, bool previous) override;
    std::string GroupKey(int field) override;
    bool GroupKeyIs(int field, std::string_view key) override;
    double Number(int field) override;
    void RecordRead() override;
    // Whether the table of a slot takes part in the composite record (current), or took part
    // in the record before the last break (not current): a line printed on a table's records
    // prints only then. The master and a report without tables always take part.
    bool TableActive(int slot, bool current) override;
    // A memo is composed once per record (a read error fails the piece) and handed out in pieces.
    bool MemoText(int field, bool previous, std::size_t offset, std::size_t count, std::string& out) override;
    // The font of each of its characters, from the same composition.
    bool MemoStyles(int field, bool previous, std::vector<std::uint8_t>& style,
                    std::vector<std::uint32_t>& attribute) override;
    void GroupBroke(int level) override;
    void PageEnded() override;
    // PAGENO() gives the page from here on; the record's calculations that use it follow.
    void PageNumber(int n) override { scan_.SetPageNumber(n); }

    // Copies the definition's sort table (with its descending entries) and its groups to the
    // scan's, as engine field numbers; BeginPass then sorts the records. Call before BeginPass.
    // 0, or -1 when a sort or group field has no engine field or a group level is not the sort
    // entry of its level (the scan's tables are then left as they were).
    int ApplySort(const QvReportDefinition& def, qvscan::CQvScan& scan);
    // The engine field whose values the report's field shows (through its aliases).
    int ValueField(int field);

private:
    int Map(int result);

    // A page total counts the records the band engine put on the page (RecordRead), which is
    // not when the scan read them: the scan has read the record that opens the next page before
    // the page footer prints. The scan's total says whether a record counted (its count grows
    // when the condition holds); the page's own figures are kept here.
    struct PageTotal {
        int field = -1;        // engine field of the total
        int definition = -1;   // position in the definition
        std::int32_t seenCount = 0;
        std::int32_t count = 0;
        double sum = 0, sumSquares = 0, low = 0, high = 0;
        void Reset() { count = 0; sum = sumSquares = low = high = 0; }
        double Value(std::uint8_t kind) const;
    };
    PageTotal* PageTotalOf(int field);

    const QvReportDefinition& def_;
    qvscan::QvScanRecordSource& source_;
    qvscan::CQvScan& scan_;  // the source's scan, reached without going through the source per value
    std::vector<PageTotal> pageTotals_;
    // For every definition field its place in pageTotals_, -1 for none: every text asked for
    // is checked, so the answer is looked up instead of searched.
    std::vector<int> pageTotalAt_;
    // The memo composed last: its field (in the definition), value half and the record it was
    // read for, with its text and the font of each character.
    struct ComposedMemo {
        int field = -1;
        bool previous = false;
        std::int32_t record = -1;
        qvscan::QvComposedText composed;
    } memo_;
    // The memo of a definition field for this record; none when the field is no memo. `status`
    // receives the composer's error.
    const ComposedMemo* ComposeMemo(int field, bool previous, int& status);
    qvscan::CQvScan* sortScan_ = nullptr;
    qvscan::CQvScan::QvLookAheadState saved_;
    std::vector<PageTotal> savedPageTotals_;
    bool ActiveNow(int slot) const;
    void KeepActiveTables();
    std::vector<char> previousActive_, savedActive_;
    std::vector<int> relatedSlots_;  // slots above the master's in use for the pass
    std::vector<int> engineField_;
    // The formatting of each definition field's values, worked out at its first value and again
    // when its engine field's layout changes.
    std::vector<qvexpr::QvFormatPlan> plans_;
    std::vector<std::string> unmatched_;
    int scanError_ = 0;
    bool restored_ = true;
};

}  // namespace qvreport
