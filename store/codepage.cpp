// Code page conversion for DBF text.
//
// Two fixed 128-entry tables instead of iconv: text is converted field by field in every scan.
// Writing, a character the code page lacks becomes its plain form from a fixed table (plainForm),
// never a form that depends on the machine's locale; the column width then cuts the bytes.
#include "store/codepage.h"

#include <algorithm>

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the code-page conversion reads eight bytes at a time as a little-endian word");

namespace korvan::store {
namespace {

constexpr std::array<uint16_t, 128> kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

constexpr std::array<uint16_t, 128> kWin1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

struct Reverse {
    std::unordered_map<uint32_t, uint8_t> map;
    explicit Reverse(const std::array<uint16_t, 128>& t)
    {
        for (int i = 0; i < 128; ++i) map.emplace(t[size_t(i)], uint8_t(128 + i));
    }
};

const Reverse& reverse(CodePage cp)
{
    static const Reverse r850(kCp850), r1252(kWin1252);
    return cp == CodePage::Cp850 ? r850 : r1252;
}

void putUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns 0xFFFFFFFF for an invalid sequence.
uint32_t nextCodePoint(std::string_view s, size_t& i)
{
    const auto b0 = uint8_t(s[i]);
    if (b0 < 0x80) { ++i; return b0; }
    int len = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) { ++i; return 0xFFFFFFFF; }
    uint32_t c = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        const auto b = uint8_t(s[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) { ++i; return 0xFFFFFFFF; }
        c = (c << 6) | (b & 0x3F);
    }
    i += size_t(len);
    return c;
}

} // namespace

// The UTF-8 sequence of every byte of a code page, built once: the hot path of every scan. Each
// entry is padded to four bytes so that the conversion copies a fixed four and advances by the
// sequence's length.
struct Utf8Table {
    struct Entry {
        char bytes[3];
        uint8_t len;
    };
    Entry e[256];
    explicit Utf8Table(const std::array<uint16_t, 128>& t)
    {
        for (int i = 0; i < 256; ++i) {
            std::string s;
            putUtf8(s, i < 128 ? uint32_t(i) : t[size_t(i - 128)]);
            e[i] = {};
            e[i].len = uint8_t(s.size());
            std::memcpy(e[i].bytes, s.data(), s.size());
        }
    }
};

namespace {

// Built when the library loads, so that the hot path tests no guard.
const Utf8Table kUtf850(kCp850), kUtf1252(kWin1252);

const Utf8Table& utf8Table(CodePage cp) { return cp == CodePage::Cp850 ? kUtf850 : kUtf1252; }

// Converts p[k..n) (p[0..k) already known to be ASCII and copied) to `o`, which has room for
// three bytes per byte plus eight; returns the end of what was written.
char* convertTail(const Utf8Table& u, const char* p, size_t k, size_t n, char* o)
{
    for (size_t j = k; j < n;) {
        if (j + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + j, 8);
            const uint64_t high = w & 0x8080808080808080ULL;
            // The eight bytes go out as they are (there is room); the ASCII ones before the first
            // byte above 127 are kept (the word is little-endian in memory on the machines we build for).
            std::memcpy(o, &w, 8);
            const size_t ascii = high ? size_t(__builtin_ctzll(high)) / 8 : 8;
            o += ascii;
            j += ascii;
            if (ascii == 8) continue;
        }
        const auto c = uint8_t(p[j++]);
        if (c < 0x80) {
            *o++ = char(c);
            continue;
        }
        const Utf8Table::Entry& e = u.e[c];
        std::memcpy(o, &e, 4);
        o += e.len;
    }
    return o;
}

// Converts p[0..n) to `o`, which has room for three bytes per byte plus eight, in one pass: eight
// bytes at a time while they are ASCII (copied as a word), each other byte through the table (a
// fixed four bytes copied, the sequence's length advanced), the last bytes of a field as one word
// when ASCII, else likewise through the table (an ASCII byte's entry is itself). Returns the end
// of what was written.
char* convertAll(const Utf8Table& u, const char* p, size_t n, char* o)
{
    size_t j = 0;
    while (j + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + j, 8);
        std::memcpy(o, &w, 8);
        const uint64_t high = w & 0x8080808080808080ULL;
        if (!high) {
            o += 8;
            j += 8;
            continue;
        }
        const size_t ascii = size_t(__builtin_ctzll(high)) / 8;   // little-endian, as above
        o += ascii;
        j += ascii;
        const Utf8Table::Entry& e = u.e[uint8_t(p[j++])];
        std::memcpy(o, &e, 4);
        o += e.len;
    }
    if (j < n && n >= 8) {
        // The last bytes, taken from the field's last eight: when ASCII, written as one word.
        uint64_t w;
        std::memcpy(&w, p + n - 8, 8);
        const size_t rest = n - j;
        w >>= 8 * (8 - rest);
        if (!(w & 0x8080808080808080ULL)) {
            std::memcpy(o, &w, 8);
            return o + rest;
        }
    }
    for (; j < n; ++j) {
        const Utf8Table::Entry& e = u.e[uint8_t(p[j])];
        std::memcpy(o, &e, 4);
        o += e.len;
    }
    return o;
}

// The length of the ASCII run at the start of p[0..n), eight bytes at a time.
size_t asciiPrefix(const char* p, size_t n)
{
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        if (const uint64_t high = w & 0x8080808080808080ULL) return k + size_t(__builtin_ctzll(high)) / 8;
    }
    while (k < n && uint8_t(p[k]) < 0x80) ++k;
    return k;
}

} // namespace

