// Record access on real DBF files in temporary folders.
#include <gtest/gtest.h>

#include <iconv.h>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "store/codepage.h"
#include "store/error.h"
#include "store/path.h"
#include "store/table.h"
#include "test_support.h"

using namespace korvan::store;
using korvan::test::TempDir;

namespace {

// Holds one field for makeTable: name, type letter, width and decimals, passed to
// TableBuilder::addField as they are.
struct Def { const char* name; char type; int width; int dec; };

// Failures are recorded with EXPECT and do not stop the test. The path is returned so the call can
// nest inside openT.
std::filesystem::path makeTable(const std::filesystem::path& p, std::initializer_list<Def> defs)
{
    TableBuilder b(p);
    for (const auto& d : defs) EXPECT_TRUE(b.addField(d.name, d.type, d.width, d.dec)) << b.error();
    EXPECT_TRUE(b.execute()) << b.error();
    return p;
}

// oem chooses the default code page when nothing else decides it: CP850 when true, Windows-1252
// when false, as OneRuleDecidesATablesCodePage checks.
std::unique_ptr<Table> openT(const std::filesystem::path& p, bool oem = false, ShareMode m = ShareMode::Shared)
{
    return Table::open(p, {m, oem, false, {}});
}

// ---- creation and field round trips -------------------------------------------------------

TEST(TableCreate, EachStepReportsFailure)
{
    TempDir dir;
    TableBuilder b(dir / "X.DBF");
    EXPECT_TRUE(b.addField("codigo", 'N', 5, 0));
    EXPECT_FALSE(b.addField("CODIGO", 'C', 5));          // repeated, case-insensitively
    // This name is refused for being longer than a field name may be.
    EXPECT_FALSE(b.addField("NOME_LONGO_DEMAIS", 'C', 5));
    // Four decimals in a width of 5 are refused.
    EXPECT_FALSE(b.addField("VALOR", 'N', 5, 4));
    // 'Q' is not a type the builder accepts.
    EXPECT_FALSE(b.addField("X", 'Q', 5));
    EXPECT_FALSE(b.error().empty());
    TableBuilder nowhere(dir / "missing-folder" / "X.DBF");
    ASSERT_TRUE(nowhere.addField("A", 'C', 1));
    // execute fails when the folder does not exist, and its message names the file.
    EXPECT_FALSE(nowhere.execute());
    EXPECT_NE(nowhere.error().find("X.DBF"), std::string::npos);
}

TEST(TableFields, ValuesRoundTripThroughTheFile)
{
    TempDir dir;
    auto p = makeTable(dir / "RT.DBF", {{"NOME", 'C', 10, 0}, {"QTD", 'N', 8, 0}, {"VALOR", 'N', 12, 2},
                                          {"DATA", 'D', 8, 0}, {"ATIVO", 'L', 1, 0}, {"OBS", 'C', 500, 0}});
    {
        auto t = openT(p);
        t->append();
        // Field names match without regard to case here and below.
        t->setString("nome", "  Caixa");
        t->setInteger("QTD", -42);
        t->setFloat("valor", 1234.5);
        t->setDate("DATA", {2026, 2, 28});
        t->setBool("ATIVO", true);
        t->setString("OBS", std::string(480, 'x') + "ÁÉÍÓÚ çãõ fim de texto longo");
        t->post();
        t->append();   // a record left blank
        t->post();
    }
    auto t = openT(p);
    ASSERT_TRUE(t->first());
    EXPECT_EQ(t->asString("NOME"), "  Caixa");        // leading blanks kept
    EXPECT_EQ(t->asInteger("qtd"), -42);
    EXPECT_DOUBLE_EQ(t->asFloat("VALOR"), 1234.5);
    // VALOR is N(12,2), so 1234.5 reads as text with both decimals.
    EXPECT_EQ(t->asString("VALOR"), "1234.50");
    EXPECT_EQ(t->asDate("DATA"), (Date {2026, 2, 28}));
    // A date read as text comes out as dd/mm/yyyy.
    EXPECT_EQ(t->asString("DATA"), "28/02/2026");
    EXPECT_TRUE(t->asBool("ATIVO"));
    EXPECT_EQ(t->field(t->fieldIndex("OBS")).width, 500);
    // After the 480 x's, 20 bytes remain. With each accented letter taking one byte, "ÁÉÍÓÚ çãõ "
    // fills 10 of them and "fim de tex" the other 10.
    EXPECT_EQ(t->asString("OBS"), (std::string(480, 'x') + "ÁÉÍÓÚ çãõ fim de tex"));   // cut at 500 bytes
    ASSERT_TRUE(t->next());
    // Every field of the blank record reads as blank, numbers and dates included.
    for (const char* f : {"NOME", "QTD", "VALOR", "DATA", "ATIVO", "OBS"}) EXPECT_TRUE(t->isBlank(f)) << f;
    EXPECT_EQ(t->asString("NOME"), "");
    EXPECT_EQ(t->asString("DATA"), "");
    EXPECT_FALSE(t->next());
    EXPECT_TRUE(t->eof());

    // The wide field keeps its width in the decimals byte, as Clipper-family engines store it.
    std::string raw = korvan::test::readFile(p);
    // Descriptors follow the 32-byte file header, 32 bytes each. OBS is the sixth field, so it is
    // at index 5.
    const size_t obs = 32 + 5 * 32;
    // 500 is 0x01F4. The low byte goes in the width byte (offset 16) and the high byte in the
    // decimals byte (offset 17).
    EXPECT_EQ(uint8_t(raw[obs + 16]), 0xF4);
    EXPECT_EQ(uint8_t(raw[obs + 17]), 0x01);
}

TEST(TableFields, NumbersRoundToTheirDecimalsAndRefuseWhatDoesNotFit)
{
    TempDir dir;
    auto p = makeTable(dir / "N.DBF", {{"V", 'N', 6, 2}, {"I", 'N', 3, 0}});
    auto t = openT(p);
    t->append();
    struct Case { double in; const char* stored; };
    // 2.675 is held as a double slightly below 2.675, yet it must store as 2.68, so rounding
    // cannot follow the binary value directly. A negative value that rounds to zero stores as
    // "0.00" with no sign.
    for (const Case& c : {Case {2.675, "2.68"}, Case {-2.675, "-2.68"}, Case {1.004, "1.00"}, Case {0.005, "0.01"},
                          Case {999.994, "999.99"}, Case {-0.001, "0.00"}}) {
        t->setFloat("V", c.in);
        EXPECT_EQ(t->asString("V"), c.stored) << c.in;
    }
    EXPECT_THROW(t->setFloat("V", 999.995), StoreError);      // rounds to 1000.00: 7 characters
    // Wide columns with many decimals: whole and half values stay as they are.
    auto w = makeTable(dir / "W.DBF", {{"P", 'N', 18, 6}, {"Q", 'N', 15, 4}});
    auto wt = openT(w);
    wt->append();
    for (const Case& c : {Case {2490, "2490.000000"}, Case {600.5, "600.500000"}, Case {123456789.25, "123456789.250000"},
                          Case {0.0000005, "0.000001"}}) {
        wt->setFloat("P", c.in);
        EXPECT_EQ(wt->asString("P"), c.stored) << c.in;
    }
    wt->setFloat("Q", 75000);
    EXPECT_EQ(wt->asString("Q"), "75000.0000");
    EXPECT_THROW(t->setFloat("I", 1000), StoreError);
    EXPECT_THROW(t->setInteger("I", -100), StoreError);
    t->setInteger("I", -99);
    EXPECT_EQ(t->asInteger("I"), -99);
    t->setString("V", "12,5");                                 // decimal comma typed by a user
    EXPECT_EQ(t->asString("V"), "12.50");
    EXPECT_THROW(t->setString("V", "doze"), StoreError);
    try {
        t->setFloat("I", 5000);
        FAIL();
    } catch (const StoreError& e) {
        // The message names both the file and the field, the field set off by spaces.
        EXPECT_NE(std::string(e.what()).find("N.DBF"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(" I "), std::string::npos);
    }
}

TEST(TableFields, DatesAcceptTheCommonTextForms)
{
    TempDir dir;
    auto t = openT(makeTable(dir / "D.DBF", {{"D", 'D', 8, 0}}));
    t->append();
    for (const char* s : {"05/03/2026", "20260305", "2026-03-05"}) {
        t->setString("D", s);
        EXPECT_EQ(t->asDate("D"), (Date {2026, 3, 5})) << s;
    }
    // The form is valid, but 31 February does not exist, so it is refused.
    EXPECT_THROW(t->setString("D", "31/02/2026"), StoreError);
    EXPECT_THROW(t->setString("D", "ontem"), StoreError);
    // Empty text blanks the date instead of failing.
    t->setString("D", "");
    EXPECT_TRUE(t->isBlank("D"));
}

TEST(TableFields, UnknownFieldNamesTableAndField)
{
    TempDir dir;
    auto t = openT(makeTable(dir / "CLIENTE.DBF", {{"NOME", 'C', 10, 0}}));
    try {
        (void)t->asString("EMAIL");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("EMAIL"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("CLIENTE.DBF"), std::string::npos);
    }
}

// ---- code pages ------------------------------------------------------------------------------

TEST(CodePages, TextIsStoredInTheTablesCodePage)
{
    // Each case gives the UTF-8 text written, the raw bytes expected in the field, and what
    // asString gives back.
    struct Case { bool oem; const char* text; std::string bytes; std::string readBack; };
    const Case cases[] = {
        {true, "AÇÃO é", "A\x80\xC7\x4F \x82", "AÇÃO é"},
        {false, "AÇÃO é", "A\xC7\xC3O \xE9", "AÇÃO é"},
        {true, "preço €5", "pre\x87o EUR5", "preço EUR5"},      // CP850 has no euro sign: its plain form
        {false, "preço €5", "pre\xE7o \x80" "5", "preço €5"},
        {false, "ok ✓", "ok ?", "ok ?"},                         // neither has a check mark
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto p = makeTable(dir / "CP.DBF", {{"T", 'C', 10, 0}});
        {
            auto t = openT(p, c.oem);
            t->append();
            t->setString("T", c.text);
            t->post();
        }
        std::string raw = korvan::test::readFile(p);
        // The record area starts after the 32-byte header, one 32-byte descriptor and the
        // terminator byte. The extra 1 below skips the deletion flag.
        const size_t hdr = 32 + 32 + 1;
        std::string stored = raw.substr(hdr + 1, c.bytes.size());
        EXPECT_EQ(stored, c.bytes) << c.text << (c.oem ? " (OEM)" : "");
        auto t = openT(p, c.oem);
        t->first();
        EXPECT_EQ(t->asString("T"), c.readBack);
    }
}

TEST(CodePages, EveryByteSurvivesARoundTrip)
{
    for (CodePage cp : {CodePage::Cp850, CodePage::Win1252}) {
        std::string all;
        // This covers bytes 1 through 255; byte 0 is left out.
        for (int b = 1; b < 256; ++b) all += char(b);
        // Getting the same bytes back from both code pages requires each byte to convert to a
        // distinct character.
        EXPECT_EQ(fromUtf8(toUtf8(all, cp), cp), all);
    }
    // "ação" takes 4 bytes in a single-byte code page, against 6 in UTF-8.
    EXPECT_EQ(encodedLength("ação"), 4u);
}

// The conversion a scan makes, checked byte by byte against the system's own converter (iconv):
// every byte of both code pages, alone and at every position of a text, appended in place to a
// string that already holds text, and in a text longer than any field.
TEST(CodePages, EveryByteConvertsAsTheSystemConverterSays)
{
    // The output buffer allows four bytes per input byte plus four, more than UTF-8 needs for one
    // character per byte. On failure the lambda returns a marker text, so a mismatch shows why.
    auto reference = [](CodePage cp, const std::string& bytes) {
        iconv_t cd = iconv_open("UTF-8", cp == CodePage::Cp850 ? "CP850" : "WINDOWS-1252");
        if (cd == iconv_t(-1)) return std::string("(no converter)");
        std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
        char* ip = in.data();
        char* op = out.data();
        size_t il = in.size(), ol = out.size();
        const size_t rc = iconv(cd, &ip, &il, &op, &ol);
        iconv_close(cd);
        if (rc == size_t(-1)) return std::string("(not convertible)");
        // ol holds the unused space, so this trims the output to what iconv wrote.
        out.resize(out.size() - ol);
        return out;
    };
    for (CodePage cp : {CodePage::Cp850, CodePage::Win1252}) {
        for (int b = 1; b < 256; ++b) {
            const std::string one(1, char(b));
            std::string expected = reference(cp, one);
            // Five bytes Windows-1252 leaves undefined stand for the C1 controls of the same number.
            if (cp == CodePage::Win1252 && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D))
                expected = std::string{char(0xC2), char(b)};
            SCOPED_TRACE((cp == CodePage::Cp850 ? "CP850 byte " : "Windows-1252 byte ") + std::to_string(b));
            EXPECT_EQ(toUtf8(one, cp), expected);
            // at stops at 18, so at least three ASCII bytes follow the changed byte in the 22-byte
            // text.
            for (size_t at = 0; at < 19; ++at) {
                std::string text = "PRODUTO NUMERO 1234567";   // 22 ASCII bytes
                text[at] = char(b);
                std::string want = text.substr(0, at) + expected + text.substr(at + 1);
                std::string out = "já havia";                  // appended after what it holds
                appendUtf8(text, cp, out);
                EXPECT_EQ(out, "já havia" + want) << "at " << at;
                EXPECT_EQ(toUtf8(text, cp), want) << "at " << at;
            }
            // Replacing what the string held, every length of text up to a field's usual size
            // with the byte at each position (the last bytes of a text take another path).
            for (size_t len = 1; len <= 22; ++len) {
                for (size_t at = 0; at < len; ++at) {
                    // For len 1 the text is just "P", so the changed byte is the whole text.
                    std::string text = std::string("PRODUTO NUMERO 1234567").substr(0, len);
                    text[at] = char(b);
                    std::string out = "já havia";
                    assignUtf8(text, cp, out);
                    EXPECT_EQ(out, text.substr(0, at) + expected + text.substr(at + 1)) << "length " << len << " at " << at;
                }
            }
        }
        std::string all;
        for (int b = 1; b < 256; ++b) all += char(b);
        // 255 × 2 + 3 gives 513 bytes.
        std::string longText = all + all + "fim";   // longer than any field
        std::string out;
        appendUtf8(longText, cp, out);
        EXPECT_EQ(out, toUtf8(longText, cp));
        std::string assigned = "já havia";
        assignUtf8(longText, cp, assigned);
        // assignUtf8 replaces the earlier "já havia", so its result must equal the append into an
        // empty string.
        EXPECT_EQ(assigned, out);
        EXPECT_EQ(fromUtf8(out, cp), longText);
    }
}

// Table::text reads what asString reads, into the same string record after record.
TEST(CodePages, TextIntoAStringReadsWhatAsStringReads)
{
    TempDir dir;
    const auto p = dir / "T.DBF";
    TableBuilder b(p);
    b.addField("T", 'C', 30);
    b.addField("N", 'N', 8, 2);
    b.addField("D", 'D', 8);
    ASSERT_TRUE(b.execute());
    const char* texts[] = {"AÇÃO E ÓLEO", "", "  recuo à esquerda", "PLAIN ASCII TEXT", "ÉÈÊË ÀÁÂÃ ÇÑ"};
    {
        // The table is written and read in the OEM default, so the accented texts pass through
        // CP850.
        auto t = openT(p, true);
        for (const char* x : texts) {
            t->append();
            t->setString("T", x);
            t->setString("N", "12.5");
            t->setDate("D", {2024, 2, 29});
            t->post();
        }
    }
    auto t = openT(p, true);
    std::string text, number, date;
    int n = 0;
    // ++n runs with every next(), so n indexes texts[] in the body and ends equal to the number of
    // records visited.
    for (bool ok = t->first(); ok; ok = t->next(), ++n) {
        // text fills a string the caller keeps, by field index, reusing it on every record.
        t->text(0, text);
        t->text(1, number);
        t->text(2, date);
        EXPECT_EQ(text, t->asString(0));
        EXPECT_EQ(text, std::string(texts[n]));
        EXPECT_EQ(number, t->asString(1));
        // 2024 is a leap year, so 29 February is a valid date to store.
        EXPECT_EQ(date, "29/02/2024");
    }
    EXPECT_EQ(n, 5);
}

// Which code page a table is read in: forced, else the registry's resolver, else the header's
// language byte, else the caller's default. What was written in one path reads back in the others.
TEST(CodePages, OneRuleDecidesATablesCodePage)
{
    struct Case {
        const char* what;
        std::optional<CodePage> created;     // language byte written at creation (nothing: 0)
        std::optional<CodePage> registry;    // what the resolver says of the table
        bool oemDefault;
        std::optional<CodePage> forced;
        CodePage expected;
    };
    const Case cases[] = {
        {"unmarked, default OEM", {}, {}, true, {}, CodePage::Cp850},
        {"unmarked, default ANSI", {}, {}, false, {}, CodePage::Win1252},
        {"byte 1252 beats the default", CodePage::Win1252, {}, true, {}, CodePage::Win1252},
        {"byte 850 beats the default", CodePage::Cp850, {}, false, {}, CodePage::Cp850},
        {"the registry beats the byte", CodePage::Cp850, CodePage::Win1252, true, {}, CodePage::Win1252},
        {"forced beats the registry", {}, CodePage::Win1252, false, CodePage::Cp850, CodePage::Cp850},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto p = dir / "RULE.DBF";
        TableBuilder b(p);
        ASSERT_TRUE(b.addField("NOME", 'C', 20));
        // Without setCodePage and with no resolver naming the table, the language byte stays 0.
        if (c.created) b.setCodePage(*c.created);
        ASSERT_TRUE(b.execute()) << b.error();
        // Offset 29 of the header is the language byte.
        EXPECT_EQ(uint8_t(korvan::test::readFile(p)[29]), c.created ? languageByte(*c.created) : 0) << c.what;
        if (c.registry) {
            // The resolver is process-wide, so it is cleared again after the table closes. That
            // way the next case and later tests start without it.
            setCodePageResolver([&](const std::filesystem::path& t) -> std::optional<CodePage> {
                if (t.filename() == "RULE.DBF") return c.registry;
                return std::nullopt;
            });
        }
        // The order checked is forced code page, then the resolver, then the language byte, then
        // the oem default.
        OpenOptions o;
        o.oem = c.oemDefault;
        o.codePage = c.forced;
        {
            auto t = Table::open(p, o);
            EXPECT_EQ(t->schema().codePage, c.expected) << c.what;
            t->append();
            t->setString("NOME", "Dobradiça de aço");
            t->post();
        }
        setCodePageResolver({});
        // This skips the header, one descriptor, the terminator and the deletion flag. "Dobradiça
        // de aço" takes 16 bytes in a single-byte code page.
        const std::string raw = korvan::test::readFile(p).substr(32 + 32 + 1 + 1, 16);
        EXPECT_EQ(raw, fromUtf8("Dobradiça de aço", c.expected)) << c.what;
    }
}

TEST(CodePages, LanguageBytesOfOtherEnginesAndTablesWeCreate)
{
    EXPECT_EQ(codePageOfLanguageByte(0x02), CodePage::Cp850);
    EXPECT_EQ(codePageOfLanguageByte(0x25), CodePage::Cp850);     // Portuguese OEM
    EXPECT_EQ(codePageOfLanguageByte(0x03), CodePage::Win1252);
    EXPECT_EQ(codePageOfLanguageByte(0x57), CodePage::Win1252);
    // 0 carries no mark, so no code page comes from it.
    EXPECT_EQ(codePageOfLanguageByte(0x00), std::nullopt);
    EXPECT_EQ(codePageOfLanguageByte(0x01), std::nullopt);        // CP437: not one we hold

    // A table the registry knows gets its code page's byte when created without one.
    TempDir dir;
    // The builder asks the resolver at creation, so the table the resolver names gets its byte.
    setCodePageResolver([](const std::filesystem::path& t) -> std::optional<CodePage> {
        if (t.filename() == "KNOWN.DBF") return CodePage::Win1252;
        return std::nullopt;
    });
    for (const char* name : {"KNOWN.DBF", "OTHER.DBF"}) {
        TableBuilder b(dir / name);
        ASSERT_TRUE(b.addField("A", 'C', 1));
        ASSERT_TRUE(b.execute());
    }
    setCodePageResolver({});
    EXPECT_EQ(uint8_t(korvan::test::readFile(dir / "KNOWN.DBF")[29]), 0x03);
    // With no resolver answer and no setCodePage, the byte stays 0.
    EXPECT_EQ(uint8_t(korvan::test::readFile(dir / "OTHER.DBF")[29]), 0x00);
}

// ---- navigation, deletion, filters, locate ---------------------------------------------------

class Browse : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CODIGO holds codes right-aligned in five characters, as a Clipper-style key would keep
        // them.
        p = makeTable(dir / "FORN.DBF", {{"CODIGO", 'C', 5, 0}, {"NOME", 'C', 20, 0}, {"CFOP", 'C', 4, 0}});
        auto t = openT(p);
        for (auto r : std::vector<std::vector<std::string>> {{"    1", "Alfa Ltda", "5102"}, {"    2", "Beta", "6102"},
                                                              {"    3", "alfaiataria", "1102"}, {"   10", "Gama", "7101"},
                                                              {"   11", "Delta", "5405"}})
            t->appendRecord(r);
    }
    TempDir dir;
    std::filesystem::path p;
};

