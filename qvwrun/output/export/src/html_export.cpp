/*
 * Turns stored report pages into one HTML file of fixed tables, with its pictures written as image
 * files. RunHtmlExport settles the directories in the options, prepares the background and gives
 * RunPageExport three pieces: head, page and tail. Each page runs through PageCells, which turns
 * positions into pixel rows and cells, and then HtmlTable, which turns these into markup.
 * HtmlImageFiles supplies the picture references on the way and remembers what it has written.
 * References stay unescaped until HtmlTable or HtmlHead puts them through UrlText.
 */
#include "qvwrun/output/export/html_export.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "qvwrun/output/export/columns.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/export/writers.h"
#include "file_names.h"
#include "qvwrun/data/values/text.h"
#include "qvwrun/platform/imaging/image_table.h"
#include "page_run.h"
#include "qvwrun/messages/messages.h"

namespace qvexport {

namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The parts of a directory: empty ones (doubled, leading and trailing separators) dropped.
std::vector<std::string> PartsOf(const std::string& dir) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : dir) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Layout units (1/720 inch) in pixels of a screen of 96 to the inch.
int Pixels(double units) { return int(std::lround(units * 96.0 / qvoutput::kUnitsPerInch)); }

}  // namespace

// ---- Paths and references

bool MakeRelativePath(const std::string& fromDir, const std::string& toDir, std::string& result) {
    // Both directories are cut into parts and the shared beginning is dropped: from "/a/b/" to
    // "/a/c/d/" one part is shared, so one "../" leads up and the result is "../c/d/". The answer
    // is true when the result is relative to `fromDir`.
    const std::string from = Trimmed(fromDir), to = Trimmed(toDir);
    result.clear();
    const std::vector<std::string> a = PartsOf(from), b = PartsOf(to);
    std::size_t common = 0;
    // Names on this system differ by case: only equal parts are shared.
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    if (common > 0) {
        for (std::size_t i = common; i < a.size(); ++i) result += "../";
        for (std::size_t i = common; i < b.size(); ++i) result += b[i] + "/";
        return true;
    }
    if (b.empty()) return true;
    result = to;
    if (result.back() != '/' && result.back() != '\\') result += '/';
    if (result.front() == '/' || result.front() == '\\') result = "file://" + result;
    return false;
}

bool ImagePath(const qvreport::QvHtmlExportOptions& options, const std::string& name, std::string& path) {
    path = options.imageDirectory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    std::error_code ec;
    return fs::exists(path, ec);
}

bool ImageUrl(const std::string& htmlFile, const std::string& imageFile, std::string& reference) {
    std::string relative;
    // The reference is made from the two directories, and the name is joined on unchanged. Percent
    // signs come later from UrlText, so escaping here as well would do it twice.
    const bool r = MakeRelativePath(DirectoryOf(htmlFile), DirectoryOf(imageFile), relative);
    reference = relative + NameOf(imageFile);
    return r;
}

