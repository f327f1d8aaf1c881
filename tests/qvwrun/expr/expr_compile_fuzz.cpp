// Compiles arbitrary expression texts against a small field list; whatever compiles is typed
// and evaluated as well. The compiler must never read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvwrun/expr/engine.h"
#include "tests/support/filled_field_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace qvvalues;
  using namespace qvexpr;
  static testsupport::FilledFieldList* fields = [] {
    auto* f = new testsupport::FilledFieldList();
    f->AddTable(0, "EVENTS");
    f->AddTable(1, "PACKS");
    f->Add("A", FT_NUMERIC, 8, 2, 0);
    f->Add("NAME", FT_CHARACTER, 10, 0, 0);
    f->Add("NAME", FT_CHARACTER, 10, 0, 1);
    f->Add("WHEN", FT_DATE, 8, 0, 0);
    f->Add("NOTES", FT_MEMO, 10, 0, 0);
    f->Add("FLAG", FT_LOGICAL, 1, 0, 0);
    f->Add("STAMP", FT_DATETIME, 24, 0, 0);
    f->Add("AT", FT_TIME, 13, 0, 0);
    f->SetText(1, "SMITH");
    f->SetDate(3, 146036);
    return f;
  }();
  static QvCalcEngine* engine = [] {
    auto* e = new QvCalcEngine();
    e->SetFields(fields);
    return e;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  QvCompileOutput out;
  int offset = 0;
  if (engine->CompileExpressionProbing(text, offset, out) != 0) return 0;
  engine->InferCalcType(out.code, fields->FieldInfo(0));
  alignas(8) uint8_t result[QV_MAX_STRING + 16];
  uint32_t error = 0;
  int memo = 0;
  engine->EvaluateExpression(out.code, result, 0, error, memo);
  return 0;
}
