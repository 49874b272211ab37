#include "store/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/field_codec.h"
#include "store/key_encoding.h"
#include "store/path.h"

namespace korvan::store {

namespace expr_detail {

struct Ctx {
    const uint8_t* rec;
    uint32_t recno;
};

// One node of the compiled tree. Each node keeps its result in `tmp` so that evaluating a key
// allocates nothing once the strings have grown to their size.
struct Node {
    char type = 'C';     // C N D L
    int width = 0;       // C: most bytes the result can have
    mutable Value tmp;
    virtual ~Node() = default;
    virtual const Value& eval(const Ctx& c) const = 0;
    // Character fields joined with '+' only: appends the raw bytes of the result to `out`.
    virtual void appendPlain(const Ctx& c, std::string& out) const { out.append(eval(c).text); }
};

} // namespace expr_detail

namespace {

using expr_detail::Ctx;
using expr_detail::Node;
using NodeP = std::unique_ptr<Node>;

[[noreturn]] void fail(const std::string& what, std::string_view text)
{
    throw ExprError(what + " na expressão \"" + std::string(text) + "\"");
}

// ---- values -------------------------------------------------------------------------------

double parseNumber(const char* p, size_t n, bool prefixOnly)
{
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    if (i < n && p[i] == '+')
        ++i;
    double d = 0;
    auto r = std::from_chars(p + i, p + n, d, std::chars_format::fixed);
    if (r.ec != std::errc())
        return 0;
    if (!prefixOnly) {
        for (const char* q = r.ptr; q < p + n; ++q)
            if (*q != ' ' && *q != '\0')
                return d;   // tolerate junk after the digits as the engines do
    }
    return d;
}

// The Julian day of a real calendar date, 0 for anything else (31/02, month 13, year 0).
int32_t validJulian(int y, int m, int d)
{
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31)
        return 0;
    int32_t jd = julianDay(y, m, d);
    int yy, mm, dd;
    civilFromJulian(jd, yy, mm, dd);
    return yy == y && mm == m && dd == d ? jd : 0;
}

std::string dtos(int32_t jd)
{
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
    return text.empty() ? "  /  /    " : text;
}

// x with `dec` decimals, rounded half away from zero on the decimal value the number stands for.
std::string fixedText(double x, int dec)
{
    double scale = std::pow(10.0, dec);
    double scaled = x * scale;
    if (!std::isfinite(scaled) || std::fabs(scaled) > 9e15) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", dec, x);
        return buf;
    }
    double r = std::round(scaled + std::copysign(std::fabs(scaled) * 1e-13, scaled));
    bool neg = r < 0;
    uint64_t u = uint64_t(std::fabs(r));
    std::string digits = std::to_string(u);
    if (dec > 0) {
        if (int(digits.size()) <= dec)
            digits.insert(0, size_t(dec + 1 - int(digits.size())), '0');
        digits.insert(digits.size() - size_t(dec), 1, '.');
    }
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
    for (int d = dec; d >= 0; --d) {
        std::string s = fixedText(x, d);
        if (int(s.size()) <= len)
            return std::string(size_t(len) - s.size(), ' ') + s;
    }
    return std::string(size_t(len), '*');
}

// xBase comparison of texts with SET EXACT OFF: the left side is cut to (or blank-padded to)
// the right side's length.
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

// ---- nodes --------------------------------------------------------------------------------

struct Literal : Node {
    explicit Literal(Value v)
    {
        tmp = std::move(v);
        switch (tmp.kind) {
        case Value::Kind::Char: type = 'C'; width = int(tmp.text.size()); break;
        case Value::Kind::Number: type = 'N'; width = 8; break;
        case Value::Kind::Date: type = 'D'; width = 8; break;
        default: type = 'L'; width = 1; break;
        }
    }
    const Value& eval(const Ctx&) const override { return tmp; }
};

struct FieldNode : Node {
    int offset = 0, size = 0, index = 0;
    char ftype = 'C';
    FieldDesc desc;
    bool vfp = false;
    FieldNode(const FieldDesc& f, int idx, bool visualFoxPro)
        : offset(f.offset), size(f.width), index(idx), ftype(f.type), desc(f), vfp(visualFoxPro)
    {
        switch (ftype) {
        case 'C': type = 'C'; width = f.width; tmp.kind = Value::Kind::Char; break;
        case 'N': case 'F': case 'I': case 'B': case 'Y':
            type = 'N'; width = 8; tmp.kind = Value::Kind::Number; break;
        case 'D': type = 'D'; width = 8; tmp.kind = Value::Kind::Date; break;
        case 'L': type = 'L'; width = 1; tmp.kind = Value::Kind::Logical; break;
        default: break;
        }
    }
    void appendPlain(const Ctx& c, std::string& out) const override
    {
        out.append(reinterpret_cast<const char*>(c.rec) + offset, size_t(size));
    }
    const Value& eval(const Ctx& c) const override
    {
        if (ftype == 'C') {
            tmp.text.assign(reinterpret_cast<const char*>(c.rec) + offset, size_t(size));
            return tmp;
        }
        // Blank and unreadable values are the type's empty value: 0, the empty date, .F.
        const FieldValue v = decodeField(desc, c.rec, vfp);
        switch (type) {
        case 'N': tmp.number = v.number(); break;
        case 'D': tmp.julian = v.kind == FieldValue::Kind::Date || v.kind == FieldValue::Kind::DateTime ? v.julian : 0; break;
        case 'L': tmp.logical = v.kind == FieldValue::Kind::Logical && v.logical; break;
        default: break;
        }
        return tmp;
    }
};

