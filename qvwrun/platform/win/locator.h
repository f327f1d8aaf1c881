#pragma once
// The runtime's one location service for the files it does not get from its command line:
// driver and export modules, settings files and the sort-order file. It only
// builds path names. Search order for modules: the program's directory, the directory
// registered for the report designer, the current directory, the settings directory (standing
// for the Windows directory), then PATH. Names match without regard to case; a module named
// "x.dll" is also found as "x.so".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "qvwrun/platform/win/registry.h"

namespace qvwin {

class CExplicitLibraryManager {
public:
    // exeDir empty: the directory of the running program.
    explicit CExplicitLibraryManager(std::string exeDir = {});

    std::string m_strExeDir;      // with trailing '/'
    std::string m_strAppPathDir;  // with trailing '/', "" when nothing is registered
    std::string m_strIniFile;     // full path of "dav.ini" beside the program, else the bare name

    std::string LocateFile(std::string_view name) const;
    std::string LocateDll(std::string_view name) const;
    std::string LocateIniFile(std::string_view name) const;
    std::string LocateSupportFile(std::string_view name) const;

    std::string GetPrinterDllPath() const { return LocateDll("qvpd.dll"); }
    std::string GetTextDllPath() const { return LocateDll("qvtxtx.dll"); }
    std::string GetCsvDllPath() const { return LocateDll("qvcsvx.dll"); }
    std::string GetXbaseDllPath() const { return LocateDll("qvdbfx.dll"); }
    std::string GetWorksheetDllPath() const { return LocateDll("qvwksx.dll"); }
    std::string GetRtfDllPath() const { return LocateDll("qvrtfx.dll"); }
    std::string GetHtmlDllPath() const { return LocateDll("qvhtml.dll"); }
    std::string GetViewerDllPath() const { return LocateDll("qvviewx.dll"); }
    // The language library of a language id (0: the system's), "repv<id>.dll" or, for the id's
    // primary language, "repv04<xx>.dll"; "" when neither is found.
    std::string LanguageDllPath(std::uint16_t languageId) const;
    std::string GetImagingDllName() const { return "snbd6w9s.dll"; }
    std::string GetChartServerDllName() const { return "GSWDLL32.DLL"; }
    std::string GetChartGraphDllName() const { return "GSWAG32.DLL"; }
    std::string GetSortFilePath() const { return LocateSupportFile("dav.srt"); }
    std::string GetFifIniPath() const { return LocateIniFile("qvwfif.ini"); }
    std::string GetLinkIniPath() const { return LocateIniFile("qvwlink.ini"); }
    std::string GetLinkIniSection() const { return "qvwlink"; }
    std::string GetLabelsIniPath() const { return LocateIniFile("qvlabels.ini"); }

    // The file in dir whose name equals name without regard to case ("" when none).
    static std::string FindInDirectory(const std::string& dir, std::string_view name);

private:
    std::string FindModule(const std::string& dir, std::string_view name) const;
};

// The running program's directory, with a trailing '/'.
std::string ProgramDirectory();

// The system's default language id (primary language with its default sublanguage), from the
// locale the environment names (LC_ALL, LC_MESSAGES, LANG); English (0x0409) for any other.
std::uint16_t SystemLanguageId();

// A loaded module (dlopen), closed when the object goes.
class LoadedModule {
public:
    static std::unique_ptr<LoadedModule> Load(const std::string& path, std::string* error = nullptr);
    explicit LoadedModule(void* handle) : handle_(handle) {}
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    void* Symbol(const char* name) const;

private:
    void* handle_;
};

}  // namespace qvwin