namespace {

std::string ImageDirectoryOf(const qvreport::QvHtmlExportOptions& options) {
    std::string dir = options.imageDirectory;
    // A link tested with a separator at its end would be followed to the directory behind it, so
    // the separator goes before is_symlink looks. A lone "/" stays.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A picture folder that is a link leads elsewhere, perhaps into another user's files: no
// picture is written there.
bool ImageDirectoryIsLink(const qvreport::QvHtmlExportOptions& options) {
    std::error_code ec;
    const std::string dir = ImageDirectoryOf(options);
    return !dir.empty() && fs::is_symlink(dir, ec);
}

}  // namespace

void CreateImageDirectory(const qvreport::QvHtmlExportOptions& options) {
    const std::string dir = ImageDirectoryOf(options);
    if (dir.empty()) return;
    std::error_code ec;
    // This follows links, so a link to a directory counts as being there; Write makes its own test
    // for links after this call.
    if (fs::is_directory(dir, ec)) return;
    fs::create_directory(dir, ec);  // a missing parent shows when the images cannot be written
}

std::string UrlText(const std::string& reference) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    std::size_t start = 0;
    // The prefix is copied as it is because the loop would turn its colon into "%3A".
    if (reference.rfind("file://", 0) == 0) {
        out = "file://";
        start = 7;
    }
    for (std::size_t i = start; i < reference.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(reference[i]);
        // Bytes outside this set become "%" and two hex digits, so "my pic.jpg" gives
        // "my%20pic.jpg" and a character of two UTF-8 bytes gives two such groups. A "%" in a file
        // name is escaped too, since it is part of the name.
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string TypedUrlText(const std::string& url) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Characters with a meaning in an address, such as ":", "?", "&" and "%", stay, so one
        // that already holds "%20" is not escaped twice. Blanks, control bytes, bytes from 0x7F
        // up, quotes, backquotes and angle brackets are escaped.
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string HtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each character is replaced once on its way out, so the "&" of a new entity is not
        // replaced again. Both kinds of quotes are covered because the result also stands inside
        // attribute values.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---- Cells and pages

namespace {

// A row of the page: the texts of one base line, or a picture; its place from the top and where
// its content ends.
struct Row {
    double key = 0, bottom = 0;
    bool picture = false;
};

// The colour value (red in the low byte) of a colour of the page.
std::uint32_t ColourValue(QRgb c) { return std::uint32_t(qRed(c)) | std::uint32_t(qGreen(c)) << 8 | std::uint32_t(qBlue(c)) << 16; }

// A face name as it may stand in a style: letters, digits, blanks, "-" and "_".
std::string FaceText(const std::string& face) {
    std::string out;
    for (char c : face)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') out += c;
    // HtmlTable puts the name between single quotes in a style attribute, so quotes and semicolons
    // are dropped; a name with nothing left becomes "serif".
    return out.empty() ? "serif" : out;
}

// The generic family a browser falls back on for a face: fixed pitch, serifs or neither.
std::string GenericFamily(const std::string& face) {
    std::string lower;
    for (char c : face) lower += char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* fixed : {"courier", "mono", "fixed", "typewriter", "console"})
        if (lower.find(fixed) != std::string::npos) return "monospace";
    // "sans" is ruled out along with the serif words, as "sans serif" holds the word "serif" too.
    const bool serifs = lower.find("sans") == std::string::npos &&
                        (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos ||
                         lower.find("serif") != std::string::npos || lower.find("garamond") != std::string::npos);
    return serifs ? "serif" : "sans-serif";
}

const char* kFontSizes[] = {"x-small", "small", "medium", "large", "x-large", "xx-large", "xxx-large"};

}  // namespace

HtmlPage PageCells(const qvoutput::StoredPage& page, const qvoutput::PageDriver& driver, int pageWidth,
                   const std::function<std::string(const qvoutput::PagePicture&)>& imageSource) {
    // The rows, top down: texts sharing a base line share a row; a picture has a row of its own.
    std::map<std::pair<long, bool>, Row> rows;
    for (const qvoutput::PageText& t : page.texts) {
        // The key is the place rounded to a whole unit with the picture flag behind it: base lines
        // at 99.8 and 100.3 share row 100, and a picture at the same place gets the row after. The
        // order of the map is the order of the rows down the page.
        Row& row = rows[{std::lround(t.baseline), false}];
        row.key = t.baseline;
        const double descent = t.font >= 0 && t.font < driver.FontCount() ? driver.Font(t.font).descent : 0;
        row.bottom = std::max(row.bottom, t.baseline + descent);
    }
    for (const qvoutput::PagePicture& p : page.pictures) {
        Row& row = rows[{std::lround(p.target.top()), true}];
        row.key = p.target.top();
        row.picture = true;
        row.bottom = std::max(row.bottom, p.target.bottom());
    }
    HtmlPage out;
    out.width = Pixels(pageWidth);
    std::map<std::pair<long, bool>, int> lineOf;
    double above = 0;
    for (const auto& [key, row] : rows) {
        // Cells find their row again through the same rounded key, so the lookups below must round
        // as the first two loops do.
        lineOf[key] = int(out.rowHeights.size());
        // A row reaches from the lowest end so far to its own: with ends at 150 and 375 units the
        // heights are 20 and 30 pixels. A row that ends above that point, such as a text beside a
        // tall picture, still gets one pixel.
        out.rowHeights.push_back(std::max(Pixels(row.bottom - above), 1));
        above = std::max(above, row.bottom);
    }
    for (const qvoutput::PageText& t : page.texts) {
        qvreport::CTableEntry cell;
        const int left = Pixels(t.x);
        double width = 0;
        if (t.font >= 0 && t.font < driver.FontCount()) {
            const qvoutput::PageFont& font = driver.Font(t.font);
            // The widths are indexed by the bytes of the stored text, so they are added up from
            // `t.text` itself and not from what ToUtf8Characters returns.
            for (char c : t.text) width += font.widths[static_cast<unsigned char>(c)];
            cell.SetFontSize(qvreport::CTableEntry::FontSizeFromPoints(font.font.pixelSize()));
            cell.SetFontFace(font.face.empty() ? font.font.family().toStdString() : font.face);
            cell.SetBold(font.font.bold()).SetItalic(font.font.italic());
            cell.SetUnderline(font.font.underline()).SetStrikeout(font.font.strikeOut());
        }
        // A right-aligned text keeps its right edge: its cell reaches to it and aligns right.
        const bool right = t.right >= 0;
        // A negative `t.right` means that the text has no right edge to keep. With one, the cell
        // is still no narrower than the text: left 40, right 100 and a text of 80 pixels give a
        // width of 80.
        const int cellWidth = right ? std::max(Pixels(t.right) - left, Pixels(width)) : Pixels(width);
        cell.SetLine(lineOf[{std::lround(t.baseline), false}]).SetLeft(left).SetAnchor(left).SetWidth(cellWidth);
        cell.SetAlignment(right ? 3 : 1).SetText(ToUtf8Characters(t.text)).SetColour(ColourValue(t.colour));
        out.cells.push_back(std::move(cell));
    }
    for (const qvoutput::PagePicture& p : page.pictures) {
        // Without a source the picture gets no cell, but its row and the height worked out above
        // remain, so the rows below keep their places.
        const std::string source = imageSource ? imageSource(p) : std::string();
        if (source.empty()) continue;
        qvreport::CTableEntry cell;
        const int left = Pixels(p.target.left());
        cell.SetLine(lineOf[{std::lround(p.target.top()), true}]).SetLeft(left).SetAnchor(left);
        // The height travels in the Int1 field and the link marks the cell as a picture; HtmlTable
        // reads both back. Neither side goes below one pixel.
        cell.SetWidth(std::max(Pixels(p.target.width()), 1)).SetInt1(std::max(Pixels(p.target.height()), 1));
        cell.SetAlignment(1).SetLink(source);
        out.cells.push_back(std::move(cell));
    }
    return out;
}

std::string HtmlTable(const HtmlPage& page) {
    // The column grid: the page's left edge and every cell's left.
    std::vector<int> grid{0};
    for (const qvreport::CTableEntry& c : page.cells) {
        grid.push_back(std::max(c.GetLeft(), 0));
        if (c.GetAlignment() == 3) grid.push_back(std::max(c.GetLeft() + c.GetWidth(), 0));  // where it ends
    }
    std::sort(grid.begin(), grid.end());
    grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
    const int width = std::max(page.width, grid.back() + 1);
    // Each cell's left edge is in the grid, so the search hits it exactly; a negative one is
    // raised to 0 here as it was above.
    const auto columnOf = [&](int left) { return int(std::lower_bound(grid.begin(), grid.end(), std::max(left, 0)) - grid.begin()); };
    const int columns = int(grid.size());

    std::string out = "<table class=\"page\" style=\"width:" + std::to_string(width) + "px\">\n<colgroup>";
    for (int i = 0; i < columns; ++i) {
        const int next = i + 1 < columns ? grid[std::size_t(i) + 1] : width;
        out += "<col style=\"width:" + std::to_string(std::max(next - grid[std::size_t(i)], 1)) + "px\">";
    }
    out += "</colgroup>\n";
    // The cells of each row by column.
    std::vector<std::map<int, std::vector<const qvreport::CTableEntry*>>> rows(page.rowHeights.size());
    // A cell whose row number is out of range is left out. Cells that share a row and a column are
    // gathered into one table cell.
    for (const qvreport::CTableEntry& c : page.cells)
        if (c.GetLine() >= 0 && std::size_t(c.GetLine()) < rows.size()) rows[std::size_t(c.GetLine())][columnOf(c.GetLeft())].push_back(&c);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        out += "<tr style=\"height:" + std::to_string(page.rowHeights[r]) + "px\">";
        int at = 0;
        for (auto it = rows[r].begin(); it != rows[r].end(); ++it) {
            const int column = it->first;
            // Columns between the last cell's end and this one are filled, since a table cell
            // takes its column from the spans before it.
            if (column > at) out += "<td colspan=\"" + std::to_string(column - at) + "\"></td>";
            const auto next = std::next(it);
            const qvreport::CTableEntry& first = *it->second.front();
            // The cell may run on to the next one used in the row or to the page's end. A
            // right-aligned one stops at its own right edge, because its text is set against the
            // end of the span.
            int end = next == rows[r].end() ? columns : next->first;
            if (first.GetAlignment() == 3)
                end = std::min(end, std::max(columnOf(first.GetLeft() + first.GetWidth()), column + 1));
            out += "<td";
            if (end - column > 1) out += " colspan=\"" + std::to_string(end - column) + "\"";
            // Texts that share the cell take the style of the first; a cell that starts with a
            // picture gets none.
            if (first.GetLinkLength() == 0) {
                std::string style = "font-family:'" + FaceText(first.GetFontFace()) + "'," +
                                    GenericFamily(first.GetFontFace()) +
                                    ";font-size:" + kFontSizes[std::clamp(first.GetFontSize(), 1, 7) - 1];
                if (first.GetAlignment() == 3) style += ";text-align:right";
                if (!first.GetColour().empty()) style += ";color:" + first.GetColour();
                if (first.TestFlag(qvreport::CELL_BOLD)) style += ";font-weight:bold";
                if (first.TestFlag(qvreport::CELL_ITALIC)) style += ";font-style:italic";
                const bool under = first.TestFlag(qvreport::CELL_UNDERLINE), strike = first.TestFlag(qvreport::CELL_STRIKEOUT);
                if (under || strike) style += std::string(";text-decoration:") + (under ? "underline" : "") + (under && strike ? " " : "") + (strike ? "line-through" : "");
                out += " style=\"" + style + "\"";
            }
            out += ">";
            bool firstPiece = true;
            for (const qvreport::CTableEntry* c : it->second) {
                if (!firstPiece) out += ' ';
                firstPiece = false;
                if (c->GetLinkLength() > 0)
                    out += "<img src=\"" + HtmlText(UrlText(c->GetLink())) + "\" alt=\"\" width=\"" + std::to_string(c->GetWidth()) +
                           "\" height=\"" + std::to_string(c->GetInt1()) + "\">";
                else
                    out += HtmlText(c->GetText());
            }
            out += "</td>";
            at = end;
        }
        // A row whose pictures gave no source has no cells; one empty cell across the grid stands
        // in for them.
        if (rows[r].empty()) out += "<td colspan=\"" + std::to_string(columns) + "\"></td>";
        out += "</tr>\n";
    }
    return out + "</table>\n";
}

