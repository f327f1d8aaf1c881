// The 42 table classes against the layouts the system's files have always had.
#include <gtest/gtest.h>

#include <set>

#include "tests/zephor/tables/layout_cases.h"
#include "zephor/platform/runtime/strings.h"
#include "zephor/tables/table_desc.h"

namespace zt = zephor::tables;

namespace {

using layoutcases::Case;
using layoutcases::kCases;

// Looks each case up by class name and compares the catalogue's description with it. The equal
// counts and the check for repeated class names together make the match one to one, so a table
// added to the catalogue needs a row in kCases as well.
TEST(Catalogue, EveryTableClassHasItsLayout) {
    ASSERT_EQ(zt::allTables().size(), std::size(kCases));
    std::set<std::string> seen;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cls);
        const zt::TableDesc* t = zt::findTable(c.cls);
        // An ASSERT, because the lines below dereference t. It ends the whole test, so the cases
        // after a missing class are not compared.
        ASSERT_NE(t, nullptr);
        // Fails when two cases resolve to the same table, which the count alone would not show.
        EXPECT_TRUE(seen.insert(t->className).second);
        EXPECT_EQ(t->fileName, c.file);
        EXPECT_EQ(t->serverName, c.server);
        EXPECT_EQ(t->sharedDefaultNil, c.nilShare);
        EXPECT_EQ(t->initialOrder, c.order);
        EXPECT_EQ(t->fieldCount(), c.fields);
        // A dBase record has one byte in front of its fields, so fields of 10 and 2 give a record
        // length of 13.
        int recordLength = 1;  // the deletion flag
        for (const auto& f : t->fields) recordLength += f.length;
        EXPECT_EQ(recordLength, c.recordLength);
        EXPECT_EQ(static_cast<int>(t->indexes.size()), c.indexes);
        // Only the classes with an initial order have index files.
        EXPECT_EQ(c.order > 0, c.indexes > 0);
        for (const auto& f : t->fields) {
            // Field-spec classes are named after the server name in capitals and the field; the
            // help context keeps the server name as written.
            const std::string upperServer = zephor::rt::Upper(t->serverName);
            // These two fields of PACKAGE take their specs from the event table.
            // PackageLayoutAndBorrowedSpecs checks them.
            if (t->className != "PACKAGE" || (f.name != "EV1010" && f.name != "EV1016")) {
                // Both names are built from the server name, not the class name. For OP_MEMO of
                // PACKAGE, whose server name is Package, the spec class is PACKAGE_OP_MEMO and the
                // help context Package_OP_MEMO.
                EXPECT_EQ(f.specClass, upperServer + "_" + f.name);
                EXPECT_EQ(f.helpContext, t->serverName + "_" + f.name);
            }
            // A dBase field name holds at most ten characters.
            EXPECT_LE(f.name.size(), 10u) << f.name;
        }
    }
}

// Key expressions and file names are compared with their exact capitals, which differ from table
// to table. The lookup by "events" shows that findTable itself ignores case.
TEST(Catalogue, IndexListsAndOrders) {
    const zt::TableDesc& ev = *zt::findTable("events");
    ASSERT_EQ(ev.indexes.size(), 2u);
    EXPECT_EQ(ev.indexes[0].file, "Event.ntx");
    EXPECT_EQ(ev.indexes[0].orderName, "Event");
    EXPECT_EQ(ev.indexes[0].key, "EV1010");
    EXPECT_EQ(ev.indexes[1].file, "Event2.ntx");
    // DTOS writes a date as yyyymmdd, so text order is date order. Events of the same date then
    // sort by their key.
    EXPECT_EQ(ev.indexes[1].key, "DTOS(ev1020)+ev1010");
    const zt::TableDesc& st = *zt::findTable("ICAOCODE");
    EXPECT_EQ(st.indexes[0].file, "ICAOCODE.NTX");
    EXPECT_EQ(st.indexes[0].key, "STATE");
    EXPECT_EQ(st.indexes[1].file, "ICAOCOD2.ntx");
    EXPECT_EQ(st.indexes[1].key, "icaocode");
    EXPECT_EQ(zt::findTable("QVWRUNTABLE")->indexes[0].file, "Qvwrunin.ntx");
    EXPECT_EQ(zt::findTable("MEMOTEXT")->indexes[0].file, "Memo.NTX");
    EXPECT_EQ(zt::findTable("TEMPMEMO")->indexes[0].key, "op_memo");
    EXPECT_EQ(zt::findTable("PACKAGE")->indexes[0].key, "ev1010");
    // An unknown class gives a null pointer, which a caller has to test before using the result.
    EXPECT_EQ(zt::findTable("nosuchtable"), nullptr);
}

