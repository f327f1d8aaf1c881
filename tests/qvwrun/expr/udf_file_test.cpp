// The user-function library "qv.udf" read through the library block file: files written by the
// library writer, loaded into the calculation engine and called; damaged files give their error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "expr_fixture.h"
#include "qvwrun/expr/udf_file.h"
#include "qvwrun/libfile/libfile.h"
#include "tests/support/filled_field_list.h"
#include "tools/reportlib/library_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/udf_entry.h"

using namespace qvvalues;
using namespace qvexpr;
using namespace exprtest;
using testsupport::BuildUdfEntry;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Store(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One record of a library entry that fills a 32-byte slot exactly: chains built of these stay
// in step with their slots whichever way the links go.
std::vector<uint8_t> SlotFillingRecords(int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), {3, 26, 0});
    out.insert(out.end(), 26, 'x');
  }
  out.insert(out.end(), {2, 0, 0});
  return out;
}

class UdfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.SetFields(&fields);
    fields.AddTable(0, "EVENTS");
    fields.Add("CODE", FT_CHARACTER, 4, 0, 0);
  }
  void TearDown() override { library.LibReleaseCache(); }

  fs::path Path() const { return dir / UDF_LIBRARY_FILE; }

  reportlib::LibraryWriter Write(const std::vector<reportlib::LibraryEntry>& entries, uint16_t kind = 0) {
    reportlib::LibraryWriter writer({32, kind, 3});
    for (const auto& e : entries) writer.Add(e);
    EXPECT_TRUE(writer.WriteFile(Path()));
    return writer;
  }

  int Reload() {
    QvUdfFile file(library, UdfLibraryPath(dir.path().string() + "/"));
    int r = udfs.ReloadUserFunctions(file);
    text = r ? UdfLibraryErrorText(r, file.LastErrorText(), udfs.CurrentFunction()) : "";
    return r;
  }

  Outcome Call(const std::string& expression) { return exprtest::Run(engine, expression); }

  const QvUserFunction* Find(const std::string& name) {
    for (auto& u : engine.UserFunctions())
      if (u->name == name) return u.get();
    return nullptr;
  }

  testsupport::TempDir dir;
  qvreport::CQvLibrary library;
  QvCalcEngine engine;
  testsupport::FilledFieldList fields;
  QvUserFunctions udfs{engine};
  std::string text;
};

const std::vector<reportlib::LibraryEntry> kFunctions = {
    // TWICE calls ADDONE, which comes later in the directory.
    {"TWICE", BuildUdfEntry("TWICE(N_X)", "ADDONE(X) + ADDONE(X) - 2", FT_NUMERIC)},
    {"OLDFN", {}, true},
    {"ADDONE", BuildUdfEntry("ADDONE(N_V)", "V + 1", FT_NUMERIC)},
    {"Label", BuildUdfEntry("LABEL(C_S, N_N)", "UPPER(S) + IIF(TWICE(N) > 5, '+', '-')", FT_CHARACTER)},
    {"CALLSNONE", BuildUdfEntry("CALLSNONE(N_X)", "NOSUCHFN(X)", FT_NUMERIC)},
    {"DOWN", BuildUdfEntry("DOWN(N_X)", "IIF(X > 0, DOWN(X - 1), 7)", FT_NUMERIC)},
};

TEST_F(UdfFile, FunctionsFromTheFileCompileAndCallEachOther) {
  Write(kFunctions);
  ASSERT_EQ(Reload(), 0) << text;
  EXPECT_EQ(Call("TWICE(5)").text, "10");
  EXPECT_EQ(Call("LABEL('a', 4) + LABEL('b', 1)").text, "A+B-");
  EXPECT_EQ(Call("ADDONE(TWICE(2))").text, "5");
  // A function may call itself; a call too deep for the call frames ends in error, not a crash.
  EXPECT_EQ(Call("DOWN(3)").text, "7");
  EXPECT_EQ(Call("DOWN(100000)").text.substr(0, 1), "!");
  // A function no entry defines does not compile; one whose body calls such a function is kept
  // without code, so that the run can name it.
  EXPECT_NE(Call("NOSUCHFN(1)").compileError, 0);
  const QvUserFunction* orphan = Find("CALLSNONE");
  ASSERT_NE(orphan, nullptr);
  EXPECT_FALSE(orphan->hasCode);
  EXPECT_EQ(Find("OLDFN"), nullptr);

  // The same file is not read again; a rewritten one is.
  ASSERT_EQ(Reload(), 0);
  EXPECT_EQ(Call("TWICE(5)").text, "10");
  Write({{"TWICE", BuildUdfEntry("TWICE(N_X)", "X * 3", FT_NUMERIC)}});
  fs::last_write_time(Path(), fs::last_write_time(Path()) + std::chrono::seconds(5));
  ASSERT_EQ(Reload(), 0);
  EXPECT_EQ(Call("TWICE(5)").text, "15");
  EXPECT_EQ(Find("ADDONE"), nullptr);
}

