/*
 * Turns dates into text and back for the chosen date country. countryOf picks a row of kCountries,
 * and that row's order and separator drive both the formatting and textToDate, so the two
 * directions agree. A call without settings takes a copy of g_settings at that moment, so a change
 * applies from the next call. With the century off, only years in the hundred that start at the
 * epoch survive a round trip.
 */
#include "zephor/platform/gui/datetext.h"

#include <array>

namespace zephor::gui {
namespace {

enum class Order { YMD, DMY, MDY };

struct Country {
    int code;
    Order order;
    QChar sep;
};

constexpr std::array<Country, 8> kCountries{{
    {1, Order::MDY, u'/'},
    {2, Order::YMD, u'.'},
    {3, Order::DMY, u'/'},
    {4, Order::DMY, u'/'},
    {5, Order::DMY, u'.'},
    {6, Order::DMY, u'-'},
    {7, Order::YMD, u'/'},
    {8, Order::MDY, u'-'},
}};

Country countryOf(const DateSettings& s) {
    for (const Country& c : kCountries)
        if (c.code == s.country) return c;
    // An unlisted code gets the second row, country 2, so reordering the table would change this
    // fallback.
    return kCountries[1];
}

DateSettings g_settings;

// Places a two-digit year in the hundred years that start at the epoch. With epoch 1990, 95 gives
// 1995, while 89 first gives 1989, falls below the epoch and becomes 2089.
int fullYear(int twoDigits, int epoch) {
    int year = (epoch / 100) * 100 + twoDigits;
    if (year < epoch) year += 100;
    return year;
}

}  // namespace

DateSettings dateSettings() { return g_settings; }
void setDateSettings(DateSettings settings) { g_settings = settings; }

QChar dateSeparator(const DateSettings& s) { return countryOf(s).sep; }

QString dateFormHint(const DateSettings& s) {
    const Country c = countryOf(s);
    switch (c.order) {
    case Order::YMD: return QStringLiteral("YYYY") + c.sep + QStringLiteral("MM") + c.sep + QStringLiteral("DD");
    case Order::DMY: return QStringLiteral("DD") + c.sep + QStringLiteral("MM") + c.sep + QStringLiteral("YYYY");
    case Order::MDY: return QStringLiteral("MM") + c.sep + QStringLiteral("DD") + c.sep + QStringLiteral("YYYY");
    }
    return {};
}

QString emptyDateText(const DateSettings& s) {
    const Country c = countryOf(s);
    const QString year(s.century ? 4 : 2, u' '), other(2, u' ');
    switch (c.order) {
        case Order::YMD: return year + c.sep + other + c.sep + other;
        case Order::DMY:
        case Order::MDY: return other + c.sep + other + c.sep + year;
    }
    return {};
}

QString dateToText(const QDate& date, const DateSettings& s) {
    if (!date.isValid()) return emptyDateText(s);
    const Country c = countryOf(s);
    // The remainder cuts a year to its last two digits, so 2005 becomes "05".
    const auto two = [](int v) { return QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0')); };
    const QString y = s.century ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) : two(date.year());
    const QString m = two(date.month()), d = two(date.day());
    switch (c.order) {
    case Order::YMD: return y + c.sep + m + c.sep + d;
    case Order::DMY: return d + c.sep + m + c.sep + y;
    case Order::MDY: return m + c.sep + d + c.sep + y;
    }
    return {};
}

std::optional<QDate> textToDate(const QString& text, const DateSettings& s) {
    const Country c = countryOf(s);
    // The text of emptyDateText ends here, before the checks below would refuse its blank parts.
    if (text.trimmed().remove(c.sep).trimmed().isEmpty()) return QDate();
    QStringList parts = text.split(c.sep);
    // Digits alone, six or eight of them, are read in the country's order.
    if (const QString digits = text.trimmed(); parts.size() == 1 && (digits.size() == 6 || digits.size() == 8)) {
        // "900131" leaves two digits for the year and "19900131" four; in country 2 both give 31
        // January 1990 with epoch 1990.
        const int yearWidth = digits.size() - 4;
        switch (c.order) {
        case Order::YMD: parts = {digits.left(yearWidth), digits.mid(yearWidth, 2), digits.right(2)}; break;
        case Order::DMY: parts = {digits.left(2), digits.mid(2, 2), digits.mid(4)}; break;
        case Order::MDY: parts = {digits.left(2), digits.mid(2, 2), digits.mid(4)}; break;
        }
    }
    if (parts.size() != 3) return std::nullopt;
    std::array<int, 3> v{};
    for (int i = 0; i < 3; ++i) {
        const QString p = parts[i].trimmed();
        bool ok = false;
        v[i] = p.toInt(&ok);
        // Every part needs one or two digits; a four-digit year is accepted where the year is.
        if (!ok || p.isEmpty() || p.size() > 4 || v[i] < 0) return std::nullopt;
    }
    int y = 0, m = 0, d = 0;
    int yIndex = 0;
    switch (c.order) {
    case Order::YMD: y = v[0], m = v[1], d = v[2], yIndex = 0; break;
    case Order::DMY: d = v[0], m = v[1], y = v[2], yIndex = 2; break;
    case Order::MDY: m = v[0], d = v[1], y = v[2], yIndex = 2; break;
    }
    // Only the year may be longer than two digits, so "1990.001.05" is refused.
    for (int i = 0; i < 3; ++i)
        if (i != yIndex && parts[i].trimmed().size() > 2) return std::nullopt;
    // The typed length decides, not the value: "05" goes through the epoch, "0005" stays the year
    // 5.
    if (parts[yIndex].trimmed().size() <= 2) y = fullYear(y, s.epoch);
    const QDate date(y, m, d);
    if (!date.isValid()) return std::nullopt;
    return date;
}

}  // namespace zephor::gui