TEST_F(Browse, DeletedRecordsAreSkippedAndCanBeRecalled)
{
    auto t = openT(p);
    ASSERT_TRUE(t->locate("CODIGO", {"    2"}));
    t->remove();
    EXPECT_EQ(t->recno(), 3u);                            // moved on to the next record
    std::vector<uint32_t> seen;
    for (bool ok = t->first(); ok; ok = t->next()) seen.push_back(t->recno());
    EXPECT_EQ(seen, (std::vector<uint32_t> {1, 3, 4, 5}));
    seen.clear();
    for (bool ok = t->last(); ok; ok = t->prior()) seen.push_back(t->recno());
    EXPECT_EQ(seen, (std::vector<uint32_t> {5, 4, 3, 1}));
    // recordCount still counts the deleted record.
    EXPECT_EQ(t->recordCount(), 5u);
    ASSERT_TRUE(t->go(2));
    // go reaches a deleted record directly, though a scan skips it.
    EXPECT_TRUE(t->isDeleted());
    t->recall();
    // After recall the record is found again by locate.
    EXPECT_TRUE(t->locate("CODIGO", {"    2"}));
}

TEST_F(Browse, LocateExactAndCaseInsensitivePartial)
{
    auto t = openT(p);
    struct Case { const char* fields; std::vector<std::string> values; LocateOption opt; uint32_t recno; };
    const Case cases[] = {
        {"nome", {"Alfa Ltda"}, LocateOption::None, 1},
        {"NOME", {"Alfa"}, LocateOption::None, 0},                 // exact: a prefix is not enough
        {"NOME", {"ALFA"}, LocateOption::CaseInsensitivePartial, 1},
        {"NOME", {"alfai"}, LocateOption::CaseInsensitivePartial, 3},
        {"CODIGO;CFOP", {"   10", "7101"}, LocateOption::None, 4},
        {"CODIGO;CFOP", {"   10", "5102"}, LocateOption::None, 0},
        {"CODIGO", {"10"}, LocateOption::None, 0},                 // right-aligned codes keep their blanks
    };
    for (const auto& c : cases) {
        bool found = t->locate(c.fields, c.values, c.opt);
        EXPECT_EQ(found, c.recno != 0) << c.fields << " " << c.values[0];
        if (found) {
            EXPECT_EQ(t->recno(), c.recno) << c.fields << " " << c.values[0];
        }
    }
    // Two fields with one value is an error, not a miss.
    EXPECT_THROW(t->locate("CODIGO;NOME", {"1"}), StoreError);
}

