#pragma once
// Little- and big-endian integers in file bytes, and the trimming of fixed-width xBase fields.
#include <cstdint>
#include <cstring>
#include <string_view>

namespace korvan::store {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void putLe16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void putBe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i)); }

// A field's bytes without the trailing blanks (and NULs) that pad it.
inline std::string_view trimRight(std::string_view s)
{
    // Eight blanks at a time first: wide character fields are mostly padding.
    constexpr uint64_t kBlanks = 0x2020202020202020ULL;
    while (s.size() >= 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        if (w != kBlanks) break;
        s.remove_suffix(8);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// Without blanks on either side (numbers are right-aligned in their fields).
inline std::string_view trimBoth(std::string_view s)
{
    s = trimRight(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

} // namespace korvan::store
