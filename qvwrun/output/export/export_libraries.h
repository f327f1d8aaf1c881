#pragma once
// Export libraries: the definitions the settings name in their [Export] section, and the host
// that loads a library, hands it the callbacks of export_library_api.h and runs the exports it
// asks for. A library is a shared object found by its file name in the program's own directory
// or in the configured library directory, never in the current directory or along PATH; a
// library text naming a program (".EXE") is refused. Only one host serves callbacks at a time:
// the one whose library call is running.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvwrun/output/export/export_library_api.h"
#include "qvwrun/output/export/export_options.h"
#include "qvwrun/output/export/record_export.h"
#include "qvwrun/output/font_table.h"
#include "qvwrun/output/page_driver.h"
#include "qvwrun/report/repio.h"
#include "qvwrun/report/engine/report_job.h"
#include "qvwrun/platform/win/profile.h"

namespace qvexport {

// The definitions: at most 30, each a name and its library text.
class ExportDefinitions {
public:
    static constexpr int kSlots = 30;
    ExportDefinitions() = default;
    ExportDefinitions(const ExportDefinitions&) = delete;
    ExportDefinitions& operator=(const ExportDefinitions&) = delete;

    // Reads "Export1", "Export2", ... of [Export] until the first missing or empty value; each
    // is "<name>,<library text>". An entry whose name or library text is longer than its field
    // is left out and told to `tooLong` by its key. The number of entries read.
    int Load(const qvwin::ProfileFile& settings, const std::function<void(const std::string& key)>& tooLong = {});
    // A definition of that name (an existing one keeps its library text); its index, or -1 for
    // an empty name, a name of 64 characters or more, a library text of 260 or more, or no free
    // slot.
    int Add(const std::string& name, const std::string& library);
    // The definition at `index`; null when there is none.
    QvExportDefinition* At(int index);
    // The index of the definition of that name, compared without regard to case; -1 when none.
    int Find(const std::string& name) const;
    std::vector<LibraryEntry> Entries() const;

    bool SetOptionText(int index, const char* text);
    bool SetCommand(int index, const char* command, std::int32_t show);
    bool SetData(int index, std::uint16_t length, const void* data);

private:
    struct Slot {
        QvExportDefinition definition{};
        std::string optionText, command;
        std::vector<std::uint8_t> data;
        bool used = false;
    };
    std::array<Slot, kSlots> slots_{};
};

// The library file of a library text: its leading blanks skipped, or the text after its last tab.
std::string LibraryFileOf(const std::string& libraryText, bool afterTab);
// Splits a command line into its program and arguments: blanks part them, double quotes hold
// blanks (and a doubled quote inside them stands for a quote). No shell sees it.
std::vector<std::string> CommandArguments(const std::string& commandLine);

class ExportLibraryHost {
public:
    ExportLibraryHost(qvreport::ReportJob& job, ExportOptions& options, const qvoutput::FontTable& fonts,
                      const qvoutput::PageSetup& setup, qvreport::MessageSink& messages);
    ~ExportLibraryHost();
    ExportLibraryHost(const ExportLibraryHost&) = delete;
    ExportLibraryHost& operator=(const ExportLibraryHost&) = delete;

    ExportDefinitions definitions;
    // Where libraries are found, in order.
    std::vector<std::string> libraryDirectories;
    // Starts a library's command (program and arguments); false when it could not be started.
    std::function<bool(const std::vector<std::string>& arguments)> startProgram;

    // The library's dialog for definition `index`. 1 when the library ran an export through its
    // run command, else 0 (after its message when the library could not be loaded).
    int RunInteractive(int index, void* owner);
    // The export of the definition of that name (destination 1 print, 2 file, 3 default) into
    // `outputFile`. 1 when the library ran, 0 after its message.
    int RunRuntime(const std::string& name, int destination, const std::string& outputFile);
    // Whether the last run command ran the export.
    bool CommandDone() const { return commandDone_; }

    // The callbacks, as the library reaches them.
    int SetFieldTypes(int index, std::uint32_t types);
    int SetFlags(int index, std::uint32_t flags);
    int FirstField(char* alias, char* name, char* description, std::int32_t* number);
    int NextField(char* alias, char* name, char* description, std::int32_t* number);
    int SelectField(int index, const char* alias, const char* name, std::int32_t kind, bool only);
    int SetOptionText(int index, const char* text);
    int SetCommand(int index, const char* command, std::int32_t show);
    int SetData(int index, std::uint16_t length, const void* data);
    int GetData(int index, std::uint16_t* length, const void** data);
    int SetOptionWord(int index, std::int32_t value);
    int RunCommand(int index);
    int DescribeItem(const char* alias, const char* name, char* text);

private:
    struct Item {
        std::string alias, name, description;
        int field = -1;
        std::uint32_t typeWord = 0;
    };
    // The library's handle, or null after its message.
    void* Load(const std::string& libraryText, bool afterTab, int failure, const std::string& argument);
    bool Matches(const Item& item) const;
    int NextMatch(char* alias, char* name, char* description, std::int32_t* number);
    int Export(int index);

    qvreport::ReportJob& job_;
    ExportOptions& options_;
    const qvoutput::FontTable& fonts_;
    qvoutput::PageSetup setup_;
    qvreport::MessageSink& messages_;
    std::vector<Item> items_;
    std::size_t cursor_ = 0;
    bool listBuilt_ = false;
    std::uint32_t typeMask_ = 0;
    bool characters_ = false;
    FieldSelection selection_;
    bool commandDone_ = false;
};

}  // namespace qvexport
