#include "qvwrun/report/engine/report_run.h"
#include "qvwrun/data/values/text.h"

#include <algorithm>

#include "qvwrun/data/query/query.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/scope.h"

namespace qvreport {

namespace {

std::string Bytes(const std::vector<std::uint8_t>& v) {
    return qvvalues::TrimRight(std::string(v.begin(), v.end()), qvvalues::kStoredPadding);
}

// Whether the master index can serve the order the report was saved with. An index that keeps
// numbers as fixed-width binary keys serves characters, 4-byte numbers and 8-byte keys; one
// that keeps every key as text serves any order but a date over keys that are no yyyymmdd;
// any other serves a character order with character keys and the others without.
bool IndexFits(char letter, const qvdata::QvTableSlot& master, char keyLetter) {
    const int keyLength = master.m_nKeyLen;
    if (master.m_dwState & 0x0200) return letter == 'C' || (letter == 'N' ? keyLength == 4 : keyLength == 8);
    if (letter == 'A') return false;
    if (master.m_dwState & 0x0080) return letter != 'D' || keyLength == 8;
    return (letter == 'C') == (keyLetter == 'C');
}

class Refusal {
public:
    explicit Refusal(MessageSink* m) : m_(m) {}
    int Error(int id, const std::string& text, int code = 1) {
        if (m_) m_->Error(id, text);
        return code;
    }
    void Warning(int id, const std::string& text) {
        if (m_) m_->Warning(id, text);
    }
    MessageSink* Sink() const { return m_; }

private:
    MessageSink* m_;
};

// The run's own bounds ('O') over the master index, converted by the key's type; a text that
// is no value of that type, or bounds out of order, refuse the run (1015, status 'J').
int RunKeyScope(char letter, RunValues& run, qvscan::CQvScan& scan, Refusal& refuse) {
    const std::string low = qvvalues::TrimRight(run.loScope, qvvalues::kStoredPadding),
                      high = qvvalues::TrimRight(run.hiScope, qvvalues::kStoredPadding);
    if (low.empty() && high.empty()) return 0;
    auto refused = [&](const std::string& text) {
        run.statusLetter = 'J';
        return refuse.Error(1015, FormatMessage(1015, text));
    };
    // The scan keeps the run's bound texts as given, for the master table's description.
    auto keepTexts = [&]() {
        scan.FreeScopeTexts();
        return scan.SaveScopeText(low, false) | scan.SaveScopeText(high, true);
    };
    if (letter == 'A') {
        if (scan.CheckDateTimeScope(low, high) != 0) return refused(low.empty() ? high : low);
        return scan.SetKeyScope(low, high) == 0 ? keepTexts() : refused(low.empty() ? high : low);
    }
    const qvdata::QvTableSlot* master = scan.m_engine.Slot(0);
    RunScope bounds;
    // A character bound keeps at most the key's own length (the engine's length counts the end).
    const int keyLength = master ? master->m_nKeyLen + 1 : 0;
    if (!ConvertRunScope(letter, low, high, keyLength, bounds, run, refuse.Sink())) return 1;
    std::string lo = bounds.lowOpen ? std::string() : bounds.lowKey, hi = bounds.highOpen ? std::string() : bounds.highKey;
    if (letter == 'N') {
        lo = low;
        hi = high;
        for (const std::string* t : {&lo, &hi})
            if (std::string probe = *t; !probe.empty() && scan.CheckNumericScope(probe) != 0) return refused(*t);
    } else if (letter == 'D') {
        // The scan takes dates as mmddyyyy.
        for (std::string* t : {&lo, &hi})
            if (t->size() == 8) *t = t->substr(4, 4) + t->substr(0, 4);
    }
    return scan.SetKeyScope(lo, hi) == 0 ? keepTexts() : refused(lo.empty() ? high : low);
}

// The scope the report was saved with. Character and numeric bounds are texts; date and
// date-time bounds are index keys in their stored form, taken as they are, where all-0xFF
// bytes (the last 0x7F for the high bound) leave that end open.
int StoredKeyScope(const QvDataSources& src, char letter, qvscan::CQvScan& scan, Refusal& refuse) {
    if (letter == 'D' || letter == 'A')
        return scan.SetStoredKeyScope(src.lowKey, src.highKey) == 0 ? 0 : refuse.Error(619, FormatMessage(619));
    const std::string low =
        letter == 'N' ? qvvalues::TrimRight(src.lowNumeric, qvvalues::kStoredPadding) : Bytes(src.lowKey);
    const std::string high =
        letter == 'N' ? qvvalues::TrimRight(src.highNumeric, qvvalues::kStoredPadding) : Bytes(src.highKey);
    if (letter == 'N')
        for (const std::string* t : {&low, &high})
            if (std::string probe = *t; !probe.empty() && scan.CheckNumericScope(probe) != 0)
                return refuse.Error(1015, FormatMessage(1015, *t));
    if ((low.empty() && high.empty()) || scan.SetKeyScope(low, high) == 0) return 0;
    return refuse.Error(1015, FormatMessage(1015, low + (high.empty() ? "" : " - " + high)));
}

// With `probing` the scope is applied only for its texts: a master index that does not serve
// the saved order is left open for the run to warn about.
int ApplyScope(const QvReportDefinition& def, RunValues* run, qvscan::CQvScan& scan, Refusal& refuse,
               bool probing = false) {
    const QvDataSources& src = def.sources;
    const qvdata::QvTableSlot* master = scan.m_engine.Slot(0);
    const char letter = char(src.orderLetter);
    const char runScope = run ? run->scope : 'S';
    bool consistent = false;
    if (master && master->m_pIndex && letter != 0 && letter != 'R') {
        // The scan opens the index again for itself: it learns the key's type and length.
        const std::string path = master->m_szIndexPath, tag = master->m_szTagName;
        if (const int r = scan.OpenMasterIndex(path, tag); r != 0) {
            const char* text = scan.m_engine.ErrorText(r);
            return refuse.Error(r, text ? text : "", r);
        }
        consistent = IndexFits(letter, *master, scan.m_scope.type);
        if (!consistent && probing) return 1;
        if (!consistent) {
            refuse.Warning(727, FormatMessage(727));
            scan.ClearScope();  // the run goes in record order without the saved scope
        }
    }
    scan.OpenScope(consistent ? letter : 0);
    if (runScope == 'E') return 0;
    if (consistent) return runScope == 'O' ? RunKeyScope(letter, *run, scan, refuse) : StoredKeyScope(src, letter, scan, refuse);
    // Record numbers: the run's texts, or the report's stored numbers.
    std::int32_t lo = std::int32_t(std::min<std::uint32_t>(src.lowRecno, 2147483647u));
    std::int32_t hi = std::int32_t(std::min<std::uint32_t>(src.highRecno, 2147483647u));
    if (runScope == 'O') {
        RunScope bounds;
        if (!ConvertRunScope(0, run->loScope, run->hiScope, 0, bounds, *run, refuse.Sink())) return 1;
        lo = std::int32_t(bounds.lowRecno);
        hi = std::int32_t(bounds.highRecno);
    }
    if (lo > hi) return refuse.Error(1015, FormatMessage(1015, std::to_string(lo)));
    // A scope whose records all lie beyond the master's last one selects nothing: the run says so.
    if (master && lo > 1 && lo > master->m_nRecords) {
        scan.m_engine.m_nMasterRecords = master->m_nRecords;
        const char* text = scan.m_engine.ErrorText(qvdata::QVERR_RECORD_SCOPE);
        return refuse.Error(qvdata::QVERR_RECORD_SCOPE, text ? text : "");
    }
    scan.SetRecordScope(lo, hi);
    return 0;
}

// The report's rules as the run takes them: RI_QUERY 'E' takes every record and 'O' the run's
// filter alone (the reader compiled it only then); any other letter the report's rules, as read
// or as the rule editor left them. The rules name the report's fields, which become the
// engine's; a rule whose field the report lost cannot select anything sensible and stops the
// run until the query is edited.
int AttachRules(const QvReportDefinition& def, const RunValues* run, qvscan::CQvScan& scan, ScanBandSource& source,
                Refusal& refuse, std::vector<std::uint8_t>& code) {
    code.clear();
    const char letter = run ? run->query : 'S';
    if (letter == 'E' || letter == 'O' || def.queryCode.empty()) return 0;
    if (def.queryNeedsEditing) return refuse.Error(607, FormatMessage(607));
    code = def.queryCode;
    if (qvscan::QvQueryRules::WalkQueryFields(code,
                                              [&](int field) { return field < 0 ? -1 : source.ValueField(field); })) {
        code.clear();
        return refuse.Error(607, FormatMessage(607));
    }
    const int r = scan.AttachQuery(code);
    if (r == 0) return 0;
    code.clear();
    if (r == 1) return refuse.Error(742, FormatMessage(742));
    if (r == 3) return refuse.Error(741, FormatMessage(741));
    return refuse.Error(627, FatalErrorText(r));
}

// What the band engine asks of the scan: the fields it places on band lines, the print-when
// fields of the lines and the field that repeats records (the scan adds its own: sorts, groups,
// query, filter, links).
std::vector<int> NeededFields(const QvReportDefinition& def, const ScanBandSource& source) {
    std::vector<int> roots;
    std::size_t lines = 0;  // the band lines in use end at the first unused entry
    for (; lines < def.lines.size() && def.lines[lines].band != BAND_END; ++lines)
        if (def.lines[lines].printWhen >= 0) roots.push_back(source.EngineField(def.lines[lines].printWhen));
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const QvField& f = def.fields[i];
        if (f.placed && (f.place.kind & 0x80) && f.place.line < lines) roots.push_back(source.EngineField(int(i)));
    }
    if (def.recordCopiesField >= 0) roots.push_back(source.EngineField(def.recordCopiesField));
    return roots;
}

// Fields printed outside the Record and Title bands (footers, the Summary, the page footer,
// headers printed again after a break) and the print-when fields of lines outside the Record
// band show the values from before a break: the scan keeps the record before for them.
void KeepValuesBeforeBreak(const QvReportDefinition& def, const ScanBandSource& source, qvscan::CQvScan& scan) {
    const auto keep = [&](int field) {
        if (qvdata::QvField* f = scan.m_engine.FieldAt(source.EngineField(field)))
            f->m_nKeepPrev = std::max(f->m_nKeepPrev, 1);
    };
    std::size_t lines = 0;
    for (; lines < def.lines.size() && def.lines[lines].band != BAND_END; ++lines)
        if (def.lines[lines].printWhen >= 0 && def.lines[lines].band != BAND_RECORD) keep(def.lines[lines].printWhen);
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const QvField& f = def.fields[i];
        if (!f.placed || !(f.place.kind & 0x80) || f.place.line >= lines) continue;
        const std::uint8_t band = def.lines[f.place.line].band;
        if (band != BAND_RECORD && band != BAND_TITLE) keep(int(i));
    }
}

}  // namespace

