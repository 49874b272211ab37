// The toolkit's text routines and version texts, headless.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "toolkit/text.h"
#include "toolkit/version.h"

using namespace korvan::toolkit;

namespace {

struct PadCase {
    int width, decimals;
    double x;
    const char* zeros;
    const char* blanks;
};

// Each row runs through both padders, so a zero-padded and a blank-padded result are checked for
// the same input; for example, width 5 with -7 gives "-0007" and "   -7", both five characters
// long, and a width of 0 or below gives the bare number.
TEST(PadNumbers, PadsInFrontAndNeverCuts)
{
    const PadCase cases[] = {
        {2, 0, 7, "07", " 7"},
        {2, 0, 123, "123", "123"},               // longer than the width: whole
        {0, 0, 5, "5", "5"},
        {5, 2, 3.14159, "03,14", " 3,14"},       // decimals with the comma of text columns
        {6, 2, 1234.5, "1234,50", "1234,50"},
        {3, 0, 2.5, "002", "  2"},               // rounded like printf (half to even)
        {3, 0, 2.6, "003", "  3"},
        {5, 0, -7, "-0007", "   -7"},            // zeros after the sign
        {6, 2, -1.5, "-01,50", " -1,50"},
        {3, 0, -0.4, "000", "  0"},              // no "-0"
        {-4, 0, 9, "9", "9"},
    };
    for (const auto& c : cases) {
        // Labels any failing expectation with the row's width, decimals and value, which the loop
        // would otherwise not print.
        SCOPED_TRACE(testing::Message() << c.width << ", " << c.decimals << ", " << c.x);
        EXPECT_EQ(padZeros(c.width, c.decimals, c.x), c.zeros);
        EXPECT_EQ(padBlanks(c.width, c.decimals, c.x), c.blanks);
    }
}

// The cases show that the text is trimmed before the first n characters are taken, so " 12" with 5
// becomes "   12", and n of 0 or below gives an empty text.
TEST(RightAlign, FirstNCharactersTrimmedAndRightAligned)
{
    const struct {
        const char* s;
        int n;
        const char* out;
    } cases[] = {
        {"AB", 5, "   AB"},
        {"ABCDEFG", 5, "ABCDE"},
        {"12 ", 5, "   12"},        // surrounding blanks do not shift the code
        {" 12", 5, "   12"},
        {"  7  ", 3, "  7"},
        {"", 3, "   "},
        {"Ação", 6, "  Ação"},      // characters, not bytes
        {"ÁÉÍÓÚÇ", 3, "ÁÉÍ"},
        {"ABC", 0, ""},
        {"ABC", -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rightAlign(c.s, c.n), c.out) << '"' << c.s << "\", " << c.n;
}

// Counts characters from the end: "coração" with 3 gives "ção", while an n past the length returns
// the whole text.
TEST(RightChars, LastCharactersOrTheWholeText)
{
    const struct {
        const char* s;
        int n;
        const char* out;
    } cases[] = {
        {"DadosGrid.xls", 3, "xls"},
        {"DadosGrid.html", 4, "html"},
        {"ab", 3, "ab"},
        {"abc", 3, "abc"},
        {"coração", 3, "ção"},
        {"abc", 0, ""},
        {"abc", -2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rightChars(c.s, c.n), c.out) << '"' << c.s << "\", " << c.n;
}

// A count of zero or below gives an empty string rather than failing.
TEST(RepeatChar, RepeatsOrGivesNothing)
{
    EXPECT_EQ(repeatChar('-', 3), "---");
    EXPECT_EQ(repeatChar('0', 1), "0");
    EXPECT_EQ(repeatChar('x', 0), "");
    EXPECT_EQ(repeatChar('x', -2), "");
}

// ---- version texts --------------------------------------------------------------------------

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvan-text-XXXXXX").string();
        // mkdtemp fills in the XXXXXX part of the writable buffer in place, so the path it returns
        // is unique to this run.
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes little-endian: for instance, 0x2F4 lands as the bytes F4, 02.
void put16(std::vector<unsigned char>& b, size_t at, unsigned v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
// The low half goes first, so 0xFEEF04BD lands as BD 04 EF FE.
void put32(std::vector<unsigned char>& b, size_t at, unsigned v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A program file as Windows lays out its version resource: "MZ", then somewhere the
// VS_VERSIONINFO header, its UTF-16 key, padding to 32 bits and the fixed file information.
std::vector<unsigned char> programFile(unsigned valueLength, unsigned ms, unsigned ls)
{
    // Any byte not written stays zero, and these zeros also supply the high bytes of the UTF-16
    // key and its terminator.
    std::vector<unsigned char> b(1024, 0);
    b[0] = 'M';
    b[1] = 'Z';
    const size_t at = 0x200;
    // These are the header's total length, its value length (the caller's) and type 0.
    put16(b, at, 0x2F4);
    put16(b, at + 2, valueLength);
    put16(b, at + 4, 0);
    const char* key = "VS_VERSION_INFO";
    // The ASCII characters go at even offsets, giving 15 UTF-16 characters (30 bytes) plus a zero
    // terminator, which makes the 32 bytes of key.
    for (size_t i = 0; key[i]; ++i)
        b[at + 6 + 2 * i] = key[i];
    const size_t fixed = at + 40;   // 6 + 32 bytes of key, padded to 40
    // This is the fixed file information's signature and structure version, followed by the file
    // version's most and least significant words.
    put32(b, fixed, 0xFEEF04BD);
    put32(b, fixed + 4, 0x00010000);
    put32(b, fixed + 8, ms);
    put32(b, fixed + 12, ls);
    return b;
}

void write(const std::filesystem::path& p, const std::vector<unsigned char>& bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(VersaoArquivo, ReadsTheFixedVersionBlockOfAProgramFile)
{
    TempDir dir;
    // The high and low halves of ms and ls give 6, 1, 7601 and 17514, which are read back dotted
    // as "6.1.7601.17514".
    write(dir / "com.exe", programFile(52, (6u << 16) | 1, (7601u << 16) | 17514));
    // A value length of 0 marks the fixed information as absent, so nothing is read even though
    // the block is present.
    write(dir / "sem-info-fixa.exe", programFile(0, (6u << 16) | 1, 1));
    auto notProgram = programFile(52, 1, 1);
    // Replacing the "MZ" mark makes the file no longer a program file.
    notProgram[0] = 'P';
    write(dir / "dados.bin", notProgram);

    EXPECT_EQ(VersaoArquivo(dir / "com.exe"), "6.1.7601.17514");
    EXPECT_EQ(VersaoArquivo(dir / "sem-info-fixa.exe"), "");
    EXPECT_EQ(VersaoArquivo(dir / "dados.bin"), "");
    EXPECT_EQ(VersaoArquivo(dir / "nao-existe.exe"), "");
    EXPECT_EQ(VersaoArquivo("/proc/self/exe"), "");   // our own program file has no such block
}

} // namespace
