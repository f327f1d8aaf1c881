/*
 * Runs export libraries loaded at run time and carries out what they ask for through a table of
 * callbacks. Definitions are read from the settings into fixed slots, and a slot's index
 * identifies the definition in the calls between host and library. A run opens the library, makes
 * the host active for the thread and calls the entry point. The library then sets types and flags,
 * walks the fields, selects some, names the output file and issues the command. RunCommand exports
 * through a temporarily rewritten report definition and may then start a program.
 */
#include "qvwrun/output/export/export_libraries.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "qvwrun/output/export/page_exports.h"
#include "file_names.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/platform/win/locator.h"

extern char** environ;

namespace qvexport {

namespace fs = std::filesystem;

namespace {

// Copies `text` into a buffer of `size` bytes, cut to fit, with its terminating zero.
void CopyOut(char* to, std::size_t size, const std::string& text) {
    // A null buffer or a size of 0 is left alone. Otherwise at most size - 1 bytes are copied:
    // "Memo" in a buffer of 4 becomes "Mem" and the zero.
    if (!to || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// The host whose library call is running: the callbacks act on it.
thread_local ExportLibraryHost* active = nullptr;

// Runs f on the active host. With no host active in the calling thread, the library gets
// QVEXP_NO_DEFINITION; as the pointer is thread-local, this includes calls from a thread the
// library started itself.
template <class F>
int OnActive(F f) {
    return active ? f(*active) : QVEXP_NO_DEFINITION;
}

// The entries are matched to the members of QvExportCallbacks by position, so their order must not
// change. The lambdas capture nothing, which lets them become plain function pointers; that is why
// they find the host through active. The two SelectField entries differ in the last argument: true
// clears the selection first, false adds to it.
const QvExportCallbacks kCallbacks = {
    [](int i, std::uint32_t t) { return OnActive([&](ExportLibraryHost& h) { return h.SetFieldTypes(i, t); }); },
    [](int i, std::uint32_t f) { return OnActive([&](ExportLibraryHost& h) { return h.SetFlags(i, f); }); },
    [](char* a, char* n, char* d, std::int32_t* x) { return OnActive([&](ExportLibraryHost& h) { return h.FirstField(a, n, d, x); }); },
    [](char* a, char* n, char* d, std::int32_t* x) { return OnActive([&](ExportLibraryHost& h) { return h.NextField(a, n, d, x); }); },
    [](int i, const char* a, const char* n, const char*, std::int32_t, std::int32_t k) {
        return OnActive([&](ExportLibraryHost& h) { return h.SelectField(i, a, n, k, true); });
    },
    [](int i, const char* a, const char* n, const char*, std::int32_t, std::int32_t k) {
        return OnActive([&](ExportLibraryHost& h) { return h.SelectField(i, a, n, k, false); });
    },
    [](int i, const char* t) { return OnActive([&](ExportLibraryHost& h) { return h.SetOptionText(i, t); }); },
    [](int i, const char* c, std::int32_t s) { return OnActive([&](ExportLibraryHost& h) { return h.SetCommand(i, c, s); }); },
    [](int i, std::uint16_t l, const void* d) { return OnActive([&](ExportLibraryHost& h) { return h.SetData(i, l, d); }); },
    [](int i, std::uint16_t* l, const void** d) { return OnActive([&](ExportLibraryHost& h) { return h.GetData(i, l, d); }); },
    [](int i, std::int32_t v, std::int32_t) { return OnActive([&](ExportLibraryHost& h) { return h.SetOptionWord(i, v); }); },
    [](int i) { return OnActive([&](ExportLibraryHost& h) { return h.RunCommand(i); }); },
    [](const char* a, const char* n, const char*, std::int32_t, char* t, std::int32_t) {
        return OnActive([&](ExportLibraryHost& h) { return h.DescribeItem(a, n, t); });
    },
};

// Makes a host the one the callbacks reach while it is in scope.
class ActiveHost {
public:
    // The previous host is remembered and put back, so a run started inside another run's callback
    // returns the callbacks to the outer host.
    explicit ActiveHost(ExportLibraryHost& host) : previous_(active) { active = &host; }
    ~ActiveHost() { active = previous_; }

private:
    ExportLibraryHost* previous_;
};

// A program started with its arguments, not waited for.
bool SpawnProgram(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    // The pointers refer to the strings in arguments, so these must stay unchanged until the spawn
    // call returns. The array needs a closing null pointer.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A first argument without a slash is looked up in PATH. Success means the program was
    // started, and says nothing about how it ends.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The program runs on its own; its end is collected so that it leaves no zombie behind.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace

// ---- Definitions

int ExportDefinitions::Load(const qvwin::ProfileFile& settings, const std::function<void(const std::string& key)>& tooLong) {
    // Reads Export1, Export2 and so on until a key has no value, so a gap ends the list: with
    // Export1 and Export3 set, Export3 is not read. The count covers every nonempty entry, also
    // one refused for its length or not added because the slots are full.
    int count = 0;
    for (int i = 1;; ++i) {
        const std::string key = "Export" + std::to_string(i);
        const std::string value = settings.GetString("Export", key, "");
        if (value.empty()) break;
        ++count;
        // The first comma divides name from library: "Letters, lib.dll" gives "Letters" and "
        // lib.dll", whose leading space LibraryFileOf drops later. Without a comma the whole value
        // is the name and the library is empty.
        const auto comma = value.find(',');
        const std::string name = value.substr(0, comma), library = comma == std::string::npos ? std::string() : value.substr(comma + 1);
        // A name or library text longer than its field is refused, not cut.
        if (value.size() > 1023 || name.size() >= sizeof(QvExportDefinition::name) || library.size() >= sizeof(QvExportDefinition::library)) {
            if (tooLong) tooLong(key);
            continue;
        }
        Add(name, library);
    }
    return count;
}

// Returns the slot index, or -1 if the name is empty, a text does not fit with its terminating
// zero, or no slot is free. A name already present, compared exactly, returns its slot and keeps
// the library text stored there.
int ExportDefinitions::Add(const std::string& name, const std::string& library) {
    if (name.empty() || name.size() >= sizeof(QvExportDefinition::name) || library.size() >= sizeof(QvExportDefinition::library)) return -1;
    for (int i = 0; i < kSlots; ++i)
        if (slots_[std::size_t(i)].used && name == slots_[std::size_t(i)].definition.name) return i;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = slots_[std::size_t(i)];
        if (s.used) continue;
        s = Slot{};
        s.used = true;
        CopyOut(s.definition.name, sizeof s.definition.name, name);
        CopyOut(s.definition.library, sizeof s.definition.library, library);
        return i;
    }
    return -1;
}

// Turns an index from a library or from Find into a definition. A negative, too large or unused
// index gives null, so the -1 of a failed Find can be passed straight in.
QvExportDefinition* ExportDefinitions::At(int index) {
    if (index < 0 || index >= kSlots || !slots_[std::size_t(index)].used) return nullptr;
    return &slots_[std::size_t(index)].definition;
}

// Ignores case, unlike the comparison in Add. If slots hold both "Letter" and "LETTER", the lower
// slot is returned for either.
int ExportDefinitions::Find(const std::string& name) const {
    for (int i = 0; i < kSlots; ++i)
        if (slots_[std::size_t(i)].used && Upper(slots_[std::size_t(i)].definition.name) == Upper(name)) return i;
    return -1;
}

std::vector<LibraryEntry> ExportDefinitions::Entries() const {
    std::vector<LibraryEntry> entries;
    for (const Slot& s : slots_)
        if (s.used) entries.push_back({s.definition.name, s.definition.library});
    return entries;
}

bool ExportDefinitions::SetOptionText(int index, const char* text) {
    QvExportDefinition* d = At(index);
    if (!d) return false;
    Slot& s = slots_[std::size_t(index)];
    s.optionText = text ? text : "";
    // The definition points into the slot's own string, so the text outlives the library's buffer
    // and the pointer holds until the text is set again. Empty or null text becomes a null
    // pointer, which RunCommand tests for.
    d->optionText = s.optionText.empty() ? nullptr : s.optionText.c_str();
    return true;
}

bool ExportDefinitions::SetCommand(int index, const char* command, std::int32_t show) {
    QvExportDefinition* d = At(index);
    if (!d) return false;
    Slot& s = slots_[std::size_t(index)];
    s.command = command ? command : "";
    // Kept in the slot like the option text. A null command makes RunCommand stop after the export
    // without starting a program.
    d->command = s.command.empty() ? nullptr : s.command.c_str();
    d->showCommand = show;
    return true;
}

bool ExportDefinitions::SetData(int index, std::uint16_t length, const void* data) {
    QvExportDefinition* d = At(index);
    if (!d) return false;
    Slot& s = slots_[std::size_t(index)];
    // The block before is replaced, not kept alongside.
    if (length == 0 || !data) s.data.clear();
    else s.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    // Length and pointer are both taken from the copy, so they agree: a zero length or null data
    // reads back as 0 and null.
    d->dataLength = std::uint16_t(s.data.size());
    d->data = s.data.empty() ? nullptr : s.data.data();
    return true;
}

// Finds the file name within a library text. With afterTab, what follows the last tab counts, so
// "Title\tlib.dll" gives "lib.dll"; otherwise the whole text counts. Leading spaces are dropped,
// and a text of nothing but spaces gives an empty name, which Load reports as a failure.
std::string LibraryFileOf(const std::string& libraryText, bool afterTab) {
    std::string text = libraryText;
    const auto tab = text.rfind('\t');
    if (afterTab && tab != std::string::npos) text = text.substr(tab + 1);
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Splits at spaces and tabs outside double quotes. The line run "my file.txt" "a""b" gives three
// arguments: run, my file.txt and a"b. A quote left open reaches to the end of the line, and a
// backslash is an ordinary character.
std::vector<std::string> CommandArguments(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::string current;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        const char c = commandLine[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote. The look ahead must come before
            // the test for a closing quote, or the first of the pair would end the quoted part.
            if (c == '"' && i + 1 < commandLine.size() && commandLine[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            // Setting inWord here makes an empty pair of quotes count as an empty argument instead
            // of vanishing.
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) arguments.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) arguments.push_back(current);
    return arguments;
}

// ---- The host

ExportLibraryHost::ExportLibraryHost(qvreport::ReportJob& job, ExportOptions& options, const qvoutput::FontTable& fonts,
                                     const qvoutput::PageSetup& setup, qvreport::MessageSink& messages)
    : startProgram(SpawnProgram), job_(job), options_(options), fonts_(fonts), setup_(setup), messages_(messages) {}

// Keeps later callbacks in this thread from reaching a destroyed host.
ExportLibraryHost::~ExportLibraryHost() {
    if (active == this) active = nullptr;
}

// Opens a library, or reports the failure and returns null. The directories are tried in order and
// the first match wins; a .DLL name is also tried with .so in the same directory before the next
// one. A name containing a slash leaves path empty and so ends in the failure message.
void* ExportLibraryHost::Load(const std::string& libraryText, bool afterTab, int failure, const std::string& argument) {
    const std::string file = LibraryFileOf(libraryText, afterTab);
    std::string path;
    // Programs are not libraries; names with a directory of their own are not looked for.
    const bool program = Upper(fs::path(file).extension().string()) == ".EXE";
    if (!program && !file.empty() && file.find('/') == std::string::npos) {
        for (const std::string& dir : libraryDirectories) {
            path = qvwin::CExplicitLibraryManager::FindInDirectory(dir, file);
            if (path.empty() && Upper(fs::path(file).extension().string()) == ".DLL")
                path = qvwin::CExplicitLibraryManager::FindInDirectory(dir, fs::path(file).replace_extension(".so").string());
            if (!path.empty()) break;
        }
    }
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a run. RTLD_LOCAL keeps
    // the library's symbols from serving libraries loaded later.
    void* handle = path.empty() || program ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Changing the number also changes the text: 1125 is formatted with argument, and the
        // follow-up message 1121 is left out.
        if (program) failure = 1125;
        messages_.Error(failure, qvreport::FormatMessage(failure, failure == 1120 ? libraryText : argument));
        if (failure == 1120) messages_.Error(1121, qvreport::FormatMessage(1121));
    }
    return handle;
}

// Returns 1 if the library's last RunCommand got as far as an export. A missing definition,
// library or entry point gives 0, and so does a library that returns without a command.
int ExportLibraryHost::RunInteractive(int index, void* owner) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return 0;
    void* library = Load(d->library, true, 1120, d->library);
    if (!library) return 0;
    // Cleared before the call, so the outcome of an earlier run does not count for this one.
    commandDone_ = false;
    const auto entry = reinterpret_cast<QvExpInteractiveEntry>(::dlsym(library, QVEXP_INTERACTIVE_ENTRY));
    if (!entry) {
        messages_.Error(1124, qvreport::FormatMessage(1124));
    } else {
        // The inner scope ends before the library is closed, so the host is active for just this
        // call.
        ActiveHost host(*this);
        entry(index, owner, nullptr, &kCallbacks, 13, d);
    }
    ::dlclose(library);
    return commandDone_ ? 1 : 0;
}

// Returns 1 once the entry point has been called, whatever the library then did; 0 means the call
// was not reached. A name that is not found travels as index -1 and ends in message 1122.
int ExportLibraryHost::RunRuntime(const std::string& name, int destination, const std::string& outputFile) {
    const int index = definitions.Find(name);
    QvExportDefinition* d = definitions.At(index);
    if (!d) {
        messages_.Error(1122, qvreport::FormatMessage(1122, name));
        return 0;
    }
    // Here the whole library text is the file name, while RunInteractive takes the part after the
    // last tab.
    void* library = Load(d->library, false, 1125, name);
    if (!library) return 0;
    const auto entry = reinterpret_cast<QvExpRuntimeEntry>(::dlsym(library, QVEXP_RUNTIME_ENTRY));
    if (!entry) {
        messages_.Error(1125, qvreport::FormatMessage(1125, name));
        ::dlclose(library);
        return 0;
    }
    // A file destination starts afresh, but only once the library is there to write it.
    std::error_code ec;
    // A directory or device of this name is left in place. The error_code forms do not throw on a
    // file system error, so a failed removal does not stop the run.
    if (destination == 2 && !outputFile.empty() && fs::is_regular_file(outputFile, ec)) fs::remove(outputFile, ec);
    commandDone_ = false;
    {
        ActiveHost host(*this);
        entry(index, nullptr, nullptr, &kCallbacks, 13, d->name, destination, "", outputFile.c_str());
    }
    ::dlclose(library);
    return 1;
}

// ---- Callbacks

int ExportLibraryHost::SetFieldTypes(int index, std::uint32_t types) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return QVEXP_NO_DEFINITION;
    d->fieldTypes = types;
    // The mask is rebuilt from zero, so a second call replaces the earlier choice. It holds the
    // report's own type bits, which Matches compares with typeWord.
    typeMask_ = 0;
    if (types & QVEXP_MEMO) typeMask_ |= qvreport::FT_MEMO;
    if (types & QVEXP_NUMERIC) typeMask_ |= qvreport::FT_NUMERIC;
    if (types & QVEXP_LOGICAL) typeMask_ |= qvreport::FT_LOGICAL;
    if (types & QVEXP_DATE) typeMask_ |= qvreport::FT_DATE;
    if (types & QVEXP_DATETIME) typeMask_ |= qvreport::FT_DATETIME;
    if (types & QVEXP_TIME) typeMask_ |= qvreport::FT_TIME;
    // Character fields are kept apart from the mask because Matches knows them by the absence of
    // all six other type bits.
    characters_ = (types & QVEXP_CHARACTER) != 0;
    return QVEXP_OK;
}

int ExportLibraryHost::SetFlags(int index, std::uint32_t flags) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return QVEXP_NO_DEFINITION;
    d->flags = flags;
    // Flags must be set before fields are selected: a selection made earlier is lost here, and
    // RunCommand would then find nothing to export.
    selection_.fields.clear();
    return QVEXP_OK;
}

// Tells whether an item is of a type the library asked for. A numeric field passes the first test
// if FT_NUMERIC is in the mask; a field with none of the six bits passes the second if characters
// are wanted. Other bits of typeWord are ignored.
bool ExportLibraryHost::Matches(const Item& item) const {
    constexpr std::uint32_t kinds = qvreport::FT_NUMERIC | qvreport::FT_LOGICAL | qvreport::FT_DATE | qvreport::FT_MEMO |
                                    qvreport::FT_DATETIME | qvreport::FT_TIME;
    if (item.typeWord & typeMask_ & kinds) return true;
    return characters_ && !(item.typeWord & kinds);
}

// Moves cursor_ to the next item of a wanted type, hands it out and steps past it, so each call
// goes on where the last one stopped. At the end the cursor stays there and further calls give
// QVEXP_END_OF_LIST again.
int ExportLibraryHost::NextMatch(char* alias, char* name, char* description, std::int32_t* number) {
    while (cursor_ < items_.size() && !Matches(items_[cursor_])) ++cursor_;
    if (cursor_ >= items_.size()) return QVEXP_END_OF_LIST;
    const Item& item = items_[cursor_++];
    // No lengths come from the library, so its buffers must have at least these fixed sizes.
    // Longer texts are cut.
    CopyOut(alias, QVEXP_ALIAS_SIZE, item.alias);
    CopyOut(name, QVEXP_NAME_SIZE, item.name);
    CopyOut(description, QVEXP_DESCRIPTION_SIZE, item.description);
    *number = item.field;
    return QVEXP_OK;
}

int ExportLibraryHost::FirstField(char* alias, char* name, char* description, std::int32_t* number) {
    if (!alias || !name || !description || !number) return QVEXP_MISSING_ARGUMENT;
    // The report's named fields that are not aliases, with the alias of their table.
    const qvreport::QvReportDefinition& def = job_.Definition();
    // Each call builds the list anew from the definition. It takes in fields of every type, since
    // NextMatch does the filtering.
    items_.clear();
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        const qvreport::QvField& f = def.fields[i];
        if (f.name.empty() || f.role == qvreport::FieldRole::Alias) continue;
        Item item;
        // This index into def.fields stands for the field from here through the selection to
        // Export, so it holds only while the definition's field list keeps its order.
        item.field = int(i);
        item.name = f.name;
        item.typeWord = f.typeWord;
        if (f.table == 0) {
            // Without an alias the file name serves, less directory and extension:
            // "data/orders.dbf" gives "orders".
            item.alias = def.sources.masterAlias.empty() ? fs::path(def.sources.masterPath).stem().string() : def.sources.masterAlias;
        } else {
            // The loop does not stop at a match, so the last fitting table supplies the alias.
            // With no match it stays empty.
            for (const qvreport::QvRelatedTable& r : def.sources.related)
                if (r.number == f.table || r.slot == f.table) item.alias = r.alias.empty() ? fs::path(r.path).stem().string() : r.alias;
        }
        // The order of the tests decides when several bits are set: date-time comes before date,
        // so a field with both reads "Date-time".
        const char* kind = (f.typeWord & qvreport::FT_NUMERIC)    ? "Numeric"
                           : (f.typeWord & qvreport::FT_LOGICAL)  ? "Logical"
                           : (f.typeWord & qvreport::FT_DATETIME) ? "Date-time"
                           : (f.typeWord & qvreport::FT_DATE)     ? "Date"
                           : (f.typeWord & qvreport::FT_MEMO)     ? "Memo"
                           : (f.typeWord & qvreport::FT_TIME)     ? "Time"
                                                                  : "Character";
        // A numeric field Total of width 9 reads "Total Numeric 9".
        item.description = f.name + " " + kind + " " + std::to_string(f.width);
        items_.push_back(std::move(item));
    }
    // Set for an empty list too, after which NextField answers QVEXP_END_OF_LIST.
    listBuilt_ = true;
    cursor_ = 0;
    // This code means the report has no named field to offer. If there are fields but none of a
    // wanted type, NextMatch gives QVEXP_END_OF_LIST instead.
    if (items_.empty()) return QVEXP_NOTHING_THERE;
    return NextMatch(alias, name, description, number);
}

int ExportLibraryHost::NextField(char* alias, char* name, char* description, std::int32_t* number) {
    if (!listBuilt_) return QVEXP_NOTHING_THERE;
    if (!alias || !name || !description || !number) return QVEXP_MISSING_ARGUMENT;
    return NextMatch(alias, name, description, number);
}

// Adds a field by the exact alias and name, so FirstField must have built the list; a null text
// counts as empty. With only set, the old selection is gone even if the new name is then not
// found. A field may be selected repeatedly, each time adding an entry with its own kind.
int ExportLibraryHost::SelectField(int index, const char* alias, const char* name, std::int32_t kind, bool only) {
    if (!definitions.At(index)) return QVEXP_NO_DEFINITION;
    if (only) selection_.fields.clear();
    const std::string a = alias ? alias : "", n = name ? name : "";
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.alias == a && i.name == n; });
    if (it == items_.end()) return QVEXP_NOT_FOUND;
    selection_.fields.push_back({it->field, kind});
    return QVEXP_OK;
}

