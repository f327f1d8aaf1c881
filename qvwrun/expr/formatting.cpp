/*
 * Builds band names and default file extensions, and turns the international settings into the
 * values the document formatting uses. The settings pass through two stages that share the key
 * names of an [intl] section. SystemIntlSettings supplies such a section, either the file's own or
 * one filled from the locale, and ReadIntlSettings turns sections into typed values. A key that
 * the first stage cannot fill is left unset, so the second stage's default applies. Renaming a key
 * or changing its coding therefore has to be done in both.
 */
#include "qvwrun/expr/formatting.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace qvrun {

// Codes 20 to 27 and 70 to 77 map to levels 1 to 8, which keeps the index `level - 1` inside the
// array. Band 22 is level 3: "3-GrpHead" without a field, "3GH-CUSTNO" with one.
std::string BandName(int band, const std::array<std::string, 8>& groupField) {
    auto group = [&](int level, const char* plain, const char* shortName) {
        const std::string& field = groupField[std::size_t(level - 1)];
        if (field.empty()) return std::to_string(level) + "-" + plain;
        return std::to_string(level) + shortName + "-" + field;
    };
    if (band == 5) return "Title";
    if (band == 60) return "Record";
    if (band == 110) return "Summary";
    if (band >= 20 && band <= 27) return group(band - 19, "GrpHead", "GH");
    if (band >= 70 && band <= 77) return group(band - 69, "GrpFoot", "GF");
    return {};
}

// `extension` comes without its point. With `force` and an empty extension the old one is still
// removed, yet the result is false because nothing was added. A name that ends in a point counts
// as having an extension.
bool SetDefaultExtension(std::string& name, std::string_view extension, bool force) {
    if (name.empty() || (!force && extension.empty())) return false;
    const auto base = name.find_last_of("\\/:");
    const auto dot = name.find_last_of('.');
    // A point before the last separator belongs to a directory: "data.old\report" has no
    // extension, and "dbf" makes it "data.old\report.dbf".
    const bool has = dot != std::string::npos && (base == std::string::npos || dot > base);
    if (!force && has) return false;
    if (has) name.erase(dot);
    if (extension.empty()) return false;
    name += '.';
    name += extension;
    return true;
}

IntlSettings ReadIntlSettings(const qvwin::ProfileFile& system, const qvwin::ProfileFile& dav) {
    auto get = [&](const char* key, const std::string& def, std::size_t size = 0xFFFF) {
        // The system file's value serves as the default of the `dav` lookup, which gives the order
        // `dav`, system, built-in default for each key separately.
        return dav.GetString("intl", key, system.GetString("intl", key, def, size), size);
    };
    auto number = [&](const char* key, int def) { return dav.GetInt("intl", key, system.GetInt("intl", key, def)); };
    auto firstChar = [](const std::string& s, char def) { return s.empty() ? def : s[0]; };
    IntlSettings out;
    qvexpr::QvDocSettings& d = out.document;
    out.measureSystem = number("iMeasure", 1) == 0 ? 0 : 1;
    d.shortDatePicture = get("sShortDate", "M/D/Y", 79);
    std::string longDate = get("sLongDate", "MMMM d, yyyy", 79);
    // Only a quoted blank at the very start is dropped; quotes elsewhere in the picture stay.
    if (longDate.rfind("' '", 0) == 0) longDate.erase(0, 3);
    d.longDatePicture = longDate;
    d.morningText = get("s1159", "am", 7);
    d.afternoonText = get("s2359", "pm", 7);
    for (std::string* s : {&d.morningText, &d.afternoonText})
        for (char& c : *s) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string time = get("sTime", ":");
    // An empty time separator becomes a blank, whereas an empty decimal or thousands separator
    // below falls back to its default character.
    d.timeSeparator = time.empty() ? ' ' : time[0];
    d.clock24 = number("iTime", 0) != 0;
    d.leadingZero = number("iTLZero", 1) != 0;
    d.negativeCurrencyStyle = number("iNegCurr", 0);
    d.decimalSeparator = firstChar(get("sDecimal", "."), '.');
    d.thousandsSeparator = firstChar(get("sThousand", ","), ',');
    qvexpr::QvDocSettings::CurrencyFromIntl(d, get("sCurrency", "$", 15), number("iCurrency", 0));
    return out;
}

