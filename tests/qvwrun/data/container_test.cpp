// Database containers: the table list, path resolution, long field names, and opening tables
// through the container.
#include <gtest/gtest.h>

#include <cstring>

#include "qvwrun/data/tables/qv_composite.h"
#include "qvwrun/data/tables/qv_container.h"
#include "tests/support/tempdir.h"
#include "table_writers.h"

using namespace qvdata;
using namespace qvtest;

namespace {

// A container with its DCT memo, written beside the tables.
void WriteContainer(const testsupport::TempDir& dir, const std::string& name, const std::vector<DbcObject>& objects,
                    int blockSize = 64) {
    const ContainerFiles files = WriteDbc(objects, blockSize);
    dir.write(name + ".dbc", files.dbc);
    // The memo's extension is in upper case and the container's in lower case, so on a
    // case-sensitive file system it has to be found under this spelling.
    dir.write(name + ".DCT", files.dct);
}

}  // namespace

TEST(Container, PathsResolveAgainstTheContainersDirectory) {
    // The ".." takes DB off the container's directory before DATA is added; a path with its own
    // drive, as below, is kept as it is.
    EXPECT_EQ(QvDbcContainer::ResolveTablePath("C:\\APP\\DB\\", "..\\DATA\\ORDERS.DBF"), "C:\\APP\\DATA\\ORDERS.DBF");
    EXPECT_EQ(QvDbcContainer::ResolveTablePath("C:\\APP\\DB\\", "ORDERS.DBF"), "C:\\APP\\DB\\ORDERS.DBF");
    EXPECT_EQ(QvDbcContainer::ResolveTablePath("C:\\APP\\DB\\", "D:\\X.DBF"), "D:\\X.DBF");
    EXPECT_EQ(QvDbcContainer::ResolveTablePath("/srv/db/", "../data/o.dbf"), "/srv/data/o.dbf");
}

TEST(Container, TablesFieldsAndLongNames) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "data");
    dir.write("data/orders.dbf", WriteDbf(0x30, {{"ORD_NO", 'C', 6}, {"AMT", 'N', 8, 2}}, {{{"A1", "   12.50"}}}));
    dir.write("cust.dbf", WriteDbf(0x30, {{"NAME", 'C', 20}}, {}));
    // Each object gives its id, its parent's id, a type, a name and a path. Fields belong to the
    // table whose id they name, and pair with its columns in order: AMT is the second column of
    // orders, so it gets amount. The third field of orders has no column, and the last object
    // names a parent, 99, that does not exist.
    WriteContainer(dir, "shop",
                   {{1, 0, "Database", "shop", ""},
                    {2, 1, "Table", "orders", "data\\orders.dbf"},
                    {3, 2, "Field", "order_number", ""},
                    {4, 2, "Field", "amount", ""},
                    {5, 2, "Field", "extra_without_column", ""},
                    {6, 1, "Table", "customers", "cust.dbf"},
                    {7, 6, "Field", "customer_name", ""},
                    {8, 1, "Table", "gone", "gone.dbf", true},
                    {9, 1, "View", "v", ""},
                    {10, 99, "Field", "orphan", ""}});
    QvDbcContainer dbc;
    std::vector<std::string> shown;
    dbc.showMessage = [&](const std::string& m) { shown.push_back(m); };
    std::string path = (dir / "shop.dbc").string(), chosen;
    ASSERT_TRUE(dbc.OpenDatabaseContainer(path, chosen)) << (shown.empty() ? "" : shown[0]);
    // Only orders and customers count: gone is marked by its last value, and a view is not a
    // table.
    ASSERT_EQ(dbc.Tables().size(), 2u);
    std::string found;
    // The container holds the name in lower case, so this lookup also shows that case is ignored.
    EXPECT_NE(dbc.DbcTablePath("ORDERS", found), nullptr);
    EXPECT_EQ(NormalizePath(found), NormalizePath((dir / "data/orders.dbf").string()));
    std::string none;
    EXPECT_EQ(dbc.DbcTablePath("gone", none), nullptr);
    EXPECT_STREQ(dbc.DbcTableName(NormalizePath((dir / "cust.dbf").string())), "customers");
    EXPECT_EQ(dbc.DbcTableName("/elsewhere/x.dbf"), nullptr);
    std::string longName;
    dbc.DbcFieldLongName(found, "AMT", longName);
    EXPECT_EQ(longName, "amount");
    // longName still holds amount from the call before, so the empty result shows that an unknown
    // column clears it.
    dbc.DbcFieldLongName(found, "NOPE", longName);
    EXPECT_EQ(longName, "");

    // Tables named by the container open under their long field names.
    CQvComposite e;
    // The composite keeps a plain pointer to the container. Since dbc is declared first, it is
    // destroyed after e.
    e.m_pContainer = &dbc;
    e.m_bContainerNameGiven = true;
    e.m_szContainerTable = "orders";
    int slot = -1;
    ASSERT_EQ(e.OpenTables("ORDERS", slot, true), 0);
    EXPECT_NE(e.FindField(slot, "order_number"), nullptr);
    EXPECT_NE(e.FindField(slot, "amount"), nullptr);
    int other = -1;
    // A table the container does not list is an error, not a search for a file of that name.
    EXPECT_EQ(e.OpenTables("nosuch", other, true), QVERR_OPEN_TABLE);
}

