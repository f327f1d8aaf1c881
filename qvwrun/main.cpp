// QVWRUN: the report runtime ZEPHOR starts for every print. The command line says what to run;
// the run driver does the rest and gives the process's exit code.
#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "qvwrun/output/font_table.h"
#include "qvwrun/messages/messages.h"
#include "qvwrun/report/open.h"
#include "qvwrun/run/command_line.h"
#include "qvwrun/run/dialog_support.h"
#include "qvwrun/run/file_choosing.h"
#include "qvwrun/expr/formatting.h"
#include "qvwrun/run/libraries.h"
#include "qvwrun/run/main_frame.h"
#include "qvwrun/run/message_dialog.h"
#include "qvwrun/run/runtime.h"
#include "qvwrun/run/settings.h"
#include "qvwrun/platform/win/locator.h"
#include "qvwrun/platform/win/profile.h"

int main(int argc, char** argv) {
    // A run that asks for no window needs no display: without one the runtime draws offscreen,
    // so it runs unattended, over ssh and under a service manager alike.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt frees the current font configuration as the application ends, and loads it first when the
    // run never did (an export touches no font): loading the site's fonts only to free them took a
    // good part of a short run. An empty configuration takes its place just before that.
    struct FontConfigurationRelease {
        ~FontConfigurationRelease() {
            if (FcConfig* empty = FcConfigCreate()) {
                FcConfigSetCurrent(empty);
                FcConfigDestroy(empty);  // the library holds it now
            }
        }
    } const fontConfigurationRelease;
    const QString platform = QGuiApplication::platformName();
    const bool display = platform != "offscreen" && platform != "minimal";
    const auto showBox = [display](const std::string& text, bool warning) {
        if (!display) {
            std::fprintf(stderr, "qvwrun: %s\n", text.c_str());
            return;
        }
        qvrun::RuntimeMessageBox(nullptr, text, std::string(qvreport::MessageText(107)),
                                 warning ? qvrun::MESSAGE_WARNING : qvrun::MESSAGE_ERROR);
    };

    // The location service comes first: every later step asks it for the files it needs.
    const qvwin::CExplicitLibraryManager locator;
    qvrun::Environment env;
    env.programDir = locator.m_strExeDir;
    std::error_code error;
    env.currentDir = std::filesystem::current_path(error).string();
    env.settingsFile = locator.m_strIniFile;
    const qvwin::ProfileFile dav = qvwin::ProfileFile::Load(qvwin::ResolveProfilePath(env.settingsFile));
    const qvrun::IntlSettings intl = qvrun::ReadIntlSettings(
        qvrun::SystemIntlSettings(qvwin::ProfileFile::Load(qvwin::SettingsDirectory() / "win.ini")), dav);
    env.intl = intl.document;
    env.settings = qvrun::ReadSettings(dav, intl.measureSystem);
    for (const int warning : env.settings.warnings) showBox(std::string(qvreport::MessageText(warning)), true);
    env.fileHandles = qvrun::GrantFileHandles(env.settings.fileHandles);
    if (env.fileHandles < qvrun::kLeastFileHandles) {
        showBox(std::string(qvreport::MessageText(754)), false);
        return 1;
    }
    // The site's sort order: found beside the program or in the designer's directory, else in
    // the settings directory; without one the plain comparisons stay.
    std::string sortFile = locator.GetSortFilePath();
    if (!std::filesystem::path(sortFile).is_absolute())
        sortFile = qvwin::CExplicitLibraryManager::FindInDirectory(qvwin::SettingsDirectory().string(), sortFile);
    if (!sortFile.empty() &&
        env.collation.LoadSortOrderFile(sortFile, [&](const std::string& text) { showBox(text, false); }))
        env.collation.InstallCompareTable();

    std::vector<std::string> args{std::string()};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    qvrun::CommandLine command;
    const auto isReportFile = [](const std::string& p) { return qvreport::IsCompoundFile(p); };
    auto refused = qvrun::ParseCommandLine(args, isReportFile, command);
    // The language is on from /HL on: a refusal after it is worded in the language too.
    if (command.languageFlag && qvrun::UseLanguageLibrary(locator, command.languageId) && refused) {
        command = {};
        refused = qvrun::ParseCommandLine(args, isReportFile, command);
    }
    if (refused) {
        if (refused->id != 0) showBox(refused->text, false);
        return 1;
    }
    qvrun::ApplySwitches(command, env.settings);
    env.homeDir = qvrun::HomeDirectory(qvwin::ProfileFile::Load(qvwin::ResolveProfilePath(locator.GetLinkIniPath())),
                                       env.programDir);
    // Freed when the program ends; one that does not load is forgotten without a word.
    const std::unique_ptr<qvwin::LoadedModule> addin =
        command.addinLibrary ? qvrun::LoadAddinLibrary(locator, *command.addinLibrary) : nullptr;
    const qvoutput::FontTable fonts = qvoutput::FontTable::FromSystem();
    env.fonts = &fonts;
    env.display = display;

    qvrun::Runtime runtime(command, env);
    runtime.showBox = showBox;
    std::unique_ptr<qvrun::MainFrame> frame;
    if (display) {
        runtime.openDocument = [](const std::string& file) {
            // The desktop's own program for the file: nothing of the settings goes into a command.
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(file).string())));
        };
        frame = std::make_unique<qvrun::MainFrame>();
        frame->bannerAllowed = command.banner && env.settings.showSplash != 0;
        runtime.frame = frame.get();
        // No help viewer here: the help asked for is named in the status bar.
        qvrun::InstallHelpKey([&frame](int context) { frame->SetStatusText("Help \"dav.hlp\": context " + std::to_string(context)); });
        runtime.chooseReportFile = [](const std::string& directory) {
            qvrun::FileChoice choice;
            choice.initialDirectory = directory;
            choice.filter = "Report Files (*.rp5;*.dav)|All Files (*.*)|";
            choice.defaultExtension = "rp5";
            choice.title = "Open Report";
            return qvrun::BrowseForFile(nullptr, choice).value_or(std::string());
        };
    }
    return runtime.Run();
}
