#pragma once
// The page-type exports: the report printed as on paper, each page laid out by the page driver
// and written into a document file instead of onto paper.
//  - Text: lines of characters (ten to the inch, a line for each line of text), pages parted by
//    form feeds, in the Windows or the DOS character set.
//  - RTF: a paragraph for each line of text at its height, its texts at tab stops where the page
//    puts them, in their fonts, styles and colours; a page break after each page.
#include <cstdint>
#include <string>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"

namespace qvexport {

// Text options: bit 0 the Windows (ANSI) character set, else DOS (PC); bit 1 a line end once per
// band (the lines of a band follow one another on one line), else after every line.
inline constexpr std::uint8_t TEXT_ANSI = 0x01;
inline constexpr std::uint8_t TEXT_ONCE_PER_BAND = 0x02;

// The lines of one laid-out page as text.
std::string PageAsText(const qvoutput::StoredPage& page, const qvoutput::PageSetup& setup, bool oncePerBand = false);

// Exports the report of `job` as text into `outputFile` ("TXT" added when it has no
// extension). 1 when done, 0 when refused or failed (after its message).
int RunTextExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, std::uint8_t options, qvreport::MessageSink& messages);

// Exports the report of `job` as RTF into `outputFile` ("RTF" added when it has no extension).
int RunRtfExport(qvreport::ReportJob& job, const std::string& outputFile, const qvoutput::FontTable& fonts,
                 const qvoutput::PageSetup& setup, qvreport::MessageSink& messages);

}  // namespace qvexport
