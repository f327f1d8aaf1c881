/*
 * Turns the value nodes collected for a chart into the flat arrays that are drawn. Each node of
 * the chart's current group becomes an entry. Sub-category entries are sorted and combined first
 * and hung on their points, then the points are sorted and combined in turn, and last the tree is
 * flattened into a table with a row per point and a column per set. The cursor `current` of the
 * nodes links the calls: each drawing starts at it and moves it past the group taken, so groups
 * must be drawn in the order they were collected.
 */
#include "qvwrun/report/chart/chart_arrays.h"

#include "qvwrun/report/document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qvchart {

namespace {



// Arrays and Entry contain each other: a vector may be declared with a type not yet complete, and
// the way back is an owning pointer, so a point owns its sub-category entries.
struct Entry;
struct Arrays {
    int sortKind = KIND_TEXT;
    int summary = SUM_NONE;
    std::vector<Entry> entries;
};
// An entry without a key is the single point made of the current values; it is never reordered
// against others and never combined.
struct Entry {
    bool hasKey = false;
    FieldValue key;
    std::string label;
    // The sum, squares and count travel beside the value because averages cannot be combined from
    // averages: 10 from one record and 20 from three give 70 / 4 = 17.5, not 15.
    double value = 0, sum = 0, squares = 0;
    std::int32_t count = 0;
    std::unique_ptr<Arrays> sub;
};

// Date-times compare by day first and by number within the day. The default branch, which takes
// dates and logicals, looks at the day alone.
int Compare(const FieldValue& a, const FieldValue& b, int kind) {
    switch (kind) {
        case KIND_TEXT: return a.text.compare(b.text);
        case KIND_NUMBER:
        case KIND_TIME: return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        case KIND_DATETIME:
            if (a.day != b.day) return a.day < b.day ? -1 : 1;
            return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        default: return a.day < b.day ? -1 : a.day > b.day ? 1 : 0;
    }
}

int CompareEntries(const Entry& a, const Entry& b, int kind) {
    if (!a.hasKey || !b.hasKey) return 0;
    return Compare(a.key, b.key, kind);
}

// Points by their sort values (equal ones in no particular order: they are combined or stand
// side by side). Points that come in order, as a sorted report gives them, are left as they are.
void Sort(Arrays& a, bool ascending) {
    // Both directions use a strict comparison, so equal entries count as "not before" either way;
    // the standard sort functions need that.
    const auto before = [&](const Entry& x, const Entry& y) {
        const int r = CompareEntries(x, y, a.sortKind);
        return ascending ? r < 0 : r > 0;
    };
    if (std::is_sorted(a.entries.begin(), a.entries.end(), before)) return;
    // Equal keys keep the order in which they were collected, so the label that survives Combine
    // is that of the earliest entry of its run.
    std::stable_sort(a.entries.begin(), a.entries.end(), before);
}

// Runs of adjacent entries with equal keys become their first entry, by the summary kind.
void Combine(Arrays& a) {
    // Only neighbours are compared, so entries with equal keys must already stand together:
    // Combine is called after Sort.
    const auto equal = [&](const Entry& x, const Entry& y) { return x.hasKey && y.hasKey && Compare(x.key, y.key, a.sortKind) == 0; };
    if (std::adjacent_find(a.entries.begin(), a.entries.end(), equal) == a.entries.end()) return;  // nothing to combine
    std::vector<Entry> out;
    out.reserve(a.entries.size());
    for (std::size_t i = 0; i < a.entries.size();) {
        std::size_t end = i + 1;
        while (end < a.entries.size() && a.entries[i].hasKey && a.entries[end].hasKey &&
               Compare(a.entries[i].key, a.entries[end].key, a.sortKind) == 0)
            ++end;
        // The slot at i is moved from here, which is why the loop below reads `first` instead of
        // the slot when k equals i.
        Entry first = std::move(a.entries[i]);
        if (end - i > 1) {
            double sums = 0, counts = 0, squares = 0, low = first.value, high = first.value, total = 0;
            std::unique_ptr<Arrays> sub;
            for (std::size_t k = i; k < end; ++k) {
                Entry& e = k == i ? first : a.entries[k];
                sums += e.sum;
                counts += e.count;
                squares += e.squares;
                low = std::min(low, e.value);
                high = std::max(high, e.value);
                total += e.value;
                // The sub-category entries of the merged points are only strung together; they are
                // not sorted or combined again across the points.
                if (e.sub) {
                    if (!sub) {
                        sub = std::make_unique<Arrays>();
                        sub->sortKind = e.sub->sortKind;
                        sub->summary = e.sub->summary;
                    }
                    for (Entry& se : e.sub->entries) sub->entries.push_back(std::move(se));
                }
            }
            // An average is weighted by the counts, and 0 when nothing was counted. Every kind
            // without a case of its own, SUM_NONE included, adds the values up.
            switch (a.summary) {
                case SUM_AVERAGE: first.value = counts != 0 ? sums / counts : 0; break;
                case SUM_MINIMUM: first.value = low; break;
                case SUM_MAXIMUM: first.value = high; break;
                case SUM_DEVIATION:
                case SUM_VARIANCE: {
                    // Variance over the whole run as the mean of the squares less the square of
                    // the mean: for 2, 4 and 6 the sums are 12, 56 and 3, so 56 / 3 - 16 is about
                    // 2.67. Rounding can bring a tiny negative result, hence the test before the
                    // square root.
                    const double mean = counts != 0 ? sums / counts : 0;
                    const double variance = counts != 0 ? squares / counts - mean * mean : 0;
                    first.value = a.summary == SUM_VARIANCE ? variance : variance > 0 ? std::sqrt(variance) : 0;
                    break;
                }
                default: first.value = total; break;
            }
            first.sum = sums;
            first.count = std::int32_t(counts);
            first.squares = squares;
            first.sub = std::move(sub);
        }
        out.push_back(std::move(first));
        i = end;
    }
    a.entries = std::move(out);
}

// Entries of nodes [begin, begin + count) (a single entry of the current values without nodes).
void Fill(Arrays& a, std::vector<ValueNode>& nodes, std::size_t begin, std::size_t count, const SeriesContext& c) {
    // With no node left at the cursor the chart still gets one point, from the current label and
    // value; a callback that is not set gives an empty label or 0.
    if (nodes.empty() || begin >= nodes.size()) {
        Entry e;
        e.label = c.currentLabel ? c.currentLabel() : std::string();
        e.value = c.currentValue ? c.currentValue() : 0;
        a.entries.push_back(std::move(e));
        return;
    }
    a.entries.reserve(a.entries.size() + std::min(count, nodes.size() - begin));
    for (std::size_t i = begin; i < begin + count && i < nodes.size(); ++i) {
        // The nodes are drawn once: their texts move into the entries.
        ValueNode& n = nodes[i];
        Entry e;
        e.hasKey = true;
        e.key = std::move(n.sort);
        e.label = n.label.kind == KIND_NUMBER ? NumberLabel(n.label.number) : std::move(n.label.text);
        e.value = n.value;
        e.sum = n.sum;
        e.squares = n.squares;
        e.count = n.count;
        a.entries.push_back(std::move(e));
    }
}

}  // namespace

