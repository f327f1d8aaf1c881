// The expression engine: compiles expression texts into postfix code, runs that code on the
// current record and works out the display type of calculated fields. One engine belongs to the
// engine object of the runtime; it serves one compile or one evaluation at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qvwrun/data/values/dates.h"
#include "qvwrun/data/values/value_state.h"
#include "qvwrun/expr/calc_code.h"
#include "qvwrun/expr/datetext.h"
#include "qvwrun/expr/environment.h"
#include "qvwrun/expr/functions.h"
#include "qvwrun/expr/settings.h"

namespace qvexpr {

// The expression language works on the runtime values of the value services.
using namespace qvvalues;

// The number style of a result of two numbers joined by an operator (the type pass's rule).
uint32_t CombineNumberFormats(int op, uint32_t left, uint32_t right);

struct QvUserFunction {
  int number = 0;
  uint32_t typeFlags = 0;
  uint8_t resultType = CALC_TYPE_CHARACTER;
  int paramCount = 0;
  int32_t record7 = -1;
  std::string name;
  std::string header;
  std::vector<uint8_t> args;  // count byte and one type code per parameter; empty: none parsed
  std::vector<std::string> paramNames;
  std::string expression;
  QvCalcCode code;  // empty: no code
  bool hasCode = false;
  bool used = false;
};

// What the analysis of compiled code finds, for the caller to store in the target field.
struct QvCodeAnalysis {
  uint32_t resultFlags =
      0;  // kind bits plus FR_USES_PREVIOUS, FR_DEPENDS_ON_TOTAL, FR_RECNO_DEPENDENT, FR_PAGE_DEPENDENT
  int tableLevel = 0;
  int controllingTotal = -1;
  bool selfReferencing = false;
  bool queryDependent = false;
  bool callsLookup = false;
  bool mixedTotalLevels = false;
  bool pageTotal = false;
  bool nonDatabase = false;     // flags2 0x2
  bool preTotalOnly = false;    // extra 0x10
  bool previousNeeded = false;  // the parse marked the target as needing its previous value
};

struct QvCompileOutput {
  QvCalcCode code;  // including CALC_END
  QvCodeAnalysis analysis;
};

// The display type the type pass works out for a calculated field.
struct QvTypeInfo {
  uint32_t format = 0;
  uint32_t format2 = 0;
  int width = 0;
  int decimals = 0;
  uint16_t computedLength = 0;
  bool isDefault = false;  // the pass failed and gave the field type's default format
};

class QvCalcEngine {
 public:
  QvCalcEngine();
  ~QvCalcEngine();
  QvCalcEngine(const QvCalcEngine&) = delete;
  QvCalcEngine& operator=(const QvCalcEngine&) = delete;

  void SetFields(QvFieldSource* fields) { fields_ = fields; }
  void SetRunServices(QvRunServices* run) { run_ = run ? run : &defaultRun_; }
  void SetLookupEngine(QvLookupEngine* lookup) { lookup_ = lookup; }
  void SetExternalLibraries(QvExternalLibraries* libraries) { external_ = libraries; }
  // The engine object's use check, run on the code of every successful probe (none: no check).
  void SetUseCheck(QvUseCheck* check) { useCheck_ = check; }
  QvUseCheck* UseCheck() const { return useCheck_; }
  QvFieldSource* Fields() const { return fields_; }
  QvRunServices& Run() const { return *run_; }
  QvLookupEngine* Lookup() const { return lookup_; }
  QvExternalLibraries* External() const { return external_; }
  QvDocSettings& Settings() { return settings_; }
  const QvDocSettings& Settings() const { return settings_; }

  // ---- Compiling ----
  // Compiles text. targetField (-1 none) or targetUdf is probed through the value kinds until the
  // result has the target's kind. 0 or a parser error code with the character offset.
  int CompileExpressionProbing(std::string_view text, int& errorOffset, QvCompileOutput& out, int targetField = -1,
                               QvUserFunction* targetUdf = nullptr);
  // One parse without probing: the code of the text (the result kind is whatever it is).
  int Compile(std::string_view text, int& errorOffset, QvCalcCode& code);
  QvCodeAnalysis AnalyzeCompiledExpression(std::span<const uint8_t> code, int targetField,
                                           QvUserFunction* targetUdf) const;

  // ---- Evaluating ----
  // Runs code; stores the result in its type's layout. capacity 0 means 254 characters.
  int EvaluateExpression(std::span<const uint8_t> code, void* result, int capacity, uint32_t& errorOut,
                         int& memoFromPrevious);

  // ---- Type pass ----
  QvTypeInfo InferCalcType(std::span<const uint8_t> code, const QvFieldInfo& field);
  QvTypeInfo DefaultFieldFormat(uint32_t typeFlags) const;
  // As InferCalcType, but the field's own format word, decimals and width (8 bits) are kept.
  QvTypeInfo CheckCalcType(std::span<const uint8_t> code, const QvFieldInfo& field) {
    QvTypeInfo t = InferCalcType(code, field);
    t.format = field.format;
    t.decimals = field.decimals;
    t.width = field.width & 0xFF;
    return t;
  }

  // ---- User functions ----
  std::vector<std::unique_ptr<QvUserFunction>>& UserFunctions() { return udfs_; }
  QvUserFunction* FindUserFunction(int number);
  QvUserFunction* NewUserFunction();
  void DeleteUserFunction(int number);
  // Resolves a function name as the tokenizer does: >= 0 built-in slot, < 0 a user function's
  // negated number, 0 with found false when unknown.
  bool FindFunction(std::string_view name, int& number, bool& tableAliasArgument) const;