TEST(Locate, CaseInsensitivePartialMatchesAccentsInEitherCodePage)
{
    for (bool oem : {true, false}) {
        TempDir dir;
        auto p = makeTable(dir / "NOMES.DBF", {{"NOME", 'C', 20, 0}});
        auto t = openT(p, oem);
        t->appendRecord({"JOSÉ"});
        t->appendRecord({"JOÃO DA SILVA"});
        // The lowercase "joão" matches the stored "JOÃO", so case folding covers accented letters
        // in both code pages.
        EXPECT_TRUE(t->locate("NOME", {"joão"}, LocateOption::CaseInsensitivePartial)) << oem;
        EXPECT_EQ(t->recno(), 2u) << oem;
        EXPECT_TRUE(t->locate("NOME", {"josé"}, LocateOption::CaseInsensitivePartial)) << oem;
        EXPECT_EQ(t->recno(), 1u) << oem;
        EXPECT_FALSE(t->locate("NOME", {"joana"}, LocateOption::CaseInsensitivePartial)) << oem;
    }
}

TEST_F(Browse, FiltersArePredicatesWithBoundValues)
{
    auto t = openT(p);
    auto visit = [&] {
        std::vector<uint32_t> r;
        for (bool ok = t->first(); ok; ok = t->next()) r.push_back(t->recno());
        return r;
    };
    // Record 3 is left out because its CFOP "1102" starts with none of the prefixes.
    t->setFilter(Table::fieldStartsWithAny("CFOP", {"5", "6", "7"}));
    t->setFiltered(true);
    EXPECT_EQ(visit(), (std::vector<uint32_t> {1, 2, 4, 5}));
    t->setFilter(Table::fieldEquals("NOME", "x' or '1'='1"));     // a quote is just a character
    EXPECT_EQ(visit(), (std::vector<uint32_t> {}));
    t->setFilter(Table::fieldEquals("NOME", "Beta"));
    EXPECT_EQ(visit(), (std::vector<uint32_t> {2}));
    t->setFiltered(false);
    EXPECT_EQ(visit().size(), 5u);
}

