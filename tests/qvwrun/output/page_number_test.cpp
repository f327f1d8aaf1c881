// PAGENO() in the page header and footer of a report over three pages: every page shows its
// own number, the last page's footer included (the end of the data blanks the record's
// calculations before the last footer prints).
#include <gtest/gtest.h>

#include "output_fixture.h"
#include "tests/qvwrun/report_engine/placed_field.h"

namespace outputtest {
namespace {

reportlib::SpecField PageField(const char* name, int line) {
    reportlib::SpecField f = reporttest::Field(name, 'N', 4, line, 4320);
    f.expression = "PAGENO()";
    f.decimals = 0;
    f.extraType = 0x800;
    return f;
}

TEST(PageNumbers, HeaderAndFooterOfEveryPageShowItsNumber) {
    scantest::Db db;
    WriteOrders(db, 150);
    reportlib::ReportSpec spec;
    spec.masterTable = "ORDERS.DBF";
    spec.bands = {10, 60, 120};
    spec.fields = {PageField("HEAD", 0), reporttest::Field("OKEY", 'C', 3, 1, 0), PageField("FOOT", 2)};
    qvreport::RecordingMessages messages;
    KeptPages kept;
    const int r = RunReport(db, spec, messages, [&](const auto& pass, const qvoutput::PageSetup& setup) {
        qvoutput::PageDriver driver(SystemFonts(), setup, kept);
        return pass(driver);
    });
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(messages.items.empty());
    ASSERT_EQ(kept.pages.size(), 3u);
    for (std::size_t i = 0; i < kept.pages.size(); ++i) {
        const auto& texts = kept.pages[i].texts;
        ASSERT_GE(texts.size(), 3u);
        const std::string number = std::to_string(i + 1);
        EXPECT_EQ(texts.front().text, number) << "header of page " << number;
        EXPECT_EQ(texts.back().text, number) << "footer of page " << number;
    }
    EXPECT_EQ(kept.pages[2].texts[kept.pages[2].texts.size() - 2].text, "150");
}

}  // namespace
}  // namespace outputtest
