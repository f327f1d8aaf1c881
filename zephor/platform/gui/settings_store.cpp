#include "zephor/platform/gui/settings_store.h"

#include <QDir>
#include <QSettings>

namespace zephor::gui {
namespace {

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

QString queryRegString(const QString& subKey, const QString& name) {
    return open().value(keyOf(subKey, name)).toString();
}

std::uint32_t queryRegInt(const QString& subKey, const QString& name) {
    bool ok = false;
    const qulonglong v = open().value(keyOf(subKey, name)).toString().trimmed().toULongLong(&ok);
    return ok ? static_cast<std::uint32_t>(v) : 0;
}

std::vector<std::pair<QString, QString>> queryRegArray(const QString& subKey) {
    QSettings s = open();
    const QString g = groupOf(subKey);
    if (!g.isEmpty()) s.beginGroup(g);
    std::vector<std::pair<QString, QString>> out;
    for (const QString& k : s.childKeys()) out.emplace_back(k, s.value(k).toString());
    return out;
}

bool setRegString(const QString& subKey, const QString& name, const QString& text) {
    QDir().mkpath(QFileInfo(registryFilePath()).absolutePath());
    QSettings s = open();
    s.setValue(keyOf(subKey, name), text);
    s.sync();
    return s.status() == QSettings::NoError;
}

bool setRegInt(const QString& subKey, const QString& name, std::uint32_t value) {
    return setRegString(subKey, name, QString::number(value));
}

bool deleteRegKey(const QString& subKey) {
    QSettings s = open();
    const QString g = groupOf(subKey);
    if (g.isEmpty()) return false;
    s.remove(g);
    s.sync();
    return s.status() == QSettings::NoError;
}

int accessLevel() {
    return static_cast<int>(queryRegInt(QStringLiteral("Zephor\\Runtime"), QStringLiteral("AccessLevel")));
}

}  // namespace zephor::gui