TEST_F(Browse, EditPostAndCancel)
{
    auto t = openT(p);
    ASSERT_TRUE(t->locate("CODIGO", {"    3"}));
    t->edit();
    t->setString("NOME", "Alfaiataria Nova");
    // cancel restores the field to the value read before edit.
    t->cancel();
    EXPECT_EQ(t->asString("NOME"), "alfaiataria");
    t->edit();
    t->setString("NOME", "Alfaiataria Nova");
    t->post();
    auto other = openT(p);
    ASSERT_TRUE(other->go(3));
    EXPECT_EQ(other->asString("NOME"), "Alfaiataria Nova");
    EXPECT_THROW(other->setString("NOME", "x"), StoreError);   // not in edit state
}

TEST_F(Browse, BeforePostHookStampsEveryPost)
{
    auto t = openT(p);
    int calls = 0;
    // The hook runs on every post, so appendRecord goes through it too. That is why calls reaches
    // 2, and why both records store "STMP" instead of the CFOP they were given.
    t->setBeforePost([&](Table& tb) { tb.setString("CFOP", "STMP"); ++calls; });
    t->appendRecord({"   12", "Epsilon", "5102"});
    ASSERT_TRUE(t->locate("CODIGO", {"    1"}));
    t->edit();
    t->post();
    EXPECT_EQ(calls, 2);
    auto check = openT(p);
    ASSERT_TRUE(check->go(6));
    EXPECT_EQ(check->asString("CFOP"), "STMP");
    ASSERT_TRUE(check->go(1));
    EXPECT_EQ(check->asString("CFOP"), "STMP");
}

