/*
 * Helpers shared by the expression nodes. fail() throws an ExprError that quotes the expression.
 * validJulian() accepts a date only if converting it to a Julian day and back gives the same year,
 * month and day.
 */
#include "store/expr_nodes.h"

#include <algorithm>

namespace korvan::store::expr_detail {

void fail(const std::string& what, std::string_view text)
{
    throw ExprError(what + " na expressão \"" + std::string(text) + "\"");
}

int32_t validJulian(int y, int m, int d)
{
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31)
        return 0;
    int32_t jd = julianDay(y, m, d);
    int yy, mm, dd;
    civilFromJulian(jd, yy, mm, dd);
    return yy == y && mm == m && dd == d ? jd : 0;
}

// Only b's length matters: characters of a beyond it are ignored, and characters of b beyond a are
// compared with a blank. So "ABC" against "AB" gives 0, and "AB" against "ABC" gives -1.
int compareText(const std::string& a, const std::string& b)
{
    size_t n = b.size();
    size_t common = std::min(a.size(), n);
    int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0)
        return c;
    for (size_t i = common; i < n; ++i) {
        auto ch = uint8_t(b[i]);
        if (ch != ' ')
            return ' ' < ch ? -1 : 1;
    }
    return 0;
}

} // namespace korvan::store::expr_detail