TEST(Container, FailuresShowTheirMessage) {
    testsupport::TempDir dir;
    dir.write("t.dbf", WriteDbf(0x30, {{"NAME", 'C', 20}}, {}));
    // The memo blocks of 4096 bytes are what makes this container fail; its table file exists.
    WriteContainer(dir, "big", {{1, 0, "Table", "t", "t.dbf"}}, 4096);
    WriteContainer(dir, "bad", {{1, 0, "Table", "t", "missing.dbf"}});
    struct Case {
        std::string file;
        std::string message;
    };
    // The messages differ in how they name the file: the first gives the bare name, the second the
    // full path with the memo's name in upper case, and the third the table's name with a blank
    // after it.
    const Case cases[] = {
        {"nothere.dbc", "Cannot open file: nothere.dbc"},
        {"big.dbc", "Error reading file " + (dir / "BIG.DCT").string()},
        {"bad.dbc", "Error reading file \"t \""},
    };
    for (const auto& c : cases) {
        // A new container for each case keeps the messages apart, so exactly one can be demanded.
        QvDbcContainer dbc;
        std::vector<std::string> shown;
        dbc.showMessage = [&](const std::string& m) { shown.push_back(m); };
        std::string path = (dir / c.file).string(), chosen;
        EXPECT_FALSE(dbc.OpenDatabaseContainer(path, chosen)) << c.file;
        ASSERT_EQ(shown.size(), 1u) << c.file;
        EXPECT_EQ(shown[0], c.message);
    }
    // Not where the report says, but in the data directory: found without a dialog.
    std::filesystem::create_directories(dir / "d");
    // The container stores the relative path t.dbf, which resolves against the directory the
    // container is found in. The table therefore has to lie in d as well.
    dir.write("d/t.dbf", WriteDbf(0x30, {{"NAME", 'C', 20}}, {}));
    testsupport::TempDir other;
    WriteContainer(other, "moved", {{1, 0, "Table", "t", "t.dbf"}});
    std::filesystem::copy_file(other / "moved.dbc", dir / "d/moved.dbc");
    std::filesystem::copy_file(other / "moved.DCT", dir / "d/moved.DCT");
    QvDbcContainer dbc;
    dbc.dataDir = (dir / "d").string();
    std::string path = "/old/place/moved.dbc", chosen;
    EXPECT_TRUE(dbc.OpenDatabaseContainer(path, chosen));
    // On success path is rewritten to the place where the container was found.
    EXPECT_EQ(path, (dir / "d" / "moved.dbc").string());
}
