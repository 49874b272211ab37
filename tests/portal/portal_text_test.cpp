// The consultation window's text rules, the portal's addresses and settings: headless.
#include <gtest/gtest.h>

#include <QUrl>

#include <filesystem>
#include <fstream>

#include "portal/consulta_texto.h"
#include "portal/nfe_consulta.h"
#include "portal/portal_settings.h"

namespace korvan::test {
namespace {

using namespace portal;
namespace fs = std::filesystem;

TEST(PortalText, StripTagsRemovesEveryTagAndEndsOnAnUnclosedOne)
{
    // A tag runs from a '<' to the first '>' after it. In "<<b>>x" the first tag is "<<b>" and the
    // second '>' is left as text, and a '>' outside any tag is kept, as in "1 > 0".
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<td><label>CNPJ</label></td>", "CNPJ"},
        {"a<b>c</b>d", "acd"},
        {"<<b>>x", ">x"},                       // the first ">" ends the tag
        {"sem tags", "sem tags"},
        {"antes <span", "antes "},              // a "<" that no ">" follows takes the rest
        {"1 > 0 <i>e</i>", "1 > 0 e"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(stripTags(QString::fromUtf8(c.html)), QString::fromUtf8(c.text));
    }
}

TEST(PortalText, NbspIsRemovedInAnyLetterCase)
{
    // Only the full entity with its semicolon is removed, in any letter case, so the final "&nbsp"
    // without a semicolon stays.
    EXPECT_EQ(removeNbsp(QStringLiteral("&nbsp;A&NBSP;B&NbSp;C&nBsP;&nbsp")), QStringLiteral("ABC&nbsp"));
}

TEST(PortalText, CleaningDropsScriptAndBlankLinesButNeverTheLast)
{
    // The blank line and the lower-case script lines ("function", "var", "if", a lone "}") are
    // dropped, and the capitalised "Function keeps" survives.
    const QStringList in = {QStringLiteral("Emitente"),     QStringLiteral("   "),
                            QStringLiteral("function x()"), QStringLiteral("var a = document.forms;"),
                            QStringLiteral("if (a) {"),     QStringLiteral("}"),
                            QStringLiteral("Function keeps"), // case-sensitive: "Function" is not "function"
                            QStringLiteral("CNPJ"),         QStringLiteral("} last")};
    EXPECT_EQ(limpaLinhas(in), (QStringList{QStringLiteral("Emitente"), QStringLiteral("Function keeps"), QStringLiteral("CNPJ"),
                                            QStringLiteral("} last")}));
    // The last line is kept even when it is blank. It comes back as a null QString, which compares
    // equal to an empty one.
    EXPECT_EQ(limpaLinhas({QStringLiteral("a"), QStringLiteral("")}), (QStringList{QStringLiteral("a"), QString()}));
    // An empty list gives an empty list, so keeping the last line needs no line to exist.
    EXPECT_EQ(limpaLinhas({}), QStringList());
}

TEST(PortalText, TheKeyIsReducedToItsDigits)
{
    EXPECT_EQ(digitos(QStringLiteral(" 3512.0161 2843-1700/0191 ")), QStringLiteral("35120161284317000191"));
    // Text with no digits gives an empty key, so no slash or dot from the page can reach a key.
    EXPECT_EQ(digitos(QStringLiteral("../../etc")), QString());
}

TEST(PortalText, PageNumbersAndCodes)
{
    // Dots are removed as thousands separators and the comma becomes the decimal point. "R$" and
    // "%" are dropped, the result is padded to the given number of decimals ("10" becomes
    // "10.00"), and an empty value or "-" gives an empty string.
    EXPECT_EQ(numeroLayout(QStringLiteral("1.234,56"), 2), "1234.56");
    EXPECT_EQ(numeroLayout(QStringLiteral("R$ 10"), 2), "10.00");
    EXPECT_EQ(numeroLayout(QStringLiteral("18,00%"), 2), "18.00");
    EXPECT_EQ(numeroLayout(QStringLiteral("12,3456"), 4), "12.3456");
    EXPECT_EQ(numeroLayout(QStringLiteral(""), 2), "");
    EXPECT_EQ(numeroLayout(QStringLiteral("-"), 2), "");
    // Only the code before " - " is kept, and a bare code passes unchanged.
    EXPECT_EQ(codigo(QStringLiteral("00 - Tributada integralmente")), "00");
    EXPECT_EQ(codigo(QStringLiteral("101")), "101");
}

TEST(PortalAddresses, DefaultsAndSettings)
{
    const PortalSettings padrao;
    // The download address uses "PORTAL" and the consultation address "portal", the only
    // difference between them.
    EXPECT_EQ(padrao.paginaDownload(),
              QStringLiteral("http://www.nfe.fazenda.gov.br/PORTAL/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8="));
    EXPECT_EQ(padrao.paginaConsulta(),
              QStringLiteral("http://www.nfe.fazenda.gov.br/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8="));
    EXPECT_EQ(padrao.enderecoCaptcha(), QStringLiteral("http://www.nfe.fazenda.gov.br/scripts/srf/intercepta/captcha.aspx?opt=image"));
    EXPECT_EQ(padrao.paginaInexistente(), QStringLiteral("https://www.nfe.fazenda.gov.br/portal/inexistente_completa.aspx"));
    EXPECT_FALSE(padrao.mostrarBotao);

    // The process id in the name keeps parallel runs from sharing one file.
    const fs::path ini = fs::temp_directory_path() / ("portal_settings_" + std::to_string(::getpid()) + ".ini");
    // The file uses CRLF line endings, as a Windows INI would, and "s" is read as true.
    std::ofstream(ini) << "[PORTAL]\r\nHost=127.0.0.1:8123\r\nTipoConteudo=AbCdEfGhIjK=\r\nEnderecoSeguro=http://127.0.0.1:8123/\r\n"
                          "MostrarBotao=s\r\n";
    const PortalSettings s = PortalSettings::read(QString::fromStdString(ini.string()));
    fs::remove(ini);
    // Host and TipoConteudo go into the consultation address. EnderecoSeguro replaces the https
    // base of the missing-invoice page, so that page becomes http.
    EXPECT_EQ(s.paginaConsulta(), QStringLiteral("http://127.0.0.1:8123/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=AbCdEfGhIjK="));
    EXPECT_EQ(s.paginaInexistente(), QStringLiteral("http://127.0.0.1:8123/portal/inexistente_completa.aspx"));
    EXPECT_TRUE(s.mostrarBotao);
    // A file without the section keeps the defaults.
    EXPECT_EQ(PortalSettings::read(QStringLiteral("/nao/existe.ini")).host, padrao.host);
}

TEST(PortalAddresses, LocationsAreToldApartWhole)
{
    const PortalSettings s;
    const struct {
        const char* url;
        Pagina pagina;
    } cases[] = {
        {"http://www.nfe.fazenda.gov.br/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8=", Pagina::Consulta},
        {"https://www.nfe.fazenda.gov.br/portal/consulta.aspx?tipoConsulta=completa&tipoConteudo=XbSeqxE8pl8=", Pagina::Outra},
        {"http://www.nfe.fazenda.gov.br/portal/consulta.aspx?tipoConsulta=resumo&tipoConteudo=XbSeqxE8pl8=", Pagina::Outra},
        {"https://www.nfe.fazenda.gov.br/portal/visualizacaoNFe/completa/Default.aspx", Pagina::Visualizacao},
        {"https://www.nfe.fazenda.gov.br/PORTAL/visualizacaoNFe/completa/impressao.aspx", Pagina::Impressao},
        {"https://www.nfe.fazenda.gov.br/portal/visualizacaoNFe/completa/impressao.aspx", Pagina::Impressao},
        {"http://www.nfe.fazenda.gov.br/portal/consultaCompleta.aspx?tipoConteudo=XbSeqxE8pl8=", Pagina::Resultado},
        {"http://www.nfe.fazenda.gov.br/portal/consultaCompleta.aspx", Pagina::Outra},
        {"https://www.nfe.fazenda.gov.br/portal/inexistente_completa.aspx", Pagina::Inexistente},
        {"http://outro.host/portal/inexistente_completa.aspx", Pagina::Outra},
        {"about:blank", Pagina::Outra},
    };
    // classifica compares the whole location: a different scheme, a different tipoConsulta, a
    // missing tipoContedo on consultaCompleta, or another host each give Outra. The print page is
    // still recognised with "PORTAL" as well as "portal".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(classifica(QUrl(QString::fromLatin1(c.url)), s), c.pagina);
    }
}

} // namespace
} // namespace korvan::test