TEST_F(Browse, ZapNeedsExclusiveUse)
{
    {
        auto t = openT(p);
        // A shared open may not zap.
        EXPECT_THROW(t->zap(), StoreError);
    }
    auto t = openT(p, false, ShareMode::Exclusive);
    t->zap();
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_FALSE(t->first());
    // An empty table is at both eof and bof.
    EXPECT_TRUE(t->eof() && t->bof());
    t->appendRecord({"    1", "Novo", "5102"});
    EXPECT_EQ(t->recordCount(), 1u);
}

// ---- sharing --------------------------------------------------------------------------------

TEST_F(Browse, RecordLocksAndExclusiveOpensConflictAcrossOpens)
{
    auto a = openT(p);
    auto b = openT(p);
    ASSERT_TRUE(a->go(2));
    ASSERT_TRUE(b->go(2));
    // a's edit holds record 2's lock until post or cancel.
    a->edit();
    try {
        b->edit();
        FAIL() << "second edit of a locked record succeeded";
    } catch (const LockError& e) {
        EXPECT_NE(std::string(e.what()).find("FORN.DBF"), std::string::npos);
    }
    a->post();
    // post released a's record lock.
    EXPECT_NO_THROW(b->edit());
    b->cancel();
    // An exclusive open is refused while shared opens exist, and the reverse holds below.
    EXPECT_THROW(Table::open(p, {ShareMode::Exclusive, false, false, {}}), LockError);
    a.reset();
    b.reset();
    auto ex = Table::open(p, {ShareMode::Exclusive, false, false, {}});
    EXPECT_THROW(Table::open(p, {ShareMode::Shared, false, false, {}}), LockError);
}