void appendUtf8(std::string_view bytes, CodePage cp, std::string& out)
{
    const size_t n = bytes.size();
    const char* p = bytes.data();
    const size_t k = asciiPrefix(p, n);
    if (k == n) {
        out.append(bytes);
        return;
    }
    out.append(p, k);
    if (n - k <= 256) {
        // A field's rest (fields hold at most 254 bytes): converted on the stack, appended in
        // one copy into the string's room.
        char buf[256 * 3 + 8];
        const char* end = convertTail(utf8Table(cp), p, k, n, buf);
        out.append(buf, size_t(end - buf));
        return;
    }
    const size_t at = out.size();
    out.resize(at + (n - k) * 3 + 8);
    char* end = convertTail(utf8Table(cp), p, k, n, out.data() + at);
    out.resize(size_t(end - out.data()));
}

void assignUtf8(std::string_view bytes, CodePage cp, std::string& out)
{
    const size_t n = bytes.size();
    if (n > 256) {
        out.clear();
        appendUtf8(bytes, cp, out);
        return;
    }
    // A field (at most 254 bytes): converted on the stack in one pass, copied into the string's
    // room once.
    char buf[256 * 3 + 8];
    const char* end = convertAll(utf8Table(cp), bytes.data(), n, buf);
    out.assign(buf, size_t(end - buf));
}

std::string toUtf8(std::string_view bytes, CodePage cp)
{
    const Utf8Table& u = utf8Table(cp);
    const size_t n = bytes.size();
    const char* p = bytes.data();
    // Most text is plain ASCII.
    const size_t k = asciiPrefix(p, n);
    if (k == n) return std::string(bytes);
    // Each byte takes at most three: convert into a buffer on the stack (the heap for long text),
    // then make the string once.
    const size_t most = k + (n - k) * 3 + 8;
    char small[1024];
    std::unique_ptr<char[]> large;
    char* buf = small;
    if (most > sizeof small) {
        large.reset(new char[most]);
        buf = large.get();
    }
    std::memcpy(buf, p, k);
    char* o = convertTail(u, p, k, n, buf + k);
    return std::string(buf, size_t(o - buf));
}

std::string fromUtf8(std::string_view utf8, CodePage cp)
{
    const auto& r = reverse(cp).map;
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (uint8_t(utf8[i]) < 0x80) { out += utf8[i++]; continue; }
        const uint32_t c = nextCodePoint(utf8, i);
        auto it = r.find(c);
        if (it != r.end()) {
            out += char(it->second);
            continue;
        }
        const std::string plain = plainForm(c);
        out += plain.empty() ? std::string("?") : plain;
    }
    return out;
}

// A small fixed table rather than iconv's //TRANSLIT: what the ERP's files receive must not depend
// on the machine's locale, and these are the characters NF-e texts carry that the code pages lack
// (Windows-1252's typographic extras, which CP850 lacks, and a few others).
std::string plainForm(uint32_t c)
{
    switch (c) {
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: return "'";
    case 0x20AC: return "EUR";
    case 0x2026: return "...";
    case 0x2022: case 0x2023: case 0x2043: return "*";
    case 0x2020: case 0x2021: return "+";
    case 0x02C6: return "^";
    case 0x02DC: return "~";
    case 0x2039: return "<";
    case 0x203A: return ">";
    case 0x2122: return "TM";
    case 0x0160: return "S";
    case 0x0161: return "s";
    case 0x017D: return "Z";
    case 0x017E: return "z";
    case 0x0152: return "OE";
    case 0x0153: return "oe";
    case 0x0178: return "Y";
    case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007: case 0x2008:
    case 0x2009: case 0x200A: case 0x202F: return " ";
    default: return {};
    }
}

std::vector<std::string> missingCharacters(std::string_view utf8, CodePage cp)
{
    const auto& r = reverse(cp).map;
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        if (uint8_t(utf8[i]) < 0x80) { ++i; continue; }
        const size_t from = i;
        const uint32_t c = nextCodePoint(utf8, i);
        if (r.find(c) != r.end()) continue;
        std::string ch(utf8.substr(from, i - from));
        if (std::find(out.begin(), out.end(), ch) == out.end()) out.push_back(std::move(ch));
    }
    return out;
}

size_t encodedLength(std::string_view utf8)
{
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        nextCodePoint(utf8, i);
        ++n;
    }
    return n;
}

} // namespace korvan::store

namespace korvan::store {
namespace {

std::mutex resolverMutex;
std::shared_ptr<const CodePageResolver> installedResolver;

} // namespace

uint8_t languageByte(CodePage cp) { return cp == CodePage::Cp850 ? 0x02 : 0x03; }

std::optional<CodePage> codePageOfLanguageByte(uint8_t mark)
{
    switch (mark) {
    // CP850 under its national names (DOS drivers of Western Europe and the Americas).
    case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A:
    case 0x1D: case 0x25: case 0x37:
        return CodePage::Cp850;
    case 0x03: case 0x57: case 0x58: case 0x59:
        return CodePage::Win1252;
    default:
        return std::nullopt;
    }
}

void setCodePageResolver(CodePageResolver resolver)
{
    auto p = resolver ? std::make_shared<const CodePageResolver>(std::move(resolver)) : nullptr;
    std::lock_guard lock(resolverMutex);
    installedResolver = std::move(p);
}

std::optional<CodePage> resolveCodePage(const std::filesystem::path& table)
{
    std::shared_ptr<const CodePageResolver> r;
    {
        std::lock_guard lock(resolverMutex);
        r = installedResolver;
    }
    return r ? (*r)(table) : std::nullopt;
}

CodePage decideCodePage(const std::filesystem::path& table, uint8_t mark, CodePage fallback,
                        std::optional<CodePage> forced)
{
    if (forced) return *forced;
    if (auto known = resolveCodePage(table)) return *known;
    if (auto named = codePageOfLanguageByte(mark)) return *named;
    return fallback;
}

} // namespace korvan::store
