#pragma once
// What the report reader calls outside itself, as interfaces it owns: the run's messages, the
// output's pictures, the table side's fields and opens, the expression side's compiler, and the
// run-control values that act while a report is read. The runtime implements them; a reader
// without one of them keeps what the records say.
#include <cstdint>
#include <string>
#include <vector>

#include "qvwrun/report/document.h"

namespace qvreport {

// Messages of the reader go here (the run's message routines in the runtime).
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void Error(int id, const std::string& text) = 0;
    virtual void Warning(int id, const std::string& text) = 0;
};

// Keeps the messages, for tests and unattended runs.
class RecordingMessages : public MessageSink {
public:
    struct Item {
        bool warning;
        int id;
        std::string text;
    };
    void Error(int id, const std::string& text) override { items.push_back({false, id, text}); }
    void Warning(int id, const std::string& text) override { items.push_back({true, id, text}); }
    std::vector<Item> items;
};

// Pictures are the output's: it says whether a file exists and loads it (handle >= 0).
class PictureService {
public:
    virtual ~PictureService() = default;
    virtual bool Exists(const std::string& path) = 0;
    virtual int Load(QvPictureEntry& entry) = 0;
};

// Fields of the open tables, when the table side is there to ask (otherwise placed table
// fields are taken as the records describe them).
class FieldCatalog {
public:
    virtual ~FieldCatalog() = default;
    virtual bool HasField(int table, std::uint32_t valueType, const std::string& name) = 0;
    virtual std::string TableName(int table) = 0;
};

// The table side, when it is there: opens the report's tables as their records arrive. Each
// open returns 0 or the engine's error code; a missing file is looked for along the data-file
// search before the read fails with "%s: %s" (the engine's text and the file name).
class TableOpener {
public:
    virtual ~TableOpener() = default;
    virtual int OpenMaster(const std::string& path) = 0;
    virtual int OpenMasterIndex(const std::string& path, const std::string& tag) = 0;
    // Opens a related table into slot `t.slot`; its index is opened by OpenRelatedIndex.
    virtual int OpenRelated(const QvRelatedTable& t, const std::string& path) = 0;
    // Opens the index of the related table and, when `t.linkFieldNumber` names its link field,
    // links the table to its parent through it (the 0xFF marker as path: by record number).
    virtual int OpenRelatedIndex(const QvRelatedTable& t, const std::string& path) = 0;
    // The number of the field `name` of value type `valueType` in the table of slot `slot` (the
    // link field of a related table), -1 when that table has no such field, -2 when the table
    // side cannot tell.
    virtual int FieldNumber(int slot, std::uint32_t valueType, const std::string& name) {
        (void)slot;
        (void)valueType;
        (void)name;
        return -2;
    }
    // The name the messages give the table of a slot.
    virtual std::string TableName(int slot) {
        (void)slot;
        return {};
    }
    // The run's memo text file (RI_MEMO or the report's own) with the record's second text;
    // a table side without one takes it as opened.
    virtual int OpenTextFile(const std::string& path, const std::string& second) {
        (void)path;
        (void)second;
        return 0;
    }
    // The report's database container (its path given, the name that opened it back); 0, or
    // non-zero after the container has said why. Its tables are then found by their names.
    virtual int OpenContainer(std::string& path) {
        (void)path;
        return 0;
    }
    // The path of a table of the open container by its name; "" when it holds none of the name.
    virtual std::string ContainerTablePath(const std::string& name) {
        (void)name;
        return {};
    }
    virtual bool IsHardError(int error) = 0;
    virtual std::string ErrorText(int error) = 0;
};

// The expression side, when it is there: compiles the report's calculated fields and total
// conditions after the stream's end, so that fields that no longer compile are dropped with
// their warning. Without it, expressions are kept as texts for the engine.
class ExpressionCompiler {
public:
    virtual ~ExpressionCompiler() = default;
    // The report's fields as read, before any of them is compiled: the calculated fields and
    // totals a text may name must be known by then. `dropped` marks fields already given up.
    virtual void BeginReport(const std::vector<QvField>& fields, const std::vector<std::uint8_t>& dropped) {
        (void)fields;
        (void)dropped;
    }
    // 0 and the result's type word, or a non-zero parser code.
    virtual int Compile(const std::string& text, std::uint32_t& resultType) = 0;
    // Name of a user function the report uses that is not compiled, "" when none.
    virtual std::string UncompiledUserFunction() { return {}; }
    // The run's filter; non-zero after the compiler has shown why it failed.
    virtual int CompileFilter() { return 0; }
};

// One "RI_ALIAS<n>" entry of the run: a related table's alias and what replaces its files.
struct AliasOverride {
    std::string alias, file, index, tag;
    int number = 0;  // n of the control field RI_ALIASn that gave it
};

// Values of the run-control record that act while a report is read.
struct RunValues {
    std::vector<AliasOverride> aliases;  // entries 1 to 99 in order
    std::string master;                  // RI_MASTER
    std::string indexPath;               // RI_MINDEX path
    int orderLetter = -1;                // RI_MINDEX order letter (-1 none, 0 'R')
    std::string indexTag;                // RI_MINDEX tag
    std::string memo;                    // RI_MEMO
    std::string container;               // RI_DBC (text control files)
    char scope = 'S';                    // RI_SCOPE
    std::string loScope, hiScope;        // RI_LOSCOPE, RI_HISCOPE
    // RI_QUERY: 'S' the report's rules, '?' the same after the rule editor, 'I' rules the editor
    // starts from nothing, 'E' every record, 'O' the run's filter in place of the rules.
    char query = 'S';
    bool hasFilter = false;       // a compiled RI_FILTER (query 'O' only)
    bool sortsOrGroups = false;   // RI_SORTn / RI_GROUPn given
    std::string outFile;          // RI_OUTFILE
    std::string defaultIndexExt;  // the X switch
    char statusLetter = 0;        // set to 'J' on an invalid run value
};

struct ReaderEnvironment {
    MessageSink* messages = nullptr;
    PictureService* pictures = nullptr;
    FieldCatalog* catalog = nullptr;
    ExpressionCompiler* compiler = nullptr;
    TableOpener* tables = nullptr;
    std::string dataDir;  // the default data directory ([Defaults] DataDir)
    RunValues* run = nullptr;
    std::uint8_t engineHardSpace = 183;
    std::string reportPath;                                   // the report or library file (for pictures beside it)
    std::string imageDir;                                     // the document's image directory
    std::int32_t horizontalScale = 100, verticalScale = 100;  // display percentages
    int measureSystem = 1;                                    // the document's: 1 inch system, 0 metric
};

}  // namespace qvreport
