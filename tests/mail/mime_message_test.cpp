// Reading messages through GMime (part indexes, charsets, encodings, headers) and the checks an
// attachment passes before it may name a file: its bare name and its NF-e root.
#include <gtest/gtest.h>

#include "mail/attachment_saver.h"
#include "mail/mime_message.h"
#include "tests/mail/mail_support.h"

using namespace korvan::mail;
using korvan::test::mailFixture;

namespace {

// Builds the QString from UTF-8 bytes explicitly, for expected texts that hold accented letters or
// typographic quotes.
QString utf8(const char* s)
{
    return QString::fromUtf8(s);
}

TEST(MimeMessage, WalksNestedPartsGivingEveryLeafAnIndex)
{
    // The fixture holds four leaves inside nested parts; texts and attachments each keep the index
    // of their leaf in that walk, not their position in their own list, so the one attachment is
    // at index 3.
    const MimeMessage m = parseMessage(mailFixture("alternativa.eml"));
    EXPECT_EQ(m.subject, utf8("Serviço e equipamento"));
    EXPECT_EQ(m.partCount, 4);
    ASSERT_EQ(m.texts.size(), 2u);
    EXPECT_EQ(m.texts[0].index, 0);
    EXPECT_EQ(m.texts[0].contentType, "text/plain");
    EXPECT_EQ(m.texts[0].lines, QStringList{utf8("Instalação concluída – “ok”.")}) << "Windows-1252 in base64";
    EXPECT_EQ(m.texts[1].index, 1);
    EXPECT_EQ(m.texts[1].contentType, "text/html");
    EXPECT_EQ(m.texts[1].lines, QStringList{utf8("<p>Instalação concluída</p>")});
    // Index 2, an unnamed image, is neither text nor attachment.
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].index, 3);
    EXPECT_EQ(m.attachments[0].fileName, utf8("nota serviço.xml"));
    EXPECT_EQ(m.attachments[0].contentType, "application/octet-stream");
    EXPECT_TRUE(m.attachments[0].content.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc"));
    // attachment() looks a part up by its leaf index: 3 gives the first list entry, while 2, the
    // image, gives null.
    EXPECT_EQ(m.attachment(3), &m.attachments[0]);
    EXPECT_EQ(m.attachment(2), nullptr);
}

TEST(MimeMessage, ASinglePartBodyIsPartZero)
{
    // A body that is one attachment still counts as one part and is numbered 0, so indexes don't
    // depend on the message being multipart.
    const MimeMessage attachmentOnly = parseMessage(mailFixture("so_anexo.eml"));
    EXPECT_EQ(attachmentOnly.partCount, 1);
    EXPECT_TRUE(attachmentOnly.texts.empty());
    ASSERT_EQ(attachmentOnly.attachments.size(), 1u);
    EXPECT_EQ(attachmentOnly.attachments[0].index, 0);
    EXPECT_EQ(attachmentOnly.attachments[0].fileName, "nota-5678.xml");

    const MimeMessage text = parseMessage(mailFixture("latin1.eml"));
    ASSERT_EQ(text.texts.size(), 1u);
    EXPECT_EQ(text.texts[0].index, 0);
}

