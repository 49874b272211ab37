/*
 * Turns raw NF-e layout values into the text printed on the DANFE. Numbers are parsed as sign,
 * integer digits and fraction digits, rounded on those digits and regrouped, so no precision is
 * lost to floating point. The double overload prints with snprintf and then goes through the text
 * path. Masks and paddings apply only to all-digit values of the expected length; anything else
 * comes back unchanged or trimmed.
 */
#include "importer/danfe/danfe_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvan::danfe {

namespace {

bool allDigits(std::string_view s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// Digits of the integer part with "." every three from the right.
std::string groupThousands(std::string_view digits)
{
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A dot goes before each digit that starts a run whose length to the end is a multiple of
        // three. For "1234567", n = 7, so dots go before positions 1 and 4, giving "1.234.567".
        if (i > 0 && (n - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out;
}

// Each '#' takes the next digit and other characters are copied, so `digits` must hold at least as
// many characters as the mask has '#'. "01310100" with "#####-###" gives "01310-100".
std::string masked(std::string_view digits, std::string_view mask)
{
    std::string out;
    size_t d = 0;
    for (char m : mask) out += m == '#' ? digits[d++] : m;
    return out;
}

} // namespace

std::string brazilianNumber(std::string_view text, int minDecimals, int maxDecimals)
{
    const std::string t = trimmed(text);
    if (t.empty()) return {};
    // [+-]digits[.digits]: anything else is shown as it came.
    size_t i = 0;
    bool negative = false;
    if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
    const size_t intStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    std::string intPart = t.substr(intStart, i - intStart);
    std::string frac;
    if (i < t.size() && t[i] == '.') {
        const size_t f = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        frac = t.substr(f, i - f);
    }
    // Trailing characters, a bare sign or point, or more than 30 integer digits fall back to the
    // trimmed text.
    if (i != t.size() || (intPart.empty() && frac.empty()) || intPart.size() > 30) return t;

    // Decimals shown: the value's own without trailing zeros, between the two limits.
    size_t significant = frac.size();
    while (significant > 0 && frac[significant - 1] == '0') --significant;
    // For "2490.5000" with limits 2 and 4, the significant fraction is "5", so decimals = max(2,
    // min(4, 1)) = 2 and the result is "2.490,50".
    const int decimals = std::max(minDecimals, std::min(maxDecimals, int(significant)));
    if (int(frac.size()) > decimals) {
        // Rounded half up on the digits themselves (exact, whatever the magnitude).
        const bool up = frac[size_t(decimals)] >= '5';
        std::string digits = intPart + frac.substr(0, size_t(decimals));
        // The carry runs left over nines. "9.995" to two decimals gives the digits "999" plus one:
        // all nines become "000" and a "1" is prefixed, so "1000" splits into "10" and "00", which
        // prints as "10,00".
        if (up) {
            int k = int(digits.size()) - 1;
            while (k >= 0 && digits[size_t(k)] == '9') digits[size_t(k--)] = '0';
            if (k >= 0) ++digits[size_t(k)];
            else digits.insert(digits.begin(), '1');
        }
        intPart = digits.substr(0, digits.size() - size_t(decimals));
        frac = digits.substr(digits.size() - size_t(decimals));
    } else {
        frac.append(size_t(decimals) - frac.size(), '0');
    }
    size_t lead = 0;
    while (lead + 1 < intPart.size() && intPart[lead] == '0') ++lead;
    // Leading zeros go, but one digit always stays; an empty integer part, as in ".5", becomes
    // "0".
    intPart = intPart.empty() ? "0" : intPart.substr(lead);
    bool zero = intPart == "0" && frac.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !zero ? "-" : "") + groupThousands(intPart);
    if (decimals > 0) out += "," + frac;
    return out;
}

std::string brazilianNumber(double value, int decimals)
{
    if (!std::isfinite(value)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    // Both limits equal `decimals`, so the text path neither drops nor adds digits.
    return brazilianNumber(std::string_view(buf), decimals, decimals);
}

std::string cnpjCpf(std::string_view d)
{
    if (allDigits(d) && d.size() == 14) return masked(d, "##.###.###/####-##");
    if (allDigits(d) && d.size() == 11) return masked(d, "###.###.###-##");
    return std::string(d);
}

std::string cep(std::string_view d)
{
    return allDigits(d) && d.size() == 8 ? masked(d, "#####-###") : std::string(d);
}

std::string telephone(std::string_view d)
{
    if (allDigits(d) && d.size() == 10) return masked(d, "(##) ####-####");
    if (allDigits(d) && d.size() == 11) return masked(d, "(##) #####-####");
    return std::string(d);
}

std::string keyGroups(std::string_view key)
{
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += ' ';
        out += key[i];
    }
    return out;
}

std::string invoiceNumber(std::string_view nNF)
{
    const std::string t = trimmed(nNF);
    // Digits are left-padded to nine and split in threes: "1873" becomes "000001873", then
    // "000.001.873".
    if (!allDigits(t) || t.size() > 9) return t;
    const std::string nine = std::string(9 - t.size(), '0') + t;
    return nine.substr(0, 3) + "." + nine.substr(3, 3) + "." + nine.substr(6, 3);
}

std::string series(std::string_view serie)
{
    const std::string t = trimmed(serie);
    if (!allDigits(t) || t.size() >= 3) return t;
    return std::string(3 - t.size(), '0') + t;
}

std::string date(std::string_view d)
{
    // Only the length and the two dash positions are checked. The first ten characters of a
    // date-time are used, so "2024-09-16T09:15:00-03:00" gives "16/09/2024".
    if (d.size() < 10 || d[4] != '-' || d[7] != '-') return std::string(d);
    return std::string(d.substr(8, 2)) + "/" + std::string(d.substr(5, 2)) + "/" + std::string(d.substr(0, 4));
}

std::string timeOf(std::string_view d)
{
    if (d.size() >= 19 && d[10] == 'T') return std::string(d.substr(11, 8));
    if (d.size() >= 16 && d[10] == 'T') return std::string(d.substr(11, 5));
    return {};
}

} // namespace korvan::danfe