struct Concat : Node {
    NodeP a, b;
    bool minus;
    Concat(NodeP x, NodeP y, bool m) : a(std::move(x)), b(std::move(y)), minus(m)
    {
        type = 'C';
        width = a->width + b->width;
        tmp.kind = Value::Kind::Char;
    }
    void appendPlain(const Ctx& c, std::string& out) const override
    {
        a->appendPlain(c, out);
        b->appendPlain(c, out);
    }
    const Value& eval(const Ctx& c) const override
    {
        const Value& x = a->eval(c);
        tmp.text.assign(x.text);
        const Value& y = b->eval(c);
        if (!minus) {
            tmp.text.append(y.text);
        } else {
            size_t n = tmp.text.size();
            while (n > 0 && tmp.text[n - 1] == ' ')
                --n;
            size_t blanks = tmp.text.size() - n;
            tmp.text.resize(n);
            tmp.text.append(y.text);
            tmp.text.append(blanks, ' ');
        }
        return tmp;
    }
};

struct Arith : Node {
    NodeP a, b;
    char op;
    Arith(NodeP x, NodeP y, char o, char resultType) : a(std::move(x)), b(std::move(y)), op(o)
    {
        type = resultType;
        width = 8;
        tmp.kind = resultType == 'D' ? Value::Kind::Date : Value::Kind::Number;
    }
    static double num(const Value& v) { return v.kind == Value::Kind::Date ? double(v.julian) : v.number; }
    const Value& eval(const Ctx& c) const override
    {
        double x = num(a->eval(c));
        double y = num(b->eval(c));
        double r = 0;
        switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        case '/': r = y == 0 ? 0 : x / y; break;
        case '%': r = y == 0 ? 0 : std::fmod(x, y); break;
        }
        if (type == 'D')
            tmp.julian = int32_t(r);
        else
            tmp.number = r;
        return tmp;
    }
};

struct Negate : Node {
    NodeP a;
    explicit Negate(NodeP x) : a(std::move(x)) { type = 'N'; width = 8; tmp.kind = Value::Kind::Number; }
    const Value& eval(const Ctx& c) const override
    {
        tmp.number = -a->eval(c).number;
        return tmp;
    }
};

struct Compare : Node {
    NodeP a, b;
    std::string op;
    Compare(NodeP x, NodeP y, std::string o) : a(std::move(x)), b(std::move(y)), op(std::move(o))
    {
        type = 'L';
        width = 1;
        tmp.kind = Value::Kind::Logical;
    }
    const Value& eval(const Ctx& c) const override
    {
        const Value& x = a->eval(c);
        const Value& y = b->eval(c);
        int cmp = 0;
        if (op == "$") {
            tmp.logical = x.text.empty() ? false : y.text.find(x.text) != std::string::npos;
            return tmp;
        }
        switch (x.kind) {
        case Value::Kind::Char:
            if (op == "==") {
                tmp.logical = x.text == y.text;
                return tmp;
            }
            cmp = compareText(x.text, y.text);
            break;
        case Value::Kind::Number:
            cmp = x.number < y.number ? -1 : x.number > y.number ? 1 : 0;
            break;
        case Value::Kind::Date:
            cmp = x.julian < y.julian ? -1 : x.julian > y.julian ? 1 : 0;
            break;
        default:
            cmp = int(x.logical) - int(y.logical);
            break;
        }
        if (op == "=" || op == "==")
            tmp.logical = cmp == 0;
        else if (op == "<>" || op == "#" || op == "!=")
            tmp.logical = cmp != 0;
        else if (op == "<")
            tmp.logical = cmp < 0;
        else if (op == ">")
            tmp.logical = cmp > 0;
        else if (op == "<=")
            tmp.logical = cmp <= 0;
        else
            tmp.logical = cmp >= 0;
        return tmp;
    }
};

struct Logic : Node {
    NodeP a, b;
    char op;   // '&', '|', '!'
    Logic(NodeP x, NodeP y, char o) : a(std::move(x)), b(std::move(y)), op(o)
    {
        type = 'L';
        width = 1;
        tmp.kind = Value::Kind::Logical;
    }
    const Value& eval(const Ctx& c) const override
    {
        if (op == '!')
            tmp.logical = !a->eval(c).logical;
        else if (op == '&')
            tmp.logical = a->eval(c).logical && b->eval(c).logical;
        else
            tmp.logical = a->eval(c).logical || b->eval(c).logical;
        return tmp;
    }
};

