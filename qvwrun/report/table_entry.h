/*
 * Gathers position, text, font, colour, link and extra attributes of a cell through setters that
 * return the cell itself, so calls can be chained. Values are stored as given, without range
 * checks or checks against each other. The exceptions are colours, which are turned into text, and
 * the on/off styles, which share one flag word.
 */
#pragma once
// One report object as one cell of an HTML page: a plain value holder that the HTML export
// fills from the report object and the document's font and colour tables.
#include <cstdint>
#include <string>

namespace qvreport {

// Each flag is a bit of its own, so they can be joined with | and passed to SetFlags together.
enum CellFlags : std::uint32_t {
    CELL_BOLD = 0x01,
    CELL_ITALIC = 0x02,
    CELL_STRIKEOUT = 0x04,
    CELL_UNDERLINE = 0x08,
    CELL_WRAP = 0x10,
    CELL_FLAG20 = 0x20,
};

class CTableEntry {
public:
    explicit CTableEntry(std::string defaultFontFace = "Arial") : fontFace_(std::move(defaultFontFace)) {}

    CTableEntry& SetLeft(std::int32_t v) { left_ = v; return *this; }
    std::int32_t GetLeft() const { return left_; }
    CTableEntry& SetLine(std::int32_t v) { line_ = v; return *this; }
    std::int32_t GetLine() const { return line_; }
    CTableEntry& SetAnchor(std::int32_t v) { anchor_ = v; return *this; }
    std::int32_t GetAnchor() const { return anchor_; }
    CTableEntry& SetWidth(std::int32_t v) { width_ = v; return *this; }
    std::int32_t GetWidth() const { return width_; }
    CTableEntry& SetText(std::string v) { text_ = std::move(v); return *this; }
    // The text getters return references into the cell, so a result must not outlive it, and a
    // later setter call changes what it shows.
    const std::string& GetText() const { return text_; }
    CTableEntry& SetInt1(std::int32_t v) { int1_ = v; return *this; }
    std::int32_t GetInt1() const { return int1_; }
    CTableEntry& SetInt2(std::int32_t v) { int2_ = v; return *this; }
    std::int32_t GetInt2() const { return int2_; }

    std::uint32_t GetFlags() const { return flags_; }
    // Replaces the whole word, dropping styles set before; SetFlag changes only the bits it is
    // given.
    CTableEntry& SetFlags(std::uint32_t f) { flags_ = f; return *this; }
    CTableEntry& SetFlag(std::uint32_t bit, bool on) {
        // With flags 0x03, switching CELL_BOLD off leaves 0x02, the italic bit.
        flags_ = on ? (flags_ | bit) : (flags_ & ~bit);
        return *this;
    }
    // For a mask of several bits this is true as soon as one of them is set.
    bool TestFlag(std::uint32_t bit) const { return (flags_ & bit) != 0; }
    CTableEntry& SetBold(bool on) { return SetFlag(CELL_BOLD, on); }
    CTableEntry& SetItalic(bool on) { return SetFlag(CELL_ITALIC, on); }
    CTableEntry& SetStrikeout(bool on) { return SetFlag(CELL_STRIKEOUT, on); }
    CTableEntry& SetUnderline(bool on) { return SetFlag(CELL_UNDERLINE, on); }
    CTableEntry& SetWrap(bool on) { return SetFlag(CELL_WRAP, on); }
    CTableEntry& SetFlag20(bool on) { return SetFlag(CELL_FLAG20, on); }

    CTableEntry& SetLink(std::string v) { link_ = std::move(v); return *this; }
    const std::string& GetLink() const { return link_; }
    std::size_t GetLinkLength() const { return link_.size(); }

    // Takes the HTML size, not points; a point size has to go through FontSizeFromPoints first.
    CTableEntry& SetFontSize(std::int32_t v) { fontSize_ = v; return *this; }
    std::int32_t GetFontSize() const { return fontSize_; }
    // HTML font size 1..7 of a point size in tenths of a point.
    static std::int32_t FontSizeFromPoints(std::int32_t tenths);

    // Colour value: red in bits 0-7, green 8-15, blue 16-23; kept as "#RRGGBB".
    CTableEntry& SetColour(std::uint32_t rgb);
    // Empty until SetColour is called, which tells a cell without a colour from a black one,
    // "#000000".
    const std::string& GetColour() const { return colour_; }

    CTableEntry& SetFontFace(std::string v) { fontFace_ = std::move(v); return *this; }
    const std::string& GetFontFace() const { return fontFace_; }

    // Adds the text with no separator, so the caller must supply the blank between two attributes.
    CTableEntry& AppendAttributes(const std::string& s) { extra_ += s; return *this; }
    const std::string& GetAttributes() const { return extra_; }
    void ClearAttributes() { extra_.clear(); }
    bool AttributesEmpty() const { return extra_.empty(); }

    CTableEntry& SetAlignment(std::int32_t v) { alignment_ = v; return *this; }  // 0 none, 1 left, 2 centre, 3 right
    std::int32_t GetAlignment() const { return alignment_; }

private:
    // left_ starts at -1, so a cell whose position was never set differs from one at 0.
    std::int32_t line_ = 0, anchor_ = 0, left_ = -1, width_ = 0, reserved_ = 0;
    std::string text_;
    std::int32_t int1_ = 0, int2_ = 0;
    std::uint32_t flags_ = 0;
    std::int32_t alignment_ = 0;
    std::string extra_;
    // The default 2 is also what FontSizeFromPoints gives for 81 to 139 tenths of a point.
    std::int32_t fontSize_ = 2;
    std::string colour_;
    std::string fontFace_;
    std::string link_;
};

}  // namespace qvreport
