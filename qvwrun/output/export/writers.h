#pragma once
// The record drivers: each takes the export's columns when its output opens, then the values of
// the fields that print, a band printing at a time, and writes its format. Files are written
// beside their names and take them only when the export has succeeded: a failed export leaves
// whatever file was there.
#include <array>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qvwrun/output/export/columns.h"

namespace qvexport {

// A field's value as a record driver gets it.
struct ExportValue {
    // Raw: the value's bytes as the record holds them, before they are made one of the others.
    enum Kind { Blank, Text, Number, Date, Logical, Raw } kind = Blank;
    std::string text;        // Text: as stored (data files: the formatted value)
    double number = 0;       // Number
    int year = 0, month = 0, day = 0;  // Date
    bool logical = false;    // Logical
    std::array<std::uint8_t, 16> raw{};  // Raw
    bool rawInError = false;
};

// The status a driver leaves, as the export reports it.
enum WriterStatus : int {
    WRITER_OK = 0,
    WRITER_NO_FIELDS = 1,  // "No fields to export on selected line"
    WRITER_CANNOT_CREATE = 2,
    WRITER_NO_MEMORY = 3,
    WRITER_WRITE_ERROR = 4,
    // The file is written, but with only the rows its format holds.
    WRITER_ROWS_CUT = 5,
};

class RecordWriter {
public:
    virtual ~RecordWriter() = default;
    // Opens the output at `path` for these columns; a WriterStatus.
    virtual int Open(const std::string& path, const std::vector<Column>& columns) = 0;
    // The value of column `column` in the band printing now; false after a write error.
    virtual bool Write(std::size_t column, const ExportValue& value) = 0;
    // A value to fill in place of a Write of `column`, where the writer keeps its rows' values;
    // null where it does not.
    virtual ExportValue* Reserve(std::size_t column) { return nullptr; }
    // The band printing has ended: its row is complete. False after a write error.
    virtual bool EndRow() = 0;
    // Finishes the file and gives it its name; a WriterStatus. A writer destroyed without a
    // successful Finish leaves nothing behind.
    virtual int Finish() = 0;
};

// Text data and merge files: separated by commas, tabs or the user's separator, or fixed width.
std::unique_ptr<RecordWriter> MakeDataFileWriter(const DataFileOptions& options);
// A dBASE III table.
std::unique_ptr<RecordWriter> MakeXbaseWriter();
// A worksheet (".WKS"): the field names in the first row, a row per band printing (at most 8191
// rows); numbers and dates as numbers with their formats, other values as labels.
std::unique_ptr<RecordWriter> MakeWorksheetWriter();

// The same writer working on a thread of its own: the rows go to it in batches while the pass
// goes on reading records.
// `prepare` runs there on every value before the writer gets it.
std::unique_ptr<RecordWriter> InBackground(std::unique_ptr<RecordWriter> writer,
                                           std::function<void(std::size_t column, ExportValue& value)> prepare = {});

// A file written under a name of its own in the directory of its target and renamed to the
// target when complete.
class FileBeside {
public:
    explicit FileBeside(std::string target) : target_(std::move(target)) {}
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    // Creates the work file; false when the directory cannot take it.
    bool Create();
    std::FILE* Stream() { return stream_; }
    // Flushes and closes the work file; false on a write error (the work file is removed).
    bool Close();
    // Gives the closed work file the target's name.
    bool Commit();
    // Closes the work file and, when it closed and was `written` in full, gives it the target's
    // name: WRITER_OK, WRITER_WRITE_ERROR or WRITER_CANNOT_CREATE.
    int Finish(bool written);
    const std::string& Target() const { return target_; }

private:
    std::string target_, work_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// The cp1252 text in the DOS (PC) character set, code page 850.
std::string ToDosCharacters(const std::string& text);
// The cp1252 text in UTF-8.
std::string ToUtf8Characters(const std::string& text);

}  // namespace qvexport
