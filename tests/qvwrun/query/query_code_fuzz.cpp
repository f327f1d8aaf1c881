// Query code as it comes from report files: compiled, evaluated and rendered back into rule
// lines, whatever its bytes. Nothing may be read outside the code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvwrun/data/query/query.h"
#include "tests/support/filled_field_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace qvscan;
  using namespace qvvalues;
  using namespace qvexpr;
  static testsupport::FilledFieldList* fields = [] {
    auto* f = new testsupport::FilledFieldList();
    f->Add("A", FT_NUMERIC, 8, 2, 0);
    f->Add("B", FT_CHARACTER, 10, 0, 0);
    f->Add("WHEN", FT_DATE, 8, 0, 0);
    f->Add("NOTES", FT_MEMO, 10, 0, 0);
    f->Add("FLAG", FT_LOGICAL, 1, 0, 0);
    f->Add("STAMP", FT_DATETIME, 24, 0, 0);
    f->Add("AT", FT_TIME, 13, 0, 0);
    f->SetText(1, "SMITH");
    f->SetMemo(3, "some memo text");
    return f;
  }();
  static QvCalcEngine* engine = [] {
    auto* e = new QvCalcEngine();
    e->SetFields(fields);
    return e;
  }();
  std::vector<uint8_t> code(data, data + size);
  // Field items must name fields of the list, as the report reader maps them.
  QvQueryRules::WalkQueryFields(code, [](int n) { return n >= 0 && n < 7 ? n : -1; });
  QvQueryRules rules(*engine);
  std::vector<QvQueryLine> lines;
  rules.QueryToText(code, lines);
  rules.QueryDescription(code);
  std::vector<uint8_t> narrow;
  QvQueryRules::CopyQueryCode(code, narrow, false);
  QvCompiledQuery query(*engine);
  if (query.CompileQuery(code) == 0) {
    query.EvaluateQuery(false);
    query.PrepareQueryTree();
    query.MarkQueryDependencies({{0, {0, 1, 2, 3, 4, 5, 6}}});
    query.EarlyQueryTest(0);
  }
  return 0;
}
