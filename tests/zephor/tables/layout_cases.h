/*
 * Holds the expected table layouts as constant data, one row per table class, for tests to compare
 * with the real definitions. It has no logic of its own: a test walks the array and checks each
 * row's values. A deliberate layout change therefore needs its row changed too.
 */
#pragma once
// The 42 table classes with the layouts their files have always had: file, server name, share
// default, initial order, field count, record length (deletion flag included), index files.
namespace layoutcases {

// Rows are filled by position, and the last four members are all int, so two swapped numbers would
// still compile. Keep the member order and the rows in step.
struct Case {
    // The texts are string literals that nothing has to free; compare them by content, not by
    // pointer.
    const char* cls;
    const char* file;
    // Can differ from the class name in more than case: TEMPPACKAGE has the server name TEMPPACK.
    const char* server;
    bool nilShare;
    // In these rows it is 1 where the table has index files and 0 where it has none.
    int order;
    int fields;
    // One more than the field widths together: PRNTFILE's single field is 80 wide, giving 81.
    int recordLength;
    int indexes;
};

// The array takes its size from its rows, so a new one needs no count changed here. TEMPEVENTS
// repeats the 67 fields and 367 bytes of EVENTS without indexes, while TEMPPACKAGE has two fields
// and four bytes more than PACKAGE.
inline const Case kCases[] = {
    {"EVENTS", "Event.dbf", "EVENTS", false, 1, 67, 367, 2},
    {"PACKAGE", "Package.dbf", "Package", true, 1, 54, 214, 1},
    {"MEMOTEXT", "Memo.dbf", "MemoText", true, 1, 8, 513, 1},
    {"TEMPMEMO", "Tempmemo.dbf", "TEMPMEMO", false, 1, 8, 513, 1},
    {"QVWRUNTABLE", "QVWRUNIN.DBF", "QVWRUNTABLE", false, 1, 39, 3415, 1},
    {"ICAOCODE", "ICAOCODE.DBF", "ICAOCODE", false, 1, 2, 53, 2},
    {"TEMPEVENTS", "TEMPEVEN.DBF", "TEMPEVENTS", true, 0, 67, 367, 0},
    {"TEMPPACKAGE", "TEMPPACK.DBF", "TEMPPACK", true, 0, 56, 218, 0},
    {"ASCITEMP", "Ascitemp.dbf", "Ascitemp", true, 0, 1, 311, 0},
    {"PRNTFILE", "Prntfile.dbf", "Prntfile", true, 0, 1, 81, 0},
    {"PRNTFIL2", "Prntfil2.dbf", "Prntfil2", true, 0, 1, 81, 0},
    {"PRNTFIL3", "Prntfil3.dbf", "Prntfil3", true, 0, 1, 81, 0},
    {"WHATPATH", "PATH.DBF", "WhatPath", true, 0, 2, 509, 0},
    {"EVCAUSE2", "Evcause2.dbf", "EVCAUSE2", true, 0, 3, 87, 0},
    {"YESNONAU", "Yesnonau.dbf", "YesNoNaU", true, 0, 2, 19, 0},
    {"YESNOUN", "Yesnoun.dbf", "YesNoUn", true, 0, 2, 19, 0},
    {"ATABLE", "ATABLE.DBF", "ATABLE", false, 0, 5, 27, 0},
    {"UNITS", "UNITS.DBF", "UNITS", false, 0, 3, 26, 0},
    {"CARRIAGE", "CARRIAGE.DBF", "CARRIAGE", false, 0, 2, 19, 0},
    {"CHEMICAL", "CHEMICAL.DBF", "CHEMICAL", false, 0, 2, 19, 0},
    {"ENRICH", "ENRICH.DBF", "ENRICH", false, 0, 2, 27, 0},
    {"EVCLASS", "EVCLASS.DBF", "EVCLASS", false, 0, 3, 97, 0},
    {"FISSILE", "FISSILE.DBF", "FISSILE", false, 0, 2, 27, 0},
    {"ISOTOPE", "ISOTOPE.DBF", "ISOTOPE", false, 0, 2, 13, 0},
    {"LSASCO", "LSASCO.DBF", "LSASCO", false, 0, 2, 19, 0},
    {"MATERIAL", "MATERIAL.DBF", "MATERIAL", false, 0, 2, 51, 0},
    {"MODES", "MODES.DBF", "MODES", false, 0, 2, 19, 0},
    {"NAUNK", "NAUNK.DBF", "NAUNK", false, 0, 2, 19, 0},
    {"PHASE", "PHASE.DBF", "PHASE", false, 0, 2, 41, 0},
    {"PHYSICAL", "PHYSICAL.DBF", "PHYSICAL", false, 0, 2, 35, 0},
    {"PKDAMAGE", "PKDAMAGE.DBF", "PKDAMAGE", false, 0, 2, 35, 0},
    {"PKGMAT", "PKGMAT.DBF", "PKGMAT", false, 0, 2, 27, 0},
    {"PKGTYPE", "PKGTYPE.DBF", "PKGTYPE", false, 0, 2, 27, 0},
    {"POPULATE", "POPULATE.DBF", "POPULATE", false, 0, 2, 19, 0},
    {"PRECIP", "PRECIP.DBF", "PRECIP", false, 0, 2, 19, 0},
    {"SEVERITY", "SEVERITY.DBF", "SEVERITY", false, 0, 2, 75, 0},
    {"SURFACE", "SURFACE.DBF", "SURFACE", false, 0, 2, 19, 0},
    {"TERRAIN", "TERRAIN.DBF", "TERRAIN", false, 0, 3, 51, 0},
    {"YESNO", "YESNO.DBF", "YESNO", false, 0, 2, 19, 0},
    {"YESNONA", "YESNONA.DBF", "YESNONA", false, 0, 2, 19, 0},
    {"MODES2", "Modes2.dbf", "Modes2", false, 0, 2, 19, 0},
    {"EVCAUSE", "Evcause.dbf", "EVCAUSE", false, 0, 3, 87, 0},
};


}  // namespace layoutcases