std::string HtmlHead(const std::string& title, const qvreport::QvHtmlExportOptions& options) {
    char colour[8];
    // The masks hold each part to two hex digits, so "#", six digits and the end mark fill the
    // eight bytes exactly.
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", options.plainRed & 0xFF, options.plainGreen & 0xFF, options.plainBlue & 0xFF);
    std::string body = std::string("background-color:") + colour;
    if (options.backgroundKind == qvreport::HTML_BACKGROUND_IMAGE && !options.plainBackgroundImage.empty())
        body += ";background-image:url(\"" + UrlText(options.plainBackgroundImage) + "\")";
    std::string cells = "padding:0;white-space:pre;vertical-align:bottom;overflow:hidden";
    if (options.plainBorderWidth > 0) cells += ";border:" + std::to_string(options.plainBorderWidth) + "px solid #000000";
    // "table-layout:fixed" makes the browser follow the column widths from HtmlTable instead of
    // the contents.
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlText(title.empty() ? "Report" : title) +
           "</title>\n<style>\nbody{" + body +
           "}\ntable.page{border-collapse:collapse;table-layout:fixed;margin-bottom:2em}\ntable.page td{" + cells +
           "}\n</style>\n</head>\n<body>\n";
}

std::string HtmlTail() { return "</body>\n</html>\n"; }