  // ---- Value stack (used by the evaluator and every built-in function) ----
  void PushNumber(double v);
  void PushDate(int32_t day);
  void PushTime(double micros);
  void PushDateTime(int32_t day, double micros);
  void PushDateTime(const QvDateTime& v) { PushDateTime(v.day, v.time); }
  void PushFieldRef(int field, bool previous);
  void PushTableRef(int slot);
  void PushKeyword(uint8_t keywordClass, uint8_t code);
  void PushString(const char* text, std::size_t length);  // length without the NUL
  void PushString(std::string_view text) { PushString(text.data(), text.size()); }
  void PushQuery();
  void PushNoArg();
  void PushEmptyMemo();

  uint8_t TopTag() const;
  double PopNumberRaw();
  double PopNumber();
  double PopRoundedInt();
  int32_t PopDayNumber();
  int32_t PopDate();
  QvDateTime PopDateTime();
  double PopTime();
  // Pops a text into out (at least 513 bytes); returns its length.
  std::size_t PopString(char* out);
  std::string PopStdString();
  int PopTable();
  int PopFieldRef(bool& previous);
  int PopKeyword(int& keywordClass);
  bool PopOmittedArg();
  void DiscardTop();

  bool IsTopNumeric() const;
  bool IsTopString() const;
  bool IsTopDate() const;
  bool IsTopDateOrTime() const;
  bool IsTopTime() const;
  bool IsTopMemo() const;

  bool PopEqual();
  int PopCompare();
  bool PopIsBlank();
  void RotateValueStack(int n);  // moves the entry n places below the top to the top

  int ArgumentCount() const { return argCount_; }
  uint32_t& ErrorWord() { return errorWord_; }
  void SetError() { errorWord_ |= VALUE_IN_ERROR; }
  bool Overflowed() const { return overflow_; }
  void SetLogicalFlag(bool on) { logicalFlag_ = on; }
  bool LogicalFlag() const { return logicalFlag_; }

  // MatchMemoText of a memo field reference against a pattern.
  bool MatchMemoField(int field, bool previous, std::string_view pattern);

  // The rewrite-growth counter of the last tokenizing (characters names grow by when written out).
  int RewriteGrowth() const { return growth_; }

  // Tokenizer access for the query rules and renaming (they read expression texts token by token).
  struct Token {
    int code = 0;
    int start = 0;  // offset in the text
    int end = 0;
    uint8_t decimals = 0;
    double number = 0;
    std::string text;  // string literal (blanks as space substitutes)
    int field = -1;    // field number, table slot, function number
    int32_t day = BLANK_DATE;
    double time = NULL_NUMBER;
    uint8_t keywordKind = 0, keywordClass = 0, keywordCode = 0;
    bool hasAlias = false;           // a field name written with an alias qualifier
    int nameStart = 0, nameEnd = 0;  // the name's characters in the text
  };
  // Prepares text; 0 or CALC_ERR_UNTERMINATED. Then NextToken reads token by token.
  int PrepareExpressionText(std::string_view text);
  Token NextToken(int& position, bool reset = true);
  const std::string& WorkText() const { return work_; }

  // Formatted time per the international settings ("02:05:09 pm").
  std::string FormatTimeIntl(bool error, int hour, int minute, int second, bool blankBefore) const;

 private:
  friend class QvParser;
  friend class QvTypePass;

  // Entry bookkeeping of the byte stack.
  std::size_t EntrySizeAt(std::size_t top) const;
  void BeginPush();
  void EndPush(std::size_t payload, uint8_t flags, uint8_t tag);
  uint8_t PopHeader(uint8_t& tag);  // returns flags, ORs them into the error word
  QvFieldInfo FieldInfoOf(int field) const;
  uint32_t FieldKindOf(int field) const;  // 0 for a field the source does not know
  // The field a field reference names whose header was just popped (its number still below the
  // top), and that field's value from the source; nullptr without one.
  const uint8_t* PoppedFieldValue(uint8_t tag, uint32_t& field) const;
  int TopFieldNumber() const;             // field number of a field entry on top of the stack
  uint32_t TopFieldKind() const;          // its kind; a field the source does not know is taken for text
  int CallUserFunction(int number, int argCount, std::size_t& ip, const uint8_t* code, std::size_t size);
  bool PushCallFrame(int count);
  void PushParam(int n, bool previous);
  void PopCallFrame();
  void PushEmptyOfType(uint8_t resultType);
  bool PopComparable(bool& isText, double& num, std::string& text, QvDateTime& dt);

  QvFieldSource* fields_ = nullptr;
  QvRunServices defaultRun_;
  QvRunServices* run_ = &defaultRun_;
  QvLookupEngine* lookup_ = nullptr;
  QvExternalLibraries* external_ = nullptr;
  QvUseCheck* useCheck_ = nullptr;
  QvDocSettings settings_;

  // Value stack.
  std::vector<uint8_t> stack_;
  std::size_t top_ = 0;
  bool overflow_ = false;
  uint32_t errorWord_ = 0;
  bool logicalFlag_ = false;
  bool previousLogical_ = false;
  int argCount_ = 0;

  // Call frames.
  struct Frame {
    std::size_t returnPosition;
    const uint8_t* returnCode;
    std::size_t returnSize;
    int firstSlot;
    uint8_t frameByte;
  };
  std::vector<Frame> frames_;
  std::array<std::size_t, QV_MAX_FRAME_SLOTS> slots_{};  // top of each argument's entry
  int slotCount_ = 0;

  // Tokenizer state.
  std::string work_;
  std::vector<std::pair<int, int>> literals_;
  bool tableAliasExpected_ = false;
  int growth_ = 0;

  std::vector<std::unique_ptr<QvUserFunction>> udfs_;
  // While a user function's header is compiled its parameters stand in for the field list.
  QvFieldSource* savedFields_ = nullptr;
  friend class QvUdfCompiler;
};

}  // namespace qvexpr
