/*
 * Collects the values that charts plot while the report's bands run, and turns them into a drawing
 * plan when a chart is printed. Load decodes the stored charts, then Validate checks them and
 * sizes the node lists that BandStarting fills. BandStarting adds a node on the band that
 * completes a value; Plan uses the nodes and drops those already drawn. The steps share one State
 * per chart, in the order of def.charts, so they must be given the same definition. A chart
 * refused by Load takes no part in collecting or planning.
 */
#include "qvwrun/report/engine/chart_run.h"

#include "qvwrun/messages/messages.h"

#include <algorithm>

namespace qvreport {

namespace {

// The chart side's view of the report's fields.
class ReportFields : public qvchart::ChartFields {
public:
    ReportFields(const QvReportDefinition& def, const ChartRun& run) : def_(def), run_(run) {}
    bool Exists(int f) const override { return f >= 0 && std::size_t(f) < def_.fields.size(); }
    std::uint32_t TypeBits(int f) const override { return Exists(f) ? def_.fields[std::size_t(f)].typeWord : 0; }
    // Levels run from 0 for a value of the whole report, over 1 to 8 for the groups, to 9 for a
    // value that belongs to a single record. An unknown field counts as 9.
    int Level(int f) const override {
        if (!Exists(f)) return 9;
        const QvField& field = def_.fields[std::size_t(f)];
        // A total reset with group index 2 has level 3, and ClosingBand then gives 69 + 3 = 72,
        // the footer of the third group. Reset codes from 254 up mean no group reset, hence level
        // 0.
        if (field.role == FieldRole::Total) return field.resetLevel >= 254 ? 0 : std::min(int(field.resetLevel) + 1, 9);
        // An alias stands at the level of the field it places again.
        if (field.role == FieldRole::Alias && field.target != f && Exists(field.target) &&
            def_.fields[std::size_t(field.target)].role != FieldRole::Alias)
            return Level(field.target);
        if (field.role == FieldRole::Calculated && run_.calculatedCode && run_.reportFieldOf && depth_ < 16) {
            // Calculated fields referring to one another end in plain fields; the depth guards
            // against a cycle in damaged code.
            ++depth_;
            // The callback comes back into Level for each field the code refers to, which is why
            // depth_ is raised around this call. A field that refers to itself answers 0 instead
            // of recursing, and an engine field without a report field answers 9.
            const int level = qvchart::CalculatedFieldLevel(run_.calculatedCode(f), -1, [&](int engineField) {
                const int referred = run_.reportFieldOf(engineField);
                return referred == f ? 0 : referred >= 0 ? Level(referred) : 9;
            });
            --depth_;
            return level;
        }
        // Also reached by an alias of another alias, and by a calculated field whose code cannot
        // be looked up or is nested 16 deep.
        return 9;
    }

private:
    const QvReportDefinition& def_;
    const ChartRun& run_;
    mutable int depth_ = 0;
};

// The band whose printing closes the values of a field of `level`.
int ClosingBand(int level) { return level >= 9 ? BAND_RECORD : level == 0 ? BAND_SUMMARY : 69 + level; }

// Gives SUM_NONE for a field that is no total, for a position out of range and for a total kind
// above 6, so callers may pass -1.
int SummaryKindOf(const QvReportDefinition& def, int field) {
    if (field < 0 || std::size_t(field) >= def.fields.size()) return qvchart::SUM_NONE;
    const QvField& f = def.fields[std::size_t(field)];
    return f.role == FieldRole::Total && f.totalKind <= 6 ? int(f.totalKind) : int(qvchart::SUM_NONE);
}

// Averages, deviations and variances combine from their totals' running figures.
bool CombinesFromFigures(const QvReportDefinition& def, int field) {
    const int kind = SummaryKindOf(def, field);
    return kind == qvchart::SUM_AVERAGE || kind == qvchart::SUM_DEVIATION || kind == qvchart::SUM_VARIANCE;
}

// The value of a field as a chart reads it into `v`: a number, or its text.
void ReadValue(ChartValues& values, int field, int kind, bool previous, qvchart::FieldValue& v) {
    // Every kind but a number is read as text here; only the member of `v` that matches the kind
    // is filled.
    v.kind = kind == qvchart::KIND_NUMBER ? qvchart::KIND_NUMBER : qvchart::KIND_TEXT;
    if (v.kind == qvchart::KIND_NUMBER) v.number = values.Number(field, previous);
    else values.TextInto(field, previous, v.text);
}

}  // namespace

void ChartRun::Load(const QvReportDefinition& def) {
    charts_.clear();
    const ReportFields fields(def, *this);
    for (const QvChartEntry& e : def.charts) {
        State st;
        if (!qvchart::DecodeChart(e.rest, e.version, st.chart)) {
            st.refusal = 8;
        } else {
            // Stored field numbers are the fields' numbers in the stored report.
            const auto positionOf = [&](int stored) {
                // Both sizes bound the search, as the two vectors need not be equally long. If a
                // stored number occurs twice, the first position wins.
                for (std::size_t i = 0; i < def.loadNumbers.size() && i < def.fields.size(); ++i)
                    if (def.loadNumbers[i] == stored) return int(i);
                return -1;
            };
            if (!qvchart::TranslateChartFields(st.chart, positionOf, fields)) st.refusal = 8;
        }
        // Refused charts are stored too, because Plan and Validate use the index in def.charts as
        // the index here.
        charts_.push_back(std::move(st));
    }
}

int ChartRun::Validate(const QvReportDefinition& def, MessageSink& messages) {
    ReportFields fields(def, *this);
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        State& st = charts_[i];
        const QvChartEntry& e = def.charts[i];
        const int band = e.line < LINE_TABLE_SIZE ? def.lines[e.line].band : 0;
        // A refusal from Load takes precedence, so a chart that was not decoded is never handed to
        // ValidateChart.
        const int code = st.refusal ? st.refusal : qvchart::ValidateChart(st.chart, band, fields);
        if (code != 0) {
            messages.Error(356, qvchart::ChartRefusalMessage(code, st.chart.GraphTitle()));
            return code;
        }
        // One node list per series; BandStarting collects nothing for a series without one.
        st.nodes.assign(st.chart.series.size(), {});
    }
    // Lists each averaging, deviation or variance total once, however many series use it, so that
    // BandStarting asks for its running figures once per record.
    figures_.clear();
    figureFields_.clear();
    for (const State& st : charts_)
        for (const qvchart::ChartSeries& s : st.chart.series)
            for (const int field : {int(s.valueField), int(s.subValueField)})
                if (field >= 0 && CombinesFromFigures(def, field) &&
                    std::find(figureFields_.begin(), figureFields_.end(), field) == figureFields_.end())
                    figureFields_.push_back(field);
    return 0;
}

