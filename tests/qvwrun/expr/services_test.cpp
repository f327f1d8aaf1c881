// The functions that reach outside the expression language, against small fakes that keep the
// contracts of the engine's interfaces; user functions and their library; evaluator limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "expr_fixture.h"
#include "qvwrun/expr/external.h"
#include "qvwrun/expr/lookup.h"
#include "qvwrun/expr/udf.h"
#include "tests/support/filled_field_list.h"
#include "tests/support/tempdir.h"
#include "tests/support/udf_entry.h"

using namespace qvvalues;
using namespace qvexpr;
using namespace exprtest;
using testsupport::BuildUdfEntry;

namespace {

// Gives fixed answers, chosen so that a mixed-up table slot shows: slot 0 is EVENTS with record 42
// and a scan running, slot 1 is PACKS with record 0 and no scan. The three public texts can be
// changed by a test between two evaluations.
class FakeRun : public QvRunServices {
 public:
  int32_t PageNumber() const override { return 7; }
  int32_t CopyNumber() const override { return 2; }
  int32_t CompositeRecordCounter() const override { return 0; }
  uint32_t TableRecordNumber(int slot) const override { return slot == 1 ? 0 : 42; }
  bool TableRecordDeleted(int slot) const override { return slot == 0; }
  uint32_t TableRecordCount(int) const override { return 1000; }
  bool TableScanning(int slot) const override { return slot == 0; }
  std::string TableFileName(int slot) const override { return slot == 0 ? master : ""; }
  std::string QueryDescription() const override { return "Include all records where A equal to 1"; }
  std::string ScopeText(bool high) const override { return high ? "99" : ""; }
  int32_t ControlRecordNumber() const override { return 12; }
  bool ControlValue(std::string_view name, std::string& value) const override {
    std::string upper(name);
    // toupper is undefined for negative values, and a plain char can be negative, so each
    // character goes through unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // An unknown name returns false and leaves the value untouched; RIPARAM then gives an empty
    // text.
    if (upper != "RI_PARAM1") return false;
    value = "first";
    return true;
  }
  bool ReportFromLibrary() const override { return true; }
  std::string LibraryFileName() const override { return "ZEPHOR.RP5"; }
  std::string ReportName() const override { return reportName; }
  std::string ReportDisplayName() const override { return displayName; }
  std::string ProgramDirectory() const override { return "/opt/zephor/"; }
  std::string MasterFileName() const override { return "C:\\DATA\\EVENTS.DBF"; }
  std::string DefaultIndexExtension() const override { return "NTX"; }

