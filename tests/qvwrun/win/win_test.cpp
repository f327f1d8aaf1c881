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
        had_ = old != nullptr;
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

class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() { fs::current_path(old_); }

private:
    fs::path old_;
};

}  // namespace

TEST(Profile, ReadsLikeThePlatformProfileFunctions) {
    auto p = ProfileFile::Parse(
        "; comment\r\n[Defaults]\r\n DataDir = C:\\DATA \r\nLibDir=\"C:\\LIB\"\r\ndatadir=second\r\n"
        "Count=42abc\r\nNeg=-7\r\nHex=0x1F\r\nnoequals\r\n[labels]\r\nAddress=Address, L, 1\r\n[DEFAULTS]\r\nMore=1\r\n");
    EXPECT_EQ(p.GetString("defaults", "DATADIR", "x"), "C:\\DATA");
    EXPECT_EQ(p.GetString("Defaults", "LibDir", ""), "C:\\LIB");
    EXPECT_EQ(p.GetString("Defaults", "Missing", "  dflt "), "dflt");
    EXPECT_EQ(p.GetString("None", "x", "d"), "d");
    EXPECT_EQ(p.GetInt("Defaults", "Count", 0), 42);
    EXPECT_EQ(p.GetInt("Defaults", "Neg", 0), -7);
    EXPECT_EQ(p.GetInt("Defaults", "Hex", 0), 31);
    EXPECT_EQ(p.GetInt("Defaults", "None", 5), 5);
    EXPECT_EQ(p.GetString("Labels", "address", "", 7), "Address");
    EXPECT_EQ(p.Keys("defaults"), (std::vector<std::string>{"DataDir", "LibDir", "Count", "Neg", "Hex", "More"}));
}

TEST(Profile, WritesAndDeletesThroughFiles) {
    testsupport::TempDir dir;
    ScopedConfigHome home(dir.path());
    EXPECT_TRUE(WritePrivateProfileString("intl", "sDecimal", ",", "win.ini"));
    EXPECT_TRUE(WritePrivateProfileString("INTL", "iDate", "1", "win.ini"));
    EXPECT_EQ(GetProfileString("Intl", "sdecimal", "."), ",");
    EXPECT_EQ(GetProfileInt("intl", "IDATE", 0), 1);
    EXPECT_TRUE(fs::exists(dir / "qvwrun" / "win.ini"));
    EXPECT_TRUE(WritePrivateProfileString("intl", "sDecimal", std::nullopt, "win.ini"));
    EXPECT_EQ(GetProfileString("intl", "sDecimal", "."), ".");
    // A path with a directory is used as it is.
    std::string own = (dir / "own.ini").string();
    WritePrivateProfileString("Report", "MasterTable", "EVENT.DBF", own);
    EXPECT_EQ(GetPrivateProfileString("report", "mastertable", "", own), "EVENT.DBF");
}

TEST(Registry, StoreKeepsKeysAndValues) {
    testsupport::TempDir dir;
    RegistryStore reg(dir / "registry.ini");
    std::string key = "HKEY_CLASSES_ROOT\\DAV.Input.1";
    EXPECT_FALSE(reg.KeyExists(key));
    reg.CreateKey(key);
    EXPECT_TRUE(reg.KeyExists("hkey_classes_root\\dav.input.1"));
    EXPECT_FALSE(reg.QueryString(key, "").has_value());
    EXPECT_TRUE(reg.SetString(key, "Path", "/opt/qvwrun"));
    EXPECT_TRUE(reg.SetNumber(key, "Flags", 0x1234abcd));
    RegistryStore again(dir / "registry.ini");
    EXPECT_EQ(again.QueryString(key, "path"), "/opt/qvwrun");
    EXPECT_EQ(again.QueryNumber(key, "Flags"), 0x1234abcdu);
    EXPECT_FALSE(again.QueryNumber(key, "Path").has_value());
    EXPECT_TRUE(again.DeleteValue(key, "Path"));
    EXPECT_FALSE(again.QueryString(key, "Path").has_value());
}

// Modules and settings files come from the program's directory, then the designer's and the
// settings directory; never from the current directory or along PATH.
TEST(Locator, SearchOrderProgramDesignerNeverCurrentOrPath) {
    testsupport::TempDir dir;
    ScopedConfigHome home(dir / "config");
    for (const char* d : {"exe", "designer", "cwd", "onpath"}) fs::create_directories(dir / d);
    RegistryStore reg(dir / "reg.ini");
    reg.SetString(RegistryStore::kDesignerAppPath, "Path", (dir / "designer").string());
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
    CExplicitLibraryManager m((dir / "exe").string(), &reg);
    EXPECT_EQ(m.m_strIniFile, (dir / "exe" / "DAV.INI").string());
    EXPECT_EQ(m.m_strAppPathDir, (dir / "designer").string() + "/");
    EXPECT_EQ(m.GetPrinterDllPath(), (dir / "designer" / "qvpd.so").string());
    EXPECT_EQ(m.GetXbaseDllPath(), (dir / "exe" / "qvdbfx.so").string());
    EXPECT_EQ(m.GetTextDllPath(), "qvtxtx.dll");
    EXPECT_EQ(m.GetHtmlDllPath(), "qvhtml.dll");
    dir.write("cwd/dav.srt", "");
    EXPECT_EQ(m.GetSortFilePath(), "dav.srt");
    EXPECT_EQ(m.GetRtfDllPath(), "qvrtfx.dll");
    EXPECT_EQ(m.GetLabelsIniPath(), (dir / "designer" / "qvlabels.ini").string());
    EXPECT_EQ(m.GetFifIniPath(), "qvwfif.ini");
    dir.write("cwd/repv0409.dll", "");
    EXPECT_EQ(m.LanguageDllPath(0x409), "");
    dir.write("designer/REPV0407.SO", "");
    EXPECT_EQ(m.LanguageDllPath(0x0C07), (dir / "designer" / "REPV0407.SO").string());  // the primary language's
    ::setenv("PATH", oldPath.c_str(), 1);
}

TEST(Locator, LoadsModulesByName) {
    std::string error;
    auto mod = LoadedModule::Load(QVTEST_MODULE, &error);
    ASSERT_TRUE(mod) << error;
    EXPECT_NE(mod->Symbol("QvModuleName"), nullptr);
    EXPECT_EQ(mod->Symbol("QvMissing"), nullptr);
    EXPECT_FALSE(LoadedModule::Load("/nonexistent/qv.so", &error));
    EXPECT_FALSE(error.empty());
}