TEST(Catalogue, EventLayoutKeepsItsIrregularOrder) {
    const zt::TableDesc& ev = *zt::findTable("EVENTS");
    // Gives the position counted from 1. An absent field gives 0, which can match none of the
    // expected positions.
    auto pos = [&](const char* name) {
        for (size_t i = 0; i < ev.fields.size(); ++i) {
            if (ev.fields[i].name == name) return static_cast<int>(i) + 1;
        }
        return 0;
    };
    EXPECT_EQ(pos("EV1010"), 1);
    EXPECT_EQ(pos("EV1260"), 32);
    EXPECT_EQ(pos("OP_MEMO1"), 33);
    EXPECT_EQ(pos("EV1610"), 62);
    EXPECT_EQ(pos("OP_MEMO2"), 63);
    EXPECT_EQ(pos("COMPLETE"), 64);
    // EV1222 and EV1360 stand after the items numbered above them, so the list cannot be rebuilt
    // by sorting the names.
    EXPECT_EQ(pos("EV1222"), 65);
    EXPECT_EQ(pos("EV1360"), 66);
    EXPECT_EQ(pos("OP_MEMO3"), 67);
    const auto* f1221 = ev.field("EV1221");
    // The length of a dBase numeric field includes the point and the decimals, so 4 with 2
    // decimals leaves one digit before the point, as in 9.99.
    EXPECT_EQ(f1221->length, 4);
    EXPECT_EQ(f1221->decimals, 2);
    int withDecimals = 0;
    // Each comparison adds 0 or 1. As EV1221 has decimals, a total of 1 means that no other event
    // field has them.
    for (const auto& f : ev.fields) withDecimals += f.decimals > 0;
    EXPECT_EQ(withDecimals, 1);
}

TEST(Catalogue, PackageLayoutAndBorrowedSpecs) {
    const zt::TableDesc& p = *zt::findTable("PACKAGE");
    // These indexes count from 0, so EV1812 is the sixteenth field and comes before EV1811.
    // PackageStagingFileFollowsTheExchangeLine depends on this reversal.
    EXPECT_EQ(p.fields[15].name, "EV1812");
    EXPECT_EQ(p.fields[16].name, "EV1811");
    EXPECT_EQ(p.fields[50].name, "OP_MEMO");
    EXPECT_EQ(p.fields[51].name, "COMPLETE");
    EXPECT_EQ(p.fields[53].name, "EV1741");
    // The package's copies of the event key and item 1016 carry the event's specs.
    EXPECT_EQ(p.field("EV1010")->specClass, "EVENTS_EV1010");
    EXPECT_EQ(p.field("EV1016")->helpContext, "EVENTS_EV1016");
    // Apart from the two borrowed fields, the help context starts with the package's own server
    // name.
    EXPECT_EQ(p.field("OP_MEMO")->helpContext, "Package_OP_MEMO");
    EXPECT_EQ(p.field("COMPLETE")->caption, "Complete");
}

// Captions are shown as stored, with their odd spacing and spelling.
TEST(Catalogue, CaptionsKeepTheirStoredForm) {
    struct C {
        const char* cls;
        const char* field;
        const char* caption;
        const char* help;
        const char* description;
    };
    // The texts are compared exactly, so trailing and double spaces count. Captions cannot all be
    // derived from the field name: captionFromName would turn EV1853 into Ev1853, but the stored
    // caption is EV1853.
    const C cases[] = {
        {"EVENTS", "EV1111", "1111 ", "EVENTS_EV1111", ""},
        {"EVENTS", "EV1116", "1116", "EVENTS_EV1116", ""},
        {"EVENTS", "EV1021", "1021 Date of Initial Report ", "EVENTS_EV1021", ""},
        {"EVENTS", "EV1030", "1030 Are there  multiple forms for different Pacakge Types?", "EVENTS_EV1030", ""},
        {"EVENTS", "EV1410", "1410 Phase in Transport where the Damage to or Loss of the Pack", "EVENTS_EV1410", ""},
        {"EVENTS", "EV1222", "Ev1222", "EVENTS_EV1222", ""},
        {"EVENTS", "EV1281", "1281 Unknown", "EVENTS_EV1281", "If the No. of Injured People is Unknown, Mark here!"},
        {"EVENTS", "EV1291", "1291 Unknown", "EVENTS_EV1291", "If the No. of Deaths is Unknown, Mark here!"},
        {"EVENTS", "OP_MEMO3", "Op Memo3", "EVENTS_OP_MEMO3", ""},
        {"PACKAGE", "EV1736", "1736 TI", "Package_EV1736", ""},
        {"PACKAGE", "EV1740", "Ev1740", "Package_EV1740", ""},
        {"PACKAGE", "EV1711", "1711 No.of Additional similar packages affected", "Package_EV1711", ""},
        {"PACKAGE", "EV1853", "EV1853", "Package_EV1853", ""},
        {"PACKAGE", "EV1921", "Ev1921 ", "Package_EV1921", ""},
        {"TEMPEVENTS", "OP_MEMO1", "Op Memo1", "TEMPEVENTS_OP_MEMO1", ""},
        {"TEMPPACKAGE", "FILENO", "Fileno", "TEMPPACK_FILENO", ""},
        {"YESNOUN", "VALUE", "Value", "YesNoUn_VALUE", ""},
        {"MODES2", "TSTRING", "Tstring", "Modes2_TSTRING", ""},
        {"WHATPATH", "DBFPATH", "Dbfpath", "WhatPath_DBFPATH", ""},
        {"MATERIAL", "ASTRING", "Astring", "MATERIAL_ASTRING", ""},
        {"QVWRUNTABLE", "RI_REPORT", "Ri Report", "QVWRUNTABLE_RI_REPORT", ""},
        {"PRNTFIL2", "TEXTFLD", "Textfld", "Prntfil2_TEXTFLD", ""},
        {"ASCITEMP", "TXTFLD", "Txtfld", "Ascitemp_TXTFLD", ""},
        {"MEMOTEXT", "OP_MEMO", "Op Memo", "MemoText_OP_MEMO", ""},
        {"ATABLE", "M", "M", "ATABLE_M", ""},
    };
    for (const C& c : cases) {
        // Names the table and field in a failure message, since every row fails on the same lines.
        SCOPED_TRACE(std::string(c.cls) + "." + c.field);
        const auto* f = zt::findTable(c.cls)->field(c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->caption, c.caption);
        EXPECT_EQ(f->helpContext, c.help);
        EXPECT_EQ(f->description, c.description);
    }
    EXPECT_EQ(zt::findTable("QVWRUNTABLE")->field("RI_BEGPAGE")->picture, "@K");
    EXPECT_EQ(zt::findTable("QVWRUNTABLE")->field("RI_REPORT")->picture, "");
}

