/*
 * Keeps a list of font faces sorted by name without regard to case, and turns a face, style and
 * size into a Qt font. The list is handed to the constructor or, for a table made by FromSystem,
 * read from Qt's font database when Entries first needs it. The index that FindFontByFace returns
 * is a position in that sorted list, and NearestSize and CreateFont take the same index.
 */
#include "qvwrun/output/font_table.h"
#include "qvwrun/data/values/text.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <mutex>
#include <cctype>

namespace qvoutput {

namespace {

using qvvalues::EqualNoCase;

// std::tolower is undefined for negative values, hence the casts. The constructor's sort and the
// binary search in FindFontByFace must share this order, or the search misses faces that are
// present.
bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// Faces of the platform the reports were drawn on, and the metric-compatible families that
// stand for them here.
struct Substitute {
    std::string_view face, family;
};
constexpr Substitute kSubstitutes[] = {
    {"Arial", "Liberation Sans"},           {"Helvetica", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"}, {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},          {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},         {"MS Sans Serif", "Liberation Sans"},
};

// Face and family start out equal; an alias later changes the face alone. Weights 400 and 500 both
// count as regular 400, and of several heavier styles the last one listed gives the bold weight.
FontEntry EntryOf(const QString& family) {
    FontEntry e;
    e.face = e.family = family.toStdString();
    e.scalable = QFontDatabase::isSmoothlyScalable(family) || QFontDatabase::isScalable(family);
    e.regularWeight = 0;
    e.italicWeight = 0;
    for (const QString& style : QFontDatabase::styles(family)) {
        const int weight = QFontDatabase::weight(family, style);
        const bool italic = QFontDatabase::italic(family, style);
        if (italic) {
            e.italicWeight = weight;
        } else if (weight == 400 || weight == 500) {
            e.regularWeight = 400;
        } else if (weight > 500) {
            e.boldWeight = weight;
        }
        // A scalable font keeps an empty size list, which NearestSize reads as permission for the
        // size asked. Styles can repeat a size, so duplicates are dropped, and the list stops at
        // 19.
        if (!e.scalable) {
            for (int points : QFontDatabase::pointSizes(family, style)) {
                if (e.sizes.size() >= 19) break;
                if (std::find(e.sizes.begin(), e.sizes.end(), points) == e.sizes.end()) e.sizes.push_back(points);
            }
        }
    }
    return e;
}

}  // namespace

FontTable::FontTable(std::vector<FontEntry> entries) : entries_(std::move(entries)) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const FontEntry& a, const FontEntry& b) { return LessNoCase(a.face, b.face); });
}

// Held through a shared pointer, so copies of a system table share one reading; a once_flag itself
// can be neither copied nor moved.
struct FontTable::SystemFonts {
    std::once_flag read;
    FontTable table;
};

FontTable FontTable::FromSystem() {
    FontTable table;
    table.system_ = std::make_shared<SystemFonts>();
    return table;
}

const std::vector<FontEntry>& FontTable::Entries() const {
    if (!system_) return entries_;
    // The inner table is built from plain entries and has no system_ of its own, so its entries_
    // can be returned directly, already sorted by the constructor.
    std::call_once(system_->read, [this] { system_->table = FontTable(SystemEntries()); });
    return system_->table.entries_;
}

std::vector<FontEntry> FontTable::SystemEntries() {
    std::vector<FontEntry> entries;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        if (QFontDatabase::isPrivateFamily(family)) continue;
        entries.push_back(EntryOf(family));
    }
    // A report face that is not installed draws with its substitute, under its own name.
    for (const Substitute& s : kSubstitutes) {
        const auto has = [&](std::string_view name) {
            return std::any_of(entries.begin(), entries.end(), [&](const FontEntry& e) { return EqualNoCase(e.face, name); });
        };
        // The second test also guarantees that the find_if below has an entry to dereference. With
        // Arial missing and Liberation Sans present, an entry with face Arial and family
        // Liberation Sans is added.
        if (has(s.face) || !has(s.family)) continue;
        FontEntry alias = *std::find_if(entries.begin(), entries.end(), [&](const FontEntry& e) { return EqualNoCase(e.face, s.family); });
        alias.face = std::string(s.face);
        entries.push_back(std::move(alias));
    }
    return entries;
}

// Gives -1 for an unknown face unless useDefault is set. The default can be index 0 even in an
// empty table, so a caller must still compare the result with Count.
int FontTable::FindFontByFace(std::string_view face, bool useDefault) const {
    const std::vector<FontEntry>& entries = Entries();
    const auto it = std::lower_bound(entries.begin(), entries.end(), std::string(face),
                                     [](const FontEntry& e, const std::string& f) { return LessNoCase(e.face, f); });
    if (it != entries.end() && EqualNoCase(it->face, face)) return static_cast<int>(it - entries.begin());
    return useDefault ? DefaultFontIndex() : -1;
}

int FontTable::DefaultFontIndex() const {
    const std::vector<FontEntry>& entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].device) return static_cast<int>(i);
    return 0;
}

// Sizes are listed in points but asked for and returned in tenths. With 8, 10 and 12 listed, 110
// becomes 11 points, equally far from 10 and 12, and the tie goes to the smaller: 100. A request
// below the smallest size gets the smallest.
int FontTable::NearestSize(int index, int tenths, int defaultSize) const {
    if (Entries().empty() || tenths == 0 || index < 0 || index >= Count()) return defaultSize != 0 ? defaultSize : 120;
    const std::vector<int>& sizes = Entry(index).sizes;
    if (sizes.empty()) return tenths;
    const int points = tenths / 10;
    int below = -1, above = 10000;
    for (int s : sizes) {
        if (s == points) return points * 10;
        if (s < points) below = std::max(below, s);
        else above = std::min(above, s);
    }
    if (below < 0) return above * 10;
    return (points - below <= above - points ? below : above) * 10;
}

QFont FontTable::CreateFont(int index, int style, int sizeTenths) const {
    QFont font;
    if (index >= 0 && index < Count()) {
        const FontEntry& e = Entry(index);
        font.setFamily(QString::fromStdString(e.family));
        font.setWeight(static_cast<QFont::Weight>((style & STYLE_BOLD) && e.boldWeight ? e.boldWeight : 400));
        font.setItalic((style & STYLE_ITALIC) && e.italicWeight != 0);
    } else {
        font.setWeight((style & STYLE_BOLD) ? QFont::Bold : QFont::Normal);
        font.setItalic(style & STYLE_ITALIC);
    }
    // At 720 units to the inch a tenth of a point is one unit, so the size in tenths serves
    // directly as the pixel size. Qt accepts only sizes above zero.
    font.setPixelSize(std::max(sizeTenths, 1));
    font.setUnderline(style & STYLE_UNDERLINE);
    font.setStrikeOut(style & STYLE_STRIKEOUT);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Widths are measured one character at a time and added up, so kerning between pairs would
    // make the text differ from its layout.
    font.setKerning(false);
    return font;
}

}  // namespace qvoutput
