/*
 * Holds the expression engine's function library. kFunctions pairs each name with its argument
 * counts, a type rule run once at compile time and an evaluator run for every record. The parser
 * resolves a name with findFunction, then calls typeCall, which checks the argument count and runs
 * the rule through an Args view. The rule checks the argument types and sets the Call's type,
 * width and scratch value kind. Evaluators then fill call.tmp and return it, reusing its storage
 * between records. Helpers before the table do number, date and picture formatting.
 */
#include "store/expr_functions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/expr_nodes.h"
#include "store/field_codec.h"
#include "store/path.h"

namespace korvan::store::expr_detail {

namespace {

// ---- values -------------------------------------------------------------------------------

double parseNumber(const char* p, size_t n, bool prefixOnly)
{
    // Leading blanks and NULs are skipped, then one '+', because from_chars accepts a leading '-'
    // but not '+'. The fixed format takes no exponent.
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    if (i < n && p[i] == '+')
        ++i;
    double d = 0;
    auto r = std::from_chars(p + i, p + n, d, std::chars_format::fixed);
    // Text with no number at its start is 0, as in " abc". Example: " 12.5abc" gives 12.5.
    if (r.ec != std::errc())
        return 0;
    if (!prefixOnly) {
        for (const char* q = r.ptr; q < p + n; ++q)
            if (*q != ' ' && *q != '\0')
                return d;   // tolerate junk after the digits as the engines do
    }
    return d;
}

std::string dtos(int32_t jd)
{
    // An empty or invalid date becomes 8 blanks, the same width as a real yyyymmdd.
    if (jd <= 0)
        return std::string(8, ' ');
    int y, m, d;
    civilFromJulian(jd, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    return buf;
}

// DTOC(): the field codec's date text, blank slashes for an empty date.
std::string dtoc(int32_t jd)
{
    const std::string text = dateText(jd);
    // dateText gives empty text for an empty date, which is replaced by 10 characters of slashes
    // and blanks.
    return text.empty() ? "  /  /    " : text;
}

// x with `dec` decimals, rounded half away from zero on the decimal value the number stands for.
std::string fixedText(double x, int dec)
{
    double scale = std::pow(10.0, dec);
    double scaled = x * scale;
    // Past 9e15, the scaled value can no longer be converted exactly to an integer, so printf
    // formats it.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9e15) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", dec, x);
        return buf;
    }
    // The tiny nudge away from zero corrects values stored just under a half. Example: 1.005 with
    // 2 decimals scales to 100.4999..., the nudge lifts it past 100.5, and it rounds to 101,
    // giving "1.01".
    double r = std::round(scaled + std::copysign(std::fabs(scaled) * 1e-13, scaled));
    bool neg = r < 0;
    uint64_t u = uint64_t(std::fabs(r));
    std::string digits = std::to_string(u);
    if (dec > 0) {
        // Zeros are added so there is a digit before the point: u = 5 with dec = 2 becomes "005",
        // then "0.05".
        if (int(digits.size()) <= dec)
            digits.insert(0, size_t(dec + 1 - int(digits.size())), '0');
        digits.insert(digits.size() - size_t(dec), 1, '.');
    }
    // A value that rounds to zero gets no minus sign.
    if (neg && u != 0)
        digits.insert(0, 1, '-');
    return digits;
}

std::string strText(double x, int len, int dec)
{
    if (len <= 0)
        return {};
    if (dec < 0)
        dec = 0;
    // Decimals are dropped one at a time until the text fits. Example: 123.456 with len 5 and dec
    // 2: "123.46" is too wide, "123.5" fits. With len 2 it becomes "**".
    for (int d = dec; d >= 0; --d) {
        std::string s = fixedText(x, d);
        if (int(s.size()) <= len)
            return std::string(size_t(len) - s.size(), ' ') + s;
    }
    return std::string(size_t(len), '*');
}

// Index 0 is Sunday, so that (julian day + 1) % 7 gives the weekday; Julian day numbers that are
// multiples of 7 fall on Monday.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};

// "dd/mm/yyyy" or "dd/mm/yy" (years below 50 in this century, as SET CENTURY OFF reads them); the
// empty date for anything else.
int32_t ctod(const std::string& s)
{
    // Blanks are removed first, so "01 / 02 / 49" reads like "01/02/49".
    std::string t;
    for (char ch : s)
        if (ch != ' ')
            t += ch;
    int d = 0, m = 0, y = 0;
    char s1 = 0, s2 = 0;
    int used = 0;
    // %n must reach the end of the text, so trailing characters make the date empty.
    if (std::sscanf(t.c_str(), "%2d%c%2d%c%4d%n", &d, &s1, &m, &s2, &y, &used) != 5 || used != int(t.size()) ||
        s1 != '/' || s2 != '/')
        return 0;
    // Digits after the last slash decide the century: "01/02/49" becomes 2049, and "01/02/50"
    // becomes 1950. validJulian then gives 0 for impossible days such as 31/02.
    const size_t yearDigits = t.size() - t.rfind('/') - 1;
    if (yearDigits <= 2)
        y += y < 50 ? 2000 : 1900;
    return validJulian(y, m, d);
}

// TRANSFORM with the pictures the ERP's keys and reports use: functions @! (upper case), @E
// (decimal comma, thousands point), @Z (blank when zero), @R (mask literals inserted), and masks of
// 9 # A X N ! with literals; numbers follow the mask's digits and decimals, '*' when too wide.
std::string transform(const Value& v, const std::string& picture)
{
    std::string funcs, mask = picture;
    // The '@' part, up to the first space, holds the function letters, upper-cased; the rest is
    // the mask. "@E 999.99" gives "E" and "999.99"; "@!" gives "!" and no mask.
    if (!mask.empty() && mask[0] == '@') {
        size_t sp = mask.find(' ');
        funcs = upperAscii(mask.substr(1, sp == std::string::npos ? std::string::npos : sp - 1));
        mask = sp == std::string::npos ? std::string() : mask.substr(sp + 1);
    }
    auto has = [&](char f) { return funcs.find(f) != std::string::npos; };
    if (v.kind == Value::Kind::Number) {
        if (has('Z') && v.number == 0)
            return std::string(mask.empty() ? 10 : mask.size(), ' ');
        std::string out;
        if (mask.empty()) {
            // A number with no mask is formatted like STR(x), in 10 characters with no decimals.
            out = strText(v.number, 10, 0);
        } else {
            const size_t point = mask.find('.');
            int decimals = 0, slots = 0;
            // Slots are the 9 and # positions; those after the point count as decimals.
            for (size_t i = 0; i < mask.size(); ++i) {
                if (mask[i] == '9' || mask[i] == '#') {
                    ++slots;
                    if (point != std::string::npos && i > point)
                        ++decimals;
                }
            }
            // Example: -3.5 with "999.99" has 5 slots and 2 decimals. It becomes "3.50", then
            // "350", then "-350", then " -350", and filling the mask gives " -3.50".
            std::string digits = fixedText(std::fabs(v.number), decimals);
            digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
            const bool neg = v.number < 0 && digits.find_first_not_of('0') != std::string::npos;
            if (neg)
                digits.insert(0, 1, '-');
            // A value whose digits and sign need more slots than the mask has becomes all '*', as
            // wide as the mask.
            if (int(digits.size()) > slots)
                return std::string(mask.size(), '*');
            digits.insert(0, size_t(slots) - digits.size(), ' ');
            // Fill the mask's slots left to right; a separator before the first digit is a blank.
            out = mask;
            size_t k = 0;
            bool started = false;
            for (size_t i = 0; i < out.size(); ++i) {
                if (out[i] == '9' || out[i] == '#') {
                    out[i] = digits[k++];
                    if (out[i] != ' ')
                        started = true;
                } else if (out[i] == ',' && !started) {
                    out[i] = ' ';
                } else if (out[i] == '.' && !started && point == i) {
                    started = true;   // "0.50": digits after the point are always shown
                }
            }
            // Leading blanks inside the integer part of a value below 1 get a zero before the point.
            if (point != std::string::npos && point > 0 && out[point - 1] == ' ' && digits.back() != ' ')
                out[point - 1] = '0';
        }
        if (has('E')) {
            // @E swaps the separators: "1,234.50" becomes "1.234,50".
            for (char& ch : out)
                ch = ch == '.' ? ',' : ch == ',' ? '.' : ch;
        }
        return out;
    }
    std::string text;
    switch (v.kind) {
    case Value::Kind::Char: text = v.text; break;
    // Non-numbers use their text form: dates as DTOC does, logicals as "T" or "F".
    case Value::Kind::Date: text = dtoc(v.julian); break;
    case Value::Kind::Logical: text = v.logical ? "T" : "F"; break;
    default: break;
    }
    if (has('!'))
        for (char& ch : text)
            ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
    // Masks are applied only to character values; other types return their text as it is.
    if (mask.empty() || v.kind != Value::Kind::Char)
        return text;
    std::string out;
    size_t k = 0;
    // Each placeholder takes the next character of the value, or a blank past its end, and '!'
    // upper-cases it. Example: "12345" with "99-99" gives "12-34" with @R, but "12-45" without,
    // because the '-' consumes the '3'.
    for (char m : mask) {
        if (std::strchr("9#AXNLY!", m)) {
            char ch = k < text.size() ? text[k] : ' ';
            ++k;
            if (m == '!' && ch >= 'a' && ch <= 'z')
                ch = char(ch - 32);
            out += ch;
        } else {
            out += m;
            if (!has('R'))
                ++k;   // without @R a literal stands in the value's place
        }
    }
    return out;
}

} // namespace

// ---- the type rules -----------------------------------------------------------------------

// A rule's view of the call it types: the arguments, and errors naming the function.
struct Args {
    // The Call being typed, which the rule writes its result type and width into.
    Call& call;
    const Function& fn;
    std::string_view text;