// Compares the event tables position by position in name, length, decimals and type. Spec classes
// and help contexts are left out because they carry each table's own server name.
TEST(Catalogue, StagingTablesRepeatTheMainTables) {
    const auto& ev = *zt::findTable("EVENTS");
    const auto& te = *zt::findTable("TEMPEVENTS");
    // The loop indexes both lists by the length of the first, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(ev.fields.size(), te.fields.size());
    for (size_t i = 0; i < ev.fields.size(); ++i) {
        EXPECT_EQ(ev.fields[i].name, te.fields[i].name);
        EXPECT_EQ(ev.fields[i].length, te.fields[i].length);
        EXPECT_EQ(ev.fields[i].decimals, te.fields[i].decimals);
        EXPECT_EQ(ev.fields[i].type, te.fields[i].type);
    }
    // The package staging table: PACKAGE's fields with FILENO and FILETNO after OP_MEMO.
    const auto& pk = *zt::findTable("PACKAGE");
    const auto& tp = *zt::findTable("TEMPPACKAGE");
    std::vector<std::string> names;
    for (const auto& f : tp.fields) {
        // With the two extra fields dropped, the names left must be PACKAGE's in the same order.
        if (f.name != "FILENO" && f.name != "FILETNO") names.push_back(f.name);
    }
    ASSERT_EQ(names.size(), pk.fields.size());
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], pk.fields[i].name);
    // OP_MEMO is at index 50, so the two extra fields push COMPLETE from 51 in PACKAGE to 53 here.
    EXPECT_EQ(tp.fields[51].name, "FILENO");
    EXPECT_EQ(tp.fields[52].name, "FILETNO");
    // The staging table has its own spec for the event key and does not borrow the one from EVENTS
    // as PACKAGE does.
    EXPECT_EQ(tp.field("EV1010")->specClass, "TEMPPACK_EV1010");
}

// The package staging file holds its fields in the column order of an exchange file's package
// line, so that appending a line by position fills the fields of the same name.
TEST(Catalogue, PackageStagingFileFollowsTheExchangeLine) {
    const auto& tp = *zt::findTable("TEMPPACKAGE");
    // fileLayout gives the fields in the order they have in the file, which for this table differs
    // from the order of the field list.
    const auto layout = tp.fileLayout();
    ASSERT_EQ(layout.size(), 56u);
    std::vector<std::string> line;  // the package line's columns: PACKAGE order, 1811 before 1812
    for (const auto& f : zt::findTable("PACKAGE")->fields) line.push_back(f.name);
    // PACKAGE lists EV1812 at 15 and EV1811 at 16. The swap puts EV1811 first, as in the exchange
    // line.
    std::swap(line[15], line[16]);
    for (size_t i = 0; i < line.size(); ++i) EXPECT_EQ(layout[i]->name, line[i]) << i;
    // In the field list these two are at 51 and 52. In the file they follow the 54 package
    // columns, so a line appended by position fills 0 to 53 and does not shift into them.
    EXPECT_EQ(layout[54]->name, "FILENO");
    EXPECT_EQ(layout[55]->name, "FILETNO");
    // Every other table keeps its field-list order in the file.
    const auto evLayout = zt::findTable("EVENTS")->fileLayout();
    EXPECT_EQ(evLayout.front()->name, "EV1010");
    EXPECT_EQ(evLayout.back()->name, "OP_MEMO3");
}

// An underscore becomes a space, and each word keeps its first capital while its other letters
// become small. Digits stay as they are.
TEST(Catalogue, CaptionFromName) {
    EXPECT_EQ(zt::captionFromName("OP_MEMO1"), "Op Memo1");
    EXPECT_EQ(zt::captionFromName("RI_ALIAS9"), "Ri Alias9");
    EXPECT_EQ(zt::captionFromName("EV1010"), "Ev1010");
    EXPECT_EQ(zt::captionFromName("M"), "M");
}

}  // namespace
