#pragma once
// Small text routines shared by the import logic and the windows: zero- and blank-padded numbers,
// right-aligned codes, the tail of a text, a repeated character. Plain C++, no Qt, so headless
// code uses them too.
//
// Texts are UTF-8; widths and counts are in characters (code points), not bytes, so "Código" is
// six characters long.
#include <string>
#include <string_view>

namespace korvan::toolkit {

// `x` written with `decimals` decimals (a comma as decimal separator, as numbers are written into
// the ERP's text columns), then "0" inserted in front until the text is at least `width`
// characters long. A longer text is never cut: padZeros(2, 0, 123) is "123". For a negative
// number the zeros go between the sign and the digits: padZeros(5, 0, -7) is "-0007".
std::string padZeros(int width, int decimals, double x);

// The same as padZeros with blanks in front (the sign stays next to the digits).
std::string padBlanks(int width, int decimals, double x);

// The first `n` characters of `s`, trimmed of blanks on both sides, preceded by as many blanks as
// make the result `n` characters wide: rightAlign("AB", 5) is "   AB", rightAlign("ABCDEFG", 5)
// is "ABCDE", rightAlign("12 ", 5) is "   12". Empty for n <= 0.
std::string rightAlign(std::string_view s, int n);

// The last `n` characters of `s`; `s` itself when it is not longer than `n`; empty for n <= 0.
std::string rightChars(std::string_view s, int n);

// `c` repeated `n` times; empty for n <= 0.
std::string repeatChar(char c, int n);

// Number of characters (code points) of a UTF-8 text.
int charCount(std::string_view s);

} // namespace korvan::toolkit