  // Slot 0 reports this text as its file, so a test can point the table at a real file.
  // MasterFileName keeps its own fixed path, from which lookups take their directory.
  std::string master = "C:\\DATA\\EVENTS.DBF";
  std::string reportName = "Event report";
  std::string displayName = "SALES.DAV";
};

// Keeps the lookup contract: 0 with the field's raw bytes for a key that is in the table.
class FakeLookup : public QvLookupEngine {
 public:
  // Rows are found by field name and key alone, "NAME|U238" for instance; table and index names
  // are not looked at and have to be checked through the recorded requests.
  int LookupSeek(const QvLookupRequest& r, QvLookupResult& out) override {
    // Recording comes before the search, so a request can be checked even when its key is not
    // found.
    requests.push_back(r);
    // A number key loses its fraction here: 7.0 becomes "7".
    std::string key = r.keyKind == LOOKUP_KEY_TEXT ? r.keyText : std::to_string(static_cast<long long>(r.keyNumber));
    auto it = rows.find(r.fieldName + "|" + key);
    if (it == rows.end()) return 1;
    out.raw = it->second.first;
    // A second value other than 0 marks the row as a number already decoded; with 0 the engine has
    // to interpret the raw bytes itself. A row for the number zero can therefore not be given in
    // decoded form.
    out.decoded = it->second.second != 0;
    out.number = it->second.second;
    return 0;
  }
  std::map<std::string, std::pair<std::string, double>> rows;
  std::vector<QvLookupRequest> requests;
};

// Connects an engine to a field list, fake run services and a fake lookup. The tests evaluate
// whole expressions and compare the printed result, and look into the fakes where the way a
// request was put together matters.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetFields(&fields);
    engine.SetRunServices(&run);
    engine.SetLookupEngine(&lookup);
    fields.AddTable(0, "EVENTS");
    fields.AddTable(1, "PACKS");
    fields.Add("CODE", FT_CHARACTER, 4, 0, 0);
    fields.SetText(0, "U238");
    lookup.rows["NAME|U238"] = {"Uranium-238", 0};
    lookup.rows["HAZARD|U238"] = {"t", 0};
    // The raw bytes are empty, so NLOOKUP can get its result from the decoded number alone.
    lookup.rows["WEIGHT|U238"] = {"", -1234.5678};
    lookup.rows["SEEN|U238"] = {"19990804", 0};
    // Eight spaces are the stored form of a date without a value, which DLOOKUP has to give back
    // as blank.
    lookup.rows["EMPTY|U238"] = {"        ", 0};
    std::string dt(8, '\0');
    // The field holds a Julian day number followed by the milliseconds of the day, four bytes
    // each. 2451545 is January 1, 2000, and 43200000 is 12 x 3600 x 1000, noon, so the expected
    // text is "20000101 12:00:00".
    int32_t julian = 2451545, millis = 43200000;
    std::memcpy(dt.data(), &julian, 4);
    std::memcpy(dt.data() + 4, &millis, 4);
    lookup.rows["STAMP|U238"] = {dt, 0};
  }
  // Fails the test just for compile errors. Errors while evaluating come back in the text, which
  // then starts with "!", so the tests can expect them like any other result.
  std::string Eval(const std::string& text) {
    Outcome o = exprtest::Run(engine, text);
    EXPECT_EQ(o.compileError, 0) << text;
    return o.text;
  }
  testsupport::FilledFieldList fields;
  FakeRun run;
  FakeLookup lookup;
  // Members are destroyed in reverse order, so the engine, which holds pointers to the three
  // objects above, goes first.
  QvCalcEngine engine;
};

TEST_F(Services, ReportAndRunFunctions) {
  EXPECT_EQ(Eval("PAGENO()"), "7");
  EXPECT_EQ(Eval("COPY()"), "2");
  // Without a table RECNO does not ask for a table's record number: it gives 1, while slot 0
  // answers 42.
  EXPECT_EQ(Eval("RECNO()"), "1");
  EXPECT_EQ(Eval("RECNO(PACKS)"), "0");
  EXPECT_EQ(Eval("RECNO(EVENTS)"), "42");
  EXPECT_EQ(Eval("DELETED(EVENTS)"), "T");
  EXPECT_EQ(Eval("RECCOUNT(PACKS)"), "1000");
  EXPECT_EQ(Eval("SCANNING(PACKS)"), "F");
  EXPECT_EQ(Eval("QUERY()"), "Include all records where A equal to 1");
  EXPECT_EQ(Eval("HISCOPE()"), "99");
  EXPECT_EQ(Eval("LOSCOPE()"), "");
  EXPECT_EQ(Eval("DBF()"), "C:\\DATA\\EVENTS.DBF");
  EXPECT_EQ(Eval("QVUNIN()"), "12");
  EXPECT_EQ(Eval("RIPARAM('ri_param1')"), "first");
  EXPECT_EQ(Eval("RIPARAM('NOSUCH')"), "");
  EXPECT_EQ(Eval("LIBNAME()"), "ZEPHOR.RP5");
  // Without an argument the name comes from the display name, less its extension: SALES.DAV gives
  // SALES. With 1 it is the report's own name.
  EXPECT_EQ(Eval("REPNAME()"), "SALES");
  EXPECT_EQ(Eval("REPNAME(1)"), "Event report");
  EXPECT_EQ(Eval("UDFNAME()"), "/opt/zephor/QV.UDF");
  run.reportName.clear();
  // The display name is still SALES.DAV at this point; an empty report name is enough to make the
  // result "Untitled".
  EXPECT_EQ(Eval("REPNAME()"), "Untitled");
}