void SaveScopeTexts(const QvReportDefinition& def, const RunValues& run, qvscan::CQvScan& scan) {
    scan.FreeScopeTexts();
    RunValues probe = run;
    Refusal quiet(nullptr);
    if (ApplyScope(def, &probe, scan, quiet, true) != 0) return;
    scan.SaveScopeText(scan.ScopeText(false, 0), false);
    scan.SaveScopeText(scan.ScopeText(true, 0), true);
}

int PrepareSelection(const QvReportDefinition& def, RunValues* run, qvscan::CQvScan& scan, ScanBandSource& source,
                     MessageSink* messages) {
    Refusal refuse(messages);
    if (int r = ApplyScope(def, run, scan, refuse); r != 0) return r;

    std::vector<std::uint8_t> query;
    if (const int r = AttachRules(def, run, scan, source, refuse, query); r != 0) return r;

    if (source.ApplySort(def, scan) != 0) {
        const char* text = scan.m_engine.ErrorText(qvscan::QVERR_SORT_GROUP_SYNC);
        return refuse.Error(qvscan::QVERR_SORT_GROUP_SYNC, text ? text : "");
    }
    if (const int r = scan.CheckReportData(query, false); r != 0) {
        const char* text = scan.m_engine.ErrorText(r);
        return refuse.Error(r, text ? text : "", r);
    }
    scan.MarkNeededFields(NeededFields(def, source));
    KeepValuesBeforeBreak(def, source, scan);
    return 0;
}

}  // namespace qvreport
