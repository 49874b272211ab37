// The NF-e rebuilt from the portal's consultation text: every sample of layout 2.00 shown by the
// stand-in portal as its result page, the page's text cleaned as the consultation window cleans
// it, converted, validated against the layout's schema (all but the signature the text cannot
// give) and compared, element by element, with the sample.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "portal/consulta_texto.h"
#include "portal/nfe_consulta.h"
#include "tests/portal/portal_support.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

// Every leaf under infNFe by its path ("det[2]/imposto/ICMS/ICMS10/vBCST").
std::map<std::string, std::string> leaves(const std::string& xml)
{
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    const pugi::xml_node inf = doc.find_node([](const pugi::xml_node& n) { return std::string(n.name()) == "infNFe"; });
    std::map<std::string, std::string> out;
    std::function<void(const pugi::xml_node&, const std::string&)> walk = [&](const pugi::xml_node& n, const std::string& path) {
        std::map<std::string, int> seen;
        for (const pugi::xml_node& c : n.children()) {
            if (c.type() != pugi::node_element) continue;
            std::string name = c.name();
            if (name == "det") name += "[" + std::string(c.attribute("nItem").value()) + "]";
            const std::string p = path.empty() ? name : path + "/" + name;
            if (c.first_child().type() == pugi::node_pcdata) out[p] = c.child_value();
            else walk(c, p);
        }
    };
    walk(inf, "");
    return out;
}

bool sameValue(const std::string& a, const std::string& b)
{
    if (a == b) return true;
    char* ea = nullptr;
    char* eb = nullptr;
    const double da = std::strtod(a.c_str(), &ea), db = std::strtod(b.c_str(), &eb);
    return !a.empty() && !b.empty() && *ea == 0 && *eb == 0 && std::fabs(da - db) < 1e-9;
}

QString cleanedText(const std::string& page)
{
    QString text = portal::stripTags(QString::fromStdString(page));
    text = portal::removeNbsp(text);
    return portal::limpaLinhas(text.split(QLatin1Char('\n'))).join(QLatin1Char('\n'));
}

TEST(PortalConversion, EverySampleComesBackValidAndWithTheSameValues)
{
    TempDir dir;
    // What the page does not show, or shows in its own words.
    const std::set<std::string> notShown = {"ide/verProc", "ide/tpImp", "ide/tpAmb", "ide/procEmi"};
    int nfes = 0;
    for (const demo::SampleInvoice& s : demo::sampleInvoices()) {
        if (s.versao != "2.00") continue;
        const std::vector<std::string> docs = s.standaloneNFe.empty() ? std::vector<std::string>{s.xml} : s.standaloneNFe;
        for (const std::string& original : docs) {
            SCOPED_TRACE(s.fileName);
            ++nfes;
            const std::string page = resultPage(dir.path(), original);
            ASSERT_FALSE(page.empty());
            const QString arquivo = portal::converteConsulta(cleanedText(page), QString::fromStdString(dir.path().string()));
            const std::string key = portal::leConsulta(cleanedText(page)).chave.toStdString();
            EXPECT_EQ(arquivo.toStdString(), (dir.path() / (key + "-nfe.xml")).string());
            const std::string rebuilt = readFile(arquivo.toStdString());
            EXPECT_EQ(schemaErrorsButSignature(arquivo.toStdString()), "");

            const auto want = leaves(original), got = leaves(rebuilt);
            for (const auto& [path, value] : got) {
                if (notShown.count(path)) continue;
                auto it = want.find(path);
                if (it == want.end()) {
                    // A value the sample leaves out may be written only as its layout's zero.
                    EXPECT_TRUE(value == "0.00" || value == "0") << path << " = " << value;
                    continue;
                }
                EXPECT_TRUE(sameValue(it->second, value)) << path << ": " << it->second << " became " << value;
            }
            // Every item, and every tax of it, is there.
            for (const auto& [path, value] : want) {
                if (path.rfind("det[", 0) != 0 && path.rfind("total/", 0) != 0 && path.rfind("emit/", 0) != 0) continue;
                EXPECT_TRUE(got.count(path)) << path << " is missing";
            }
        }
    }
    EXPECT_GE(nfes, 4);
}

TEST(PortalConversion, ATextWithoutAValidKeyOrItemsIsRefused)
{
    EXPECT_THROW(portal::leConsulta(QStringLiteral("Dados da NF-e\nChave de Acesso\n1234\n")), portal::ConsultaError);
    EXPECT_THROW(portal::leConsulta(QStringLiteral("Dados da NF-e\nChave de Acesso\n3512 0161 2843 1700 0191 5500 1000 0016 5210 "
                                                   "0001 6520\nEmitente\nCNPJ\n61.284.317/0001-91\n")),
                 portal::ConsultaError);
    // A key whose check digit is wrong does not name a file.
    EXPECT_THROW(portal::converteConsulta(QStringLiteral("Chave de Acesso\n35120161284317000191550010000016521000016521\n"
                                                         "Produtos e Serviços\nNum.\n1\n"),
                                          QStringLiteral("/tmp")),
                 portal::ConsultaError);
}

TEST(PortalConversion, CharacterReferencesOfThePageAreDecoded)
{
    const QString texto = QStringLiteral(
        "Dados da NF-e\nChave de Acesso\n35120161284317000191550010000016521000016520\nData de Emissão\n05/01/2012\n"
        "Emitente\nNome / Razão Social\nFERRAGENS &amp; CIA &lt;SP&gt; &#193;GUA\nCNPJ\n61.284.317/0001-91\n"
        "Produtos e Serviços\nNum.\n1\nDescrição\nPARAFUSO 1&quot;\nQtd.\n2,0000\nValor(R$)\n3,00\n");
    const portal::ConsultaNfe c = portal::leConsulta(texto);
    const std::string xml = portal::escreveNfe(c);
    EXPECT_NE(xml.find("<xNome>FERRAGENS &amp; CIA &lt;SP&gt; ÁGUA</xNome>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<xProd>PARAFUSO 1&quot;</xProd>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<dEmi>2012-01-05</dEmi>"), std::string::npos);
    EXPECT_NE(xml.find("<nNF>1652</nNF>"), std::string::npos);
}

} // namespace
} // namespace korvan::test