HtmlImageFiles::HtmlImageFiles(const qvreport::QvHtmlExportOptions& options, const std::string& htmlFile, qvreport::MessageSink& messages)
    : options_(options), messages_(messages) {
    // The page's full name is kept so that Reference can compare it with full picture names part
    // by part. When it cannot be had, the name stays as given.
    std::error_code ec;
    const fs::path full = fs::absolute(htmlFile, ec);
    htmlFile_ = ec ? htmlFile : full.lexically_normal().string();
}

std::string HtmlImageFiles::Source(const qvoutput::PagePicture& p) {
    static const char* fits[] = {"Zoom", "Crop", "Stretch"};
    const std::string format = Format();
    const std::string stem = p.path.empty() ? std::string("picture") : StemOf(p.path);
    QImage image;
    std::string name;
    if (p.unique) {
        // Drawings with the same stem are counted, so the first is "picture.JPG" and the second
        // "picture (2).JPG" and neither replaces the other.
        const int count = ++drawings_[stem];
        name = stem + (count > 1 ? " (" + std::to_string(count) + ")" : std::string()) + "." + format;
        const int w = std::max(Pixels(p.target.width()), 1), h = std::max(Pixels(p.target.height()), 1);
        image = qvoutput::PictureImage(p, w, h);
    } else if (p.sized || p.fitMode != 0) {
        // The picture as the page shows it, at its size on the screen.
        const int w = std::max(Pixels(p.target.width()), 1), h = std::max(Pixels(p.target.height()), 1);
        // Fit and size are part of the name because Write makes each path once: a sized "logo.png"
        // of 120 by 80 pixels with fit mode 0 becomes "logo Zoom 120 x 80.JPG", and another size
        // gets a file of its own.
        name = stem + " " + fits[std::clamp(p.fitMode, 0, 2)] + " " + std::to_string(w) + " x " + std::to_string(h) + "." + format;
        image = qvoutput::PictureImage(p, w, h);
    } else if (!p.path.empty() && !options_.copyAllImages && qvvalues::EqualNoCase(ExtensionOf(p.path), format)) {
        // The file has the wanted format already and copies are not asked for, so the page refers
        // to it where it lies.
        return Reference(p.path);
    } else {
        name = stem + "." + format;
        image = p.source.isNull() ? p.image : p.image.copy(p.source);
    }
    return Write(image, name, p.path);
}