TEST(TableSharing, TwoProcessesAppendingLoseNothing)
{
    TempDir dir;
    auto p = makeTable(dir / "CONC.DBF", {{"WHO", 'C', 1, 0}, {"SEQ", 'N', 6, 0}});
    constexpr int kEach = 5000;
    auto writer = [&](const char* who) {
        auto t = openT(p);
        for (int i = 0; i < kEach; ++i) {
            t->append();
            t->setString("WHO", who);
            t->setInteger("SEQ", i);
            t->post();
        }
    };
    // Both processes append to the same file at once, 5000 records each.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit keeps the child's copy of gtest from tearing down. Exit code 1 tells the parent
        // the writer failed.
        try { writer("B"); } catch (const std::exception& e) { std::fprintf(stderr, "child: %s\n", e.what()); _exit(1); }
        _exit(0);
    }
    writer("A");
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto t = openT(p);
    EXPECT_EQ(t->recordCount(), 2u * kEach);
    // Ten thousand distinct (WHO, SEQ) pairs show that no append overwrote another's record, not
    // merely that the count is right.
    std::set<std::pair<std::string, int64_t>> seen;
    for (bool ok = t->first(); ok; ok = t->next()) seen.emplace(t->asString("WHO"), t->asInteger("SEQ"));
    EXPECT_EQ(seen.size(), 2u * kEach);
    std::string raw = korvan::test::readFile(p);
    // After the interleaved appends, the file still ends in the 0x1A end-of-file mark.
    EXPECT_EQ(raw.back(), '\x1A');
}

