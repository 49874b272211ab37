#pragma once
// Single-byte code pages of DBF text <-> UTF-8. OEM tables hold CP850, the others Windows-1252.
//
// Which code page a table holds is decided in one place (decideCodePage), in this order:
//   1. a code page the caller forces (the tools' --oem / --ansi);
//   2. the code-page resolver, when one is installed: the company's registry of its tables, which
//      knows the ERP's tables by file and says OEM or not (installed by the layer that owns it);
//   3. the language byte of the table's header (byte 29), when it names CP850 or Windows-1252;
//   4. the caller's default.
// Tables we create carry their code page's language byte (TableBuilder).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::store {

enum class CodePage { Cp850, Win1252 };

std::string toUtf8(std::string_view bytes, CodePage cp);
// The same conversion appended to `out`, written in place into its room (a caller that reads into
// the same string again and again allocates nothing once it has grown): plain ASCII is copied as
// it is, every other byte through the code page's table of UTF-8 sequences.
void appendUtf8(std::string_view bytes, CodePage cp, std::string& out);
// The same conversion replacing what `out` held (one pass, one copy into its room): reading a
// field into the same string again and again allocates nothing once it has grown.
void assignUtf8(std::string_view bytes, CodePage cp, std::string& out);
// A character the code page lacks becomes its nearest plain form (plainForm: "–" gives "-", "“"
// gives '"', "€" gives "EUR"), or '?' when it has none; nothing is dropped. Invalid UTF-8 bytes
// become '?'.
std::string fromUtf8(std::string_view utf8, CodePage cp);
// The plain ASCII form of a typographic character or a letter the single-byte code pages may lack
// (dashes, curly quotes, the euro sign, the ellipsis, Š, Œ ...); "" when there is none.
std::string plainForm(uint32_t codePoint);
// The characters of `utf8` that `cp` lacks, each once, in the order they first appear (UTF-8).
std::vector<std::string> missingCharacters(std::string_view utf8, CodePage cp);
// Number of single-byte characters `utf8` takes once converted (what column widths count).
size_t encodedLength(std::string_view utf8);

// The language byte a table of `cp` is written with (0x02 CP850, 0x03 Windows-1252).
uint8_t languageByte(CodePage cp);
// The code page a header's language byte names; nothing for 0 and for code pages we do not hold.
std::optional<CodePage> codePageOfLanguageByte(uint8_t mark);

// Given the resolved path of a table file, the code page a registry knows it by, or nothing when
// the table is not one of its own.
using CodePageResolver = std::function<std::optional<CodePage>(const std::filesystem::path& table)>;
// Installs the process's resolver (an empty function removes it). Thread-safe; the resolver itself
// must be safe to call from any thread.
void setCodePageResolver(CodePageResolver resolver);
// What the installed resolver says of `table` (nothing when none is installed).
std::optional<CodePage> resolveCodePage(const std::filesystem::path& table);

// The rule above, for the table at `table` whose header holds `mark`.
CodePage decideCodePage(const std::filesystem::path& table, uint8_t mark, CodePage fallback,
                        std::optional<CodePage> forced = std::nullopt);

} // namespace korvan::store
