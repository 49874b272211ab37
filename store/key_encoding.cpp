/*
 * Turns values into CDX key bytes and stored keys back into listing text: appendKey picks the form
 * by key type, encodeKey returns it as a fresh string, and keyText decodes numeric and date keys
 * through decodeNumberKey.
 */
#include "store/key_encoding.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "store/error.h"

namespace korvan::store {

void appendNumberKey(double d, std::string& out)
{
    if (d == 0)
        d = 0;   // folds -0.0 into +0.0
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // Unsigned byte order then matches numeric order: 1.0 (3FF0…) becomes BFF0…, and -1.0 (BFF0…)
    // is inverted to 400F…, so -1.0 sorts first.
    if (bits & (uint64_t(1) << 63))
        bits = ~bits;
    else
        bits |= uint64_t(1) << 63;
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(char(uint8_t(bits >> shift)));
}

double decodeNumberKey(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | p[i];
    // A set top bit marks a non-negative number, whose top bit is cleared; otherwise every bit was
    // inverted.
    if (bits & (uint64_t(1) << 63))
        bits &= ~(uint64_t(1) << 63);
    else
        bits = ~bits;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void appendKey(const Value& v, char keyType, int keyLength, std::string& out)
{
    switch (keyType) {
    case 'C':
        if (v.kind != Value::Kind::Char)
            throw StoreError("Chave de índice: valor não é texto");
        // The text is cut to keyLength or padded with blanks: "AB" in a key of 4 gives "AB  ".
        if (int(v.text.size()) >= keyLength)
            out.append(v.text, 0, size_t(keyLength));
        else {
            out.append(v.text);
            out.append(size_t(keyLength) - v.text.size(), ' ');
        }
        return;
    case 'N':
        if (v.kind != Value::Kind::Number)
            throw StoreError("Chave de índice: valor não é número");
        appendNumberKey(v.number, out);
        return;
    case 'D':
        if (v.kind != Value::Kind::Date)
            throw StoreError("Chave de índice: valor não é data");
        appendNumberKey(double(v.julian), out);
        return;
    case 'L':
        if (v.kind != Value::Kind::Logical)
            throw StoreError("Chave de índice: valor não é lógico");
        out.push_back(v.logical ? 'T' : 'F');
        return;
    default:
        throw StoreError(std::string("Chave de índice: tipo desconhecido ") + keyType);
    }
}

std::string encodeKey(const Value& v, char keyType, int keyLength)
{
    std::string out;
    appendKey(v, keyType, keyLength, out);
    return out;
}

std::string numberText(double d)
{
    char buf[64];
    // Tries 15, 16 and 17 significant digits and keeps the first that reads back equal, so 0.1
    // prints as 0.1; 17 digits suffice for any double.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    return buf;
}

std::string keyText(std::string_view key, char keyType)
{
    const auto* p = reinterpret_cast<const uint8_t*>(key.data());
    switch (keyType) {
    case 'N':
        return key.size() >= 8 ? numberText(decodeNumberKey(p)) : std::string();
    case 'D': {
        if (key.size() < 8)
            return {};
        double jd = decodeNumberKey(p);
        // A Julian day of zero or less is the empty date and gives an empty text, as a key under 8
        // bytes does.
        if (jd <= 0)
            return {};
        int y, m, d;
        civilFromJulian(int32_t(std::lround(jd)), y, m, d);
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        return buf;
    }
    default: {
        size_t n = key.size();
        // Both trailing blanks and NULs are dropped.
        while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\0'))
            --n;
        return std::string(key.substr(0, n));
    }
    }
}

} // namespace korvan::store
