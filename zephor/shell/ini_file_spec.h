#pragma once
// INIFILESPEC: named values in sections below a base key of the program's registry area (an INI
// file on this platform), and INITREGISTRY, which reads the three directories from there and
// writes defaults when they are missing. Nothing in the program uses them; they are kept whole.
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace zephor::shell {

class INIFILESPEC {
public:
    explicit INIFILESPEC(QString base = {}) : CSUBKEY(std::move(base)) {}
    virtual ~INIFILESPEC() = default;

    QString GETSUBKEY(const QString& section) const;
    std::uint32_t GETINT(const QString& section, const QString& entry) const;
    QString GETSTRING(const QString& section, const QString& entry) const;
    QString GETSTRINGUPPER(const QString& section, const QString& entry) const;
    std::vector<std::pair<QString, QString>> GETSECTION(const QString& section) const;
    bool WRITEINT(const QString& section, const QString& entry, std::uint32_t number);
    bool WRITESTRING(const QString& section, const QString& entry, const QString& text);
    bool DELETEENTRY(const QString& section, const QString& entry);
    bool DELETESECTION(const QString& section);
    INIFILESPEC& CREATE() { return *this; }

    QString CSUBKEY;
};

class WININIFILESPEC : public INIFILESPEC {
public:
    WININIFILESPEC() : INIFILESPEC(QString()) {}
};

// Reads GDBFDIR, GSTARTDIR and GIODIR from "Zephor\Directories"; when the first two are not both
// there, writes the nine defaults (the globals keep what was read).
void INITREGISTRY();

}  // namespace zephor::shell
