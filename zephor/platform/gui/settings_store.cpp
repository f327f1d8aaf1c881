/*
 * Reads unsigned numbers from an INI file. A sub key and a value name are joined into one
 * slash-separated QSettings key, and each query opens the file through a fresh QSettings object.
 */
#include "zephor/platform/gui/settings_store.h"

#include <QDir>
#include <QSettings>

namespace zephor::gui {
namespace {

// "\Zephor\Runtime\" becomes "Zephor/Runtime"; a key of slashes alone becomes empty, and keyOf
// then uses the bare name.
QString groupOf(const QString& subKey) {
    QString g = subKey;
    g.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (g.startsWith(QLatin1Char('/'))) g.remove(0, 1);
    while (g.endsWith(QLatin1Char('/'))) g.chop(1);
    return g;
}

QString keyOf(const QString& subKey, const QString& name) {
    const QString g = groupOf(subKey);
    return g.isEmpty() ? name : g + QLatin1Char('/') + name;
}

QSettings open() { return QSettings(registryFilePath(), QSettings::IniFormat); }

}  // namespace

QString registryFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/zephor/registry.ini");
}

std::uint32_t queryRegInt(const QString& subKey, const QString& name) {
    bool ok = false;
    // Parsed as decimal, so "0x10" or a missing value fails and gives 0.
    const qulonglong v = open().value(keyOf(subKey, name)).toString().trimmed().toULongLong(&ok);
    return ok ? static_cast<std::uint32_t>(v) : 0;
}

int accessLevel() {
    return static_cast<int>(queryRegInt(QStringLiteral("Zephor\\Runtime"), QStringLiteral("AccessLevel")));
}

}  // namespace zephor::gui
