/*
 * Finds the file version of a Windows program by scanning its bytes for the UTF-16 key
 * "VS_VERSION_INFO" and the fixed version block after it, with no PE header parsing; the running
 * program's own version comes from build macros instead. Both go through one formatter.
 */
#include "toolkit/version.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace korvan::toolkit {

namespace {

// Program files larger than this are not read (no program of ours comes near it).
constexpr std::uintmax_t kMaxFileSize = 256u * 1024 * 1024;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

std::string format(uint32_t ms, uint32_t ls)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
    return buf;
}

} // namespace

std::string VersaoArquivo(const std::filesystem::path& arquivo)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(arquivo, ec);
    if (ec || size < 64 || size > kMaxFileSize)
        return {};
    std::ifstream in(arquivo, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 64 || data[0] != 'M' || data[1] != 'Z')
        return {};

    // The version resource: WORD wLength, WORD wValueLength, WORD wType, L"VS_VERSION_INFO",
    // padding to 32 bits, then VS_FIXEDFILEINFO (signature, struct version, file version MS, LS).
    std::array<unsigned char, 32> key{};
    const char* name = "VS_VERSION_INFO";
    for (size_t i = 0; name[i]; ++i)
        key[2 * i] = static_cast<unsigned char>(name[i]);
    // Starting at byte 6 keeps keyPos at least 6, so the length word read four bytes before the
    // key always lies inside the data.
    for (auto at = data.begin() + 6;;) {
        at = std::search(at, data.end(), key.begin(), key.end());
        if (at == data.end())
            return {};
        const size_t keyPos = size_t(at - data.begin());
        const uint16_t valueLength = le16(&data[keyPos - 4]);
        // Tries offsets 0, 2 and 4 after the 32-byte key to allow for the padding; v + 16 keeps
        // both version reads in bounds. A hit without the signature resumes the search one byte
        // further on.
        for (size_t v = keyPos + key.size(); valueLength >= 52 && v <= keyPos + key.size() + 4 && v + 16 <= data.size(); v += 2) {
            if (le32(&data[v]) == kFixedInfoSignature)
                return format(le32(&data[v + 8]), le32(&data[v + 12]));
        }
        ++at;
    }
}

std::string VersaoPrograma()
{
    return format(uint32_t(KORVAN_VERSION_MAJOR) << 16 | KORVAN_VERSION_MINOR,
                  uint32_t(KORVAN_VERSION_PATCH) << 16 | KORVAN_VERSION_TWEAK);
}

} // namespace korvan::toolkit