TEST(TableSharing, AnotherProcessesAppendIsSeenAfterRefresh)
{
    TempDir dir;
    auto p = makeTable(dir / "R.DBF", {{"A", 'C', 3, 0}});
    auto reader = openT(p);
    EXPECT_FALSE(reader->first());
    openT(p)->appendRecord({"um"});
    // recordCount reads the count again, so an append by another opening is seen.
    EXPECT_EQ(reader->recordCount(), 1u);
    ASSERT_TRUE(reader->first());
    EXPECT_EQ(reader->asString("A"), "um");
    openT(p)->appendRecord({"doi"});
    EXPECT_TRUE(reader->next());                        // a scan at its end looks again
    EXPECT_EQ(reader->asString("A"), "doi");
}

// ---- damaged files --------------------------------------------------------------------------

TEST(TableErrors, BadFilesGiveClearMessages)
{
    TempDir dir;
    auto good = makeTable(dir / "GOOD.DBF", {{"A", 'C', 10, 0}, {"B", 'N', 5, 0}});
    {
        auto t = openT(good);
        for (int i = 0; i < 3; ++i) t->appendRecord({"abc", "1"});
    }
    const std::string bytes = korvan::test::readFile(good);
    struct Case { const char* name; std::string content; const char* expect; };
    std::string badFieldType = bytes;
    // Byte 11 of the first descriptor is its type letter.
    badFieldType[32 + 11] = '!';
    std::string noTerminator = bytes.substr(0, 32) + std::string(64, 'A');
    // The header length is set to 96, exactly the 32 + 64 bytes present. That leaves no room for a
    // terminator among the 'A's.
    noTerminator[8] = char(96);
    std::string garbage(200, '\xEE');
    std::string twoNamedA = bytes;
    // Offset 64 is the first byte of the second descriptor's name.
    twoNamedA[64] = 'A';   // field B renamed A
    const Case cases[] = {
        {"EMPTY.DBF", "", "truncado"},
        {"SHORT.DBF", bytes.substr(0, 20), "truncado"},
        {"HALFHDR.DBF", bytes.substr(0, 60), "truncado"},
        {"CUT.DBF", bytes.substr(0, bytes.size() - 20), "truncada"},
        {"GARBAGE.DBF", garbage, "corrompida"},
        {"BADTYPE.DBF", badFieldType, "corrompida"},
        {"NOTERM.DBF", noTerminator, "corrompida"},
        {"TWOA.DBF", twoNamedA, "o campo A aparece duas vezes"},
    };
    for (const auto& c : cases) {
        korvan::test::writeFile(dir / c.name, c.content);
        try {
            openT(dir / c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.name << ": " << e.what();
            // Every message names the file that failed to open.
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
    try {
        openT(dir / "NADA.DBF");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("não encontrada"), std::string::npos);
    }
    std::filesystem::create_directory(dir / "PASTA.DBF");
    try {
        openT(dir / "PASTA.DBF");
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("PASTA.DBF: é uma pasta, não um arquivo"), std::string::npos) << e.what();
    }
}

// ---- paths ----------------------------------------------------------------------------------

TEST(Paths, WindowsPathsMapToTheDriveRootWithoutRegardToCase)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "SIS" / "Firma1");
    korvan::test::writeFile(dir / "SIS" / "Firma1" / "item.DBF", "x");
    // Windows paths are resolved below this folder, which serves as the drive root.
    setDriveRoot(dir.path());
    EXPECT_EQ(resolvePath("\\SIS\\FIRMA1\\ITEM.dbf"), dir / "SIS" / "Firma1" / "item.DBF");
    EXPECT_EQ(resolvePath("C:\\sis\\firma1\\Item.Dbf"), dir / "SIS" / "Firma1" / "item.DBF");
    EXPECT_EQ(resolvePath("c:/Sis/FIRMA1"), dir / "SIS" / "Firma1");
    EXPECT_EQ(resolvePath("\\SIS\\FIRMA2\\NOVO.DBF"), dir / "SIS" / "FIRMA2" / "NOVO.DBF");   // kept as written
    // The root is reset so later tests in the process do not resolve against this temporary
    // folder.
    setDriveRoot({});
}