TEST_F(Services, LupdateReadsTheFileDate) {
  testsupport::TempDir dir;
  run.master = dir.write("EVENTS.DBF", "x").string();
  std::string got = Eval("LUPDATE()");
  // The date depends on the day the test runs, so just the length of the yyyymmdd form is checked,
  // and the value is kept for the comparison below.
  EXPECT_EQ(got.size(), 8u);
  // A table path as reports store it ("\" between the parts, another case) names the same file.
  std::string stored = (dir / "events.dbf").string();
  // The temporary directory's separators are turned into backslashes and the file name is already
  // in small letters, so finding it needs both conversions.
  std::replace(stored.begin(), stored.end(), '/', '\\');
  run.master = stored;
  EXPECT_EQ(Eval("LUPDATE()"), got);
  run.master = (dir / "MISSING.DBF").string();
  QvCompileOutput out;
  int offset = 0;
  ASSERT_EQ(engine.CompileExpressionProbing("LUPDATE()", offset, out), 0);
  uint8_t buffer[16];
  uint32_t error;
  int memo;
  // Evaluated directly because the return code is what counts: a missing file must stop the
  // evaluation with 1 instead of giving a blank date.
  EXPECT_EQ(engine.EvaluateExpression(out.code, buffer, 0, error, memo), 1);
}

TEST_F(Services, Lookups) {
  EXPECT_EQ(Eval("CLOOKUP(CODE, 'NAME', 'CODES', 'CODES')"), "Uranium-238");
  // This refers to an element of a vector that grows with each lookup and may then move, so it is
  // used just until the next one; the later checks call back() again.
  const QvLookupRequest& r = lookup.requests.back();
  // A bare name takes the directory of the master file and the extension DBF; the index takes the
  // run's default extension, NTX.
  EXPECT_EQ(r.tableFile, "C:\\DATA\\CODES.DBF");
  EXPECT_EQ(r.indexFile, "C:\\DATA\\CODES.NTX");
  EXPECT_EQ(r.keyText, "U238");
  EXPECT_EQ(Eval("CLOOKUP('NONE', 'NAME', 'SUB\\CODES.DBF', 'X.IDX', 'tag')"), "");
  // A name that brings its own directory part is passed on unchanged. The tag, in contrast, is
  // turned to capitals.
  EXPECT_EQ(lookup.requests.back().tableFile, "SUB\\CODES.DBF");
  EXPECT_EQ(lookup.requests.back().tag, "TAG");
  EXPECT_EQ(Eval("LLOOKUP(CODE, 'HAZARD', 'CODES', 'CODES')"), "T");
  // A key that is not found is no error. Each kind of lookup has its own empty result: "" for
  // text, F for a logical, null for a number and blank for dates.
  EXPECT_EQ(Eval("LLOOKUP('X', 'HAZARD', 'CODES', 'CODES')"), "F");
  EXPECT_EQ(Eval("NLOOKUP(CODE, 'WEIGHT', 'CODES', 'CODES')"), "-1234.5678");
  EXPECT_EQ(Eval("NLOOKUP('X', 'WEIGHT', 'CODES', 'CODES')"), "null");
  EXPECT_EQ(Eval("DLOOKUP(CODE, 'SEEN', 'CODES', 'CODES')"), "19990804");
  EXPECT_EQ(Eval("DLOOKUP(CODE, 'EMPTY', 'CODES', 'CODES')"), "blank");
  EXPECT_EQ(Eval("DLOOKUP('X', 'SEEN', 'CODES', 'CODES')"), "blank");
  EXPECT_EQ(Eval("DTLOOKUP(CODE, 'STAMP', 'CODES', 'CODES')"), "20000101 12:00:00");
  EXPECT_EQ(Eval("DTLOOKUP('X', 'STAMP', 'CODES', 'CODES')"), "blank");
  Eval("CLOOKUP(7, 'NAME', 'CODES', 'CODES.NTX')");
  // The type of the first argument decides the kind of key. No row matches 7, which does not
  // matter, as just the request is checked.
  EXPECT_EQ(lookup.requests.back().keyKind, LOOKUP_KEY_NUMBER);
  Eval("CLOOKUP({08/04/1999}, 'NAME', 'CODES', 'CODES.CDX')");
  EXPECT_EQ(lookup.requests.back().keyKind, LOOKUP_KEY_DATE);
  // A date key travels as a number, the day number with 2305508 added.
  EXPECT_DOUBLE_EQ(lookup.requests.back().keyNumber, DayNumberOf(1999, 8, 4) + 2305508.0);
}