namespace {

// A picture of the locale's date or time format ("%d.%m.%Y") in the settings' letters
// ("dd.MM.yyyy"); "" when it holds a conversion without a letter here.
std::string PictureOf(const char* format) {
    // "%d/%m/%Y" becomes "dd/MM/yyyy". The month is upper case and the minutes lower case, which
    // keeps the two apart in the result.
    std::string out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // A lone '%' at the end makes this read the terminating zero, which lands in `default` and
        // returns before the loop could step past the string. Flags and modifiers, as in "%-d",
        // end there too.
        switch (*++p) {
            case 'd':
            case 'e': out += "dd"; break;
            case 'm': out += "MM"; break;
            case 'Y': out += "yyyy"; break;
            case 'y': out += "yy"; break;
            case 'D': out += "MM/dd/yy"; break;
            case 'F': out += "yyyy-MM-dd"; break;
            case 'H': out += "HH"; break;
            case 'I': out += "hh"; break;
            case 'M': out += "mm"; break;
            case 'S': out += "ss"; break;
            case 'p': out += "tt"; break;
            case 'T': out += "HH:mm:ss"; break;
            case 'r': out += "hh:mm:ss tt"; break;
            case 'R': out += "HH:mm"; break;
            default: return {};
        }
    }
    return out;
}

// A single character of the settings' code page (the separators): plain ASCII only.
bool OneCharacter(const char* text) {
    return text && std::strlen(text) == 1 && static_cast<unsigned char>(text[0]) < 0x80;
}

}  // namespace

namespace {

// The locale a category of the run takes from the environment ("" none, or the plain C one).
std::string LocaleFor(const char* category) {
    // The first variable that is set and not empty decides. A plain C locale ends the search
    // instead of passing it on, so LC_ALL=C wins over a LANG that names a country.
    for (const char* name : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        const std::string locale = value;
        if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return {};
        return locale;
    }
    return {};
}

}  // namespace

qvwin::ProfileFile SystemIntlSettings(const qvwin::ProfileFile& systemFile, const std::string& localeName) {
    // An existing section is taken whole: the locale does not fill in keys it lacks.
    if (systemFile.HasSection("intl")) return systemFile;
    qvwin::ProfileFile out = systemFile;
    const auto set = [&](const char* key, const std::string& value) {
        if (!value.empty()) out.Set("intl", key, value);
    };
    // Each group of settings from its own category; a category without a locale of its own
    // leaves the defaults.
    const auto with = [&](int mask, const char* category, const std::function<void(locale_t)>& read) {
        // A given `localeName` serves all categories and skips the environment, along with its
        // test for the C locale.
        const std::string name = localeName.empty() ? LocaleFor(category) : localeName;
        if (name.empty()) return;
        const locale_t locale = ::newlocale(mask, name.c_str(), locale_t(0));
        if (locale == locale_t(0)) return;
        // The strings `read` obtains belong to the locale object, so they have to be copied before
        // it is freed below.
        read(locale);
        ::freelocale(locale);
    };
    with(LC_NUMERIC_MASK, "LC_NUMERIC", [&](locale_t locale) {
        if (const char* radix = ::nl_langinfo_l(RADIXCHAR, locale); OneCharacter(radix)) set("sDecimal", radix);
        if (const char* thousands = ::nl_langinfo_l(THOUSEP, locale); OneCharacter(thousands))
            set("sThousand", thousands);
    });
    with(LC_TIME_MASK, "LC_TIME", [&](locale_t locale) {
        set("sShortDate", PictureOf(::nl_langinfo_l(D_FMT, locale)));
        const std::string time = PictureOf(::nl_langinfo_l(T_FMT, locale));
        // The first character that is neither a picture letter nor a blank is the separator:
        // "HH:mm:ss" gives ":".
        if (const auto separator = time.find_first_not_of("HhmstT "); separator != std::string::npos)
            set("sTime", time.substr(separator, 1));
        // A capital H stands for the 24-hour clock. An empty picture says nothing about the clock,
        // so the key stays unset.
        if (!time.empty()) set("iTime", time.find('H') != std::string::npos ? "1" : "0");
        set("s1159", ::nl_langinfo_l(AM_STR, locale));
        set("s2359", ::nl_langinfo_l(PM_STR, locale));
    });
    with(LC_MONETARY_MASK, "LC_MONETARY", [&](locale_t locale) {
        // The symbol where the code page can show it, before the amount or after it.
        const char* symbol = ::nl_langinfo_l(CRNCYSTR, locale);
        // The first character of this item tells the symbol's position and the rest is the symbol:
        // "-$" gives "$" with code 0, "+kr" gives "kr" with code 3. A position without a symbol
        // sets nothing.
        if (!symbol || !symbol[0] || !symbol[1]) return;
        const std::string text = symbol + 1;
        // One byte outside ASCII, as in a UTF-8 euro sign, leaves both symbol and position unset.
        if (!std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
        set("sCurrency", text);
        set("iCurrency", symbol[0] == '+' ? "3" : "0");
    });
    with(LC_MEASUREMENT_MASK, "LC_MEASUREMENT", [&](locale_t locale) {
        const char* measure = ::nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, locale);
        // The item is a number held in one byte, not text, hence the comparison with 2 instead of
        // '2'.
        if (measure) set("iMeasure", measure[0] == 2 ? "1" : "0");  // 2: inches
    });
    return out;
}

}  // namespace qvrun
