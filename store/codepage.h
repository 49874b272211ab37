#pragma once
// Single-byte code pages of DBF text <-> UTF-8. OEM tables hold CP850, the others Windows-1252.
#include <string>
#include <string_view>

namespace korvan::store {

enum class CodePage { Cp850, Win1252 };

std::string toUtf8(std::string_view bytes, CodePage cp);
// A character the code page lacks becomes '?'; nothing is dropped. Invalid UTF-8 bytes also
// become '?'.
std::string fromUtf8(std::string_view utf8, CodePage cp);
// Number of single-byte characters `utf8` takes once converted (what column widths count).
size_t encodedLength(std::string_view utf8);

} // namespace korvan::store
