#pragma once
// The charts of a report while it runs: read from their records when the report opens, checked
// before output, fed with the values of their series as the bands print, and planned for drawing
// when their own band prints.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "qvwrun/report/chart/chart_arrays.h"
#include "qvwrun/report/chart/chart_model.h"
#include "qvwrun/report/chart/chart_plan.h"
#include "qvwrun/report/document.h"
#include "qvwrun/report/repio.h"

namespace qvreport {

// The value of a report field as a band prints it (`previous`: the values before the break).
class ChartValues {
public:
    virtual ~ChartValues() = default;
    virtual bool Present(int field, bool previous) = 0;
    virtual double Number(int field, bool previous) = 0;
    // The field's text without leading and trailing blanks, into `out`.
    virtual void TextInto(int field, bool previous, std::string& out) = 0;
    std::string Text(int field, bool previous) {
        std::string text;
        TextInto(field, previous, text);
        return text;
    }
    // The running figures of a total now (its sum, sum of squares and count); false when the
    // field keeps none.
    virtual bool RunningFigures(int field, double& sum, double& squares, std::int32_t& count) { return false; }
};

class ChartRun {
public:
    // The compiled expression of a calculated report field (empty when it has none), and the
    // report field an engine field number of such code stands for (-1 for a field of no report
    // position): a calculated field's level is the deepest level of the fields it refers to.
    std::function<std::span<const std::uint8_t>(int field)> calculatedCode;
    std::function<int(int engineField)> reportFieldOf;

    // Reads the charts of the report; their stored field numbers become report field positions.
    // A chart whose record is damaged or whose fields are gone is kept as refused (code 8).
    void Load(const QvReportDefinition& def);
    bool Empty() const { return charts_.empty(); }
    // The check before output: 0, or the first refusal (its message told).
    int Validate(const QvReportDefinition& def, MessageSink& messages);
    // Whether a chart lies in the title or a group header (they need the values before printing).
    bool HasHeaderCharts() const;
    // Collection mode: 2 header charts take values (the charting pass), 3 footer and summary
    // charts do. Values collected before are dropped by Clear.
    void SetMode(int mode) { mode_ = mode; }
    void Clear();
    // A band starts printing after the groups from level `firstBroken` on broke (none before the
    // title and a record): the series whose values it closes take them, at the level the group
    // table gives.
    void BandStarting(const QvReportDefinition& def, std::uint8_t band, int firstBroken, ChartValues& values);
    // The drawing of chart `entry` now (its points taken); none when it draws nothing.
    const qvchart::ChartPlan* Plan(const QvReportDefinition& def, std::uint32_t entry, ChartValues& values);

private:
    struct State {
        qvchart::Chart chart;
        int refusal = 0;  // the code of a chart that cannot be drawn
        std::vector<qvchart::SeriesNodes> nodes;
        qvchart::ChartPlan plan;
    };
    std::vector<State> charts_;
    int mode_ = 3;
    // The running figures of the average, deviation and variance totals that charts take, as
    // the last record band left them: a group's footer prints after the next group's first
    // record has started the totals again.
    struct Figures {
        double sum = 0, squares = 0;
        std::int32_t count = 0;
    };
    std::map<int, Figures> figures_;
    std::vector<int> figureFields_;  // the fields whose figures are kept (set by the check)
};

}  // namespace qvreport
