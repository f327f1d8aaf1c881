#include "report_engine/report_run.h"

#include <charconv>

#include "qvwrun/data/query/query.h"
#include "report/messages.h"

namespace qvreport {

namespace {

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0' || static_cast<unsigned char>(s.back()) == 0xFF)) s.pop_back();
    return s;
}

std::string Bytes(const std::vector<std::uint8_t>& v) { return TrimRight(std::string(v.begin(), v.end())); }

// Whether the master index can serve the order the report was saved with: a character key
// serves a character order, any other key any other order but date-time.
bool IndexFits(char letter, char keyLetter) {
    if (letter == 'A') return false;
    return (letter == 'C') == (keyLetter == 'C');
}

bool ParseRecno(const std::string& text, std::int32_t& out) {
    const std::string t = TrimRight(text);
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && out > 0;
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

private:
    MessageSink* m_;
};

int ApplyScope(const QvReportDefinition& def, const RunValues* run, qvw::CQvScan& scan, Refusal& refuse) {
    const QvDataSources& src = def.sources;
    const qvw::QvTableSlot* master = scan.m_engine.Slot(0);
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
        consistent = IndexFits(letter, scan.m_chScopeType);
        if (!consistent) {
            refuse.Warning(727, FormatMessage(727));
            scan.ClearScope();  // the run goes in record order without the saved scope
        }
    }
    scan.m_nScopeLowRec = 1;
    scan.m_nScopeHighRec = 2147483647;
    scan.m_pScopeLow.clear();
    scan.m_pScopeHigh.clear();
    if (consistent) scan.m_chScopeType = letter;
    if (runScope == 'E') return 0;

    std::string low, high;
    if (runScope == 'O') {
        low = TrimRight(run->loScope);
        high = TrimRight(run->hiScope);
    } else if (consistent) {
        low = letter == 'N' ? TrimRight(src.lowNumeric) : Bytes(src.lowKey);
        high = letter == 'N' ? TrimRight(src.highNumeric) : Bytes(src.highKey);
    }
    if (consistent) {
        if (letter == 'N')
            for (std::string* t : {&low, &high})
                if (!t->empty()) {
                    std::string probe = *t;
                    if (scan.CheckNumericScope(probe) != 0) return refuse.Error(1015, FormatMessage(1015, *t));
                }
        if ((low.empty() && high.empty()) || scan.SetKeyScope(low, high) == 0) return 0;
        return refuse.Error(1015, FormatMessage(1015, low + (high.empty() ? "" : " - " + high)));
    }
    // Record numbers: the run's texts, or the report's stored numbers.
    std::int32_t lo = std::int32_t(std::min<std::uint32_t>(src.lowRecno, 2147483647u));
    std::int32_t hi = std::int32_t(std::min<std::uint32_t>(src.highRecno, 2147483647u));
    if (runScope == 'O') {
        lo = 1;
        hi = 2147483647;
        if (!low.empty() && !ParseRecno(low, lo)) return refuse.Error(1015, FormatMessage(1015, low));
        if (!high.empty() && !ParseRecno(high, hi)) return refuse.Error(1015, FormatMessage(1015, high));
    }
    if (lo > hi) return refuse.Error(1015, FormatMessage(1015, std::to_string(lo)));
    scan.SetRecordScope(lo, hi);
    return 0;
}

// The report's rules as the run takes them: RI_QUERY 'E' takes every record and 'O' the run's
// filter alone (the reader compiled it only then); any other letter the report's rules, as read
// or as the rule editor left them. The rules name the report's fields, which become the
// engine's; a rule whose field the report lost cannot select anything sensible and stops the
// run until the query is edited.
int AttachRules(const QvReportDefinition& def, const RunValues* run, qvw::CQvScan& scan, ScanBandSource& source,
                Refusal& refuse, std::vector<std::uint8_t>& code) {
    code.clear();
    const char letter = run ? run->query : 'S';
    if (letter == 'E' || letter == 'O' || def.queryCode.empty()) return 0;
    if (def.queryNeedsEditing) return refuse.Error(607, FormatMessage(607));
    code = def.queryCode;
    if (qv::QvQueryRules::WalkQueryFields(code, [&](int field) { return field < 0 ? -1 : source.EngineField(field); })) {
        code.clear();
        return refuse.Error(607, FormatMessage(607));
    }
    const int r = scan.AttachQuery(code);
    if (r == 0) return 0;
    code.clear();
    if (r == 1) return refuse.Error(742, FormatMessage(742));
    if (r == 3) return refuse.Error(741, FormatMessage(741));
    return refuse.Error(627, FormatMessage(627));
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

}  // namespace

int PrepareSelection(const QvReportDefinition& def, const RunValues* run, qvw::CQvScan& scan, ScanBandSource& source,
                     MessageSink* messages) {
    Refusal refuse(messages);
    if (int r = ApplyScope(def, run, scan, refuse); r != 0) return r;

    std::vector<std::uint8_t> query;
    if (const int r = AttachRules(def, run, scan, source, refuse, query); r != 0) return r;

    if (source.ApplySort(def, scan) != 0) {
        const char* text = scan.m_engine.ErrorText(qvw::QVERR_SORT_GROUP_SYNC);
        return refuse.Error(qvw::QVERR_SORT_GROUP_SYNC, text ? text : "");
    }
    if (const int r = scan.CheckReportData(query, false); r != 0) {
        const char* text = scan.m_engine.ErrorText(r);
        return refuse.Error(r, text ? text : "", r);
    }
    scan.MarkNeededFields(NeededFields(def, source));
    return 0;
}

}  // namespace qvreport
