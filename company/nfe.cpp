/*
 * Validates CNPJ, CPF and NF-e access keys with modulo-11 check digits, and formats numbers and
 * compact XML for the layout. cnpjWithCheckDigits, validCpf and accessKeyCheckDigit all build on
 * mod11. accessKeyFault checks length and digits, then the check digit, state code, issue year and
 * month, and the embedded CNPJ in that order, and reports the first failure. XmlWriter only
 * appends to one string and tracks no open elements, so callers pair open and close themselves.
 */
#include "company/nfe.h"

#include <algorithm>
#include <cstdio>

namespace korvan::company::nfe {

namespace {

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); }

} // namespace

// Worked example: "123" with maxWeight 9 weighs 3×2 + 2×3 + 1×4 = 16. 16 % 11 is 5, so the digit
// is 6. Callers pass digits only.
int mod11(std::string_view digits, int maxWeight)
{
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == maxWeight ? 2 : weight + 1;
    }
    const int r = sum % 11;
    return r < 2 ? 0 : 11 - r;
}

std::string cnpjWithCheckDigits(std::string_view first12)
{
    std::string c(first12);
    // The second digit is computed over 13 characters, so the first check digit takes part in it.
    c += char('0' + mod11(c, 9));
    c += char('0' + mod11(c, 9));
    return c;
}

bool validCnpj(std::string_view cnpj)
{
    return cnpj.size() == 14 && allDigits(cnpj) && cnpjWithCheckDigits(cnpj.substr(0, 12)) == cnpj;
}

bool validCpf(std::string_view cpf)
{
    if (cpf.size() != 11 || !allDigits(cpf)) return false;
    std::string c(cpf.substr(0, 9));
    // With maxWeight 11 the weights run 2..10 over 9 digits and 2..11 over 10, never cycling.
    c += char('0' + mod11(c, 11));
    c += char('0' + mod11(c, 11));
    return c == cpf;
}

int accessKeyCheckDigit(std::string_view digits43) { return mod11(digits43, 9); }

bool validStateCode(int code)
{
    static constexpr int kStates[] = {11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27,
                                      28, 29, 31, 32, 33, 35, 41, 42, 43, 50, 51, 52, 53};
    return std::find(std::begin(kStates), std::end(kStates), code) != std::end(kStates);
}

std::string accessKeyFault(std::string_view key)
{
    if (key.size() != 44 || !allDigits(key)) return "não tem 44 dígitos";
    if (accessKeyCheckDigit(key.substr(0, 43)) != key[43] - '0') return "dígito verificador errado";
    // Reads n characters from `at` as a decimal number; the key is already known to be all digits.
    auto number = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (key[i] - '0');
        return v;
    };
    if (!validStateCode(number(0, 2))) return "código da UF inexistente";
    // Positions 2–3 hold a two-digit year and 4–5 the month.
    const int year = number(2, 2), month = number(4, 2);
    if (year < 5 || month < 1 || month > 12) return "ano e mês de emissão inválidos";
    // The issuer's CNPJ is the 14 digits starting at position 6.
    if (!validCnpj(key.substr(6, 14))) return "CNPJ do emitente inválido";
    return {};
}

bool validAccessKey(std::string_view key) { return accessKeyFault(key).empty(); }

std::string decimal(double v, int decimals)
{
    char buf[64];
    // Rounds to `decimals` places: 12.5 with 2 gives "12.50".
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string quantity(double v)
{
    // Worked example: 12.5 gives "12.5000" and then "12.5". 10 gives "10.0000", loses every zero
    // and then the point, and ends as "10".
    std::string s = decimal(v, 4);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

std::string escapeXml(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Apostrophes pass through unchanged, so attribute values must be enclosed in double
        // quotes.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Appends the start tag only; nothing records it, so close must later be called with the same tag.
XmlWriter& XmlWriter::open(std::string_view tag, std::string_view attrs)
{
    out_ += '<';
    out_ += tag;
    if (!attrs.empty()) {
        out_ += ' ';
        out_ += attrs;
    }
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::close(std::string_view tag)
{
    out_ += "</";
    out_ += tag;
    out_ += '>';
    return *this;
}

XmlWriter& XmlWriter::leaf(std::string_view tag, std::string_view text)
{
    open(tag);
    out_ += escapeXml(text);
    return close(tag);
}

XmlWriter& XmlWriter::opt(std::string_view tag, std::string_view text)
{
    // Empty text writes nothing at all, not even an empty element.
    if (!text.empty()) leaf(tag, text);
    return *this;
}

XmlWriter& XmlWriter::raw(std::string_view s)
{
    // Appended unescaped.
    out_ += s;
    return *this;
}

} // namespace korvan::company::nfe