enum class Fn { Upper, Lower, Substr, Left, Right, Str, Dtos, Dtoc, Val, Rtrim, Ltrim, Alltrim, Padl,
                Padr, Iif, Deleted, Recno, Empty, Year, Month, Day, Ctod, Strzero, Descend, Transform, Len,
                Cdow, Cmonth };

struct FnDef {
    const char* name;
    Fn fn;
    int minArgs, maxArgs;
};

const FnDef kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},     {"LOWER", Fn::Lower, 1, 1},     {"SUBSTR", Fn::Substr, 2, 3},
    {"SUBSTRING", Fn::Substr, 2, 3}, {"LEFT", Fn::Left, 2, 2},      {"RIGHT", Fn::Right, 2, 2},
    {"STR", Fn::Str, 1, 3},         {"DTOS", Fn::Dtos, 1, 1},       {"DTOC", Fn::Dtoc, 1, 1},
    {"VAL", Fn::Val, 1, 1},         {"TRIM", Fn::Rtrim, 1, 1},      {"RTRIM", Fn::Rtrim, 1, 1},
    {"LTRIM", Fn::Ltrim, 1, 1},     {"ALLTRIM", Fn::Alltrim, 1, 1}, {"PADL", Fn::Padl, 2, 3},
    {"PADR", Fn::Padr, 2, 3},       {"IIF", Fn::Iif, 3, 3},         {"DELETED", Fn::Deleted, 0, 0},
    {"RECNO", Fn::Recno, 0, 0},     {"EMPTY", Fn::Empty, 1, 1},     {"YEAR", Fn::Year, 1, 1},
    {"MONTH", Fn::Month, 1, 1},     {"DAY", Fn::Day, 1, 1},         {"CTOD", Fn::Ctod, 1, 1},
    {"STRZERO", Fn::Strzero, 1, 3}, {"DESCEND", Fn::Descend, 1, 1}, {"TRANSFORM", Fn::Transform, 2, 2},
    {"LEN", Fn::Len, 1, 1},         {"CDOW", Fn::Cdow, 1, 1},       {"CMONTH", Fn::Cmonth, 1, 1},
};

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March", "April", "May", "June", "July",
                                   "August", "September", "October", "November", "December"};

// "dd/mm/yyyy" or "dd/mm/yy" (years below 50 in this century, as SET CENTURY OFF reads them); the
// empty date for anything else.
int32_t ctod(const std::string& s)
{
    std::string t;
    for (char ch : s)
        if (ch != ' ')
            t += ch;
    int d = 0, m = 0, y = 0;
    char s1 = 0, s2 = 0;
    int used = 0;
    if (std::sscanf(t.c_str(), "%2d%c%2d%c%4d%n", &d, &s1, &m, &s2, &y, &used) != 5 || used != int(t.size()) ||
        s1 != '/' || s2 != '/')
        return 0;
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
            out = strText(v.number, 10, 0);
        } else {
            const size_t point = mask.find('.');
            int decimals = 0, slots = 0;
            for (size_t i = 0; i < mask.size(); ++i) {
                if (mask[i] == '9' || mask[i] == '#') {
                    ++slots;
                    if (point != std::string::npos && i > point)
                        ++decimals;
                }
            }
            std::string digits = fixedText(std::fabs(v.number), decimals);
            digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
            const bool neg = v.number < 0 && digits.find_first_not_of('0') != std::string::npos;
            if (neg)
                digits.insert(0, 1, '-');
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
            for (char& ch : out)
                ch = ch == '.' ? ',' : ch == ',' ? '.' : ch;
        }
        return out;
    }
    std::string text;
    switch (v.kind) {
    case Value::Kind::Char: text = v.text; break;
    case Value::Kind::Date: text = dtoc(v.julian); break;
    case Value::Kind::Logical: text = v.logical ? "T" : "F"; break;
    default: break;
    }
    if (has('!'))
        for (char& ch : text)
            ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
    if (mask.empty() || v.kind != Value::Kind::Char)
        return text;
    std::string out;
    size_t k = 0;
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

// Finds a function by its name or, as xBase allows, by the first four or more letters of it.
const FnDef* findFunction(const std::string& upper)
{
    for (const auto& f : kFunctions)
        if (upper == f.name)
            return &f;
    if (upper.size() < 4)
        return nullptr;
    const FnDef* best = nullptr;
    for (const auto& f : kFunctions)
        if (std::strncmp(f.name, upper.c_str(), upper.size()) == 0 &&
            (!best || std::strlen(f.name) < std::strlen(best->name)))
            best = &f;
    return best;
}

struct Call : Node {
    Fn fn;
    std::vector<NodeP> args;
    char padChar = ' ';

    const Value& arg(int i, const Ctx& c) const { return args[size_t(i)]->eval(c); }
    int intArg(int i, const Ctx& c) const
    {
        double d = arg(i, c).number;
        if (!(d > -1e9 && d < 1e9))
            return d > 0 ? 1000000000 : -1000000000;
        return int(d);
    }

