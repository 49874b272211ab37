/*
 * Converts between machine decimal text, as stored in table fields, and the Brazilian display
 * notation with thousands points and a decimal comma, and gives each display kind its spreadsheet
 * number format. Display runs digitsOf, then round, then notation on digit strings, so rounding is
 * decimal and exact; doubles are first turned into their shortest round-trip text. Texts that are
 * neither numbers nor dates come back unchanged. parseDecimal goes the other way, accepting a
 * sign, an R$ prefix, a % suffix and grouped digits, and returns machine text that parseNumber and
 * parseInteger convert further.
 */
#include "toolkit/br_format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace korvan::toolkit {

namespace {

// A number as decimal digits: sign, integer digits (no leading zeros but one), fraction digits.
struct Digits {
    bool negative = false;
    std::string whole;
    std::string fraction;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Machine decimal text: blanks around, an optional sign, digits with at most one point.
std::optional<Digits> digitsOf(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    Digits d;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        d.negative = s.front() == '-';
        s.remove_prefix(1);
    }
    const size_t point = s.find('.');
    const std::string_view whole = s.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    // Rejects a lone sign or point, so "-" or "." is not a number, while "5." and ".5" are
    // accepted.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    // A second point ends up in the fraction and fails the digit check, as do letters and inner
    // blanks.
    if (!std::all_of(whole.begin(), whole.end(), isDigit) || !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    d.whole.assign(whole);
    d.fraction.assign(fraction);
    return d;
}

std::optional<Digits> digitsOf(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    // The shortest text that reads back as the same double, so 0.1 gives "0.1" and not a long
    // binary expansion.
    return digitsOf(QString::number(value, 'f', QLocale::FloatingPointShortest).toStdString());
}

// Rounded to `decimals` (half away from zero), then trailing zeros dropped down to `minDecimals`.
void round(Digits& d, int minDecimals, int decimals)
{
    if (int(d.fraction.size()) > decimals) {
        // Only the first dropped digit decides, and the sign is kept apart: 2.345 to two decimals
        // looks at the 5 and becomes 2.35, and -2.345 becomes -2.35.
        const bool up = d.fraction[size_t(decimals)] >= '5';
        d.fraction.resize(size_t(decimals));
        if (up) {
            // Whole and fraction are joined so a carry can run through both: 9.996 to two decimals
            // keeps 9.99, adds one unit to get 1000, and splits back into 10 and 00.
            std::string all = d.whole + d.fraction;
            int i = int(all.size()) - 1;
            for (; i >= 0 && all[size_t(i)] == '9'; --i) all[size_t(i)] = '0';
            if (i < 0) all.insert(all.begin(), '1');
            else ++all[size_t(i)];
            d.whole = all.substr(0, all.size() - size_t(decimals));
            d.fraction = all.substr(all.size() - size_t(decimals));
        }
    }
    while (int(d.fraction.size()) > minDecimals && d.fraction.back() == '0') d.fraction.pop_back();
    if (int(d.fraction.size()) < minDecimals) d.fraction.append(size_t(minDecimals) - d.fraction.size(), '0');
    const size_t first = d.whole.find_first_not_of('0');
    d.whole = first == std::string::npos ? std::string("0") : d.whole.substr(first);
    // A value that rounds to zero loses its sign, so -0.001 with two decimals shows 0,00 and not
    // -0,00.
    if (d.whole == "0" && d.fraction.find_first_not_of('0') == std::string::npos) d.negative = false;
}

// Grouped in thousands with points, decimal comma; without the sign.
QString notation(const Digits& d)
{
    QString s;
    const int n = int(d.whole.size());
    for (int i = 0; i < n; ++i) {
        // A point goes before each digit that starts a group of three counted from the right:
        // 1234567 gives 1.234.567.
        if (i > 0 && (n - i) % 3 == 0) s += QLatin1Char('.');
        s += QLatin1Char(d.whole[size_t(i)]);
    }
    if (!d.fraction.empty()) s += QLatin1Char(',') + QString::fromLatin1(d.fraction.data(), qsizetype(d.fraction.size()));
    return s;
}

QString number(std::optional<Digits> d, int minDecimals, int maxDecimals, const char* prefix = "", const char* suffix = "")
{
    if (!d) return {};
    // A maxDecimals below minDecimals is raised to it, so the minimum always holds.
    round(*d, minDecimals, std::max(minDecimals, maxDecimals));
    // The minus goes before the prefix, giving -R$ 5,00.
    return (d->negative ? QStringLiteral("-") : QString()) + QLatin1String(prefix) + notation(*d) + QLatin1String(suffix);
}

// A text that is not a number is shown as it came.
QString numberOrText(std::string_view text, int minDecimals, int maxDecimals, const char* prefix = "",
                     const char* suffix = "")
{
    if (const auto d = digitsOf(text)) return number(d, minDecimals, maxDecimals, prefix, suffix);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// At least two decimals, or as many as the field stores when it stores more.
int unitDecimals(int stored) { return std::max(2, stored); }

} // namespace

QString formatNumber(double value, int minDecimals, int maxDecimals) { return number(digitsOf(value), minDecimals, maxDecimals); }
QString formatNumber(std::string_view text, int minDecimals, int maxDecimals) { return numberOrText(text, minDecimals, maxDecimals); }

QString formatMoney(double value) { return number(digitsOf(value), 2, 2, "R$ "); }
QString formatMoney(std::string_view text) { return numberOrText(text, 2, 2, "R$ "); }

QString formatUnitValue(double value, int stored) { return number(digitsOf(value), 2, unitDecimals(stored)); }
QString formatUnitValue(std::string_view text, int stored) { return numberOrText(text, 2, unitDecimals(stored)); }

QString formatQuantity(double value, int stored) { return number(digitsOf(value), 2, unitDecimals(stored)); }
QString formatQuantity(std::string_view text, int stored) { return numberOrText(text, 2, unitDecimals(stored)); }

QString formatPercent(double value, int stored) { return number(digitsOf(value), 2, unitDecimals(stored), "", "%"); }
QString formatPercent(std::string_view text, int stored) { return numberOrText(text, 2, unitDecimals(stored), "", "%"); }

QString formatDate(const QDate& date) { return date.isValid() ? date.toString(QStringLiteral("dd/MM/yyyy")) : QString(); }

QString formatDate(std::string_view text)
{
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (s.isEmpty()) return {};
    // Accepts the stored yyyyMMdd form, ISO dates and dates already shown as day/month/year. Text
    // matching none of them is returned untrimmed, as it came.
    for (const char* form : {"yyyyMMdd", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(s, QLatin1String(form));
        if (d.isValid()) return formatDate(d);
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString formatValue(std::string_view text, const DisplayFormat& f)
{
    const auto blank = [&] {
        // Blank means only spaces, tabs or NUL bytes, or nothing at all; such a field shows empty
        // for every kind except Plain, which returned above.
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\0'; });
    };
    if (f.kind == DisplayFormat::Plain) return QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (blank()) return {};
    switch (f.kind) {
    case DisplayFormat::Money: return formatMoney(text);
    case DisplayFormat::UnitValue: return formatUnitValue(text, f.decimals);
    case DisplayFormat::Quantity: return formatQuantity(text, f.decimals);
    case DisplayFormat::Percent: return formatPercent(text, f.decimals);
    case DisplayFormat::Date: return formatDate(text);
    case DisplayFormat::Plain: break;
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString formatValue(double value, const DisplayFormat& f)
{
    switch (f.kind) {
    case DisplayFormat::Money: return formatMoney(value);
    case DisplayFormat::UnitValue: return formatUnitValue(value, f.decimals);
    case DisplayFormat::Quantity: return formatQuantity(value, f.decimals);
    case DisplayFormat::Percent: return formatPercent(value, f.decimals);
    case DisplayFormat::Plain:
    // Plain and Date fall through to the shortest machine text, without grouping or comma.
    case DisplayFormat::Date: break;
    }
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

std::string spreadsheetFormat(const DisplayFormat& f)
{
    // Two decimals always, then optional ones up to those stored.
    const auto decimals = [&](const char* suffix) {
        // The extra '#' places show stored decimals only when they are non-zero. A field storing 4
        // decimals gets #,##0.00##, so 2.5 shows 2.50 and 0.0125 shows 0.0125.
        const int extra = std::max(0, unitDecimals(f.decimals) - 2);
        return "#,##0.00" + std::string(size_t(extra), '#') + suffix;
    };
    switch (f.kind) {
    case DisplayFormat::Money: return "\"R$ \"#,##0.00;-\"R$ \"#,##0.00";
    case DisplayFormat::UnitValue:
    case DisplayFormat::Quantity: return decimals("");
    case DisplayFormat::Percent: return decimals("\"%\"");
    case DisplayFormat::Date: return "dd/mm/yyyy";
    case DisplayFormat::Plain: break;
    }
    return {};
}

std::optional<std::string> parseDecimal(QStringView text)
{
    QStringView s = text.trimmed();
    bool negative = false;
    auto sign = [&] {
        if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
            negative = s.front() == QLatin1Char('-');
            s = s.mid(1).trimmed();
            return true;
        }
        return false;
    };
    // The sign may come before or after R$, so -R$ 5,00 and R$ -5,00 both give -5; a second sign
    // after R$ is not read once one came first.
    const bool signed_ = sign();
    if (s.startsWith(QLatin1String("R$"))) {
        s = s.mid(2).trimmed();
        if (!signed_) sign();
    }
    // A % is simply dropped, so 18,00% gives 18.00; the value is not divided by a hundred.
    if (s.endsWith(QLatin1Char('%'))) s = s.chopped(1).trimmed();

    const qsizetype comma = s.indexOf(QLatin1Char(','));
    const QStringView whole = comma < 0 ? s : s.left(comma);
    const QStringView fraction = comma < 0 ? QStringView() : s.mid(comma + 1);
    if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;

    std::string out = negative ? "-" : "";
    // The whole part: digits, or groups of three after a first group of one to three.
    const auto groups = whole.split(QLatin1Char('.'));
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const QStringView group = groups[g];
        // Without points any number of digits is accepted. With points, the first group has one to
        // three digits and the others exactly three: 1.234,56 passes and 12.34 fails. A point is
        // always a thousands separator, so 1.234 reads as 1234.
        const bool sizeOk = groups.size() == 1 ? true : g == 0 ? group.size() >= 1 && group.size() <= 3 : group.size() == 3;
        if (!sizeOk) return std::nullopt;
        for (QChar c : group) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
            out += char(c.unicode());
        }
    }
    // An empty whole part gets a zero, so ",5" gives 0.5 and "-,5" gives -0.5.
    if (whole.isEmpty()) out += '0';
    if (comma >= 0) {
        for (QChar c : fraction)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        if (!fraction.isEmpty()) out += '.' + fraction.toString().toStdString();
    }
    return out;
}

std::optional<double> parseNumber(QStringView text)
{
    const auto d = parseDecimal(text);
    if (!d) return std::nullopt;
    bool ok = false;
    const double v = QString::fromStdString(*d).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::optional<int64_t> parseInteger(QStringView text)
{
    const auto d = parseDecimal(text);
    if (!d) return std::nullopt;
    auto digits = digitsOf(*d);
    // A non-zero fraction means the value is not an integer; 12,00 is still accepted as 12.
    if (!digits || digits->fraction.find_first_not_of('0') != std::string::npos) return std::nullopt;
    const size_t first = digits->whole.find_first_not_of('0');
    const std::string whole = first == std::string::npos ? "0" : digits->whole.substr(first);
    // More than 18 significant digits could exceed int64_t, so such values are refused before the
    // digits are accumulated.
    if (whole.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : whole) v = v * 10 + (c - '0');
    return digits->negative ? -v : v;
}

} // namespace korvan::toolkit