TEST(LookupKeys, TextForms) {
  std::string text;
  // The arguments are the width, the decimals, the kind and the value. The number is filled with
  // zeros to the full width, which includes the point and a sign: 7 gives 007.0 and -7 gives
  // -07.0.
  ASSERT_TRUE(LookupKeyText(5, 1, LOOKUP_KEY_NUMBER, 7, text));
  EXPECT_EQ(text, "007.0");
  ASSERT_TRUE(LookupKeyText(5, 1, LOOKUP_KEY_NUMBER, -7, text));
  EXPECT_EQ(text, "-07.0");
  // 12345 does not fit into three places; the call fails rather than cutting digits, which would
  // look up a different key.
  EXPECT_FALSE(LookupKeyText(3, 1, LOOKUP_KEY_NUMBER, 12345, text));
  ASSERT_TRUE(LookupKeyText(8, 0, LOOKUP_KEY_DATE, BLANK_DATE, text));
  // A blank date becomes spaces over the full width, the same form in which a table stores it.
  EXPECT_EQ(text, "        ");
  ASSERT_TRUE(LookupKeyText(8, 0, LOOKUP_KEY_DATE, DayNumberOf(1999, 8, 4), text));
  EXPECT_EQ(text, "19990804");
  EXPECT_EQ(QualifyLookupPath("CODES.DBF", "C:\\DATA\\EVENTS.DBF"), "C:\\DATA\\CODES.DBF");
  // A name with a directory is left alone and gets no extension here. Where the master file has no
  // directory, as below, there is nothing to put in front.
  EXPECT_EQ(QualifyLookupPath("C:\\X\\CODES", "C:\\DATA\\EVENTS.DBF"), "C:\\X\\CODES");
  EXPECT_EQ(QualifyLookupPath("CODES.DBF", "EVENTS.DBF"), "CODES.DBF");
}

TEST_F(Services, ExternalCallsOnlyToListedLibraries) {
  testsupport::TempDir dir;
  std::string ini = "[Defaults]\nIndExt=NTX\n[ExternalCalls]\nAllowed = libqvcdll_test.so ; other.so\n";
  auto path = dir.write("dav.ini", ini);
  std::vector<std::string> allowed = ReadAllowedLibraries(path.string());
  // Entries are separated by semicolons, the spaces around them do not count, and the other
  // section of the file adds nothing.
  ASSERT_EQ(allowed.size(), 2u);
  QvDlopenLibraries libraries(allowed, QVCDLL_DIR);
  engine.SetExternalLibraries(&libraries);
  EXPECT_EQ(Eval("CDLL('libqvcdll_test.so', 'Shout', 'abc')"), "ABC");
  // Capitals make no difference when the library name is compared with the list, but the matching
  // file still has to be found.
  EXPECT_EQ(Eval("CDLL('LIBQVCDLL_TEST.SO', 'Echo', 'as is')"), "as is");
  EXPECT_EQ(Eval("CDLL('libqvcdll_test.so', 'Refuse', 'x')"), "!");
  // A refused call gives an error value and not a failed evaluation, so ERROR can test for it.
  EXPECT_EQ(Eval("ERROR(CDLL('libqvcdll_test.so', 'Refuse', 'x'))"), "T");
  EXPECT_EQ(Eval("CDLL('libqvcdll_test.so', 'NoSuch', 'x')"), "!");
  // However much the library returns, the text is held to the 254 characters a text value may
  // have.
  EXPECT_EQ(Eval("LEN(CDLL('libqvcdll_test.so', 'Flood', 'x'))"), "254");
  // Not listed: refused without being loaded, whatever the name points at.
  EXPECT_EQ(Eval("CDLL('libc.so.6', 'abort', 'x')"), "!");
  EXPECT_EQ(Eval("CDLL('NOSUCH.DLL', 'F', 'x')"), "!");
  // The same library with a directory in front is not the listed name and is refused.
  EXPECT_EQ(Eval("CDLL('../libqvcdll_test.so', 'Shout', 'abc')"), "!");
}