bool ChartRun::HasHeaderCharts() const {
    for (const State& st : charts_)
        if (st.refusal == 0 && qvchart::HeaderChartBand(st.chart.band)) return true;
    return false;
}

// Forgets collected points but keeps the charts, the sizes of the node lists and figureFields_, so
// collecting can start again without another Load or Validate.
void ChartRun::Clear() {
    figures_.clear();
    for (State& st : charts_)
        for (qvchart::SeriesNodes& n : st.nodes) n.Clear();
}

void ChartRun::BandStarting(const QvReportDefinition& def, std::uint8_t band, int firstBroken, ChartValues& values) {
    const ReportFields fields(def, *this);
    std::array<bool, 8> used{}, broke{};
    const bool afterBreak = band != BAND_RECORD && band != BAND_TITLE;
    for (std::size_t i = 0; i < used.size(); ++i) {
        used[i] = def.groups[i].field >= 0;
        // firstBroken is a group index from 0, and a break in one group also breaks those inside
        // it: with 1, groups 1 to 7 count as broken and group 0 does not.
        broke[i] = afterBreak && int(i) >= firstBroken;
    }
    const int breakLevel = qvchart::BreakLevel(used, broke);
    // On a Record band the current values are the ones wanted; on the other bands the values from
    // before the break are asked for.
    const bool previous = band != BAND_RECORD;
    if (band == BAND_RECORD)
        for (const int field : figureFields_) {
            Figures f;
            // Figures are refreshed on Record bands only, so a footer that closes a total still
            // finds them as they stood at the last record.
            if (values.RunningFigures(field, f.sum, f.squares, f.count)) figures_[field] = f;
        }
    for (State& st : charts_) {
        if (st.refusal || !qvchart::ChartCollects(mode_, st.chart.band)) continue;
        const bool footer = qvchart::FooterChartBand(st.chart.band);
        // A break ends the group of the values taken before it: their last one carries its level.
        if (qvchart::FooterChartBand(band))
            for (qvchart::SeriesNodes& n : st.nodes)
                if (!n.primary.empty()) n.primary.back().level = std::min(n.primary.back().level, breakLevel);
        for (std::size_t i = 0; i < st.chart.series.size() && i < st.nodes.size(); ++i) {
            const qvchart::ChartSeries& s = st.chart.series[i];
            const auto take = [&](int valueField, int labelField, int labelKind, int sortField, int sortKind, bool sub) {
                // An absent value adds no node at all, so it does not become a zero point.
                if (!values.Present(valueField, previous)) return;
                qvchart::ValueNode& node = st.nodes[i].Emplace(sub);
                node.level = breakLevel;
                node.value = values.Number(valueField, previous);
                // Averages, deviations and variances combine from their totals' running sums;
                // any other value stands for itself.
                const auto kept = figures_.find(valueField);
                if (kept != figures_.end() && kept->second.count > 0) {
                    node.sum = kept->second.sum;
                    node.squares = kept->second.squares;
                    node.count = kept->second.count;
                } else {
                    // A plain value acts as a total over one item: 5 gives sum 5, squares 25 and
                    // count 1.
                    node.sum = node.value;
                    node.squares = node.value * node.value;
                    node.count = 1;
                }
                ReadValue(values, labelField, labelKind, previous, node.label);
                // Any sort kind but a number is first read as text, which lets the label be reused
                // when it is the same field.
                const int sortAs = sortKind == qvchart::KIND_NUMBER ? sortKind : qvchart::KIND_TEXT;
                // A field that labels and sorts the points is read once.
                if (sortField == labelField && node.label.kind == sortAs) node.sort = node.label;
                else ReadValue(values, sortField, sortAs, previous, node.sort);
                if (sortKind != qvchart::KIND_NUMBER && sortKind != qvchart::KIND_TEXT) {
                    // Dates, times and logical values sort by their order, not by their text.
                    node.sort.kind = qvchart::KIND_NUMBER;
                    node.sort.number = values.Number(sortField, previous);
                }
            };
            // A footer chart takes only values of a finer level than its own. At level 1 it takes
            // level 2 values, which close on band 71, but not level 1 values, which close on band
            // 70 with its own group.
            if (band == ClosingBand(s.valueLevel) && !(footer && st.chart.level >= s.valueLevel))
                take(s.valueField, s.labelField, s.labelKind, s.sortField, s.sortKind, false);
            if (s.HasSubCategory() && band == ClosingBand(fields.Level(s.subValueField)))
                take(s.subValueField, s.subLabelField, s.subLabelKind, s.subSortField, s.subSortKind, true);
        }
    }
}