// Within a look-up scope a name found is not looked up again, but a file created meanwhile is
// found; once the scope ends, a file renamed meanwhile is found under its new name.
TEST(Paths, ALookUpScopeKeepsOnlyNamesFoundAndOnlyWhileItLasts)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "SIS" / "Firma1");
    korvan::test::writeFile(dir / "SIS" / "Firma1" / "item.DBF", "x");
    setDriveRoot(dir.path());
    {
        const LookUpScope scope;
        EXPECT_EQ(resolvePath("\\SIS\\FIRMA1\\ITEM.dbf"), dir / "SIS" / "Firma1" / "item.DBF");
        // A name that is not found is kept as written.
        EXPECT_EQ(findFile(dir / "SIS" / "Firma1", "Novo.dbf"), dir / "SIS" / "Firma1" / "Novo.dbf");   // none yet
        korvan::test::writeFile(dir / "SIS" / "Firma1" / "novo.DBF", "x");
        // A file created after the earlier miss is found, so misses are not remembered within the
        // scope.
        EXPECT_EQ(findFile(dir / "SIS" / "Firma1", "Novo.dbf"), dir / "SIS" / "Firma1" / "novo.DBF");
        {
            const LookUpScope inner;   // shares the outer scope's names
            EXPECT_EQ(resolvePath("C:\\sis\\firma1\\Item.Dbf"), dir / "SIS" / "Firma1" / "item.DBF");
        }
        // The rename changes only the case of the name.
        std::filesystem::rename(dir / "SIS" / "Firma1" / "item.DBF", dir / "SIS" / "Firma1" / "Item.dbf");
    }
    // Once the scope ends, the name is looked up again and the new spelling is found.
    EXPECT_EQ(resolvePath("\\SIS\\FIRMA1\\ITEM.dbf"), dir / "SIS" / "Firma1" / "Item.dbf");
    {
        const LookUpScope scope;   // a new scope looks again
        EXPECT_EQ(resolvePath("C:\\sis\\firma1\\item.DBF"), dir / "SIS" / "Firma1" / "Item.dbf");
    }
    setDriveRoot({});
}

} // namespace
