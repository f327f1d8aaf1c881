#pragma once
// Small text services the export and the run share: band names for messages, default file
// extensions, and the international settings (numbers, currency, dates, times, measures) from the
// system's [intl] section, which a section of the same name in "dav.ini" overrides.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvwrun/expr/settings.h"
#include "qvwrun/platform/win/profile.h"

namespace qvrun {

// The band's name: "Title", "Record", "Summary", group headers "3-GrpHead" (a level without a
// group field) or "2GH-CUSTNO", footers likewise with "GrpFoot" and "GF"; page bands and other
// codes have none. `groupField` names the group field of each level ("" when not in use).
std::string BandName(int band, const std::array<std::string, 8>& groupField);

// Gives the name the extension (after its last point behind the last separator): forced, the old
// one is replaced; else only a name without one gets it. True when an extension was added.
bool SetDefaultExtension(std::string& name, std::string_view extension, bool force);

struct IntlSettings {
    qvexpr::QvDocSettings document;
    int measureSystem = 1;  // 1 hundredths of an inch, 0 tenths of a millimetre
};
// The [intl] values of the system settings file, each overridden by the same key of `dav`'s
// [intl] section; the Part's defaults where neither has it.
IntlSettings ReadIntlSettings(const qvwin::ProfileFile& system, const qvwin::ProfileFile& dav);

// The system's [intl] section of a Linux run: the settings file's own section when it has one,
// else the one the run's locale (LANG, LC_ALL, LC_NUMERIC, LC_TIME, LC_MONETARY,
// LC_MEASUREMENT) gives: decimal and thousands separators, short date and time pictures,
// morning and afternoon texts, the currency and the measurement system. `localeName` "" is the
// run's own; a locale that cannot be had gives an empty section.
qvwin::ProfileFile SystemIntlSettings(const qvwin::ProfileFile& systemFile, const std::string& localeName = "");

}  // namespace qvrun