    const Value& eval(const Ctx& c) const override
    {
        switch (fn) {
        case Fn::Upper:
        case Fn::Lower: {
            tmp.text = arg(0, c).text;
            for (auto& ch : tmp.text) {
                if (fn == Fn::Upper && ch >= 'a' && ch <= 'z')
                    ch = char(ch - 32);
                else if (fn == Fn::Lower && ch >= 'A' && ch <= 'Z')
                    ch = char(ch + 32);
            }
            break;
        }
        case Fn::Substr: {
            const std::string& s = arg(0, c).text;
            int start = intArg(1, c);
            int len = args.size() > 2 ? intArg(2, c) : int(s.size());
            tmp.text.clear();
            if (start >= 1 && start <= int(s.size()) && len > 0)
                tmp.text.assign(s, size_t(start - 1), size_t(len));
            break;
        }
        case Fn::Left: {
            const std::string& s = arg(0, c).text;
            int n = intArg(1, c);
            tmp.text.assign(s, 0, size_t(std::clamp(n, 0, int(s.size()))));
            break;
        }
        case Fn::Right: {
            const std::string& s = arg(0, c).text;
            int n = std::clamp(intArg(1, c), 0, int(s.size()));
            tmp.text.assign(s, s.size() - size_t(n), size_t(n));
            break;
        }
        case Fn::Str: {
            double x = arg(0, c).number;
            int len = args.size() > 1 ? intArg(1, c) : 10;
            int dec = args.size() > 2 ? intArg(2, c) : 0;
            tmp.text = strText(x, std::min(len, 255), std::min(dec, 18));
            break;
        }
        case Fn::Dtos:
            tmp.text = dtos(arg(0, c).julian);
            break;
        case Fn::Dtoc:
            tmp.text = dtoc(arg(0, c).julian);
            break;
        case Fn::Val: {
            const std::string& s = arg(0, c).text;
            tmp.number = parseNumber(s.data(), s.size(), true);
            break;
        }
        case Fn::Rtrim:
        case Fn::Ltrim:
        case Fn::Alltrim: {
            const std::string& s = arg(0, c).text;
            size_t b = 0, e = s.size();
            if (fn != Fn::Rtrim)
                while (b < e && s[b] == ' ')
                    ++b;
            if (fn != Fn::Ltrim)
                while (e > b && s[e - 1] == ' ')
                    --e;
            tmp.text.assign(s, b, e - b);
            break;
        }
        case Fn::Padl:
        case Fn::Padr: {
            const std::string& s = arg(0, c).text;
            int n = std::clamp(intArg(1, c), 0, 65535);
            char pad = ' ';
            if (args.size() > 2) {
                const std::string& p = arg(2, c).text;
                pad = p.empty() ? ' ' : p[0];
            }
            if (int(s.size()) >= n)
                tmp.text.assign(s, 0, size_t(n));
            else if (fn == Fn::Padl)
                tmp.text = std::string(size_t(n) - s.size(), pad) + s;
            else
                tmp.text = s + std::string(size_t(n) - s.size(), pad);
            break;
        }
        case Fn::Iif:
            return arg(0, c).logical ? arg(1, c) : arg(2, c);
        case Fn::Deleted:
            tmp.logical = c.rec[0] == '*';
            break;
        case Fn::Recno:
            tmp.number = double(c.recno);
            break;
        case Fn::Empty: {
            const Value& v = arg(0, c);
            switch (v.kind) {
            case Value::Kind::Char: tmp.logical = v.text.find_first_not_of(" \t\r\n") == std::string::npos; break;
            case Value::Kind::Number: tmp.logical = v.number == 0; break;
            case Value::Kind::Date: tmp.logical = v.julian <= 0; break;
            case Value::Kind::Logical: tmp.logical = !v.logical; break;
            default: tmp.logical = true; break;
            }
            break;
        }
        case Fn::Year:
        case Fn::Month:
        case Fn::Day: {
            const int32_t jd = arg(0, c).julian;
            int y = 0, m = 0, d = 0;
            if (jd > 0)
                civilFromJulian(jd, y, m, d);
            tmp.number = fn == Fn::Year ? y : fn == Fn::Month ? m : d;
            break;
        }
        case Fn::Ctod:
            tmp.julian = ctod(arg(0, c).text);
            break;
        case Fn::Strzero: {
            double x = arg(0, c).number;
            int len = args.size() > 1 ? intArg(1, c) : 10;
            int dec = args.size() > 2 ? intArg(2, c) : 0;
            tmp.text = strText(x, std::clamp(len, 0, 255), std::clamp(dec, 0, 18));
            const size_t first = tmp.text.find_first_not_of(' ');
            if (first != std::string::npos && tmp.text[first] != '*') {
                const bool neg = tmp.text[first] == '-';
                for (size_t i = 0; i < first; ++i)
                    tmp.text[i] = '0';
                if (neg) {
                    tmp.text[first] = '0';
                    tmp.text[0] = '-';
                }
            }
            break;
        }
        case Fn::Descend: {
            const Value& v = arg(0, c);
            switch (v.kind) {
            case Value::Kind::Char:
                tmp.text = v.text;
                for (char& ch : tmp.text)
                    ch = char((256 - uint8_t(ch)) & 0xFF);
                break;
            case Value::Kind::Number: tmp.number = v.number == 0 ? 0 : -v.number; break;
            case Value::Kind::Date: tmp.number = -double(v.julian); break;
            case Value::Kind::Logical: tmp.logical = !v.logical; break;
            default: break;
            }
            break;
        }
        case Fn::Transform:
            tmp.text = transform(arg(0, c), arg(1, c).text);
            break;
        case Fn::Len:
            tmp.number = double(arg(0, c).text.size());
            break;
        case Fn::Cdow:
        case Fn::Cmonth: {
            const int32_t jd = arg(0, c).julian;
            tmp.text.clear();
            if (jd > 0) {
                int y, m, d;
                civilFromJulian(jd, y, m, d);
                tmp.text = fn == Fn::Cdow ? kDayNames[(jd + 1) % 7] : kMonthNames[m - 1];
            }
            break;
        }
        }
        return tmp;
    }
};

