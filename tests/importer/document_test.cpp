// Reading the document: the three root shapes, the access key, and every kind of bad input giving
// the caller's message while the ERP's own tables stay exactly as they were.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include <QString>

#include "importer/nfe_document.h"
#include "loader_support.h"
#include "store/cdx_check.h"

namespace korvan::test {
namespace {

class DocumentTest : public LoaderTest {};

// Every column of the XDADOS row and of each XITEM row, as text.
std::vector<std::string> rows(importer::WorkTables& work)
{
    std::vector<std::string> out;
    for (store::Table* t : {&work.dados(), &work.itens()})
        for (bool more = t->first(); more; more = t->next()) {
            std::string r;
            for (int i = 0; i < t->fieldCount(); ++i) r += t->asString(i) + "|";
            out.push_back(r);
        }
    return out;
}

TEST_F(DocumentTest, TheThreeRootShapesGiveTheSameRows)
{
    Nfe nfe;
    nfe.dets.push_back(det(2, prod("B2", "6102", "50.00"), icms00()));
    std::map<std::string, std::vector<std::string>> loaded;
    for (const char* root : {"NFe", "nfeProc", "enviNFe"}) {
        nfe.root = root;
        ASSERT_EQ(load(nfe), "") << root;
        loaded[root] = rows(*work);
    }
    ASSERT_EQ(loaded["NFe"].size(), 3u);   // the batch's second NF-e is not loaded
    EXPECT_EQ(loaded["nfeProc"], loaded["NFe"]);
    EXPECT_EQ(loaded["enviNFe"], loaded["NFe"]);
    EXPECT_EQ(header().asString("CHAVE"), nfe.key);
}

TEST_F(DocumentTest, KeyTypedForThePortalWinsOverTheDocumentsId)
{
    host.chave = "35120399999999000191550010000009991000009999";
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(header().asString("CHAVE"), host.chave);
}

TEST_F(DocumentTest, PrefixedElementsAndUtf16WithByteOrderMark)
{
    // The same document with a prefix for the NF-e namespace, and in UTF-16 with a byte-order mark.
    std::string prefixed = Nfe{}.xml();
    prefixed = std::regex_replace(prefixed, std::regex("<(/?)([A-Za-z])"), "<$1n:$2");
    prefixed = std::regex_replace(prefixed, std::regex("xmlns="), "xmlns:n=");
    ASSERT_EQ(loadXml(prefixed), "");
    EXPECT_EQ(header().asString("NOMEE"), "Ferragens São João Ltda");

    const std::string utf8 = Nfe{}.xml();
    std::u16string u16 = QString::fromStdString(utf8).toStdU16String();
    std::string bytes = "\xFF\xFE";
    for (char16_t c : u16) bytes += char(c & 0xFF), bytes += char(c >> 8);
    ASSERT_EQ(loadXml(bytes), "");
    EXPECT_EQ(header().asString("NOMEE"), "Ferragens São João Ltda");
    EXPECT_EQ(item(1).asString("DESC_ITEM"), "PRODUTO A1");
}

TEST_F(DocumentTest, AnElementOfAnotherNamespaceIsNotTaken)
{
    Nfe nfe;
    nfe.emit = "<xNome xmlns=\"urn:outro\">Outro</xNome>" + nfe.emit;
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(header().asString("NOMEE"), "Ferragens São João Ltda");
}

struct BadInput {
    const char* name;
    std::function<std::string()> xml;
    const char* reason;   // part of the message after the caller's text
};

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// The canonical form of what was read, against libxml2's own canonicalisation of the same text
// (xmllint --c14n): attributes in order, namespace declarations written only where they change
// (a default one undone and declared again), an "xml:" attribute, and texts and attribute values
// escaped.
TEST(CanonicalForm, MatchesTheReferenceCanonicalisation)
{
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe versao=\"4.00\" Id=\"NFe1\">"
        "<ide b=\"2\" a=\"1\"><x:cUF xmlns:x=\"urn:x\" x:z=\"3\" y=\"4\">35</x:cUF></ide>"
        "<emit><xNome>A &amp; B &lt;C&gt; \"D\"&#13;</xNome><obs xml:lang=\"pt\" campo=\"a&#9;b\"/></emit>"
        "<det nItem=\"1\"><prod xmlns=\"\"><cProd>P1</cProd></prod>"
        "<imposto xmlns=\"http://www.portalfiscal.inf.br/nfe\"><v>1</v></imposto></det></infNFe></NFe></nfeProc>\n";
    const std::string expected =
        "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe><infNFe Id=\"NFe1\" versao=\"4.00\">"
        "<ide a=\"1\" b=\"2\"><x:cUF xmlns:x=\"urn:x\" y=\"4\" x:z=\"3\">35</x:cUF></ide>"
        "<emit><xNome>A &amp; B &lt;C&gt; \"D\"&#xD;</xNome><obs campo=\"a&#x9;b\" xml:lang=\"pt\"></obs></emit>"
        "<det nItem=\"1\"><prod xmlns=\"\"><cProd>P1</cProd></prod><imposto><v>1</v></imposto></det></infNFe></NFe></nfeProc>";
    const importer::NfeDocument doc(importer::XmlBytes{xml});
    EXPECT_EQ(importer::canonicalXml(doc.root()), expected);
    // A subtree carries the declarations in force on it.
    EXPECT_EQ(importer::canonicalXml(doc.infNFe()).substr(0, 92),
              "<infNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" Id=\"NFe1\" versao=\"4.00\"><ide a=\"1\" b=\"2\">");
}

// The tree as read, every node in order: elements with their attributes as written, each text
// between brackets (blanks, line ends and escapes as they arrive).
std::string dump(pugi::xml_node n)
{
    if (n.type() == pugi::node_pcdata) return "[" + std::string(n.value()) + "]";
    if (n.type() != pugi::node_element) return "?" + std::to_string(int(n.type()));
    std::string s = "<" + std::string(n.name());
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
        s += " " + std::string(a.name()) + "=" + a.value();
    s += ">";
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) s += dump(c);
    return s + "</" + n.name() + ">";
}

// The tree the loader reads is libxml2's reading of the text, whatever shape the text takes: a
// CDATA section and the texts around it are one text, a comment inside a text leaves one text,
// attribute values are normalised, line ends read as line feeds, namespace declarations come
// before the other attributes, blanks between elements are kept, and what lies outside the root
// element is not part of it.
TEST(DocumentTree, IsTheCheckedParsersReading)
{
    const std::string infNFe = "<infNFe Id=\"NFe1\">";
    const std::pair<std::string, std::string> cases[] = {
        {"<NFe><infNFe Id=\"NFe1\"><a x=\"1\">v</a></infNFe></NFe>",
         "<NFe><infNFe Id=NFe1><a x=1>[v]</a></infNFe></NFe>"},
        {"<NFe><infNFe Id=\"NFe1\"><a>x<![CDATA[<y> & z]]>w</a><b><![CDATA[]]></b></infNFe></NFe>",
         "<NFe><infNFe Id=NFe1><a>[x<y> & zw]</a><b>[]</b></infNFe></NFe>"},
        {"<NFe><infNFe Id=\"NFe1\"><a>x<!-- nota -->w</a><b><!-- só --></b></infNFe></NFe>",
         "<NFe><infNFe Id=NFe1><a>[xw]</a><b></b></infNFe></NFe>"},
        {"<NFe><infNFe Id=\"NFe1\"><a x=\"p&#9;q\tr\ns\r\nt\"/></infNFe></NFe>",
         "<NFe><infNFe Id=NFe1><a x=p\tq r s t></a></infNFe></NFe>"},
        {"<NFe><infNFe Id=\"NFe1\"><a>x\r\ny\rz&#13;&amp;&lt;</a></infNFe></NFe>",
         "<NFe><infNFe Id=NFe1><a>[x\ny\nz\r&<]</a></infNFe></NFe>"},
        {"<NFe versao=\"4.00\" xmlns=\"urn:a\" xmlns:p=\"urn:p\"><infNFe Id=\"NFe1\"><p:a p:b=\"1\"/></infNFe></NFe>",
         "<NFe xmlns=urn:a xmlns:p=urn:p versao=4.00><infNFe Id=NFe1><p:a p:b=1></p:a></infNFe></NFe>"},
        {"<!-- antes --><?pi x?>\n<NFe>\n  <infNFe Id=\"NFe1\">\n    <a>v</a>\n  </infNFe>\n</NFe>\n<!-- depois -->\n",
         "<NFe>[\n  ]<infNFe Id=NFe1>[\n    ]<a>[v]</a>[\n  ]</infNFe>[\n]</NFe>"},
    };
    for (const auto& [xml, expected] : cases) {
        const importer::NfeDocument doc(importer::XmlBytes{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml});
        EXPECT_EQ(dump(doc.root()), expected) << xml;
        EXPECT_EQ(doc.infNFe().attribute("Id").value(), std::string("NFe1")) << xml;
        EXPECT_FALSE(doc.root().next_sibling()) << xml;
    }
}

TEST_F(DocumentTest, BadInputGivesTheCallersMessageAndLeavesErpTablesUntouched)
{
    const std::string good = Nfe{}.xml();
    const std::vector<BadInput> cases = {
        {"DTD with entities",
         [&] { return replaced(good, "<NFe ", "<!DOCTYPE NFe [<!ENTITY x \"xxxxxxxx\">]><NFe "); }, "DOCTYPE"},
        {"not an NF-e", [] { return std::string("<?xml version=\"1.0\"?><pedido><item/></pedido>"); }, "não é uma NF-e"},
        {"truncated", [&] { return good.substr(0, good.size() / 2); }, "incompleto"},
        {"empty file", [] { return std::string(); }, "vazio"},
        {"nNF missing", [&] { return replaced(good, "<nNF>123</nNF>", ""); }, "<nNF> em ide"},
        {"serie not a number", [&] { return replaced(good, "<serie>1</serie>", "<serie>1A</serie>"); }, "\"1A\" de <serie> em ide"},
        {"vNF with a comma", [&] { return replaced(good, "<vNF>118.00</vNF>", "<vNF>118,00</vNF>"); }, "<vNF> em total/ICMSTot"},
        {"vNF above the column",
         [&] { return replaced(good, "<vNF>118.00</vNF>", "<vNF>10000000.00</vNF>"); }, "VRTOTNOTA"},
        {"item vProd missing", [&] { return replaced(good, "<vProd>100.00</vProd><cEANTrib>", "<cEANTrib>"); }, "<vProd> em det/prod"},
        {"dEmi not a date", [&] { return replaced(good, "2012-03-05", "05/03/2012"); }, "Data de emissão"},
        {"dEmi missing", [&] { return replaced(good, "<dEmi>2012-03-05</dEmi>", ""); }, "\"//\""},
        {"no det", [&] { return std::regex_replace(good, std::regex("<det .*</det>"), ""); }, "<det>"},
        {"group with elements where a value goes", [&] { return replaced(good, "<xFant>Ferragens SJ</xFant>", "<xFant><a>1</a></xFant>"); }, "<xFant> em emit"},
        {"CSOSN not whole",
         [&] { return replaced(good, icms00(), icms("ICMSSN102", "<orig>0</orig><CSOSN>10x</CSOSN>")); }, "CSOSN"},
    };
    emptySuppliers();   // the issuer is unknown: the supplier step would register it
    const std::vector<std::string> erpFiles = {"FORNECED.DBF", "LFCGCFOR.cdx", "LFCODFOR.cdx", "sifprod.dbf", "sicdfpro.cdx",
                                               "ITEM.DBF", "CODITEM.cdx"};
    std::map<std::string, std::string> before;
    for (const auto& f : erpFiles) before[f] = readFile(company->file(f));

    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.answer(toolkit::ModalResult::Yes);   // register the supplier if asked
        const std::string error = loadXml(c.xml());
        EXPECT_EQ(error.rfind(" Erro ao abrir o Arquivo XML \r", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(loader->completed());
        loader->discardPendingSupplier();
        dialogs_.clear();
        for (const auto& f : erpFiles) EXPECT_EQ(readFile(company->file(f)), before[f]) << f;
    }
}

TEST_F(DocumentTest, MissingWorkTablesAreNamedAndTheWindowCloses)
{
    work->close();
    fs::remove(companyDir() / "XITEM01.DBF");
    fs::remove(companyDir() / "XDADOS01.DBF");
    EXPECT_EQ(load(Nfe{}), "(incompleta)");
    EXPECT_EQ(shownTexts(), (std::vector<QString>{"Arquivo XITEM01.dbf não existe", "Arquivo XDADOS01.dbf não existe"}));
    EXPECT_TRUE(host.closed);
}

TEST_F(DocumentTest, ANewLoadStartsFromEmptyWorkTables)
{
    Nfe two;
    two.dets.push_back(det(2, prod("B2", "5102", "10.00"), icms00()));
    ASSERT_EQ(load(two), "");
    ASSERT_EQ(itemCount(), 2);
    ASSERT_EQ(load(Nfe{}), "");
    EXPECT_EQ(itemCount(), 1);
    EXPECT_EQ(work->dados().recordCount(), 1u);
}

TEST_F(DocumentTest, ProgressCountsTheLinesAndAFailedLineKeepsTheOnesBeforeWithTheirIndex)
{
    Nfe nfe;
    nfe.dets.push_back(det(2, prod("B2", "5102", "10.00"), icms00()));
    nfe.dets.push_back(det(3, prod("C3", "5102", "20.00"), icms00()));
    ASSERT_EQ(load(nfe), "");
    EXPECT_EQ(host.progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    // The third line has no vProd: the load fails after two lines, which stay, indexed.
    nfe.dets[2] = det(3, replaced(prod("C3", "5102", "20.00"), "<vProd>20.00</vProd>", ""), icms00());
    host.progress.clear();
    EXPECT_NE(load(nfe).find("<vProd> em det/prod"), std::string::npos);
    EXPECT_EQ(itemCount(), 2);
    EXPECT_EQ(host.progress.back(), (std::pair<int, int>{2, 3}));
    for (const store::TagCheck& c : store::checkIndexFile(work->itens(), companyDir() / "xXITEM01.cdx")) {
        EXPECT_TRUE(c.ok()) << c.tag << ": " << (c.problems.empty() ? "" : c.problems.front());
        EXPECT_EQ(c.found, 2u) << c.tag;
    }
}

} // namespace
} // namespace korvan::test