// Returns the plan held in the chart's State, so the pointer lasts only until the same chart is
// planned again or the charts are reloaded. Null means there is nothing to draw.
const qvchart::ChartPlan* ChartRun::Plan(const QvReportDefinition& def, std::uint32_t entry, ChartValues& values) {
    // The charts' own pass only collects: what it prints goes nowhere and takes no points.
    if (mode_ == 2 || entry >= charts_.size() || charts_[entry].refusal) return nullptr;
    State& st = charts_[entry];
    const bool footer = qvchart::FooterChartBand(st.chart.band);
    // A footer chart prints after its group has ended, so its current label and value are read
    // from before the break.
    const bool previous = footer;
    std::vector<qvchart::SeriesContext> contexts;
    for (const qvchart::ChartSeries& s : st.chart.series) {
        qvchart::SeriesContext c;
        c.chartLevel = st.chart.level;
        c.footerChart = footer;
        c.summary = SummaryKindOf(def, s.valueField);
        c.subSummary = SummaryKindOf(def, s.subValueField);
        c.combinePrimary = st.chart.combinePrimary != 0;
        c.combineSubCategory = st.chart.combineSubCategory != 0;
        c.ascending = s.ascending != 0;
        const int label = s.labelField, value = s.valueField;
        // `values` is captured by reference, which works because the contexts do not outlive this
        // call; label and value are copied since they end with each loop pass.
        c.currentLabel = [&values, label, previous] { return values.Text(label, previous); };
        c.currentValue = [&values, value, previous] { return values.Number(value, previous); };
        contexts.push_back(std::move(c));
    }
    if (st.nodes.size() < st.chart.series.size()) st.nodes.resize(st.chart.series.size());
    qvchart::ChartArrays arrays;
    const auto name = [&](int field) {
        return field >= 0 && std::size_t(field) < def.fields.size() ? def.fields[std::size_t(field)].name : std::string();
    };
    const bool made = qvchart::MakeArrays(st.nodes, st.chart, contexts, name, arrays);
    // Points drawn are not drawn again: their nodes go.
    for (qvchart::SeriesNodes& n : st.nodes) {
        // With current at 3 and five nodes, the first three go and two stay for the next chart.
        // The minimum keeps the erase within the list, and resetting current stops the next call
        // from dropping nodes twice.
        n.primary.erase(n.primary.begin(), n.primary.begin() + std::ptrdiff_t(std::min(n.current, n.primary.size())));
        n.current = 0;
    }
    // Tested only after the nodes are removed, so points are used up even when no arrays came of
    // them.
    if (!made) return nullptr;
    st.plan = qvchart::PlanChart(st.chart, &arrays);
    return &st.plan;
}

}  // namespace qvreport
