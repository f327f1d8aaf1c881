#pragma once
// The HTML export: the report's laid-out pages as HTML tables, one table a page and one row a
// line of the page, each text or picture of the line a cell in the column where the page puts
// it, in its font, size, style and colour. Pictures are written as image files into the image
// directory of the options and the page refers to them by a path relative to the HTML file
// where one exists.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/html_options.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/table_entry.h"
#include "qvwrun/report/engine/report_job.h"

namespace qvexport {

// ---- Paths and references

// Directory `to` seen from directory `from`, each part followed by "/". When the two share their
// first part: ".." for every part of `from` beyond the shared ones, then the parts of `to` beyond
// them; true. When `to` is empty: an empty result; true. Otherwise `to` itself with a "/" at
// the end, as a "file://" address when it is an absolute path; false.
bool MakeRelativePath(const std::string& from, const std::string& to, std::string& result);

// The path of image file `name` in the image directory of `options`; whether it exists.
bool ImagePath(const qvreport::QvHtmlExportOptions& options, const std::string& name, std::string& path);
// How HTML file `htmlFile` refers to `imageFile`: relative to the HTML file's directory where
// they share one, else absolute (then false).
bool ImageUrl(const std::string& htmlFile, const std::string& imageFile, std::string& reference);
// Creates the image directory of `options` when it is missing (its last level only).
void CreateImageDirectory(const qvreport::QvHtmlExportOptions& options);

// A reference as it goes into an attribute: every byte but letters, digits, "-._~" and "/"
// percent-encoded (a "file://" start kept).
std::string UrlText(const std::string& reference);
// An address the user typed, as it goes into an attribute: blanks, control characters, quotes,
// "<", ">" and bytes beyond ASCII percent-encoded, the address's own syntax kept.
std::string TypedUrlText(const std::string& url);
// A text as HTML: "&", "<", ">", '"' and "'" as character references.
std::string HtmlText(const std::string& utf8);

// ---- Cells and pages

// One laid-out page as cells: every text (its line numbered from 0 top down, left and width in
// pixels of a screen of 96 to the inch, font, style and colour) and every picture (its reference
// from `imageSource` as the cell's link, its height in the first integer); the height of each
// line in pixels and the page's width.
struct HtmlPage {
    std::vector<qvreport::CTableEntry> cells;
    std::vector<int> rowHeights;
    int width = 0;
};
HtmlPage PageCells(const qvoutput::StoredPage& page, const qvoutput::PageDriver& driver, int pageWidth,
                   const std::function<std::string(const qvoutput::PagePicture&)>& imageSource);

// A page's cells as an HTML table whose columns start at the cells' left positions.
std::string HtmlTable(const HtmlPage& page);

// The image files of one export: each picture written once into the image directory of the
// options, in their format, and referred to from the HTML file.
class HtmlImageFiles {
public:
    HtmlImageFiles(const qvreport::QvHtmlExportOptions& options, const std::string& htmlFile, qvreport::MessageSink& messages);
    // The reference of a picture of the page: a picture given a size or a fit is written as shown
    // ("<name> Zoom|Crop|Stretch <w> x <h>.<format>"); another one is written under its own name
    // in the format when its file has another format or all pictures are copied, and is referred
    // to where it lies otherwise. A drawing of the page (a chart, an embedded object) is a file
    // of its own every time it is drawn ("<name>.<format>", then "<name> (2).<format>", ...): the
    // chart of each group shows that group's values. "" when it cannot be written (after a warning).
    std::string Source(const qvoutput::PagePicture& picture);
    // The same for the background picture file.
    std::string Background(const std::string& file);

private:
    std::string Format() const;
    std::string Reference(const std::string& file) const;
    std::string Write(const QImage& image, const std::string& name, const std::string& original);

    const qvreport::QvHtmlExportOptions& options_;
    std::string htmlFile_;
    qvreport::MessageSink& messages_;
    std::set<std::string> written_;
    std::map<std::string, int> drawings_;  // how often each drawing was drawn so far
};

// The document's head (up to and with the body's start tag) and its end.
std::string HtmlHead(const std::string& title, const qvreport::QvHtmlExportOptions& options);
std::string HtmlTail();

// Exports the report of `job` as HTML into the options' output file ("HTM" added when it has no
// extension; the options take the name and its directory). Images go into the options' image
// directory, or, when it is empty, into the directory named like the HTML file without its
// extension. 1 when done, 0 when refused or failed (after its message).
int RunHtmlExport(qvreport::ReportJob& job, qvreport::QvHtmlExportOptions& options, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, qvreport::MessageSink& messages);

}  // namespace qvexport