int ExportLibraryHost::SetOptionText(int index, const char* text) {
    return definitions.SetOptionText(index, text) ? QVEXP_OK : QVEXP_NO_DEFINITION;
}

int ExportLibraryHost::SetCommand(int index, const char* command, std::int32_t show) {
    return definitions.SetCommand(index, command, show) ? QVEXP_OK : QVEXP_NO_DEFINITION;
}

int ExportLibraryHost::SetData(int index, std::uint16_t length, const void* data) {
    return definitions.SetData(index, length, data) ? QVEXP_OK : QVEXP_NO_DEFINITION;
}

int ExportLibraryHost::GetData(int index, std::uint16_t* length, const void** data) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return QVEXP_NO_DEFINITION;
    // The library receives a pointer to the slot's block, not a copy, and it holds until the next
    // SetData on that slot.
    if (!length || !data) return QVEXP_MISSING_ARGUMENT;
    *length = d->dataLength;
    *data = d->data;
    return QVEXP_OK;
}

int ExportLibraryHost::SetOptionWord(int index, std::int32_t value) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return QVEXP_NO_DEFINITION;
    d->optionWord = value;
    return QVEXP_OK;
}

// Gives a fixed text for a listed item and an empty one otherwise. It looks in the list built by
// FirstField, so before that nothing is found. A null buffer still gets the result code.
int ExportLibraryHost::DescribeItem(const char* alias, const char* name, char* text) {
    const std::string a = alias ? alias : "", n = name ? name : "";
    const bool listed = std::any_of(items_.begin(), items_.end(), [&](const Item& i) { return i.alias == a && i.name == n; });
    if (text) CopyOut(text, QVEXP_DESCRIPTION_SIZE, listed ? "Not available in runtime" : "");
    return listed ? QVEXP_OK : QVEXP_NOT_FOUND;
}

