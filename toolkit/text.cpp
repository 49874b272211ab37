/*
 * UTF-8 helpers that count characters by skipping continuation bytes and that write numbers with a
 * comma separator, padded with zeros or blanks; widths are measured in characters and a text is
 * never cut when padding.
 */
#include "toolkit/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvan::toolkit {

namespace {

// Continuation bytes have the top bits 10; every other byte starts a code point.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offset of the character number `chars` (0-based) of `s`, or s.size() past the end.
size_t byteOffset(std::string_view s, int chars)
{
    size_t i = 0;
    for (int n = 0; n < chars && i < s.size(); ++n) {
        ++i;
        while (i < s.size() && isContinuation(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return i;
}

// `x` with `decimals` decimals and a comma as separator; "-0" becomes "0".
std::string fixed(int decimals, double x)
{
    // The number of decimals is clamped to 0..18; 400 bytes hold %f of the largest double with 18
    // decimals.
    decimals = std::clamp(decimals, 0, 18);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    std::replace(s.begin(), s.end(), '.', ',');
    // Rounding can give "-0,00" for -0.001; only zeros and commas follow the sign, so the sign is
    // dropped, giving "0,00".
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("0,", 1) == std::string::npos)
        s.erase(0, 1);
    return s;
}

std::string pad(int width, int decimals, double x, char fill)
{
    std::string s = fixed(decimals, x);
    // Byte and character counts agree here, since the formatted number is ASCII.
    const int missing = width - int(s.size());
    if (missing <= 0)
        return s;
    // Zeros go after a sign, so the text still reads as a number; blanks go in front of it.
    const size_t at = (fill == '0' && !s.empty() && s[0] == '-' && std::isfinite(x)) ? 1 : 0;
    // padZeros(5, 0, -7): "-7" lacks 3, inserted at 1, giving "-0007"; blanks, and fills for
    // infinities, go at 0.
    s.insert(at, size_t(missing), fill);
    return s;
}

// Control characters count as blanks along with the space.
bool isBlank(unsigned char c) { return c <= ' '; }

} // namespace

int charCount(std::string_view s)
{
    return int(std::count_if(s.begin(), s.end(),
                             [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

std::string padZeros(int width, int decimals, double x) { return pad(width, decimals, x, '0'); }

std::string padBlanks(int width, int decimals, double x) { return pad(width, decimals, x, ' '); }

std::string rightAlign(std::string_view s, int n)
{
    if (n <= 0)
        return {};
    // The text is cut at the byte where character n begins, before trimming, so "ABCDEFG" with n 5
    // keeps "ABCDE".
    std::string_view head = s.substr(0, byteOffset(s, n));
    while (!head.empty() && isBlank(static_cast<unsigned char>(head.front())))
        head.remove_prefix(1);
    while (!head.empty() && isBlank(static_cast<unsigned char>(head.back())))
        head.remove_suffix(1);
    // "12 " with n 5: head trims to "12", and 3 blanks go in front, giving "   12".
    return std::string(size_t(std::max(0, n - charCount(head))), ' ') + std::string(head);
}

std::string rightChars(std::string_view s, int n)
{
    if (n <= 0)
        return {};
    const int count = charCount(s);
    if (count <= n)
        return std::string(s);
    // Skips count - n characters: "Código" with n 2 starts at character 4, giving "go".
    return std::string(s.substr(byteOffset(s, count - n)));
}

std::string repeatChar(char c, int n) { return n > 0 ? std::string(size_t(n), c) : std::string(); }

} // namespace korvan::toolkit