// Sub-category nodes come before the point they belong to: they wait in `pending` until the next
// primary node takes them all over. The reference returned is good only until the next node is
// added to the same list.
ValueNode& SeriesNodes::Emplace(bool subCategory) {
    if (subCategory) return pending.emplace_back();
    ValueNode& node = primary.emplace_back();
    if (!pending.empty()) {
        node.sub = std::move(pending);
        // A moved-from vector has no promised content, so it is emptied before it collects for the
        // next point.
        pending.clear();
    }
    return node;
}

bool HeaderChartBand(int band) { return band == qvreport::BAND_TITLE || (band >= qvreport::BAND_GROUP_HEADER1 && band <= qvreport::BAND_GROUP_HEADER1 + 7); }
bool FooterChartBand(int band) { return band == qvreport::BAND_SUMMARY || qvreport::IsGroupFooterBand(band); }

bool ChartCollects(int mode, int band) { return (mode == 2 && HeaderChartBand(band)) || (mode == 3 && FooterChartBand(band)); }

// The outermost group that broke, as an index from 0; 9 when the groups in use end without a
// break, 8 when all eight are in use and none broke. With three groups in use and breaks at 1 and
// 2 the result is 1.
int BreakLevel(const std::array<bool, 8>& used, const std::array<bool, 8>& broke) {
    for (int i = 0; i < 8; ++i) {
        if (!used[std::size_t(i)]) return 9;
        if (broke[std::size_t(i)]) return i;
    }
    return 8;
}

