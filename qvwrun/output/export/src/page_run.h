#pragma once
// The road every page-type export takes: the checks of its name, its file written beside it, the
// print pass into the page driver, the file given its name when all went well.
#include <functional>
#include <string>

#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"

namespace qvexport {

// The document's text before its first page (given the driver, whose fonts the pages use).
using PageHead = std::function<std::string(const qvoutput::PageDriver&)>;
// The text of one laid-out page.
using PageWriter = std::function<std::string(const qvoutput::StoredPage&, bool first)>;

// Exports the report of `job` into `file`: the head, each page, the tail. 1 when done, 0 when
// refused or failed (after its message: 1064 or 620 before, 1066 when the file cannot be written).
int RunPageExport(qvreport::ReportJob& job, const std::string& file, const qvoutput::FontTable& fonts,
                  const qvoutput::PageSetup& setup, qvreport::MessageSink& messages, const PageHead& head,
                  const PageWriter& page, const std::string& tail);

}  // namespace qvexport