// ---- parser -------------------------------------------------------------------------------

enum class Tok { End, Ident, Number, String, Date, Logical, Op, LParen, RParen, Comma };

struct Token {
    Tok kind = Tok::End;
    std::string text;   // identifiers upper case; operators as written upper case
    double number = 0;
    int32_t julian = 0;
    bool logical = false;
};

bool isIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_' || uint8_t(c) >= 0x80; }
bool isIdentChar(char c) { return isIdentStart(c) || std::isdigit(uint8_t(c)); }

class Parser {
public:
    Parser(std::string_view text, const TableSchema& schema) : s_(text), schema_(schema) { advance(); }

    NodeP parseAll()
    {
        NodeP n = parseOr();
        if (tok_.kind != Tok::End)
            fail("Texto inesperado \"" + tok_.text + "\"", s_);
        return n;
    }

private:
    std::string_view s_;
    const TableSchema& schema_;
    size_t pos_ = 0;
    Token tok_;

    bool matchDotted(const char* word)
    {
        size_t n = std::strlen(word);
        if (pos_ + n > s_.size())
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::toupper(uint8_t(s_[pos_ + i])) != word[i])
                return false;
        pos_ += n;
        return true;
    }

    void advance()
    {
        tok_ = Token{};
        while (pos_ < s_.size() && std::isspace(uint8_t(s_[pos_])))
            ++pos_;
        if (pos_ >= s_.size())
            return;
        char c = s_[pos_];
        if (c == '.') {
            static const struct { const char* w; Tok k; const char* op; bool val; } dotted[] = {
                {".AND.", Tok::Op, "AND", false}, {".OR.", Tok::Op, "OR", false},
                {".NOT.", Tok::Op, "NOT", false}, {".T.", Tok::Logical, "", true},
                {".F.", Tok::Logical, "", false}, {".Y.", Tok::Logical, "", true},
                {".N.", Tok::Logical, "", false},
            };
            for (const auto& d : dotted) {
                if (matchDotted(d.w)) {
                    tok_.kind = d.k;
                    tok_.text = d.op;
                    tok_.logical = d.val;
                    return;
                }
            }
        }
        if (std::isdigit(uint8_t(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(uint8_t(s_[pos_ + 1])))) {
            size_t b = pos_;
            while (pos_ < s_.size() && (std::isdigit(uint8_t(s_[pos_])) || s_[pos_] == '.'))
                ++pos_;
            tok_.kind = Tok::Number;
            tok_.text = std::string(s_.substr(b, pos_ - b));
            auto r = std::from_chars(s_.data() + b, s_.data() + pos_, tok_.number);
            if (r.ec != std::errc() || r.ptr != s_.data() + pos_)
                fail("Número inválido \"" + tok_.text + "\"", s_);
            return;
        }
        if (c == '\'' || c == '"' || c == '[') {
            char close = c == '[' ? ']' : c;
            size_t e = s_.find(close, pos_ + 1);
            if (e == std::string_view::npos)
                fail("Texto sem fim", s_);
            tok_.kind = Tok::String;
            tok_.text = std::string(s_.substr(pos_ + 1, e - pos_ - 1));
            pos_ = e + 1;
            return;
        }
        if (c == '{') {
            size_t e = s_.find('}', pos_ + 1);
            if (e == std::string_view::npos)
                fail("Data sem fim", s_);
            std::string body(s_.substr(pos_ + 1, e - pos_ - 1));
            pos_ = e + 1;
            tok_.kind = Tok::Date;
            tok_.julian = parseDateLiteral(body);
            return;
        }
        if (isIdentStart(c)) {
            size_t b = pos_;
            while (pos_ < s_.size() && isIdentChar(s_[pos_]))
                ++pos_;
            tok_.kind = Tok::Ident;
            tok_.text = upperAscii(s_.substr(b, pos_ - b));
            if (tok_.text == "AND" || tok_.text == "OR" || tok_.text == "NOT") {
                size_t p = pos_;
                while (p < s_.size() && std::isspace(uint8_t(s_[p])))
                    ++p;
                if (p >= s_.size() || s_[p] != '(' || tok_.text == "NOT")
                    tok_.kind = Tok::Op;
            }
            return;
        }
        ++pos_;
        tok_.kind = Tok::Op;
        switch (c) {
        case '(': tok_.kind = Tok::LParen; return;
        case ')': tok_.kind = Tok::RParen; return;
        case ',': tok_.kind = Tok::Comma; return;
        case '=':
            tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, "==") : "=";
            return;
        case '<':
            if (pos_ < s_.size() && (s_[pos_] == '=' || s_[pos_] == '>')) {
                tok_.text = std::string("<") + s_[pos_++];
                return;
            }
            tok_.text = "<";
            return;
        case '>':
            tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, ">=") : ">";
            return;
        case '!':
            tok_.text = (pos_ < s_.size() && s_[pos_] == '=') ? (++pos_, "!=") : "NOT";
            return;
        case '-':
            if (pos_ < s_.size() && s_[pos_] == '>') {
                ++pos_;
                tok_.text = "->";
                return;
            }
            tok_.text = "-";
            return;
        case '+': case '*': case '/': case '%': case '#': case '$':
            tok_.text = std::string(1, c);
            return;
        default:
            fail(std::string("Caractere inesperado '") + c + "'", s_);
        }
    }

    int32_t parseDateLiteral(std::string body)
    {
        body.erase(std::remove(body.begin(), body.end(), ' '), body.end());
        if (body.empty())
            return 0;
        int y = 0, m = 0, d = 0;
        char sep1 = 0, sep2 = 0;
        bool ok = false;
        if (body[0] == '^')
            ok = std::sscanf(body.c_str() + 1, "%d%c%d%c%d", &y, &sep1, &m, &sep2, &d) == 5;
        else
            ok = std::sscanf(body.c_str(), "%d%c%d%c%d", &d, &sep1, &m, &sep2, &y) == 5;
        if (ok && y < 100)
            y += y < 50 ? 2000 : 1900;
        int32_t jd = ok ? validJulian(y, m, d) : 0;
        if (jd == 0)
            fail("Data inválida {" + body + "}", s_);
        return jd;
    }

    bool isOp(const char* op) const { return tok_.kind == Tok::Op && tok_.text == op; }

    static void needType(const Node& n, char t, const char* what, std::string_view text)
    {
        if (n.type != t)
            fail(std::string("Tipo incompatível em ") + what, text);
    }

    NodeP parseOr()
    {
        NodeP a = parseAnd();
        while (isOp("OR")) {
            advance();
            NodeP b = parseAnd();
            needType(*a, 'L', ".OR.", s_);
            needType(*b, 'L', ".OR.", s_);
            a = std::make_unique<Logic>(std::move(a), std::move(b), '|');
        }
        return a;
    }

    NodeP parseAnd()
    {
        NodeP a = parseNot();
        while (isOp("AND")) {
            advance();
            NodeP b = parseNot();
            needType(*a, 'L', ".AND.", s_);
            needType(*b, 'L', ".AND.", s_);
            a = std::make_unique<Logic>(std::move(a), std::move(b), '&');
        }
        return a;
    }

    NodeP parseNot()
    {
        if (isOp("NOT")) {
            advance();
            NodeP a = parseNot();
            needType(*a, 'L', ".NOT.", s_);
            return std::make_unique<Logic>(std::move(a), nullptr, '!');
        }
        return parseComparison();
    }

    NodeP parseComparison()
    {
        NodeP a = parseAdditive();
        static const char* ops[] = {"=", "==", "<>", "#", "!=", "<", ">", "<=", ">=", "$"};
        for (const char* op : ops) {
            if (isOp(op)) {
                std::string o = tok_.text;
                advance();
                NodeP b = parseAdditive();
                if (a->type != b->type || (o == "$" && a->type != 'C'))
                    fail("Tipos diferentes comparados com " + o, s_);
                return std::make_unique<Compare>(std::move(a), std::move(b), o);
            }
        }
        return a;
    }

    NodeP parseAdditive()
    {
        NodeP a = parseMultiplicative();
        while (isOp("+") || isOp("-")) {
            char op = tok_.text[0];
            advance();
            NodeP b = parseMultiplicative();
            if (a->type == 'C' && b->type == 'C')
                a = std::make_unique<Concat>(std::move(a), std::move(b), op == '-');
            else if (a->type == 'N' && b->type == 'N')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
            else if (a->type == 'D' && b->type == 'N')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'D');
            else if (a->type == 'N' && b->type == 'D' && op == '+')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'D');
            else if (a->type == 'D' && b->type == 'D' && op == '-')
                a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
            else
                fail(std::string("Tipos incompatíveis em '") + op + "'", s_);
        }
        return a;
    }

    NodeP parseMultiplicative()
    {
        NodeP a = parseUnary();
        while (isOp("*") || isOp("/") || isOp("%")) {
            char op = tok_.text[0];
            advance();
            NodeP b = parseUnary();
            if (a->type != 'N' || b->type != 'N')
                fail(std::string("Tipos incompatíveis em '") + op + "'", s_);
            a = std::make_unique<Arith>(std::move(a), std::move(b), op, 'N');
        }
        return a;
    }

    NodeP parseUnary()
    {
        if (isOp("-") || isOp("+")) {
            bool neg = tok_.text == "-";
            advance();
            NodeP a = parseUnary();
            needType(*a, 'N', "sinal", s_);
            if (!neg)
                return a;
            return std::make_unique<Negate>(std::move(a));
        }
        return parsePrimary();
    }

    NodeP parsePrimary()
    {
        Token t = tok_;
        switch (t.kind) {
        case Tok::Number: advance(); return std::make_unique<Literal>(Value::num(t.number));
        case Tok::String: advance(); return std::make_unique<Literal>(Value::chars(t.text));
        case Tok::Date: advance(); return std::make_unique<Literal>(Value::date(t.julian));
        case Tok::Logical: advance(); return std::make_unique<Literal>(Value::boolean(t.logical));
        case Tok::LParen: {
            advance();
            NodeP n = parseOr();
            if (tok_.kind != Tok::RParen)
                fail("Falta ')'", s_);
            advance();
            return n;
        }
        case Tok::Ident: {
            advance();
            if (tok_.kind == Tok::LParen)
                return parseCall(t.text);
            if (isOp("->")) {   // alias->field: the alias is the table itself
                advance();
                if (tok_.kind != Tok::Ident)
                    fail("Falta o campo depois de ->", s_);
                t = tok_;
                advance();
            }
            int i = schema_.indexOf(t.text);
            if (i < 0)
                throw ExprError("Campo " + t.text + " não existe em " + schema_.tableName +
                                " (expressão \"" + std::string(s_) + "\")");
            const FieldDesc& f = schema_.fields[size_t(i)];
            if (std::string_view("CNFIBYDL").find(f.type) == std::string_view::npos)
                fail("Campo " + f.name + " do tipo " + f.type + " não pode ser usado", s_);
            return std::make_unique<FieldNode>(f, i, schema_.isVisualFoxPro());
        }
        case Tok::End: fail("Expressão incompleta", s_);
        default: fail("Texto inesperado \"" + t.text + "\"", s_);
        }
    }

    static const Literal* constant(const NodeP& n) { return dynamic_cast<const Literal*>(n.get()); }

    NodeP parseCall(const std::string& name)
    {
        const FnDef* def = findFunction(name);
        if (!def)
            throw ExprError("Função desconhecida " + name + "() na expressão \"" + std::string(s_) + "\"");
        advance();   // (
        auto call = std::make_unique<Call>();
        call->fn = def->fn;
        if (tok_.kind != Tok::RParen) {
            for (;;) {
                call->args.push_back(parseOr());
                if (tok_.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                break;
            }
        }
        if (tok_.kind != Tok::RParen)
            fail("Falta ')' em " + name + "()", s_);
        advance();
        int n = int(call->args.size());
        if (n < def->minArgs || n > def->maxArgs)
            fail(std::string("Número de argumentos errado em ") + def->name + "()", s_);
        auto& a = call->args;
        auto argType = [&](int i, char t) {
            if (a[size_t(i)]->type != t)
                fail(std::string("Argumento de tipo errado em ") + def->name + "()", s_);
        };
        auto constInt = [&](int i, int dflt) {
            const Literal* l = constant(a[size_t(i)]);
            return l ? int(l->tmp.number) : dflt;
        };
        Call& c = *call;
        c.tmp.kind = Value::Kind::Char;
        c.type = 'C';
        switch (def->fn) {
        case Fn::Upper: case Fn::Lower: case Fn::Rtrim: case Fn::Ltrim: case Fn::Alltrim:
            argType(0, 'C');
            c.width = a[0]->width;
            break;
        case Fn::Substr: {
            argType(0, 'C');
            argType(1, 'N');
            if (n > 2)
                argType(2, 'N');
            int w = a[0]->width;
            int start = constInt(1, 1);
            int avail = std::max(0, w - std::max(0, start - 1));
            c.width = n > 2 && constant(a[2]) ? std::clamp(constInt(2, w), 0, avail) : avail;
            break;
        }
        case Fn::Left: case Fn::Right:
            argType(0, 'C');
            argType(1, 'N');
            c.width = constant(a[1]) ? std::clamp(constInt(1, 0), 0, a[0]->width) : a[0]->width;
            break;
        case Fn::Str:
            argType(0, 'N');
            for (int i = 1; i < n; ++i)
                argType(i, 'N');
            c.width = n > 1 ? std::clamp(constInt(1, 10), 0, 255) : 10;
            break;
        case Fn::Dtos: argType(0, 'D'); c.width = 8; break;
        case Fn::Dtoc: argType(0, 'D'); c.width = 10; break;
        case Fn::Val:
            argType(0, 'C');
            c.type = 'N';
            c.width = 8;
            c.tmp.kind = Value::Kind::Number;
            break;
        case Fn::Padl: case Fn::Padr:
            argType(0, 'C');
            argType(1, 'N');
            if (n > 2)
                argType(2, 'C');
            c.width = constant(a[1]) ? std::clamp(constInt(1, 0), 0, 65535) : a[0]->width;
            break;
        case Fn::Iif:
            argType(0, 'L');
            if (a[1]->type != a[2]->type)
                fail("IIF() com resultados de tipos diferentes", s_);
            c.type = a[1]->type;
            c.width = std::max(a[1]->width, a[2]->width);
            break;
        case Fn::Deleted:
            c.type = 'L';
            c.width = 1;
            c.tmp.kind = Value::Kind::Logical;
            break;
        case Fn::Recno:
        case Fn::Len:
            if (def->fn == Fn::Len)
                argType(0, 'C');
            c.type = 'N';
            c.width = 8;
            c.tmp.kind = Value::Kind::Number;
            break;
        case Fn::Empty:
            c.type = 'L';
            c.width = 1;
            c.tmp.kind = Value::Kind::Logical;
            break;
        case Fn::Year: case Fn::Month: case Fn::Day:
            argType(0, 'D');
            c.type = 'N';
            c.width = 8;
            c.tmp.kind = Value::Kind::Number;
            break;
        case Fn::Ctod:
            argType(0, 'C');
            c.type = 'D';
            c.width = 8;
            c.tmp.kind = Value::Kind::Date;
            break;
        case Fn::Strzero:
            argType(0, 'N');
            for (int i = 1; i < n; ++i)
                argType(i, 'N');
            c.width = n > 1 ? std::clamp(constInt(1, 10), 0, 255) : 10;
            break;
        case Fn::Descend:
            c.type = a[0]->type == 'D' ? 'N' : a[0]->type;
            c.width = a[0]->width;
            c.tmp.kind = c.type == 'C' ? Value::Kind::Char : c.type == 'L' ? Value::Kind::Logical : Value::Kind::Number;
            break;
        case Fn::Transform: {
            argType(1, 'C');
            const Literal* pic = constant(a[1]);
            if (!pic)
                fail("TRANSFORM() precisa de uma máscara constante", s_);
            // The result's width: the mask's length, or the value's own width when there is none.
            Value probe = a[0]->type == 'N' ? Value::num(0) : a[0]->type == 'D' ? Value::date(0)
                        : a[0]->type == 'L' ? Value::boolean(false) : Value::chars(std::string(size_t(a[0]->width), ' '));
            c.width = int(transform(probe, pic->tmp.text).size());
            break;
        }
        case Fn::Cdow: case Fn::Cmonth:
            argType(0, 'D');
            c.width = 9;
            break;
        }
        return call;
    }
};