// The node that ends the group is counted too: for level 2 and node levels 9, 9, 1, 9 from the
// cursor on, the group has 3 points. Without nodes the count is 1, matching the single entry Fill
// makes.
int CountPoints(const SeriesNodes& nodes, int level) {
    // The points of one group of the chart's level: the nodes up to the one taken when that group
    // (or an outer one) ended, for header and footer charts alike.
    int count = 0;
    for (std::size_t i = nodes.current; i < nodes.primary.size(); ++i) {
        const ValueNode& node = nodes.primary[i];
        ++count;
        if (node.level < level) return count;
    }
    return std::max(count, 1);
}

std::string GeneralNumber(double v) {
    // As "%g" writes it, without the cost of a format string for every point of a chart.
    char text[64];
    // Six significant digits and always a decimal point, whatever the locale: 1234567 becomes
    // "1.23457e+06".
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return end.ec == std::errc() ? std::string(text, end.ptr) : std::string();
}

std::string NumberLabel(double v) {
    if (v == kNullNumber) return "0";
    if (std::isinf(v)) return v < 0 ? "NA" : "ERR";
    return GeneralNumber(v);
}

bool SeriesArrays(SeriesNodes& nodes, const ChartSeries& series, const SeriesContext& c, ChartArrays& out) {
    std::size_t points = std::size_t(CountPoints(nodes, c.chartLevel));
    const bool hasCurrent = nodes.current < nodes.primary.size();
    std::vector<std::unique_ptr<Arrays>> subs;
    if (series.HasSubCategory()) {
        if (!hasCurrent && points != 1) return false;
        for (std::size_t k = 0; k < points; ++k) {
            // When no primary node has come yet, the sub-category nodes still waiting belong to
            // the one current point.
            std::vector<ValueNode>& list = hasCurrent ? nodes.primary[std::min(nodes.current + k, nodes.primary.size() - 1)].sub : nodes.pending;
            auto sub = std::make_unique<Arrays>();
            sub->sortKind = series.subSortKind;
            sub->summary = c.subSummary;
            // An empty list must not reach Fill, which would add an entry made of the current
            // value of the series.
            if (!list.empty()) Fill(*sub, list, 0, list.size(), c);
            Sort(*sub, c.ascending);
            if (c.combineSubCategory) Combine(*sub);
            subs.push_back(std::move(sub));
        }
        if (!hasCurrent) nodes.pending.clear();
    }
    Arrays primary;
    primary.sortKind = series.sortKind;
    primary.summary = c.summary;
    Fill(primary, nodes.primary, nodes.current, points, c);
    // The cursor moves only after Fill has read from it; the next call then starts with the next
    // group.
    if (hasCurrent) nodes.current = std::min(nodes.current + points, nodes.primary.size());
    // Sub-categories are attached while entries and nodes still run in the same order; after the
    // sort the index k would no longer match.
    for (std::size_t k = 0; k < primary.entries.size() && k < subs.size(); ++k) primary.entries[k].sub = std::move(subs[k]);
    Sort(primary, c.ascending);
    if (c.combinePrimary) Combine(primary);

    out = ChartArrays{};
    out.points = int(primary.entries.size());
    out.pointLabels.reserve(primary.entries.size());
    // The entries' labels are not read again (the sets' labels come from the sub-categories).
    for (Entry& e : primary.entries) out.pointLabels.push_back(std::move(e.label));
    if (!series.HasSubCategory()) {
        out.sets = 0;
        out.values.reserve(primary.entries.size());
        for (const Entry& e : primary.entries) out.values.push_back(e.value);
        return true;
    }
    // The sets: the distinct sub-category sort values, in the order they first appear.
    std::vector<std::vector<int>> columnOf(primary.entries.size());
    // The keys are pointers into the entries, so the entries must stay where they are until the
    // columns are settled.
    std::vector<std::pair<std::size_t, const FieldValue*>> keys;  // point that brought it, its key
    for (std::size_t p = 0; p < primary.entries.size(); ++p) {
        const Arrays* sub = primary.entries[p].sub.get();
        if (!sub) continue;
        for (const Entry& e : sub->entries) {
            int column = -1;
            // Only keys brought by earlier points are matched, so a key that its first point holds
            // twice, left uncombined, opens two columns.
            for (std::size_t k = 0; k < keys.size() && column < 0; ++k)
                if (keys[k].first < p && e.hasKey && Compare(*keys[k].second, e.key, sub->sortKind) == 0) column = int(k);
            if (column < 0) {
                column = int(keys.size());
                keys.push_back({p, &e.key});
                out.setLabels.push_back(e.label.empty() ? std::string(" ") : e.label);
            }
            columnOf[p].push_back(column);
        }
    }
    out.sets = int(keys.size());
    // The number of sets is known only now, so the values need a second pass. With 2 sets, point 2
    // and set 1 lie at index 2 * 2 + 1 = 5; a sub-category that a point lacks stays 0.
    out.values.assign(std::size_t(out.points) * std::size_t(std::max(out.sets, 1)), 0.0);
    for (std::size_t p = 0; p < primary.entries.size(); ++p) {
        const Arrays* sub = primary.entries[p].sub.get();
        if (!sub) continue;
        for (std::size_t k = 0; k < sub->entries.size(); ++k)
            out.values[p * std::size_t(out.sets) + std::size_t(columnOf[p][k])] = sub->entries[k].value;
    }
    return true;
}