    int count() const { return int(call.args.size()); }
    const Node& operator[](int i) const { return *call.args[size_t(i)]; }
    void need(int i, char type) const
    {
        if ((*this)[i].type != type)
            fail(std::string("Argumento de tipo errado em ") + fn.name + "()", text);
    }
    void needFrom(int first, char type) const
    {
        for (int i = first; i < count(); ++i)
            need(i, type);
    }
    // Non-null only when the argument is a literal, so that widths can depend on constant
    // arguments.
    const Literal* constant(int i) const { return dynamic_cast<const Literal*>(call.args[size_t(i)].get()); }
    int constInt(int i, int dflt) const
    {
        const Literal* l = constant(i);
        // The literal's number is truncated to int; a non-constant argument gives dflt.
        return l ? int(l->tmp.number) : dflt;
    }
    // The result: its type and, for characters, the most bytes it can have.
    void result(char type, int width) const
    {
        call.type = type;
        // Only character results use the given width; logicals are 1 byte and numbers and dates 8,
        // matching their key forms.
        call.width = type == 'C' ? width : type == 'L' ? 1 : 8;
        // Setting tmp's kind here lets each evaluator fill only the matching member of tmp.
        call.tmp.kind = type == 'C' ? Value::Kind::Char : type == 'L' ? Value::Kind::Logical
                      : type == 'D' ? Value::Kind::Date : Value::Kind::Number;
    }
};

namespace {

// Text in, text of the same width out (UPPER, TRIM, ...).
void textOfArgWidth(const Args& a)
{
    a.need(0, 'C');
    a.result('C', a[0].width);
}

// STR() and STRZERO(): a number, then its width and decimals.
void numberText(const Args& a)
{
    a.needFrom(0, 'N');
    // The width is the constant length clamped to 0..255. If there is no length, or it is not a
    // literal, the width is 10.
    a.result('C', a.count() > 1 ? std::clamp(a.constInt(1, 10), 0, 255) : 10);
}

// A date in, a number out (YEAR, MONTH, DAY).
void datePart(const Args& a)
{
    a.need(0, 'D');
    a.result('N', 8);
}

// PADL() and PADR(): text, width, pad character.
void padded(const Args& a)
{
    a.need(0, 'C');
    a.need(1, 'N');
    if (a.count() > 2)
        a.need(2, 'C');
    // A constant width clamped to 0..65535 is the result's width; otherwise the text argument's
    // width is used.
    a.result('C', a.constant(1) ? std::clamp(a.constInt(1, 0), 0, 65535) : a[0].width);
}

// LEFT() and RIGHT(): text and a count.
void textPart(const Args& a)
{
    a.need(0, 'C');
    a.need(1, 'N');
    // A constant count can only narrow the result: it is clamped to the text's width.
    a.result('C', a.constant(1) ? std::clamp(a.constInt(1, 0), 0, a[0].width) : a[0].width);
}

// CDOW() and CMONTH(): a date in, a name out.
void dateName(const Args& a)
{
    a.need(0, 'D');
    // 9 is the longest name, "Wednesday" or "September".
    a.result('C', 9);
}

// ---- the evaluators' helpers ---------------------------------------------------------------

using Eval = const Value& (*)(const Call&, const Ctx&);

const Value& trimmed(const Call& call, const Ctx& c, bool left, bool right)
{
    const std::string& s = call.arg(0, c).text;
    size_t b = 0, e = s.size();
    if (left)
        while (b < e && s[b] == ' ')
            ++b;
    if (right)
        while (e > b && s[e - 1] == ' ')
            --e;
    // TRIM and RTRIM share the right-only form. All-blank text gives empty text.
    call.tmp.text.assign(s, b, e - b);
    return call.tmp;
}

const Value& pad(const Call& call, const Ctx& c, bool left)
{
    const std::string& s = call.arg(0, c).text;
    const int n = std::clamp(call.intArg(1, c), 0, 65535);
    char fill = ' ';
    if (call.args.size() > 2) {
        const std::string& p = call.arg(2, c).text;
        fill = p.empty() ? ' ' : p[0];
    }
    std::string& out = call.tmp.text;
    // Text at least n long is cut to its first n bytes for both PADL and PADR; shorter text is
    // filled on the chosen side. An empty pad string fills with blanks.
    if (int(s.size()) >= n)
        out.assign(s, 0, size_t(n));
    else if (left)
        out = std::string(size_t(n) - s.size(), fill) + s;
    else
        out = s + std::string(size_t(n) - s.size(), fill);
    return call.tmp;
}

// YEAR, MONTH or DAY (0, 1, 2) of a date; 0 for the empty date.
const Value& datePartOf(const Call& call, const Ctx& c, int part)
{
    const int32_t jd = call.arg(0, c).julian;
    int ymd[3] = {0, 0, 0};
    // The empty date leaves all three parts at 0.
    if (jd > 0)
        civilFromJulian(jd, ymd[0], ymd[1], ymd[2]);
    call.tmp.number = ymd[part];
    return call.tmp;
}

// ---- the functions -------------------------------------------------------------------------
//
// One entry per function: name, fewest and most arguments, the type rule (checks the arguments,
// sets the result's type and width), the evaluator. Adding a function is adding its entry.

const Function kFunctions[] = {
    {"UPPER", 1, 1, textOfArgWidth,
     [](const Call& call, const Ctx& c) -> const Value& {
         // ASCII letters only, as the ERP's engine does.
         call.tmp.text = call.arg(0, c).text;
         for (char& ch : call.tmp.text)
             if (ch >= 'a' && ch <= 'z')
                 ch = char(ch - 32);
         return call.tmp;
     }},
    {"LOWER", 1, 1, textOfArgWidth,
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.text = call.arg(0, c).text;
         for (char& ch : call.tmp.text)
             if (ch >= 'A' && ch <= 'Z')
                 ch = char(ch + 32);
         return call.tmp;
     }},
    {"SUBSTR", 2, 3,
     [](const Args& a) {
         a.need(0, 'C');
         a.need(1, 'N');
         if (a.count() > 2)
             a.need(2, 'N');
         const int w = a[0].width;
         // Bytes left after the start: width 10 with a constant start of 4 leaves 7. A
         // non-constant start is taken as 1.
         const int avail = std::max(0, w - std::max(0, a.constInt(1, 1) - 1));
         a.result('C', a.count() > 2 && a.constant(2) ? std::clamp(a.constInt(2, w), 0, avail) : avail);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         const std::string& s = call.arg(0, c).text;
         const int start = call.intArg(1, c);
         const int len = call.args.size() > 2 ? call.intArg(2, c) : int(s.size());
         call.tmp.text.clear();
         // A start outside 1..length, or a length of zero or less, gives empty text. assign()
         // clamps the count to what remains, so "ABCDEF" with start 3 and length 10 gives "CDEF".
         if (start >= 1 && start <= int(s.size()) && len > 0)
             call.tmp.text.assign(s, size_t(start - 1), size_t(len));
         return call.tmp;
     }},
    {"LEFT", 2, 2, textPart,
     [](const Call& call, const Ctx& c) -> const Value& {
         const std::string& s = call.arg(0, c).text;
         // The count is clamped to 0..length, so LEFT(s, -1) gives empty text and LEFT(s, 99)
         // gives all of s.
         call.tmp.text.assign(s, 0, size_t(std::clamp(call.intArg(1, c), 0, int(s.size()))));
         return call.tmp;
     }},
    {"RIGHT", 2, 2, textPart,
     [](const Call& call, const Ctx& c) -> const Value& {
         const std::string& s = call.arg(0, c).text;
         const int n = std::clamp(call.intArg(1, c), 0, int(s.size()));
         call.tmp.text.assign(s, s.size() - size_t(n), size_t(n));
         return call.tmp;
     }},
    {"STR", 1, 3, numberText,
     [](const Call& call, const Ctx& c) -> const Value& {
         const int len = call.args.size() > 1 ? call.intArg(1, c) : 10;
         const int dec = call.args.size() > 2 ? call.intArg(2, c) : 0;
         // Defaults are length 10 and 0 decimals. strText gives empty text for a length of zero or
         // less and treats negative decimals as 0.
         call.tmp.text = strText(call.arg(0, c).number, std::min(len, 255), std::min(dec, 18));
         return call.tmp;
     }},
    {"STRZERO", 1, 3, numberText,
     [](const Call& call, const Ctx& c) -> const Value& {
         const int len = call.args.size() > 1 ? call.intArg(1, c) : 10;
         const int dec = call.args.size() > 2 ? call.intArg(2, c) : 0;
         std::string& t = call.tmp.text;
         t = strText(call.arg(0, c).number, std::clamp(len, 0, 255), std::clamp(dec, 0, 18));
         // Leading blanks become zeros, and a minus sign moves to the front. Example: -5 in 5
         // gives "   -5", then "-0005". An overflow made of '*' is left unchanged.
         const size_t first = t.find_first_not_of(' ');
         if (first != std::string::npos && t[first] != '*') {
             const bool neg = t[first] == '-';
             for (size_t i = 0; i < first; ++i)
                 t[i] = '0';
             if (neg) {
                 t[first] = '0';
                 t[0] = '-';
             }
         }
         return call.tmp;
     }},
    {"DTOS", 1, 1,
     [](const Args& a) {
         a.need(0, 'D');
         a.result('C', 8);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.text = dtos(call.arg(0, c).julian);
         return call.tmp;
     }},
    {"DTOC", 1, 1,
     [](const Args& a) {
         a.need(0, 'D');
         a.result('C', 10);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.text = dtoc(call.arg(0, c).julian);
         return call.tmp;
     }},
    {"CTOD", 1, 1,
     [](const Args& a) {
         a.need(0, 'C');
         a.result('D', 8);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.julian = ctod(call.arg(0, c).text);
         return call.tmp;
     }},
    {"VAL", 1, 1,
     [](const Args& a) {
         a.need(0, 'C');
         a.result('N', 8);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         const std::string& s = call.arg(0, c).text;
         call.tmp.number = parseNumber(s.data(), s.size(), true);
         return call.tmp;
     }},
    {"TRIM", 1, 1, textOfArgWidth, [](const Call& call, const Ctx& c) -> const Value& { return trimmed(call, c, false, true); }},
    {"RTRIM", 1, 1, textOfArgWidth, [](const Call& call, const Ctx& c) -> const Value& { return trimmed(call, c, false, true); }},
    {"LTRIM", 1, 1, textOfArgWidth, [](const Call& call, const Ctx& c) -> const Value& { return trimmed(call, c, true, false); }},
    {"ALLTRIM", 1, 1, textOfArgWidth, [](const Call& call, const Ctx& c) -> const Value& { return trimmed(call, c, true, true); }},
    {"PADL", 2, 3, padded, [](const Call& call, const Ctx& c) -> const Value& { return pad(call, c, true); }},
    {"PADR", 2, 3, padded, [](const Call& call, const Ctx& c) -> const Value& { return pad(call, c, false); }},
    {"IIF", 3, 3,
     [](const Args& a) {
         a.need(0, 'L');
         // Both branches must have the same type; the width is the larger of the two.
         if (a[1].type != a[2].type)
             fail("IIF() com resultados de tipos diferentes", a.text);
         a.result(a[1].type, std::max(a[1].width, a[2].width));
     },
     [](const Call& call, const Ctx& c) -> const Value& { return call.arg(0, c).logical ? call.arg(1, c) : call.arg(2, c); }},
    {"EMPTY", 1, 1, [](const Args& a) { a.result('L', 1); },
     [](const Call& call, const Ctx& c) -> const Value& {
         const Value& v = call.arg(0, c);
         bool& out = call.tmp.logical;
         switch (v.kind) {
         // Text counts as empty when it has only blanks, tabs, CR and LF.
         case Value::Kind::Char: out = v.text.find_first_not_of(" \t\r\n") == std::string::npos; break;
         case Value::Kind::Number: out = v.number == 0; break;
         case Value::Kind::Date: out = v.julian <= 0; break;
         case Value::Kind::Logical: out = !v.logical; break;
         default: out = true; break;
         }
         return call.tmp;
     }},
    {"YEAR", 1, 1, datePart, [](const Call& call, const Ctx& c) -> const Value& { return datePartOf(call, c, 0); }},
    {"MONTH", 1, 1, datePart, [](const Call& call, const Ctx& c) -> const Value& { return datePartOf(call, c, 1); }},
    {"DAY", 1, 1, datePart, [](const Call& call, const Ctx& c) -> const Value& { return datePartOf(call, c, 2); }},
    {"CDOW", 1, 1, dateName,
     [](const Call& call, const Ctx& c) -> const Value& {
         const int32_t jd = call.arg(0, c).julian;
         call.tmp.text.clear();
         // Julian day numbers that are multiples of 7 are Mondays, so jd + 1 modulo 7 indexes
         // kDayNames from Sunday. An empty date gives empty text.
         if (jd > 0)
             call.tmp.text = kDayNames[(jd + 1) % 7];
         return call.tmp;
     }},
    {"CMONTH", 1, 1, dateName,
     [](const Call& call, const Ctx& c) -> const Value& {
         const int32_t jd = call.arg(0, c).julian;
         call.tmp.text.clear();
         if (jd > 0) {
             int y, m, d;
             civilFromJulian(jd, y, m, d);
             call.tmp.text = kMonthNames[m - 1];
         }
         return call.tmp;
     }},
    {"LEN", 1, 1,
     [](const Args& a) {
         a.need(0, 'C');
         a.result('N', 8);
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.number = double(call.arg(0, c).text.size());
         return call.tmp;
     }},
    {"DESCEND", 1, 1,
     [](const Args& a) { a.result(a[0].type == 'D' ? 'N' : a[0].type, a[0].width); },
     [](const Call& call, const Ctx& c) -> const Value& {
         const Value& v = call.arg(0, c);
         switch (v.kind) {
         case Value::Kind::Char:
             call.tmp.text = v.text;
             for (char& ch : call.tmp.text)
                 ch = char((256 - uint8_t(ch)) & 0xFF);
             break;
         // Zero stays 0 rather than becoming -0.
         case Value::Kind::Number: call.tmp.number = v.number == 0 ? 0 : -v.number; break;
         case Value::Kind::Date: call.tmp.number = -double(v.julian); break;
         case Value::Kind::Logical: call.tmp.logical = !v.logical; break;
         default: break;
         }
         return call.tmp;
     }},
    {"TRANSFORM", 2, 2,
     [](const Args& a) {
         a.need(1, 'C');
         // The picture must be a literal, because the width is fixed at compile time.
         const Literal* pic = a.constant(1);
         if (!pic)
             fail("TRANSFORM() precisa de uma máscara constante", a.text);
         // The result's width: the mask's length, or the value's own width when there is none.
         const char t = a[0].type;
         // The width comes from running transform on a blank value of the argument's type: zero,
         // the empty date, false, or blanks as wide as the argument. Example: a number with "@E
         // 999.99" gives width 6.
         const Value probe = t == 'N' ? Value::num(0) : t == 'D' ? Value::date(0) : t == 'L' ? Value::boolean(false)
                           : Value::chars(std::string(size_t(a[0].width), ' '));
         a.result('C', int(transform(probe, pic->tmp.text).size()));
     },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.text = transform(call.arg(0, c), call.arg(1, c).text);
         return call.tmp;
     }},
    {"DELETED", 0, 0, [](const Args& a) { a.result('L', 1); },
     [](const Call& call, const Ctx& c) -> const Value& {
         // The first record byte is the deletion flag; '*' marks a deleted record.
         call.tmp.logical = c.rec[0] == '*';
         return call.tmp;
     }},
    {"RECNO", 0, 0, [](const Args& a) { a.result('N', 8); },
     [](const Call& call, const Ctx& c) -> const Value& {
         call.tmp.number = double(c.recno);
         return call.tmp;
     }},
};

