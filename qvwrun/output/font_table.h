#pragma once
// The font table: one entry per font family the output can draw with, sorted by face name
// (ignoring case), with the weights each family offers and, for fonts of fixed sizes, their
// point sizes. Reports name faces of the platform they were drawn on ("Arial", "Times New
// Roman", "Courier New"); where such a face is not installed, an entry of that name draws with
// the installed family of the same metrics, so that widths and line breaks match the layout.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFont;

namespace qvoutput {

// Style bits of a field or line item.
enum FontStyle : int { STYLE_BOLD = 1, STYLE_ITALIC = 2, STYLE_UNDERLINE = 4, STYLE_STRIKEOUT = 8 };

struct FontEntry {
    std::string face;    // the name reports use
    std::string family;  // the installed family that draws it
    int regularWeight = 400;  // 0 when the family has no normal or medium style
    int boldWeight = 700;
    int italicWeight = 400;   // 0 when the family has no italic style
    std::vector<int> sizes;   // point sizes of a fixed-size font, at most 19; empty when scalable
    bool device = false, scalable = true;
};

class FontTable {
public:
    FontTable() = default;
    // The entries as given (tests), sorted by face.
    explicit FontTable(std::vector<FontEntry> entries);
    // The families of the font database, with the report faces that stand for installed ones,
    // read when the table is first asked (a run that draws no text, an export, never reads the
    // font database). Needs a running Qt GUI application by then. Copies share what was read.
    static FontTable FromSystem();

    int Count() const { return static_cast<int>(Entries().size()); }
    const FontEntry& Entry(int index) const { return Entries()[static_cast<std::size_t>(index)]; }

    // The index of a face (ignoring case); on a miss the default font index when asked for it,
    // else -1.
    int FindFontByFace(std::string_view face, bool useDefault) const;
    // The first device font, else 0.
    int DefaultFontIndex() const;
    // The size (tenths of a point) to use for a request: a font with a size list takes the
    // listed size nearest to the request in whole points (the lower on a tie); a scalable font
    // takes the request. Without a table or with a request of 0: `defaultSize`, or 120 when
    // that is 0.
    int NearestSize(int index, int tenths, int defaultSize) const;
    // The font of an entry with style bits and a size in tenths of a point. Its pixel size is
    // the size in 1/720 inch (a tenth of a point is one such unit), so that measures taken with
    // it are in layout units on every device; hinting and kerning are off so that the widths
    // do not depend on the device either.
    QFont CreateFont(int index, int style, int sizeTenths) const;

private:
    struct SystemFonts;  // the font database's entries, once read
    static std::vector<FontEntry> SystemEntries();
    const std::vector<FontEntry>& Entries() const;

    std::vector<FontEntry> entries_;  // the entries given
    std::shared_ptr<SystemFonts> system_;
};

}  // namespace qvoutput