bool MakeArrays(std::vector<SeriesNodes>& nodes, const Chart& chart, const std::vector<SeriesContext>& contexts,
                const std::function<std::string(int)>& seriesName, ChartArrays& out) {
    const std::size_t n = std::min({nodes.size(), contexts.size(), chart.series.size()});
    if (n == 0) return false;
    std::vector<ChartArrays> each(n);
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
        // The call stands before `&& ok` so that every series is run, and its cursor moved on,
        // even after an earlier one failed.
        ok = SeriesArrays(nodes[i], chart.series[i], contexts[i], each[i]) && ok;
        if (each[i].sets == 0) each[i].sets = 1;
    }
    if (n == 1 || !ok) {
        out = std::move(each[0]);
        return ok;
    }
    out = ChartArrays{};
    out.points = each[0].points;
    out.sets = int(n);
    out.pointLabels = each[0].pointLabels;
    // With several series each becomes one set. NaN marks a missing point, which a plain 0 could
    // not be told from.
    out.values.assign(std::size_t(out.points) * n, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t s = 0; s < n; ++s) {
        out.setLabels.push_back(seriesName ? seriesName(chart.series[s].valueField) : std::string());
        // A shorter series leaves its missing points missing; none is read past its arrays.
        for (int p = 0; p < out.points && p < each[s].points; ++p)
            out.values[std::size_t(p) * n + s] = each[s].values[std::size_t(p) * std::size_t(each[s].sets)];
        if (s > 0 && contexts[s].footerChart) nodes[s].Clear();
    }
    return true;
}

}  // namespace qvchart