// A library held in memory, keeping the contract of the block-file reader.
class MemoryLibrary : public QvUdfLibrary {
 public:
  int Open() override { return openError; }
  bool Exists() const override { return exists; }
  int64_t LastWriteTime() const override { return time; }
  int ReadDirectory(std::vector<std::string>& names) override {
    // Counts the directory reads, which is how a test sees whether a reload really went to the
    // library.
    ++reads;
    for (auto& [name, data] : entries) names.push_back(name);
    return 0;
  }
  int ReadEntry(const std::string& name, std::vector<uint8_t>& stream) override {
    // There is no early exit, so with two entries of one name the last one wins; an unknown name
    // leaves the stream as it was and still returns 0.
    for (auto& [n, data] : entries)
      if (n == name) stream = data;
    return 0;
  }
  void Close() override {}
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  bool exists = true;
  int64_t time = 100;
  int openError = 0;
  int reads = 0;
};

TEST_F(Services, UserFunctionsLoadInPassesAndCall) {
  MemoryLibrary lib;
  // A calls B, which comes later in the directory.
  lib.entries.push_back({"TWICE", BuildUdfEntry("TWICE(N_X)", "ADDONE(X) + ADDONE(X) - 2", FT_NUMERIC)});
  // TWICE is listed before this entry, so its body can be compiled only once the header of ADDONE
  // is known. In a header the letter before the underscore gives the type, and the body uses the
  // name without it: N_V is the number V.
  lib.entries.push_back({"ADDONE", BuildUdfEntry("ADDONE(N_V)", "V + 1", FT_NUMERIC)});
  lib.entries.push_back(
      {"GREET", BuildUdfEntry("GREET(C_WHO, L_LOUD)", "IIF(LOUD, UPPER(WHO), WHO) + '!'", FT_CHARACTER)});
  lib.entries.push_back({"NOW1", BuildUdfEntry("NOW1()", "DATE()", FT_DATE)});
  // The header lacks its closing parenthesis. One bad entry must not keep the others from loading,
  // so the reload still returns 0.
  lib.entries.push_back({"BAD", BuildUdfEntry("BAD(N_X", "X", FT_NUMERIC)});
  // X is a number, but the declared result is text.
  lib.entries.push_back({"WRONGTYPE", BuildUdfEntry("WRONGTYPE(N_X)", "X", FT_CHARACTER)});
  QvUserFunctions udfs(engine);
  ASSERT_EQ(udfs.ReloadUserFunctions(lib), 0);
  // ADDONE(5) is 6, so the result is 6 + 6 - 2 = 10.
  EXPECT_EQ(Eval("TWICE(5)"), "10");
  EXPECT_EQ(Eval("GREET('ann', .T.)"), "ANN!");
  EXPECT_EQ(Eval("GREET('ann', .F.)"), "ann!");
  EXPECT_EQ(Eval("NOW1()"), DateKeyText(TodayDayNumber()));
  EXPECT_EQ(Eval("TWIC(1)"), "2");  // a prefix of four characters finds it
  // A function whose header did not parse cannot be called at all.
  QvCalcCode code;
  int offset = 0;
  EXPECT_EQ(engine.Compile("BAD(1)", offset, code), CALC_ERR_NO_UDF_CODE);
  // One whose body does not give its declared type stays without code.
  QvUserFunction* wrong = nullptr;
  for (auto& u : engine.UserFunctions())
    if (u->name == "WRONGTYPE") wrong = u.get();
  ASSERT_NE(wrong, nullptr);
  EXPECT_FALSE(wrong->hasCode);
  // An unchanged library is not read again.
  int reads = lib.reads;
  ASSERT_EQ(udfs.ReloadUserFunctions(lib), 0);
  // The write time is still 100, so the second reload does not read the directory. Setting it to
  // 200 below brings one more read.
  EXPECT_EQ(lib.reads, reads);
  lib.time = 200;
  ASSERT_EQ(udfs.ReloadUserFunctions(lib), 0);
  EXPECT_EQ(lib.reads, reads + 1);
}

