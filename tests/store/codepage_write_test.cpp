// Text written into a single-byte table: a character the code page lacks is written as its plain
// form, the same on every machine, rather than as '?'; each such character is listed once.
#include <gtest/gtest.h>

#include "store/codepage.h"

using namespace korvan::store;

namespace {

TEST(CodePageWrite, CharactersTheCodePageLacksBecomeTheirPlainForms)
{
    const struct {
        const char* utf8;
        CodePage cp;
        const char* bytes;
    } cases[] = {
        {"A – B — C", CodePage::Cp850, "A - B - C"},
        {"“aspas” e ‘simples’", CodePage::Cp850, "\"aspas\" e 'simples'"},
        {"10 €", CodePage::Cp850, "10 EUR"},
        {"Reticências…", CodePage::Cp850, "Retic\x88ncias..."},
        {"Œuvre Š ™", CodePage::Cp850, "OEuvre S TM"},
        {"São João", CodePage::Cp850, "S\xC6o Jo\xC6o"},           // CP850 has ã
        {"10 € – “x”", CodePage::Win1252, "10 \x80 \x96 \x93x\x94"},   // Windows-1252 has them all
        {"日本", CodePage::Cp850, "??"},                              // no plain form
    };
    for (const auto& c : cases) EXPECT_EQ(fromUtf8(c.utf8, c.cp), c.bytes) << c.utf8;
}

TEST(CodePageWrite, MissingCharactersAreListedOnceInOrder)
{
    EXPECT_EQ(missingCharacters("“a” – “b” €", CodePage::Cp850), (std::vector<std::string>{"“", "”", "–", "€"}));
    EXPECT_TRUE(missingCharacters("“a” – “b” €", CodePage::Win1252).empty());
    EXPECT_TRUE(missingCharacters("Ação", CodePage::Cp850).empty());
}

} // namespace