// Other names of the functions above.
const struct {
    // Each alias maps to the name of an entry in kFunctions.
    const char* alias;
    const char* name;
} kAliases[] = {{"SUBSTRING", "SUBSTR"}};

// Exact names only. An alias is resolved by looking up its target name again.
const Function* byName(std::string_view name)
{
    for (const auto& f : kFunctions)
        if (name == f.name)
            return &f;
    for (const auto& a : kAliases)
        if (name == a.alias)
            return byName(a.name);
    return nullptr;
}

} // namespace

// Finds a function by its name or, as xBase allows, by the first four or more letters of it (the
// shortest name so abbreviated).
const Function* findFunction(const std::string& upper)
{
    if (const Function* f = byName(upper))
        return f;
    // Names shorter than 4 letters must match exactly.
    if (upper.size() < 4)
        return nullptr;
    const char* best = nullptr;
    auto consider = [&](const char* name) {
        // strncmp over the abbreviation's length means the name starts with it. Example: "SUBS"
        // matches SUBSTR and SUBSTRING, and the shorter SUBSTR wins; "TRAN" gives TRANSFORM.
        if (std::strncmp(name, upper.c_str(), upper.size()) == 0 && (!best || std::strlen(name) < std::strlen(best)))
            best = name;
    };
    for (const auto& f : kFunctions)
        consider(f.name);
    for (const auto& a : kAliases)
        consider(a.alias);
    return best ? byName(best) : nullptr;
}

int Call::intArg(int i, const Ctx& c) const
{
    double d = arg(i, c).number;
    // Values outside (-1e9, 1e9) become ±1e9, so a huge count cannot overflow int. NaN fails both
    // tests and becomes -1e9. Values inside the range are truncated toward zero.
    if (!(d > -1e9 && d < 1e9))
        return d > 0 ? 1000000000 : -1000000000;
    return int(d);
}

void typeCall(Call& call, std::string_view text)
{
    const Function& fn = *call.fn;
    const int n = int(call.args.size());
    // The count is checked before the rule runs, so rules can index their required arguments
    // without bounds checks.
    if (n < fn.minArgs || n > fn.maxArgs)
        fail(std::string("Número de argumentos errado em ") + fn.name + "()", text);
    fn.type(Args{call, fn, text});
}

} // namespace korvan::store::expr_detail
