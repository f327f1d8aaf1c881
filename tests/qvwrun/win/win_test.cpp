/*
 * Checks how settings files are read, where modules and settings files are looked for, and how a
 * module is loaded. Each test that touches files builds its own directory tree and points the
 * settings directory, and where needed the current directory and PATH, into it. Those are
 * process-wide, so each is put back before the test ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/tempdir.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/platform/win/profile.h"
#include "qvwrun/platform/win/registry.h"

using namespace qvwin;
namespace fs = std::filesystem;

namespace {

// Points the settings directory at a temporary one for the test's lifetime.
class ScopedConfigHome {
public:
    explicit ScopedConfigHome(const fs::path& dir) {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Remembered apart from the text, since a variable that was unset must be removed again,
        // not set to an empty value.
        had_ = old != nullptr;
        // Copied, because the pointer from getenv may not survive the setenv that follows.
        if (old) old_ = old;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~ScopedConfigHome() {
        if (had_) ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    bool had_ = false;
    std::string old_;
};

// Changes the current directory for a scope. Declared after the temporary directory, it is
// destroyed first, so the process has left that directory before it goes.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

}  // namespace

TEST(Profile, ReadsLikeThePlatformProfileFunctions) {
    // Section and key names ignore case, the first of two equal keys wins, and [Defaults] and
    // [DEFAULTS] act as one section. A line without '=' yields no key.
    auto p = ProfileFile::Parse(
        "; comment\r\n[Defaults]\r\n DataDir = C:\\DATA \r\nLibDir=\"C:\\LIB\"\r\ndatadir=second\r\n"
        "Count=42abc\r\nNeg=-7\r\nHex=0x1F\r\nnoequals\r\n[labels]\r\nAddress=Address, L, 1\r\n[DEFAULTS]\r\nMore=1\r\n");
    EXPECT_EQ(p.GetString("defaults", "DATADIR", "x"), "C:\\DATA");
    EXPECT_EQ(p.GetString("Defaults", "LibDir", ""), "C:\\LIB");
    // The default is trimmed of blanks just as a stored value is.
    EXPECT_EQ(p.GetString("Defaults", "Missing", "  dflt "), "dflt");
    EXPECT_EQ(p.GetString("None", "x", "d"), "d");
    EXPECT_EQ(p.GetInt("Defaults", "Count", 0), 42);
    EXPECT_EQ(p.GetInt("Defaults", "Neg", 0), -7);
    EXPECT_EQ(p.GetInt("Defaults", "Hex", 0), 31);
    EXPECT_EQ(p.GetInt("Defaults", "None", 5), 5);
    // The last argument limits the length: "Address, L, 1" cut to 7 characters leaves "Address".
    EXPECT_EQ(p.GetString("Labels", "address", "", 7), "Address");
    EXPECT_EQ(p.Keys("defaults"), (std::vector<std::string>{"DataDir", "LibDir", "Count", "Neg", "Hex", "More"}));
}

TEST(Profile, ReadsFilesOnEveryCall) {
    testsupport::TempDir dir;
    ScopedConfigHome home(dir.path());
    // A bare name is the file in the settings directory.
    EXPECT_EQ(GetPrivateProfileString("Report", "MasterTable", "none", "own.ini"), "none");
    // The same lookup found nothing a moment ago, so this proves that an earlier miss is not
    // remembered.
    dir.write("qvwrun/own.ini", "[Report]\nMasterTable=EVENT.DBF\n");
    EXPECT_EQ(GetPrivateProfileString("report", "mastertable", "", "own.ini"), "EVENT.DBF");
    EXPECT_EQ(GetPrivateProfileString("report", "mastertable", "", "own.ini", 5), "EVENT");
    // A path with a directory is used as it is.
    const std::string own = dir.write("elsewhere.ini", "[Report]\nMasterTable=OTHER.DBF\n").string();
    EXPECT_EQ(GetPrivateProfileString("Report", "MasterTable", "", own), "OTHER.DBF");
}

// Modules and settings files come from the program's directory, then the designer's and the
// settings directory; never from the current directory or along PATH.
TEST(Locator, SearchOrderProgramDesignerNeverCurrentOrPath) {
    testsupport::TempDir dir;
    ScopedConfigHome home(dir / "config");
    for (const char* d : {"exe", "designer", "cwd", "onpath"}) fs::create_directories(dir / d);
    // The designer's directory is found through this registry entry, so it has to be on disk
    // before the manager looks it up.
    dir.write("config/qvwrun/registry.ini",
              "[" + std::string(RegistryStore::kDesignerAppPath) + "]\nPath=" + (dir / "designer").string() + "\n");
    dir.write("exe/DAV.INI", "[Defaults]\n");
    dir.write("designer/qvpd.so", "");
    dir.write("designer/qvlabels.ini", "");
    dir.write("cwd/qvtxtx.dll", "");
    dir.write("onpath/QVHTML.DLL", "");
    dir.write("exe/qvdbfx.so", "");
    dir.write("cwd/qvdbfx.so", "");
    ScopedCwd cwd(dir / "cwd");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir / "onpath").c_str(), 1);
    CExplicitLibraryManager m((dir / "exe").string());
    EXPECT_EQ(m.m_strIniFile, (dir / "exe" / "DAV.INI").string());
    EXPECT_EQ(m.m_strAppPathDir, (dir / "designer").string() + "/");
    EXPECT_EQ(m.GetPrinterDllPath(), (dir / "designer" / "qvpd.so").string());
    // The program's directory and the current one both hold this file; the program's wins.
    EXPECT_EQ(m.GetXbaseDllPath(), (dir / "exe" / "qvdbfx.so").string());
    // A file present only in the current directory or on PATH comes back as a bare name, the same
    // answer as for one that exists nowhere, such as qvrtfx.dll.
    EXPECT_EQ(m.GetTextDllPath(), "qvtxtx.dll");
    EXPECT_EQ(m.GetHtmlDllPath(), "qvhtml.dll");
    dir.write("cwd/dav.srt", "");
    EXPECT_EQ(m.GetSortFilePath(), "dav.srt");
    EXPECT_EQ(m.GetRtfDllPath(), "qvrtfx.dll");
    EXPECT_EQ(m.GetLabelsIniPath(), (dir / "designer" / "qvlabels.ini").string());
    EXPECT_EQ(m.GetFifIniPath(), "qvwfif.ini");
    dir.write("cwd/repv0409.dll", "");
    // A language module that is not found gives an empty string instead of a bare name.
    EXPECT_EQ(m.LanguageDllPath(0x409), "");
    dir.write("designer/REPV0407.SO", "");
    // 0x0C07 and 0x0407 share the low ten bits, 0x07, which hold the primary language.
    EXPECT_EQ(m.LanguageDllPath(0x0C07), (dir / "designer" / "REPV0407.SO").string());  // the primary language's
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(Locator, LoadsModulesByName) {
    std::string error;
    auto mod = LoadedModule::Load(QVTEST_MODULE, &error);
    ASSERT_TRUE(mod) << error;
    EXPECT_NE(mod->Symbol("QvModuleName"), nullptr);
    EXPECT_EQ(mod->Symbol("QvMissing"), nullptr);
    // A failed load returns an empty result and leaves its reason in the error text.
    EXPECT_FALSE(LoadedModule::Load("/nonexistent/qv.so", &error));
    EXPECT_FALSE(error.empty());
}