// Exports first and starts the program after, so the program finds the output file complete.
int ExportLibraryHost::RunCommand(int index) {
    QvExportDefinition* d = definitions.At(index);
    if (!d) return QVEXP_NO_DEFINITION;
    // The option text is the name of the output file. Export relies on this test, since it makes a
    // string from the pointer without checking it.
    if (!d->optionText || selection_.fields.empty()) {
        commandDone_ = false;
        return QVEXP_NOTHING_THERE;
    }
    const bool grouped = (d->flags & QVEXP_GROUPED_TOTALS) != 0;
    const long groups = std::count_if(selection_.fields.begin(), selection_.fields.end(),
                                      [](const SelectedField& s) { return s.kind == SELECT_GROUP; });
    // Eight group fields are accepted and nine refused. Without the grouped flag their number does
    // not matter.
    if (grouped && groups > 8) {
        commandDone_ = false;
        return QVEXP_NOTHING_THERE;
    }
    const int exported = Export(index);
    // Set even when nothing was exported, so RunInteractive returns 1 for an export that was tried
    // and came out empty.
    commandDone_ = true;
    if (!exported) return QVEXP_NOT_FOUND;
    if (!d->command) return QVEXP_OK;
    const std::vector<std::string> arguments = CommandArguments(d->command);
    // An empty startProgram is treated like a program that could not be started. The exported file
    // stays in place either way.
    if (startProgram && startProgram(arguments)) return QVEXP_OK;
    messages_.Error(0, std::string("Error running export command: ") + d->command);
    return 3;  // the program was not found (2), plus one
}

