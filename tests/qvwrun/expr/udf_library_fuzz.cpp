// Builds a user-function library from text and loads it as the runtime does, then evaluates
// calls. Each line is one of
//   T|HEADER|BODY   a function of result type T (N C D L A T), stored under its header's name
//   ?EXPRESSION     evaluated after the load
//   !N              the file is damaged: byte N mod its size is inverted
// Loading, calling (also recursion) and damaged files must end cleanly.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>

#include "qvwrun/expr/udf_file.h"
#include "qvwrun/libfile/libfile.h"
#include "tests/support/filled_field_list.h"
#include "tools/reportlib/library_writer.h"
#include "tests/support/fuzz_scratch.h"
#include "tests/support/udf_entry.h"

namespace {

uint32_t KindOf(char letter) {
  switch (letter) {
    case 'C': return qvvalues::FT_CHARACTER;
    case 'D': return qvvalues::FT_DATE;
    case 'L': return qvvalues::FT_LOGICAL;
    case 'A': return qvvalues::FT_DATETIME;
    case 'T': return qvvalues::FT_TIME;
    default: return qvvalues::FT_NUMERIC;
  }
}

// One directory per process, removed when the process ends.
struct ScratchDirectory {
  ScratchDirectory() { std::filesystem::create_directories(dir); }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir = testsupport::FuzzScratchDirectory("udf_fuzz");
};

const std::string& LibraryPath() {
  static const ScratchDirectory scratch;
  static const std::string path = (scratch.dir / qvexpr::UDF_LIBRARY_FILE).string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace qvvalues;
  using namespace qvexpr;
  reportlib::LibraryWriter writer({32, qvreport::LIB_KIND_OLD, 3});
  std::vector<std::string> calls;
  std::vector<std::size_t> damage;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] == '?') {
      calls.push_back(line.substr(1));
    } else if (line[0] == '!') {
      damage.push_back(static_cast<std::size_t>(std::strtoul(line.c_str() + 1, nullptr, 10)));
    } else if (line.size() > 2 && line[1] == '|') {
      std::size_t bar = line.find('|', 2);
      if (bar == std::string::npos) continue;
      std::string header = line.substr(2, bar - 2);
      std::string name = header.substr(0, std::min<std::size_t>(header.find('('), 80));
      if (name.empty()) name = "F";
      writer.Add(name, testsupport::BuildUdfEntry(header, line.substr(bar + 1), KindOf(line[0])));
    }
  }
  std::vector<uint8_t> file = writer.Build();
  for (std::size_t at : damage) file[at % file.size()] ^= 0xFF;
  {
    FILE* f = std::fopen(LibraryPath().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }

  testsupport::FilledFieldList fields;
  fields.AddTable(0, "EVENTS");
  fields.Add("A", FT_NUMERIC, 8, 2, 0);
  fields.Add("NAME", FT_CHARACTER, 10, 0, 0);
  QvCalcEngine engine;
  engine.SetFields(&fields);
  qvreport::CQvLibrary library;
  QvUserFunctions udfs(engine);
  {
    QvUdfFile udfFile(library, LibraryPath());
    udfs.ReloadUserFunctions(udfFile);
  }
  for (const std::string& text : calls) {
    QvCompileOutput out;
    int offset = 0;
    if (engine.CompileExpressionProbing(text, offset, out) != 0) continue;
    alignas(8) uint8_t result[QV_MAX_STRING + 16];
    uint32_t error = 0;
    int memo = 0;
    engine.EvaluateExpression(out.code, result, 0, error, memo);
  }
  library.LibReleaseCache();
  return 0;
}
