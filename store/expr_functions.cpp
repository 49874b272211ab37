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

} // namespace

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

int Call::intArg(int i, const Ctx& c) const
{
    double d = arg(i, c).number;
    if (!(d > -1e9 && d < 1e9))
        return d > 0 ? 1000000000 : -1000000000;
    return int(d);
}

const Value& Call::eval(const Ctx& c) const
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

namespace {

const Literal* constant(const NodeP& n) { return dynamic_cast<const Literal*>(n.get()); }

} // namespace

void typeCall(Call& call, const FnDef& def, std::string_view s_)
{
    int n = int(call.args.size());
    if (n < def.minArgs || n > def.maxArgs)
        fail(std::string("Número de argumentos errado em ") + def.name + "()", s_);
    auto& a = call.args;
    auto argType = [&](int i, char t) {
        if (a[size_t(i)]->type != t)
            fail(std::string("Argumento de tipo errado em ") + def.name + "()", s_);
    };
    auto constInt = [&](int i, int dflt) {
        const Literal* l = constant(a[size_t(i)]);
        return l ? int(l->tmp.number) : dflt;
    };
    Call& c = call;
    c.tmp.kind = Value::Kind::Char;
    c.type = 'C';
    switch (def.fn) {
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
        if (def.fn == Fn::Len)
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
}

} // namespace korvan::store::expr_detail
