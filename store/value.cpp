/*
 * Converts between proleptic Gregorian dates and Julian day numbers using integer division only.
 * Months are counted from March, so the leap day falls at the end of each counted year.
 */
#include "store/value.h"

namespace korvan::store {

// Fliegel & Van Flandern: Julian day number of a proleptic Gregorian date.
int32_t julianDay(int y, int m, int d)
{
    const int a = (14 - m) / 12;
    const int yy = y + 4800 - a;
    const int mm = m + 12 * a - 3;
    // For 2000-01-01: a=1, yy=6799, mm=10, giving 1+306+2481635+1699-67+16-32045 = 2451545.
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void civilFromJulian(int32_t jd, int& y, int& m, int& d)
{
    const int a = jd + 32044;
    const int b = (4 * a + 3) / 146097;
    const int c = a - 146097 * b / 4;
    const int dd = (4 * c + 3) / 1461;
    const int e = c - 1461 * dd / 4;
    const int mm = (5 * e + 2) / 153;
    d = e - (153 * mm + 2) / 5 + 1;
    m = mm + 3 - 12 * (mm / 10);
    y = 100 * b + dd - 4800 + mm / 10;
}

} // namespace korvan::store