TEST_F(Services, NoLibraryMeansNoFunctions) {
  MemoryLibrary lib;
  lib.exists = false;
  QvUserFunctions udfs(engine);
  // A missing library is a normal state: the reload succeeds and leaves no user functions.
  EXPECT_EQ(udfs.ReloadUserFunctions(lib), 0);
  EXPECT_TRUE(engine.UserFunctions().empty());
  lib.openError = 8;
  // The new write time makes the library count as changed, and the code from Open is then passed
  // on to the caller as it is.
  lib.time = 5;
  EXPECT_EQ(udfs.ReloadUserFunctions(lib), 8);
  EXPECT_EQ(UdfLibraryErrorText(8, "", ""), "Cannot access user function library");
  EXPECT_EQ(UdfLibraryErrorText(5, "Cannot open file", ""), "Cannot open file opening user function library");
}

TEST_F(Services, HeaderRules) {
  QvUserFunctions udfs(engine);
  QvUdfHeader h;
  int offset = 0;
  // SUBSTRX begins like SUBSTR, which may be shortened to SUBS, so the short form would no longer
  // point to one function. DATEPLUS below is accepted although it starts with the whole name DATE.
  EXPECT_EQ(udfs.ParseUdfHeader("SUBSTRX(C_S)", 99, h, offset), UDF_HEADER_PREFIX_NOT_UNIQUE);
  EXPECT_EQ(udfs.ParseUdfHeader("F(N_)", 99, h, offset), UDF_HEADER_BAD_PARAMETER);
  // The offset is the start of the faulty parameter: F is 0, the parenthesis 1 and N 2.
  EXPECT_EQ(offset, 2);
  ASSERT_EQ(udfs.ParseUdfHeader("F()", 99, h, offset), 0);
  // A function without parameters is stored as one argument of type none, not as an empty list, so
  // code that reads the count must expect 1.
  EXPECT_EQ(h.args, (std::vector<uint8_t>{1, CALC_TYPE_NONE}));
  EXPECT_EQ(udfs.ParseUdfHeader("DATE()", 99, h, offset), UDF_HEADER_NAME_IN_USE);
  // A short form that already finds a built-in function counts as taken, just like a full name.
  EXPECT_EQ(udfs.ParseUdfHeader("SUBS()", 99, h, offset), UDF_HEADER_NAME_IN_USE);
  EXPECT_EQ(udfs.ParseUdfHeader("DATEPLUS(D_X)", 99, h, offset), 0);
  EXPECT_EQ(udfs.ParseUdfHeader("F", 99, h, offset), UDF_HEADER_NO_OPEN);
  EXPECT_EQ(udfs.ParseUdfHeader("F(N_A", 99, h, offset), UDF_HEADER_NO_CLOSE);
  EXPECT_EQ(udfs.ParseUdfHeader("F G(N_A)", 99, h, offset), UDF_HEADER_BAD_NAME);
  // The type letter is not part of the name: N_A and C_A would both be A in the body.
  EXPECT_EQ(udfs.ParseUdfHeader("F(N_A, C_A)", 99, h, offset), UDF_HEADER_PARAMETER_IN_USE);
  EXPECT_EQ(udfs.ParseUdfHeader("F(N_A,)", 99, h, offset), UDF_HEADER_MISSING_PARAMETER);
  EXPECT_EQ(udfs.ParseUdfHeader("F(X_A)", 99, h, offset), UDF_HEADER_BAD_PARAMETER);
}