int ExportLibraryHost::Export(int index) {
    QvExportDefinition* d = definitions.At(index);
    const std::string file = d->optionText;
    qvreport::QvReportDefinition& def = job_.Definition();
    // The report as the selection wants it for this one export, put back afterwards: one line
    // of the record band holding the selected fields side by side, every other object off the
    // lines, and for grouped totals the records in the order of their group fields.
    const qvreport::QvReportDefinition saved = def;
    const bool grouped = (d->flags & QVEXP_GROUPED_TOTALS) != 0;
    // Starting from the report's first line carries over the settings that are not overwritten
    // below.
    qvreport::QvLineEntry line = def.lines[0];
    line.band = qvreport::BAND_RECORD;
    line.printWhen = -1;
    line.flags = 0;
    def.lines[0] = line;
    def.lines[1] = qvreport::QvLineEntry{};
    constexpr std::uint8_t kOff = 255;
    for (qvreport::QvField& f : def.fields) f.place.line = kOff;
    for (qvreport::QvTextObject& t : def.texts) t.place.line = kOff;
    for (qvreport::QvLineBox& b : def.lineBoxes) b.line = kOff;
    for (qvreport::QvPictureEntry& p : def.pictures) p.line = kOff;
    for (qvreport::QvChartEntry& c : def.charts) c.line = kOff;
    int left = 0;
    for (const SelectedField& s : selection_.fields) {
        qvreport::QvField& f = def.fields[std::size_t(s.field)];
        if (f.place.line == 0) continue;
        f.placed = true;
        f.place.line = 0;
        f.place.kind = (f.place.kind | qvreport::OBJECT_FIELD) & ~qvreport::OBJECT_GRAPHICS;
        // Each character takes a tenth of an inch, with a minimum of one character, and a further
        // tenth separates the columns. A field of width 5 fills half an inch, and the next begins
        // 0.6 inch from its left edge. The right edge is inclusive, hence the - 1.
        const int width = std::max(f.width, 1) * qvreport::LAYOUT_UNITS_PER_INCH / 10;
        f.place.left = left;
        f.place.right = left + width - 1;
        left += width + qvreport::LAYOUT_UNITS_PER_INCH / 10;
    }
    if (grouped) {
        // The report's own groups and sorting give way to the selected group fields, in the order
        // of selection. With B as group, A of another kind and C as group, the records are sorted
        // by B, then C, and -1 remains in the unused levels. Without grouped totals the report's
        // own groups and sort order stay in force.
        def.groups = {};
        def.sortFields.fill(-1);
        def.sortOrder.fill(1);
        std::size_t level = 0;
        for (const SelectedField& s : selection_.fields)
            if (s.kind == SELECT_GROUP && level < def.sortFields.size()) def.sortFields[level++] = s.field;
    }
    def.UpdateLastLineIndex();
    // The flag goes on a copy, so the library's selection stays as it was for another command.
    FieldSelection selection = selection_;
    selection.grouped = grouped;
    int result = 0;
    // Text output takes precedence over the xbase flag, and with neither set a worksheet is
    // written. The text export is not given the selection and depends on the layout made above;
    // the record export receives it directly.
    if (d->flags & QVEXP_TEXT_OUTPUT) {
        result = RunTextExport(job_, file, fonts_, setup_, options_.textOptions, messages_);
    } else {
        const int type = (d->flags & QVEXP_XBASE_OUTPUT) ? EXPORT_XBASE : EXPORT_WORKSHEET;
        result = RunRecordExport(job_, type, file, messages_, &selection);
        std::error_code ec;
        // An export of no record writes no file: it produced nothing.
        if (result && !fs::exists(WithDefaultExtension(file, type, 0), ec)) result = 0;
    }
    // A return added between the copy and this line would leave the job with the rewritten
    // one-line report.
    def = saved;
    return result;
}

}  // namespace qvexport