TEST_F(UdfFile, MissingLibraryIsNoFunctionsAndIsCreatedOnlyForWriting) {
  ASSERT_EQ(Reload(), 0);
  EXPECT_TRUE(engine.UserFunctions().empty());
  EXPECT_FALSE(fs::exists(Path()));

  QvUdfFile file(library, Path().string());
  ASSERT_EQ(file.OpenUdfLibrary(true), 0);
  EXPECT_TRUE(file.Exists());
  const int64_t created = file.LastWriteTime();
  std::vector<std::string> names;
  EXPECT_EQ(file.ReadDirectory(names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(file.Handle()->slotSize, 32);
  file.Close();
  std::vector<uint8_t> bytes = Bytes(Path());
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(bytes[21] | bytes[22] << 8, 0);  // kind 0

  // Opening for writing refuses a library that changed since the functions were loaded.
  EXPECT_EQ(file.OpenUdfLibrary(true, created + 1), 2);
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(file.OpenUdfLibrary(true, created), 0);
  file.Close();

  Write(kFunctions, qvreport::LIB_KIND_CURRENT);
  EXPECT_EQ(file.Open(), 1);
  EXPECT_EQ(UdfLibraryErrorText(1, file.LastErrorText(), ""), "Invalid user function library");
}

TEST_F(UdfFile, AnEntryWithAnUnknownRecordStaysWithoutCode) {
  std::vector<uint8_t> spoilt = {9, 1, 0, 0};
  std::vector<uint8_t> body = BuildUdfEntry("SPOILT(N_X)", "X", FT_NUMERIC);
  spoilt.insert(spoilt.end(), body.begin(), body.end());
  Write({{"SPOILT", spoilt}, {"ADDONE", BuildUdfEntry("ADDONE(N_V)", "V + 1", FT_NUMERIC)}});
  ASSERT_EQ(Reload(), 0) << text;
  EXPECT_EQ(Call("ADDONE(1)").text, "2");
  // The entry never reached its end record, so the kept node has neither name nor code.
  EXPECT_EQ(Call("SPOILT(1)").compileError, CALC_ERR_UNRECOGNIZED);
  ASSERT_EQ(engine.UserFunctions().size(), 2u);
  EXPECT_EQ(Find("ADDONE")->hasCode, true);
  EXPECT_EQ(std::count_if(engine.UserFunctions().begin(), engine.UserFunctions().end(),
                          [](const auto& u) { return !u->hasCode; }),
            1);
}

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&, const reportlib::LibraryWriter&)> spoil;
  int code;
  const char* message;
};

TEST_F(UdfFile, DamagedFilesGiveTheirError) {
  // A third entry long enough to carry the file into a second block.
  const std::vector<reportlib::LibraryEntry> entries = {
      {"ADDONE", BuildUdfEntry("ADDONE(N_V)", "V + 1", FT_NUMERIC)},
      {"CHAIN", SlotFillingRecords(3)},
      {"LONG", BuildUdfEntry("LONG(N_V)", "V" + std::string(300, ' ') + "+ 1", FT_NUMERIC)},
  };
  auto setLink = [](std::vector<uint8_t>& f, const reportlib::LibraryWriter& w, uint32_t slot, uint32_t link) {
    std::size_t at = w.SlotOffset(slot);
    f[at] = static_cast<uint8_t>(link >> 16);
    f[at + 1] = static_cast<uint8_t>(link);
    f[at + 2] = static_cast<uint8_t>(link >> 8);
  };
  const std::vector<Damage> cases = {
      {"empty file", [](auto& f, auto&) { f.clear(); }, 5, "Library error (disk error) opening user function library"},
      {"revision 4", [](auto& f, auto&) { f[4] = 4; }, 5,
       "Library error (invalid file revision) opening user function library"},
      {"slot size not a power of two", [](auto& f, auto&) { f[19] = 48; }, 5,
       "Library error (invalid file revision) opening user function library"},
      {"directory past the last slot", [](auto& f, auto&) { f[9] = 0xF0; }, 3,
       "Library error (100) reading user functions"},
      {"entry name of 81 characters", [](auto& f, auto& w) { f[w.SlotOffset(1) + 3 + 2] = 81; }, 3,
       "Library error (200) reading user functions"},
      {"chain looping back on itself", [&](auto& f, auto& w) { setLink(f, w, w.FirstSlot(1) + 1, w.FirstSlot(1)); }, 3,
       "Library error (101) reading user functions"},
      {"chain ending early", [&](auto& f, auto& w) { setLink(f, w, w.FirstSlot(1) + 1, 0); }, 3,
       "Library error (101) reading user functions"},
      {"link beyond the last slot", [&](auto& f, auto& w) { setLink(f, w, w.FirstSlot(1), 0xFFFFFF); }, 3,
       "Library error (100) reading user functions"},
      {"file cut after its first block", [](auto& f, auto&) { f.resize(512); }, 3,
       "Library error (disk error) reading user functions"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    fs::remove(Path());
    reportlib::LibraryWriter writer = Write(entries);
    std::vector<uint8_t> file = Bytes(Path());
    ASSERT_GT(file.size(), 512u);
    d.spoil(file, writer);
    Store(Path(), file);
    fs::last_write_time(Path(), fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(Reload(), d.code);
    EXPECT_EQ(text, d.message);
    // The failure is remembered with the file's time: the same file is not read again.
    EXPECT_EQ(Reload(), d.code == 3 ? 0 : d.code);
    EXPECT_EQ(Call("ADDONE(1)").compileError != 0, true);
  }
}

}  // namespace