TEST_F(Services, RecursionBeyondTheFrameLimitGivesAnErrorValue) {
  MemoryLibrary lib;
  lib.entries.push_back({"DEEP", BuildUdfEntry("DEEP(N_X)", "IIF(X > 0, DEEP(X - 1) + 1, 0)", FT_NUMERIC)});
  QvUserFunctions udfs(engine);
  ASSERT_EQ(udfs.ReloadUserFunctions(lib), 0);
  // Each level adds 1 until X reaches 0, so the result equals the argument and DEEP(100) needs 101
  // calls at once. The limit lies between that and the 201 calls of DEEP(200), which gives an
  // error value instead of running on.
  EXPECT_EQ(Eval("DEEP(100)"), "100");
  EXPECT_EQ(Eval("DEEP(200)").substr(0, 1), "!");
  EXPECT_EQ(Eval("DEEP(3)"), "3");  // frames of a stopped evaluation do not linger
}

TEST_F(Services, EvaluatorLimits) {
  QvCompileOutput out;
  int offset = 0;
  ASSERT_EQ(engine.CompileExpressionProbing("REPLICATE('x', 200) + REPLICATE('y', 100)", offset, out), 0);
  char buffer[300] = {};
  uint32_t error = 0;
  int memo = 0;
  // The joined text would have 300 characters. A limit of 20 cuts it and says so in the return
  // code; the zero byte comes on top of the 20 characters.
  EXPECT_EQ(engine.EvaluateExpression(out.code, buffer, 20, error, memo), EVAL_TRUNCATED);
  EXPECT_EQ(std::string(buffer).size(), 20u);
  // A limit of 0 means that the caller sets none. The text is still held to 254 characters, and
  // that cut is not reported, so the buffer must have room for 255 bytes.
  EXPECT_EQ(engine.EvaluateExpression(out.code, buffer, 0, error, memo), 0);
  EXPECT_EQ(std::string(buffer).size(), 254u);
  // A comparison stores one byte; a number eight.
  ASSERT_EQ(engine.CompileExpressionProbing("1 < 2", offset, out), 0);
  alignas(8) uint8_t bytes[16];
  // The filler shows how far the evaluator writes: byte 0 becomes the result and byte 1 has to
  // keep 0xEE.
  std::memset(bytes, 0xEE, sizeof bytes);
  engine.EvaluateExpression(out.code, bytes, 0, error, memo);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0xEE);
  // Unknown function slot and bad opcodes stop with their codes.
  QvCalcCode unknown = {CALC_NO_ARG, CALC_CALL, 83, 0, 0, 0, 1, CALC_END};
  // Slot 83 is one of the free entries of the function table, so the code is well formed but has
  // nothing to call.
  EXPECT_EQ(engine.EvaluateExpression(unknown, bytes, 0, error, memo), EVAL_UNKNOWN_FUNCTION);
  QvCalcCode bad = {38, CALC_END};
  EXPECT_EQ(engine.EvaluateExpression(bad, bytes, 0, error, memo), EVAL_BAD_OPCODE);
  // A number needs nine bytes after its opcode and two are there; the evaluator has to notice the
  // end of the code before it reads the operand.
  QvCalcCode truncated = {CALC_NUMBER, 0, 0};
  EXPECT_EQ(engine.EvaluateExpression(truncated, bytes, 0, error, memo), EVAL_BAD_OPCODE);
  // A value stack deeper than its area overflows: fifty texts of 254 characters wait for INLIST.
  std::string deep = "INLIST(REPLICATE('x',254)";
  for (int i = 0; i < 50; ++i) deep += ",REPLICATE('y',254)";
  deep += ")";
  // Keeps the text within the length the compiler takes. It has 25 + 50 x 19 + 1 = 976 characters,
  // so the failure below comes from the value stack and not from compiling.
  ASSERT_LT(deep.size(), 1023u);
  QvCalcCode code;
  ASSERT_EQ(engine.Compile(deep, offset, code), 0);
  EXPECT_EQ(engine.EvaluateExpression(code, buffer, 0, error, memo), EVAL_STACK_OVERFLOW);
}

}  // namespace
