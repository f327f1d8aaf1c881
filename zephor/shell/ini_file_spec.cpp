/*
 * Reads and writes named settings through the functions of the settings store. Each method of
 * INIFILESPEC builds its key with GETSUBKEY() and passes the call on, keeping no values itself.
 * INITREGISTRY() works apart from the class: it fills the directory globals and, if needed, writes
 * the default settings.
 */
#include "zephor/shell/ini_file_spec.h"

#include "zephor/platform/gui/settings_store.h"
#include "zephor/shell/globals.h"

namespace zephor::shell {

// Base "A" and section "B" give "A\B"; an empty section addresses the base key itself.
QString INIFILESPEC::GETSUBKEY(const QString& section) const {
    return section.isEmpty() ? CSUBKEY : CSUBKEY + QLatin1Char('\\') + section;
}

std::uint32_t INIFILESPEC::GETINT(const QString& section, const QString& entry) const {
    return gui::queryRegInt(GETSUBKEY(section), entry);
}

// Trailing blanks are cut, leading ones stay. GETSTRINGUPPER() builds on this and so returns
// trimmed text too.
QString INIFILESPEC::GETSTRING(const QString& section, const QString& entry) const {
    QString s = gui::queryRegString(GETSUBKEY(section), entry);
    while (s.endsWith(u' ')) s.chop(1);
    return s;
}

QString INIFILESPEC::GETSTRINGUPPER(const QString& section, const QString& entry) const {
    return GETSTRING(section, entry).toUpper();
}

std::vector<std::pair<QString, QString>> INIFILESPEC::GETSECTION(const QString& section) const {
    return gui::queryRegArray(GETSUBKEY(section));
}

bool INIFILESPEC::WRITEINT(const QString& section, const QString& entry, std::uint32_t number) {
    return gui::setRegInt(GETSUBKEY(section), entry, number);
}

bool INIFILESPEC::WRITESTRING(const QString& section, const QString& entry, const QString& text) {
    return gui::setRegString(GETSUBKEY(section), entry, text);
}

// There is no delete call of its own: a null text goes to the store through WRITESTRING().
bool INIFILESPEC::DELETEENTRY(const QString& section, const QString& entry) { return WRITESTRING(section, entry, QString()); }

bool INIFILESPEC::DELETESECTION(const QString& section) { return gui::deleteRegKey(GETSUBKEY(section)); }

void INITREGISTRY() {
    const QString dirs = QStringLiteral("Zephor\\Directories");
    Globals& g = globals();
    g.GDBFDIR = gui::queryRegString(dirs, QStringLiteral("DBFDirectory")).toStdString();
    g.GSTARTDIR = gui::queryRegString(dirs, QStringLiteral("EXEDirectory")).toStdString();
    g.GIODIR = gui::queryRegString(dirs, QStringLiteral("IODirectory")).toStdString();
    // Both must be there to skip the defaults; an empty GIODIR alone does not cause them to be
    // written. If one is missing, the other is overwritten as well.
    if (!g.GDBFDIR.empty() && !g.GSTARTDIR.empty()) return;
    // The root of the current drive holds the default installation; this platform has one root.
    const QString dbf = QStringLiteral("/Zephor/DBF/"), exe = QStringLiteral("/Zephor/");
    const QString setup = QStringLiteral("Zephor\\Setup"), runtime = QStringLiteral("Zephor\\Runtime");
    // Only the store is changed from here on, so the globals get these directories at the next
    // call.
    gui::setRegString(dirs, QStringLiteral("DBFDirectory"), dbf);
    gui::setRegString(dirs, QStringLiteral("NTXDirectory"), dbf);
    gui::setRegString(dirs, QStringLiteral("RTFDirectory"), dbf);
    gui::setRegString(dirs, QStringLiteral("EXEDirectory"), exe);
    gui::setRegString(dirs, QStringLiteral("IODirectory"), exe);
    gui::setRegInt(setup, QStringLiteral("Maximized"), 0);
    gui::setRegInt(runtime, QStringLiteral("Debug"), 0);
    gui::setRegString(runtime, QStringLiteral("OpenDialog"), QStringLiteral("Yes"));
    gui::setRegString(runtime, QStringLiteral("CreateIndexes"), QStringLiteral("Yes"));
}

}  // namespace zephor::shell