TEST(MimeMessage, DecodesHeaderTextInAnyForm)
{
    struct Case {
        std::string header;    // a Subject header's value, raw
        QString subject;
    };
    // Every form decodes to the same subject: encoded words in Q and B encoding, two adjacent
    // encoded words joined without the space between them, and raw 8-bit bytes, which are read as
    // UTF-8 when they are valid UTF-8 and as Windows-1252 otherwise.
    const Case cases[] = {
        {"=?ISO-8859-1?Q?Nota_fiscal_eletr=F4nica?=", utf8("Nota fiscal eletrônica")},
        {"=?utf-8?b?Tm90YSBmaXNjYWwgZWxldHLDtG5pY2E=?=", utf8("Nota fiscal eletrônica")},
        {"=?windows-1252?Q?Ol=E1?= =?windows-1252?Q?_=93NF=94?=", utf8("Olá “NF”")},
        {"Nota fiscal eletr\xc3\xb4nica", utf8("Nota fiscal eletrônica")},   // raw UTF-8
        {"Nota fiscal eletr\xf4nica", utf8("Nota fiscal eletrônica")},       // raw Windows-1252
        {"NF-e 1234", "NF-e 1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // Each case wraps the header in a minimal message with a From line and a one-line body, so
        // only the Subject varies.
        const MimeMessage m = parseMessage("From: a@b.test\nSubject: " + c.header + "\n\ncorpo\n");
        EXPECT_EQ(m.subject, c.subject);
    }
}

TEST(MimeMessage, ConvertsTextBodiesFromTheirCharset)
{
    struct Case {
        std::string headers;
        std::string body;
        QStringList lines;
    };
    // Cases: a quoted-printable soft break "=\n" joins two lines and a trailing CRLF adds no empty
    // line; base64; no charset falls back to Windows-1252; an unknown charset with valid UTF-8
    // bytes is read as UTF-8; CR, LF and a blank line all split lines, and a last line without
    // newline is kept.
    const Case cases[] = {
        {"Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
         "S=E3o Paulo=\n continua\r\nfim\r\n", {utf8("São Paulo continua"), "fim"}},
        {"Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: base64\n",
         "w4fDo28=\n", {utf8("Ção")}},
        {"Content-Type: text/plain\n", "sem charset \xe9 Windows-1252\n", {utf8("sem charset é Windows-1252")}},
        {"Content-Type: text/plain; charset=x-desconhecido\n", "UTF-8 \xc3\xa9 v\xc3\xa1lido\n", {utf8("UTF-8 é válido")}},
        {"Content-Type: text/plain; charset=us-ascii\n", "a\rb\n\nc", {"a", "b", "", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // The "\n" between the case's headers and its body is the blank line that ends the header.
        const MimeMessage m = parseMessage("From: a@b.test\nMIME-Version: 1.0\n" + c.headers + "\n" + c.body);
        ASSERT_EQ(m.texts.size(), 1u);
        EXPECT_EQ(m.texts[0].lines, c.lines);
    }
}

TEST(MimeMessage, ReadsTheHeaderAloneAsTopGivesIt)
{
    const std::string whole = mailFixture("texto_e_nfe.eml");
    // Cuts the fixture right after its first blank line, the shape of a TOP n 0 reply; every
    // header field must still parse, and no attachment can appear.
    const MimeMessage m = parseMessage(whole.substr(0, whole.find("\n\n") + 2));
    EXPECT_EQ(m.from, "Ferragens Contagem Ltda <nfe@ferragens.test>");
    EXPECT_EQ(m.subject, "NF-e 1234 - Ferragens Contagem");
    EXPECT_EQ(m.cc, (QStringList{"fiscal@valeverde.test", "contador@escritorio.test"}));
    EXPECT_EQ(m.receiptTo, "Ferragens Contagem <recibo@ferragens.test>");
    // Compared as epoch seconds so the offset the date was written with does not matter; the
    // instant is 12:05:03 UTC.
    EXPECT_EQ(m.date.toSecsSinceEpoch(), QDateTime(QDate(2026, 12, 14), QTime(12, 5, 3), Qt::UTC).toSecsSinceEpoch());
    EXPECT_TRUE(m.attachments.empty());
}

TEST(MimeMessage, FormatsDatesForTheListAndTheReadingArea)
{
    // The tests run with TZ=UTC.
    struct Case {
        QDateTime date;
        QString shortText, longText;
    };
    // Second case: 23:00 at UTC−3 is 02:00 of the next day in UTC, so both texts roll over into
    // 2027; month names are lower-case Portuguese abbreviations, and an invalid QDateTime gives
    // two empty texts.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::UTC), "05/03/2026", "05 mar 2026 14:07:09"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0), Qt::OffsetFromUTC, -3 * 3600), "01/01/2027", "01 jan 2027 02:00:00"},
        {QDateTime(QDate(2026, 2, 1), QTime(0, 0, 0), Qt::UTC), "01/02/2026", "01 fev 2026 00:00:00"},
        {QDateTime(), "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortDateText(c.date), c.shortText);
        EXPECT_EQ(longDateText(c.date), c.longText);
    }
}

TEST(MimeMessage, AnythingThatIsNoMessageGivesAnEmptyOne)
{
    // Empty input, binary bytes with embedded NULs (hence the explicit length 4) and text with no
    // header colon all give a message with no attachments and an invalid date; the last literal is
    // split after \xe7 because a hex escape would otherwise swallow the following letter a.
    for (const std::string& raw : {std::string(), std::string("\0\0\xff\xfe", 4), std::string("sem cabe\xe7" "alho")}) {
        const MimeMessage m = parseMessage(raw);
        EXPECT_TRUE(m.attachments.empty());
        EXPECT_FALSE(m.date.isValid());
    }
}

TEST(AttachmentName, IsReducedToABareSafeName)
{
    struct Case {
        QString name, safe;
    };
    // Everything up to the last slash or backslash is dropped, C0 and C1 control characters are
    // removed and surrounding spaces trimmed; leading dots stay when a name remains, but a result
    // of ".", ".." or nothing becomes empty.
    const Case cases[] = {
        {"nota.xml", "nota.xml"},
        {"../../x.xml", "x.xml"},
        {"..\\..\\Windows\\x.xml", "x.xml"},
        {"C:\\temp\\nota.xml", "nota.xml"},
        {"/etc/cron.d/nota.xml", "nota.xml"},
        {"nota\x01\n\t.xml", "nota.xml"},
        {"  nota 1.xml  ", "nota 1.xml"},
        {"..nota.xml", "..nota.xml"},
        {utf8("nota\u0085\u009f.xml"), "nota.xml"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"pasta/", ""},
        {"", ""},
        {"\r\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(safeAttachmentName(c.name), c.safe) << c.name.toStdString();
}

TEST(AttachmentContent, IsAnNfeOnlyWithItsRootAndWellFormed)
{
    const std::string ns = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    struct Case {
        std::string xml;
        bool nfe;
    };
    // An NF-e is one well-formed XML document whose root local name is exactly nfeProc, NFe or
    // enviNFe, with or without the namespace or a prefix; a BOM or an ISO-8859-1 declaration is
    // accepted, while a wrong case, an NFe below another root, a cut document or two roots are
    // not.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><nfeProc " + ns + "><NFe/></nfeProc>", true},
        {"<NFe " + ns + "><infNFe/></NFe>", true},
        {"<enviNFe " + ns + "><idLote>1</idLote></enviNFe>", true},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nfeProc " + ns + "/>", true},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><NFe><x>S\xe3o</x></NFe>", true},
        {"<nfe:nfeProc xmlns:nfe=\"http://www.portalfiscal.inf.br/nfe\"/>", true},
        {"<pedido><NFe/></pedido>", false},
        {"<NFE/>", false},
        {"<nfeProc " + ns + "><NFe>", false},                       // cut short
        {"<nfeProc/><nfeProc/>", false},                            // two roots
        {"%PDF-1.4\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(looksLikeNfe(c.xml), c.nfe) << c.xml;
}

} // namespace