std::string HtmlImageFiles::Background(const std::string& file) {
    if (!options_.copyAllImages && qvvalues::EqualNoCase(ExtensionOf(file), Format())) return Reference(file);
    QImage image(QString::fromStdString(file));
    // With the empty answer HtmlHead leaves the background picture out and keeps the colour.
    if (image.isNull()) {
        messages_.Warning(0, "The image library returned " + std::to_string(int(qvimaging::IMAGE_BAD_FORMAT)) + " for image " + file);
        return {};
    }
    return Write(image, StemOf(file) + "." + Format(), file);
}

std::string HtmlImageFiles::Format() const { return options_.imageFormat.empty() ? std::string("JPG") : options_.imageFormat; }

std::string HtmlImageFiles::Reference(const std::string& file) const {
    std::error_code ec;
    const fs::path full = fs::absolute(file, ec);
    std::string reference;
    ImageUrl(htmlFile_, ec ? file : full.lexically_normal().string(), reference);
    return reference;
}

std::string HtmlImageFiles::Write(const QImage& image, const std::string& name, const std::string& original) {
    std::string path;
    ImagePath(options_, name, path);
    std::error_code ec;
    // A picture that would be written over itself is referred to where it lies.
    if (!original.empty() && fs::exists(path, ec) && fs::equivalent(path, original, ec)) return Reference(original);
    if (!written_.count(path)) {
        CreateImageDirectory(options_);
        qvimaging::ImageTable table;
        const int handle = table.Create(image);
        // A negative handle is itself the error code. Each step below runs only while `result` is
        // 0, so the first failure is the one reported.
        int result = handle < 0 ? handle : 0;
        if (result == 0 && ImageDirectoryIsLink(options_)) result = qvimaging::IMAGE_CANNOT_CREATE;
        // JPG takes 24 bits a pixel; GIF and BMP a palette of 256 colours at most.
        if (result == 0 && qvvalues::EqualNoCase(ExtensionOf(name), "JPG")) result = table.PromoteTo24(handle);
        if (result == 0 && image.depth() > 8 &&
            (qvvalues::EqualNoCase(ExtensionOf(name), "GIF") || qvvalues::EqualNoCase(ExtensionOf(name), "BMP")))
            result = table.ReduceTo256(handle);
        if (result == 0) result = table.Save(handle, path);
        // A failed path is not remembered, so the next use of the picture tries again and warns
        // again.
        if (result != 0) {
            messages_.Warning(0, "The image library returned " + std::to_string(result) + " for image " + path);
            return {};
        }
        written_.insert(path);
    }
    return Reference(path);
}