void collectJoined(const Node* n, std::vector<int>& out, bool& ok)
{
    if (auto* f = dynamic_cast<const FieldNode*>(n)) {
        if (f->ftype != 'C')
            ok = false;
        out.push_back(f->index);
        return;
    }
    if (auto* c = dynamic_cast<const Concat*>(n); c && !c->minus) {
        collectJoined(c->a.get(), out, ok);
        collectJoined(c->b.get(), out, ok);
        return;
    }
    ok = false;
}

} // namespace

Expression::Expression(std::string_view text, const TableSchema& schema) : text_(text)
{
    std::string_view t = text;
    while (!t.empty() && std::isspace(uint8_t(t.back())))
        t.remove_suffix(1);
    if (t.find_first_not_of(" \t\r\n") == std::string_view::npos)
        throw ExprError("Expressão vazia");
    Parser p(t, schema);
    root_ = p.parseAll();
    bool ok = true;
    collectJoined(root_.get(), joined_, ok);
    if (!ok)
        joined_.clear();
}

Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

char Expression::type() const { return root_->type; }
int Expression::width() const { return root_->width; }

Value Expression::evaluate(const uint8_t* record, uint32_t recno) const
{
    return root_->eval(Ctx{record, recno});
}

bool Expression::isTrue(const uint8_t* record, uint32_t recno) const
{
    if (root_->type != 'L')
        throw ExprError("A expressão \"" + text_ + "\" não é lógica");
    return root_->eval(Ctx{record, recno}).logical;
}

void Expression::appendKey(const uint8_t* record, uint32_t recno, int keyLength, std::string& out) const
{
    if (!joined_.empty()) {
        // Character fields joined with '+': their bytes, padded with blanks or cut as appendKey does.
        const size_t start = out.size();
        root_->appendPlain(Ctx{record, recno}, out);
        out.resize(start + size_t(keyLength), ' ');
        return;
    }
    const Value& v = root_->eval(Ctx{record, recno});
    store::appendKey(v, root_->type, keyLength, out);
}

} // namespace korvan::store
