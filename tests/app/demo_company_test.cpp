// The demo company: its sample invoices are valid NF-e 2.00 documents whose keys add up, and its
// tables hold every column the program reads, with the index files the data module opens.
#include "tests/app/data_module_fixture.h"

#include "app/data_module.h"
#include "store/table.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::test {
namespace {

// KORVAN_FIXTURES has to expand to a string literal for this concatenation to work. The trailing
// slash lets schemaErrors append a bare schema file name.
const std::string kSchemas = KORVAN_FIXTURES "/xsd/nfe-2.00/";

// command -v exits with a non-zero status when xmllint is not on the PATH. Both of its output
// streams are discarded, so the check prints nothing.
bool haveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// xmllint's verdict on `xml` against `schema`; empty when it validates.
std::string schemaErrors(const fs::path& dir, const std::string& xml, const std::string& schema)
{
    // Both files sit in the caller's directory and are overwritten on every call, so one TempDir
    // serves a whole loop of documents.
    const fs::path file = dir / "doc.xml", log = dir / "xmllint.log";
    writeFile(file, xml);
    // Paths are single-quoted for the shell. --noout stops xmllint from echoing the document, so
    // only the diagnostics on stderr reach the log.
    const std::string cmd = "xmllint --noout --schema '" + kSchemas + schema + "' '" + file.string() + "' 2>'" +
                            log.string() + "'";
    // A zero exit status means the document validated. Otherwise the log text is returned, so a
    // comparison against an empty string prints the schema errors when it fails.
    return std::system(cmd.c_str()) == 0 ? std::string() : readFile(log);
}

// Needs xmllint on the host; without it the test is skipped rather than failed.
TEST(DemoSamples, ValidateAgainstTheLayoutSchemas)
{
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    TempDir dir;
    for (const demo::SampleInvoice& s : demo::sampleInvoices()) {
        SCOPED_TRACE(s.fileName);
        if (s.versao != "2.00") continue;   // the schemas at hand are layout 2.00's
        // A processed document with its protocol is checked against the processed schema, and a
        // bare NFe root against the document schema. Any other root, such as the sending batch, is
        // checked only through its standalone NF-e below.
        if (s.root == "nfeProc") {
            EXPECT_EQ(schemaErrors(dir.path(), s.xml, "procNFe_v2.00.xsd"), "");
        }
        if (s.root == "NFe") {
            EXPECT_EQ(schemaErrors(dir.path(), s.xml, "nfe_v2.00.xsd"), "");
        }
        // The schema set has no root for a sending batch: each NF-e in it is validated alone.
        for (const std::string& nfe : s.standaloneNFe) EXPECT_EQ(schemaErrors(dir.path(), nfe, "nfe_v2.00.xsd"), "");
    }
}

TEST(DemoSamples, CoverTheRootShapesAndTheTaxCases)
{
    // Checks the set as a whole: the order of roots, the batch's key count, and markers that must
    // appear somewhere among all the samples.
    const auto samples = demo::sampleInvoices();
    std::string roots, all;
    for (const auto& s : samples) {
        roots += s.root + " ";
        all += s.xml;
        // rfind starting at position 0 can only match at the very start, so the XML declaration
        // must come first, with nothing before it.
        EXPECT_EQ(s.xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << s.fileName;
        // The root element must declare the NF-e namespace as its default namespace.
        EXPECT_NE(s.xml.find("<" + s.root + " xmlns=\"http://www.portalfiscal.inf.br/nfe\""), std::string::npos);
    }
    // The order is relied on elsewhere by position: samples[2] is the batch and samples[3] is the
    // invoice already entered.
    EXPECT_EQ(roots, "nfeProc NFe enviNFe nfeProc nfeProc ");
    EXPECT_EQ(samples[2].keys.size(), 2u) << "the batch carries two NF-e";
    // Markers are searched in the joined text of all samples, so each one needs to occur in just
    // one sample. The accented item name checks that UTF-8 text comes through intact.
    for (const char* mark : {"<CRT>1</CRT>", "<CSOSN>101</CSOSN>", "<vCredICMSSN>", "<ICMS10>", "<vICMSST>",
                             "<IPITrib>", "<IPINT>", "<ICMS20>", "<pRedBC>", "<ISSQN>", "<ISSQNtot>", "<retTrib>",
                             "<veicTransp>", "<CPF>", "Dobradiça", "<protNFe", "<dhEmi>", "<pag>"})
        EXPECT_NE(all.find(mark), std::string::npos) << mark;
}

TEST(DemoSamples, AccessKeysAreWellFormedAndMatchTheDocuments)
{
    // A batch sample lists one key per NF-e it carries, and every key is checked against that
    // sample's document and issuer.
    for (const auto& s : demo::sampleInvoices()) {
        for (const std::string& key : s.keys) {
            SCOPED_TRACE(key);
            ASSERT_EQ(key.size(), 44u);
            EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
            // key[43] - '0' turns the last character into its digit value, which must equal the
            // check digit computed from the first 43 digits.
            EXPECT_EQ(key[43] - '0', demo::accessKeyCheckDigit(key.substr(0, 43)));
            // Characters 6 to 19 of the key are the issuer's 14-digit CNPJ.
            EXPECT_EQ(key.substr(6, 14), s.issuerCnpj);
            // The Id attribute is the key with the prefix NFe.
            EXPECT_NE(s.xml.find("Id=\"NFe" + key + "\""), std::string::npos);
            // substr(43) is the one-character tail, which is the check digit itself.
            EXPECT_NE(s.xml.find("<cDV>" + key.substr(43) + "</cDV>"), std::string::npos);
            // Only documents with a protocol carry chNFe, which repeats the key.
            if (s.root == "nfeProc") {
                EXPECT_NE(s.xml.find("<chNFe>" + key + "</chNFe>"), std::string::npos);
            }
        }
    }
    // Known check digits (the Receita's own example key and a CNPJ).
    EXPECT_EQ(demo::cnpjWithCheckDigits("112223330001"), "11222333000181");
    // A fixed 43-digit input ties the check-digit routine to a known answer that does not depend
    // on the samples above.
    EXPECT_EQ(demo::accessKeyCheckDigit("5206043300991100250655012000000780026730161"), 5);
}

// An empty subclass that only gives these tests their own suite name over the data-module fixture.
class DemoCompanyTest : public DataModuleTest {};

// Every table and column the program reads from the ERP, and the company's own settings.
TEST_F(DemoCompanyTest, TablesHoldEveryColumnTheProgramReads)
{
    // No indexes and no sample files, because this test opens the tables directly by file name.
    const demo::Result r = writeCompany({.indexes = false, .samples = false});
    // Each entry names a table and the columns the program reads from it. A negative indexOf means
    // the column is missing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> contract = {
        {"DADOSSIS", {"lap_st", "lap_ipi", "cgc", "VENDA_CUST", "CFG_TPEMP", "TIPONF", "TIPOFAT", "MASC_CT",
                      "tam_item", "tp_empresa", "ale_pis", "ale_cofins", "inte_ct", "MASC_FIL", "codct_a", "forsit_a",
                      "TIPO_ITEM", "CFG_PISCOF", "uf", "CFG_EFDPC"}},
        {"FORNECED", {"codigo_for", "nome_for", "fant_for", "end_for", "compl_for", "bairro_for", "cidade_for",
                      "estado_for", "cep_for", "nro_for", "fone_for", "cgc_for", "cpf_for", "insest_for", "cdcont_for",
                      "COD_EST", "email", "USUARIO"}},
        {"ITEM", {"coditem", "descricao", "DESCNUM", "unidade", "grupo", "STATUS_ITM", "VENDANORM", "codtribut",
                  "red_itm", "cod_cfo", "cod_ncm", "tx_mva", "redst_itm", "alqint_mva", "salinicial", "salatual",
                  "custrepos", "custmedio", "mov_est", "cod_ipi", "cod_pis", "cod_cofins", "CDTRIBI", "TP_PRODUTO",
                  "cst_simp", "cod_barra", "ean_unpro", "cst_pis", "cst_cofins", "MARG_LUCRO", "ICMS_EST", "COD_GEN",
                  "COD_LST", "COD_TIPI", "Marca", "LOCALIZA", "REF_ITM", "PESO_LIQ", "PESO_BRU", "USUARIO"}},
        {"SIGRUPO", {"CODIGO_GRU", "DESC_GRU"}},
        {"SIESTUNI", {"CODIGO_UNI", "NOME_UNI", "FRAC_UNI"}},
        {"LFCODCFO", {"CODIGO_CFS", "DESCR_CFS"}},
        {"siestest", {"CODIGO_EST", "UF_EST", "NOME_EST", "ALIQ_EST", "ALIQ_IPI"}},
        {"TIPOMOV", {"codigo_tm", "cod_cfo_tm", "desc_tm", "cod_pis", "cod_cofins", "ATIVO_TM", "sinal_tm", "Soma_fat",
                     "tp_preco", "CST_IPI", "NATUR_TM"}},
        {"SINFENT2", {"codigo_nf", "chave_nfe", "numero_nf", "serie_nf", "cod_for_nf", "MODELO_ENT", "DATA_NF",
                      "DT_ENT_NF", "VRTOT_NF", "TP_MOV_NF"}},
        {"CTFILIAL", {"CODIGO_FIL", "NOME_FIL"}},
        {"sifprod", {"cnpj", "codpxml", "coditem", "tipomov", "cfop"}},
        {"CLIENTES", {"CODIGO_CLI", "NOME_CLI", "CIDADE_CLI", "ESTADO_CLI"}},
        {"VENDEDOR", {"CODIGO_VEN", "NOME_VEN"}},
        {"SINF", {"CODIGO_NF", "SERIE_NF", "DATA_NF", "DT_SAI", "HORA", "CODFISCAL", "CODVEND1", "CODTRANS", "NATOPER_NF",
                  "VRTOTAL_NF", "BASECAL_NF", "FRETE", "PLACA_UF", "NF_CAN", "CODCLI_NF", "PLACA_NF"}},
        {"SINFEREG", {"CODIGO_NF", "SERIE_NF", "CHAVE", "MENSAGEM"}},
        {"SINFSERV", {"CODIGO_NF", "SERIE_NF", "DATA_NF", "DT_SAI", "VRTOTAL_NF", "CODCLI_NF", "NATOPER_NF", "NF_CAN"}},
        {"COBRANCA", {"NUM_DUP", "CODCLI_DUP", "DATA_DUP", "VENC_DUP", "VALOR_DUP", "NOSSO_NUME"}},
        {"SIPVENDA", {"COD_TM_PVE", "VRTOT_PVE", "VRDES_PVE", "CDCLI_PVE", "CODIGO_PVE", "DATA_PVE", "DAV_CAN"}},
        {"SICADTP", {"CODIGO_TP", "NOME_TP"}},
        {"CTCONTAS", {"CODIGO_CT"}},
        {"SIESTTRA", {"CODIGO_TRA"}},
        {"SIESTCPG", {"Codigo_CPG"}},
        {"UCTABUSERS", {"UCIDUSER"}},
    };
    for (const auto& [table, columns] : contract) {
        SCOPED_TRACE(table);
        // Opened with the oem option and no index files, since none were written.
        auto t = store::Table::open(r.companyDir / table, {.oem = true});
        for (const std::string& c : columns) EXPECT_GE(t->schema().indexOf(c), 0) << c;
        // first() returns false on an empty table; each table must hold at least one row.
        EXPECT_TRUE(t->first()) << "no rows";
    }
    // The postal-code table lies in the system directory, not in the company directory.
    auto sicep = store::Table::open(r.systemDir / "SICEP", {.oem = true});
    for (const char* c : {"COCEP", "COMUNICIPI", "NOMUNICIPI", "ESTADO"}) EXPECT_GE(sicep->schema().indexOf(c), 0) << c;

    // The settings the import window needs to start: company type, item-code width, branch mask.
    auto dados = store::Table::open(r.companyDir / "DADOSSIS");
    // Only the first row is read, as the company's settings.
    ASSERT_TRUE(dados->first());
    EXPECT_FALSE(dados->asString("tp_empresa").empty());
    EXPECT_GT(dados->asInteger("tam_item"), 0);
    EXPECT_FALSE(dados->asString("MASC_FIL").empty());

    const std::string ini = readFile(r.systemDir / "KORVAN.INI");
    EXPECT_NE(ini.find("DIRXMLENT="), std::string::npos);
    EXPECT_NE(ini.find("CadForMaiusculo="), std::string::npos);
    EXPECT_FALSE(fs::exists(r.systemDir / "TABCSTPC.DBF")) << "the program creates it";
}

// Grown with --items, ITEM holds that many items: the demo's own first, then generated ones with
// codes going on from theirs, found through the code index, one in fifty of them inactive.
TEST_F(DemoCompanyTest, ItemsGrowToTheNumberAsked)
{
    writeCompany({.samples = false, .items = 500});
    // The arguments are the program name, the company path and the two work-table names. Fewer
    // than three after the name stops start-up, as the start-up tests show.
    app::TDM1 dm(app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    // encerrar() true means start-up failed and the program would close, so nothing below could
    // run.
    ASSERT_FALSE(dm.encerrar());
    dm.ibditem.open();
    store::Table& item = dm.ibditem.table();
    EXPECT_EQ(item.recordCount(), 500u);
    int inactive = 0, n = 0;
    for (bool ok = item.first(); ok; ok = item.next()) {
        ++n;
        // Codes are right-aligned in six characters and follow the record number. For example,
        // record 7 holds "     7", so generated codes continue the demo's numbering without gaps.
        EXPECT_EQ(item.asString("CODITEM"), std::string(6 - std::to_string(n).size(), ' ') + std::to_string(n));
        EXPECT_FALSE(item.asString("DESCRICAO").empty());
        EXPECT_FALSE(item.asString("GRUPO").empty());
        // The first 16 rows are the demo's own items and are not counted. Among the generated
        // rows, one in fifty is inactive.
        if (n > 16 && item.asString("STATUS_ITM") == "I") ++inactive;
    }
    EXPECT_EQ(n, 500);
    // (500 - 16) / 50 is 484 / 50, which integer division turns into 9.
    EXPECT_EQ(inactive, (500 - 16) / 50);
    // The code index must lead to the physical record with the same number, because codes and
    // record numbers rise together.
    ASSERT_TRUE(item.seek("CODITEM", "   437"));
    EXPECT_EQ(item.recno(), 437u);
    ASSERT_TRUE(item.seek("CODITEM", "     3"));
    // Item 3 is a demo item; its accented description checks that OEM text reads back as written.
    EXPECT_EQ(item.asString("DESCRICAO"), "FECHADURA EXTERNA CILINDRO LATÃO");
}

// Every shared dataset of the data module opens on the demo company with its index files.
TEST_F(DemoCompanyTest, DataModuleDatasetsOpenWithTheirIndexFiles)
{
    writeCompany({.samples = false});
    app::TDM1 dm(app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    // A clean start shows no dialog; any dialog here means start-up found something wrong.
    EXPECT_TRUE(dialogs_.shown().empty());
    for (company::Dataset* ds : {&dm.ibdDADOSSIS, &dm.ibditem, &dm.ibdForneced, &dm.ibdGrupo, &dm.ibdUnidade,
                             &dm.ibdCFOP, &dm.ibdsiestest, &dm.ibdSIFPROD, &dm.ibdCADEMAIL}) {
        SCOPED_TRACE(ds->componentName().toStdString());
        ASSERT_NO_THROW(ds->open());
        // The table must have opened every required and every optional index file the dataset
        // lists, so a missing optional file also fails here.
        EXPECT_EQ(ds->table().indexFiles().size(), size_t(ds->indexFiles().size() + ds->optionalIndexFiles().size()));
        EXPECT_FALSE(ds->table().readOnly());
        // Closed again so each dataset is opened on its own, and the checks below start from a
        // fresh open.
        ds->close();
    }

    // OEM text comes back as written; the code index finds an item.
    dm.ibditem.open();
    store::Table& item = dm.ibditem.table();
    ASSERT_TRUE(item.seek("CODITEM", "     3"));
    EXPECT_EQ(item.asString("DESCRICAO"), "FECHADURA EXTERNA CILINDRO LATÃO");
    // The second index tag, SIORIGIT, finds item 12 by the value CMP-9000.
    ASSERT_TRUE(item.seek("SIORIGIT", "CMP-9000"));
    EXPECT_EQ(item.asString("CODITEM"), "    12");
    dm.ibdForneced.open();
    // The supplier is found through the LFCGCFOR tag by the full 14-digit CNPJ, check digits
    // included. The supplier code is five characters wide, one less than an item code.
    ASSERT_TRUE(dm.ibdForneced->seek("LFCGCFOR", demo::cnpjWithCheckDigits(demo::kCnpjFerragens)));
    EXPECT_EQ(dm.ibdForneced->asString("CODIGO_FOR"), "    1");
}

// One statement for the shared query, the row count it must return, and optionally the text one
// field must hold on the first row.
struct StatementCase {
    std::string text;
    int rows;
    const char* field;      // checked on the first row when not null
    std::string value;
};

// The statements the windows run through the shared query find what the demo means them to find.
TEST_F(DemoCompanyTest, CallersStatementsRunOnTheDemoCompany)
{
    writeCompany({.samples = false});
    const auto samples = demo::sampleInvoices();
    app::TDM1 dm(app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    // The connection path is the drive joined to the company parameter, with backslashes.
    EXPECT_EQ(dm.AdsConnection1.path(), "C:\\SIS\\FIRMA1");

    // The statements keep the spacing, case and joins their callers send. samples[1]'s supplier
    // must be absent, and samples[3]'s invoice must already be entered as 000121. The max over the
    // padded codigo_for comes back as "   15", and the sicep statement names a table by an
    // absolute path outside the company directory.
    const StatementCase cases[] = {
        {"select * from dadossis", 1, "tam_item", "6"},
        {" select inte_ct from dadossis ", 1, "INTE_CT", "S"},
        {" select * from ctfilial ", 2, "CODIGO_FIL", "001"},
        {"select * from forneced where cgc_for='" + samples[0].issuerCnpj + "'", 1, "nome_for",
         "Distribuidora Paulista de Ferragens Ltda"},
        {"select * from forneced where cgc_for='" + samples[1].issuerCnpj + "'", 0, nullptr, ""},
        {"select max(codigo_for) cod from forneced", 1, "cod", "   15"},
        {" select cocep from C:\\sis\\sicep where cocep='32310'", 1, nullptr, ""},
        {"select codigo_tm from tipomov where cod_cfo_tm = '1.102'", 1, "codigo_tm", "0001"},
        {"select codigo_tm from tipomov where cod_cfo_tm = '2.102'", 1, "codigo_tm", "0002"},
        {"select codigo_tm from tipomov where cod_cfo_tm = '1.403'", 1, "codigo_tm", "0003"},
        {" select codigo_nf from sinfent2 where chave_nfe='" + samples[3].keys.front() + "'", 1, "codigo_nf", "000121"},
        {" select codigo_nf from sinfent2 inner join forneced on codigo_for=cod_for_nf where numero_nf='001652'"
         " and serie_nf='001' and cgc_for='" + samples[3].issuerCnpj + "'", 1, "codigo_nf", "000121"},
        {" select i.*,s.* from item i  left join sigrupo s on i.grupo = s.codigo_gru  where STATUS_ITM <> 'I'  order by coditem ",
         15, "DESCRICAO", "PARAFUSO SEXTAVADO ZINCADO 1/4 X 2 CX C/100"},
        {"select * from tipomov where  substring(cod_cfo_tm, 1,1) in ('1', '2', '3' ) order by codigo_tm ", 9, nullptr, ""},
        {"select S.CODIGO_NF, NUMERO_NF, MODELO_ENT, S.SERIE_NF, DATA_NF, DT_ENT_NF, VRTOT_NF, CODIGO_FOR, nome_for,"
         " cidade_for, estado_for, CODIGO_TM, DESC_TM from SINFENT2 s left join FORNECED on CODIGO_FOR=COD_FOR_NF"
         " inner join TIPOMOV T on T.CODIGO_TM=TP_MOV_NF", 4, nullptr, ""},
        {"select NUM_DUP, CODCLI_DUP, DATA_DUP, VENC_DUP, VALOR_DUP, NOME_CLI, NOSSO_NUME from COBRANCA inner join"
         " CLIENTES on CODCLI_DUP=CAST(CODIGO_CLI as SQL_INTEGER) and NOSSO_NUME<>''", 2, "NOME_CLI",
         "Construtora Horizonte Campinas Ltda"},
        {"select COD_TM_PVE, DESC_TM, VRTOT_PVE-VRDES_PVE TOTAL, CDCLI_PVE, NOME_CLI from SIPVENDA inner join CLIENTES"
         " on CDCLI_PVE=CODIGO_CLI inner join TIPOMOV T on T.CODIGO_TM=COD_TM_PVE where 1=1", 2, "TOTAL", "2042.5"},
        {"select cod_cfo_tm, desc_tm from tipomov where codigo_tm ='0005'", 1, "desc_tm", "COMPRA MATERIAL USO E CONSUMO"},
        {" select cod_ncm from item where coditem='    14'and cod_ncm<>'' ", 0, nullptr, ""},
    };
    for (const StatementCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Closing before setText lets one query object run each statement in turn. open() must not
        // throw, even where zero rows are expected.
        dm.IBQAux.close();
        dm.IBQAux.setText(c.text);
        ASSERT_NO_THROW(dm.IBQAux.open());
        EXPECT_EQ(dm.IBQAux.recordCount(), c.rows);
        // The field is read only when a row exists.
        if (c.field && c.rows > 0) {
            EXPECT_EQ(dm.IBQAux.asString(c.field), c.value);
        }
    }
}

// The invoice the company has already entered is the last sample, by key; its supplier's products
// are associated in SIFPROD; the new supplier is not registered yet.
TEST_F(DemoCompanyTest, EnteredInvoiceAssociationsAndTheNewSupplier)
{
    // Index files and sample XML files are both written this time. r.samples lists the written
    // files in the order of sampleInvoices().
    const demo::Result r = writeCompany({.indexes = true, .samples = true});
    const auto samples = demo::sampleInvoices();
    ASSERT_EQ(r.samples.size(), samples.size());
    // Each written file must match its sample's text exactly.
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(readFile(r.samples[i]), samples[i].xml);

    auto entradas = store::Table::open(r.companyDir / "SINFENT2", {.oem = true});
    // SINFENT2 holds samples[3]'s key but not the first sample's, so only the former counts as
    // already entered.
    EXPECT_TRUE(entradas->locate("chave_nfe", {samples[3].keys.front()}));
    EXPECT_FALSE(entradas->locate("chave_nfe", {samples.front().keys.front()}));
    // An entered invoice's XML is also kept under Importadas, named by its key.
    EXPECT_TRUE(fs::exists(r.xmlDir / "Importadas" / (samples[3].keys.front() + ".xml")));

    // sifprod is opened with sicdfpro.cdx given by path. locate takes the field names joined by a
    // semicolon and one value per field.
    auto sifprod = store::Table::open(r.companyDir / "sifprod.dbf", {.indexFiles = {r.companyDir / "sicdfpro.cdx"}});
    EXPECT_TRUE(sifprod->locate("cnpj;codpxml", {samples.front().issuerCnpj, "FP-0814"}));
    // Product FP-0814 of the first sample's issuer is associated with item 1.
    EXPECT_EQ(sifprod->asString("coditem"), "     1");

    auto forneced = store::Table::open(r.companyDir / "FORNECED", {.oem = true});
    EXPECT_TRUE(forneced->locate("cgc_for", {samples[0].issuerCnpj}));
    // The first sample's issuer is registered, and samples[1]'s issuer is the new supplier that is
    // not registered yet.
    EXPECT_FALSE(forneced->locate("cgc_for", {samples[1].issuerCnpj}));
}

} // namespace
} // namespace korvan::test