int RunHtmlExport(qvreport::ReportJob& job, qvreport::QvHtmlExportOptions& options, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, qvreport::MessageSink& messages) {
    // The options are the caller's own and are changed here: the directories below are worked out
    // from the final file name.
    const std::string file = WithDefaultExtension(options.outputFile, EXPORT_HTML, 0);
    options.outputFile = file;
    options.outputDirectory = DirectoryOf(file);
    // For "/out/list.html" the pictures go to "/out/" with the switch on, and to "/out/list/" when
    // it is off and no directory is set.
    if (options.imagesWithOutput) options.imageDirectory = options.outputDirectory;
    // Without an image directory of their own the pictures go beside the page, into a directory
    // named like it, rather than wherever the run happens to stand.
    if (options.imageDirectory.empty()) options.imageDirectory = options.outputDirectory + StemOf(file) + "/";
    // plainBackgroundImage is set after this call, so HtmlHead reads the reference made below.
    options.ToPlainFields();
    HtmlImageFiles images(options, file, messages);
    if (options.backgroundKind == qvreport::HTML_BACKGROUND_IMAGE && !options.backgroundImage.empty()) {
        CreateImageDirectory(options);
        options.plainBackgroundImage = images.Background(options.backgroundImage);
    }
    const int width = setup.landscape ? setup.height : setup.width;
    const std::string title = job.Definition().reportName;
    // The head piece stores the driver and the page piece reads through it, so RunPageExport has
    // to ask for the head before the first page.
    const qvoutput::PageDriver* pageDriver = nullptr;
    return RunPageExport(
        job, file, fonts, setup, messages,
        [&](const qvoutput::PageDriver& driver) {
            pageDriver = &driver;
            return HtmlHead(title, options);
        },
        [&](const qvoutput::StoredPage& page, bool) {
            return HtmlTable(PageCells(page, *pageDriver, width, [&](const qvoutput::PagePicture& p) { return images.Source(p); }));
        },
        HtmlTail());
}

}  // namespace qvexport
