#pragma once
// The one Brazilian notation of values the user reads and types (Qt Core only: usable headless).
//
//     formatMoney(2490)                 "R$ 2.490,00"      always two decimals
//     formatUnitValue(27.9, 6)          "27,90"            at least two decimals, up to the
//     formatUnitValue(1.23456, 6)       "1,23456"          stored ones, zeros past two dropped
//     formatQuantity(1234.5, 4)         "1.234,50"         as a unit value, never a currency sign
//     formatPercent(18)                 "18,00%"           (7.6 → "7,60%")
//     formatDate(QDate(2024, 3, 5))     "05/03/2024"
//
// Each formatter also takes the value as stored decimal text ("2490.000000", "-0.5"), exact
// whatever its digits; a text that is not a number is returned as it came. Rounding is half away
// from zero on the decimal digits.
//
// Typed numbers: a decimal comma and thousands points ("1.234,5", "1234,50", "-1.234"); a point is
// always a thousands point and must group three digits ("1.556" is 1556; "27.9" is refused); an
// "R$" before and a "%" after are allowed; blanks around are ignored.
//
//     parseNumber("1.234,5")            1234.5
//     parseDecimal("1.234,50")          "1234.50"          (the typed digits, for storing exactly)
//     parseInteger("1.556")             1556               (a CFOP typed with or without its point)
#include <QDate>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan::toolkit {

// Any number with `minDecimals` to `maxDecimals` decimals (trailing zeros past the minimum
// dropped), grouped in thousands.
QString formatNumber(double value, int minDecimals, int maxDecimals);
QString formatNumber(std::string_view decimalText, int minDecimals, int maxDecimals);

QString formatMoney(double value);
QString formatMoney(std::string_view decimalText);

QString formatUnitValue(double value, int storedDecimals);
QString formatUnitValue(std::string_view decimalText, int storedDecimals);

QString formatQuantity(double value, int storedDecimals);
QString formatQuantity(std::string_view decimalText, int storedDecimals);

// A rate given in percent (18 is 18 %): two decimals, more when stored and not zero.
QString formatPercent(double value, int storedDecimals = 2);
QString formatPercent(std::string_view decimalText, int storedDecimals = 2);

// How a column or a field shows its values: the one description the windows give their grids and
// fields. `decimals` is what the value is stored with (a unit value, quantity or percentage shows
// up to that many; money always two). Plain shows the stored text as it is (codes kept as typed).
struct DisplayFormat {
    enum Kind { Plain, Money, UnitValue, Quantity, Percent, Date };
    Kind kind = Plain;
    int decimals = 2;

    static DisplayFormat plain() { return {Plain, 0}; }
    static DisplayFormat money() { return {Money, 2}; }
    static DisplayFormat unitValue(int decimals) { return {UnitValue, decimals}; }
    static DisplayFormat quantity(int decimals) { return {Quantity, decimals}; }
    static DisplayFormat percent(int decimals = 2) { return {Percent, decimals}; }
    static DisplayFormat date() { return {Date, 0}; }
    // Whether the values are numbers (right-aligned, sorted and exported as numbers).
    bool numeric() const { return kind == Money || kind == UnitValue || kind == Quantity || kind == Percent; }
};

// A stored value (decimal text "2490.000000", a date as the store gives it) as the format shows it;
// blank gives ""; a text that is not a value of that kind is returned as it came.
QString formatValue(std::string_view storedText, const DisplayFormat& format);
QString formatValue(double value, const DisplayFormat& format);
// The spreadsheet number format that shows values as formatValue does (the spreadsheet program puts
// its own decimal and thousands signs): "\"R$ \"#,##0.00;-\"R$ \"#,##0.00" for money, "#,##0.00##"
// for a unit value or quantity stored with four decimals, "0.00\"%\"" for a percentage (the stored
// 18 shows as 18,00%), "dd/mm/yyyy" for dates, "" for plain texts.
std::string spreadsheetFormat(const DisplayFormat& format);

// "dd/mm/aaaa"; "" for an invalid date.
QString formatDate(const QDate& date);
// From the store's texts ("20240305" as a DBF keeps it, "2024-03-05", or already "05/03/2024");
// blank gives "", anything else is returned as it came.
QString formatDate(std::string_view storedText);

// The typed number as decimal text with a point ("-1234.50"): the digits typed, no thousands
// points; nothing when the text is not a number in the notation above (or is blank).
std::optional<std::string> parseDecimal(QStringView text);
std::optional<double> parseNumber(QStringView text);
// A whole number ("1.556", "1556"; decimals allowed only when all zero); nothing past 18 digits.
std::optional<int64_t> parseInteger(QStringView text);

} // namespace korvan::toolkit
