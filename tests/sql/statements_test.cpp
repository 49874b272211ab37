// The statements the module's callers send, on a small company folder: look-ups, joins, the
// prepared searches' fixed statements and the dialect forms they use.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/path.h"
#include "store/sql/connection.h"
#include "store/sql/query.h"
#include "sql_support.h"

using namespace korvan::store;
using namespace korvan::store::sql;
using korvan::test::makeTable;
using korvan::test::Rows;
using korvan::test::TempDir;

namespace {

// One 44-character value, the width of both SINFEREG.CHAVE and SINFENT2.CHAVE_NFE. It is stored in
// the first SINFEREG row and in the CHAVE_NFE of SINFENT2 invoice 1, so the duplicate-by-key case
// binds it and finds exactly that invoice.
const std::string kChave = "41240111222333000144550010000012341000012345";

// A drive with a system folder (\sis\sicep.dbf) and a company folder (\SIS\FIRMA1).
class Company : public testing::Test {
protected:
    // Sets the drive root before any table is written, because the connection path and the
    // C:\\sis\\sicep name in one statement are Windows-style and must resolve under the temporary
    // drive. Every table here uses makeTable's default OEM flag.
    void SetUp() override
    {
        setDriveRoot(drive.path());
        // The folders are created as lower-case sis with FIRMA1 inside, while the connection below
        // names C:\\SIS\\FIRMA1, so the cases depend on the path lookup bridging that difference
        // in case.
        std::filesystem::create_directories(drive / "sis" / "FIRMA1");
        const auto f = drive.path() / "sis" / "FIRMA1";
        // The CEP table sits in the system folder, not the company folder, so only the case that
        // names it by its absolute path can reach it.
        makeTable(drive.path() / "sis" / "sicep.dbf", {{"COCEP", 'C', 8}, {"NOMUNICIPI", 'C', 30}}, {{"80010", "Curitiba"}});
        // A single settings row; the first case reads three of its four columns under mixed-case
        // names.
        makeTable(f / "DADOSSIS.DBF", {{"TAM_ITEM", 'N', 2}, {"TP_EMPRESA", 'C', 1}, {"INTE_CT", 'C', 1}, {"TIPO_ITEM", 'N', 1}},
                  {{"14", "1", "S", "1"}});
        makeTable(f / "CTFILIAL.DBF", {{"CODIGO_FIL", 'C', 3}, {"NOME_FIL", 'C', 30}}, {{"001", "Matriz"}});
        // Supplier codes are right-aligned in five characters ("    1", "    2", "   10"). With
        // the blanks in front, text order matches numeric order, so max(codigo_for) gives "   10".
        // The apostrophe in the second name is what the quote and bound-value cases look for.
        makeTable(f / "FORNECED.DBF",
                  {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 40}, {"CGC_FOR", 'C', 14}, {"CIDADE_FOR", 'C', 20}, {"ESTADO_FOR", 'C', 2}},
                  {{"    1", "Distribuidora Ômega", "11222333000144", "Curitiba", "PR"},
                   {"    2", "D'Ávila Ferragens", "55666777000188", "Joinville", "SC"},
                   {"   10", "Atacado Sul", "99888777000166", "Porto Alegre", "RS"}});
        // Client codes are right-aligned in six characters. They are matched to SINF.CODCLI_NF as
        // text and to COBRANCA.CODCLI_DUP through a cast to integer.
        makeTable(f / "CLIENTES.DBF", {{"CODIGO_CLI", 'C', 6}, {"NOME_CLI", 'C', 40}, {"CIDADE_CLI", 'C', 20}, {"ESTADO_CLI", 'C', 2}},
                  {{"     1", "Mercado Central", "Londrina", "PR"}, {"    25", "Padaria Estrela", "Maringá", "PR"}});
        // COD_CFO_TM starts with 1 or 2 for the two entry types and with 5 or 6 for the two output
        // types, which the substring-in case filters on. SINAL_TM E or S drives the iif case.
        makeTable(f / "TIPOMOV.DBF",
                  {{"CODIGO_TM", 'C', 4}, {"DESC_TM", 'C', 30}, {"COD_CFO_TM", 'C', 5}, {"SINAL_TM", 'C', 1}, {"COD_PIS", 'C', 2}},
                  {{"0010", "Compra para revenda", "1.102", "E", "50"},
                   {"0020", "Compra interestadual", "2.102", "E", "50"},
                   {"0500", "Venda de mercadoria", "5.102", "S", "01"},
                   {"0600", "Venda interestadual", "6.102", "S", "01"}});
        // One seller, matched only by invoice 101's CODVEND1, so invoice 102 gets an empty
        // nome_ven from the left join.
        makeTable(f / "VENDEDOR.DBF", {{"CODIGO_VEN", 'C', 4}, {"NOME_VEN", 'C', 30}}, {{"0001", "Carla"}});
        // Invoice 103 has NATOPER_NF 9999, which no TIPOMOV row holds, so the inner join drops it.
        // Invoice 102's CODFISCAL starts with 1, so the iif columns take the supplier whose code
        // equals its CODCLI_NF "   10" (Atacado Sul, Porto Alegre, RS). Invoice 101 starts with 5
        // and takes client 25.
        makeTable(f / "SINF.DBF",
                  {{"CODIGO_NF", 'N', 8}, {"SERIE_NF", 'C', 3}, {"DATA_NF", 'D', 8}, {"DT_SAI", 'D', 8}, {"HORA", 'C', 5},
                   {"CODFISCAL", 'C', 5}, {"CODVEND1", 'C', 4}, {"CODTRANS", 'C', 4}, {"NATOPER_NF", 'C', 4},
                   {"VRTOTAL_NF", 'N', 12, 2}, {"BASECAL_NF", 'N', 12, 2}, {"FRETE", 'N', 10, 2}, {"PLACA_UF", 'C', 2},
                   {"NF_CAN", 'C', 1}, {"CODCLI_NF", 'C', 6}, {"PLACA_NF", 'C', 8}},
                  {{"101", "1", "10/01/2024", "10/01/2024", "08:00", "5.102", "0001", "", "0500", "150.5", "150.5", "0", "", "N", "    25", ""},
                   {"102", "1", "11/01/2024", "11/01/2024", "09:00", "1.202", "", "", "0010", "80", "80", "0", "", "N", "   10", ""},
                   {"103", "2", "12/01/2024", "12/01/2024", "10:00", "5.102", "", "", "9999", "1", "1", "0", "", "N", "    25", ""}});
        // Two rows for invoice 101, series 1 and 2. The left join on code and series keeps only
        // the series-1 row, so invoice 101 stays a single row with "Autorizada".
        makeTable(f / "SINFEREG.DBF", {{"CODIGO_NF", 'N', 8}, {"SERIE_NF", 'C', 3}, {"CHAVE", 'C', 44}, {"MENSAGEM", 'C', 30}},
                  {{"101", "1", kChave, "Autorizada"}, {"101", "2", "outra", "Cancelada"}});
        // Invoice 2 has a zero total, which the vrtot_NF<>0 case removes. Invoice 3 names supplier
        // "   99", which does not exist, so the left join keeps it with a blank nome_for.
        makeTable(f / "SINFENT2.DBF",
                  {{"CODIGO_NF", 'N', 8}, {"NUMERO_NF", 'C', 9}, {"MODELO_ENT", 'C', 2}, {"SERIE_NF", 'C', 3}, {"DATA_NF", 'D', 8},
                   {"DT_ENT_NF", 'D', 8}, {"VRTOT_NF", 'N', 12, 2}, {"COD_FOR_NF", 'C', 5}, {"TP_MOV_NF", 'C', 4},
                   {"CHAVE_NFE", 'C', 44}},
                  {{"1", "000001234", "55", "1", "02/01/2024", "03/01/2024", "500", "    1", "0010", kChave},
                   {"2", "000000077", "57", "1", "04/01/2024", "04/01/2024", "0", "    2", "0020", ""},
                   {"3", "000000078", "55", "1", "05/01/2024", "06/01/2024", "10", "   99", "0010", ""}});
        // Service invoice 8 names client "     7", which is absent from CLIENTES, so its nome_cli
        // comes back empty from the left join.
        makeTable(f / "SINFSERV.DBF",
                  {{"CODIGO_NF", 'N', 8}, {"SERIE_NF", 'C', 3}, {"DATA_NF", 'D', 8}, {"DT_SAI", 'D', 8}, {"VRTOTAL_NF", 'N', 12, 2},
                   {"CODCLI_NF", 'C', 6}, {"NATOPER_NF", 'C', 4}, {"NF_CAN", 'C', 1}},
                  {{"7", "U", "15/01/2024", "15/01/2024", "300", "    25", "0500", "N"},
                   {"8", "U", "16/01/2024", "16/01/2024", "20", "     7", "0500", "N"}});
        // CODCLI_DUP is numeric, so the join casts the text client code to an integer ("    25"
        // gives 25). Slip 101/2 has a blank NOSSO_NUME and fails the join's <>'' condition. Slip
        // 300/1 has a blank client and matches no one. Only 101/1 and 200/1 remain.
        makeTable(f / "COBRANCA.DBF",
                  {{"NUM_DUP", 'C', 10}, {"CODCLI_DUP", 'N', 6}, {"DATA_DUP", 'D', 8}, {"VENC_DUP", 'D', 8}, {"VALOR_DUP", 'N', 12, 2},
                   {"NOSSO_NUME", 'C', 15}},
                  {{"101/1", "25", "10/01/2024", "10/02/2024", "75.25", "000123"},
                   {"101/2", "25", "10/01/2024", "10/03/2024", "75.25", ""},
                   {"200/1", "1", "11/01/2024", "11/02/2024", "10", "000124"},
                   {"300/1", "", "12/01/2024", "12/02/2024", "10", "000125"}});
        // TOTAL is VRTOT_PVE-VRDES_PVE, which gives 100-10=90 and 50-0=50. Document 2 is marked S
        // in DAV_CAN, so the filter-line case binds S to drop it.
        makeTable(f / "SIPVENDA.DBF",
                  {{"CODIGO_PVE", 'N', 8}, {"COD_TM_PVE", 'C', 4}, {"VRTOT_PVE", 'N', 12, 2}, {"VRDES_PVE", 'N', 12, 2},
                   {"CDCLI_PVE", 'C', 6}, {"DATA_PVE", 'D', 8}, {"DAV_CAN", 'C', 1}},
                  {{"1", "0500", "100", "10", "    25", "05/01/2024", "N"}, {"2", "0500", "50", "0", "     1", "06/01/2024", "S"}});
        // Item 2 is inactive (I) and is dropped by the STATUS_ITM filters. Item 10 has no group,
        // so the inner-join search drops it and the left join keeps it with an empty desc_gru.
        // Only item 1 has an NCM.
        makeTable(f / "ITEM.DBF",
                  {{"CODITEM", 'C', 14}, {"DESCRICAO", 'C', 40}, {"UNIDADE", 'C', 2}, {"VENDANORM", 'N', 12, 2}, {"GRUPO", 'C', 9},
                   {"STATUS_ITM", 'C', 1}, {"COD_NCM", 'C', 8}, {"CST_PIS", 'C', 2}, {"CST_COFINS", 'C', 2}, {"TP_PRODUTO", 'C', 2}},
                  {{"             1", "Parafuso sextavado", "UN", "0.5", "01", "A", "73181500", "01", "01", "00"},
                   {"             2", "Porca", "UN", "0.2", "01", "I", "", "", "", "00"},
                   {"            10", "Arruela", "PC", "0.1", "", "A", "", "", "", "04"}});
        // Group 02 has no items, so the joins never produce it.
        makeTable(f / "SIGRUPO.DBF", {{"CODIGO_GRU", 'C', 9}, {"DESC_GRU", 'C', 30}}, {{"01", "Fixadores"}, {"02", "Ferramentas"}});
        // Two CFOP codes start with 5 and one with 1, giving the expected rows of the two
        // substring cases.
        makeTable(f / "LFCODCFO.DBF", {{"CODIGO_CFS", 'C', 5}, {"DESCR_CFS", 'C', 40}},
                  {{"1.102", "Compra p/ comercialização"}, {"5.102", "Venda de mercadoria"}, {"5.405", "Venda com ST"}});
        // Connects only after every table has been written.
        conn.setPath("C:\\SIS\\FIRMA1");
        conn.connect();
    }
    // Clears the drive root so later tests do not resolve drive paths into this test's folder.
    void TearDown() override { setDriveRoot({}); }

    TempDir drive;
    // One connection shared by all cases of a test; each case builds its own Query on it.
    Connection conn;
};

// Each case is run by adding its lines one by one, binding its parameters in order and reading the
// named columns of every row. The result is compared with the expected rows, both sorted unless
// the statement orders them itself.
struct StatementCase {
    const char* name;
    std::vector<std::string> lines;      // the text, line by line
    // Bound as text to the ? marks in order, the first to index 1.
    std::vector<std::string> params;
    std::vector<std::string> columns;    // read by these names
    // An empty list means the statement must return no rows.
    Rows expected;
    bool ordered = false;                // the statement orders its rows
};

// Takes its rows by value and sorts them lexicographically, so unordered statements are compared
// regardless of the order the engine returns rows.
Rows sorted(Rows r)
{
    std::sort(r.begin(), r.end());
    return r;
}

// The cases cover forms these statements rely on: a placeholder followed directly by "and" (?and),
// substring with a blank before its parenthesis and in its from/for form, iif, aliases without
// "as", an unnamed aggregate read as expr, and CAST to SQL_INTEGER. They also cover statements
// built from several lines, including a filter line added after "where 1=1".
TEST_F(Company, CallersStatementsGiveTheirRows)
{
    const StatementCase cases[] = {
        {"company settings", {"select * from dadossis"}, {}, {"tam_item", "TP_EMPRESA", "inte_ct"}, {{"14", "1", "S"}}},
        {"branch check", {" select codigo_fil, nome_fil from CTFILIAL where CODIGO_FIL = ?"}, {"001"}, {"nome_fil"}, {{"Matriz"}}},
        {"supplier by code", {" select * from forneced where codigo_for = ?"}, {"   10"}, {"nome_for"}, {{"Atacado Sul"}}},
        {"supplier by CNPJ, quote in the name", {"select * from forneced where cgc_for=?"}, {"55666777000188"},
         {"codigo_for", "nome_for"}, {{"    2", "D'Ávila Ferragens"}}},
        {"highest supplier code", {"select max(codigo_for) cod from forneced"}, {}, {"cod"}, {{"   10"}}},
        {"CEP in the system folder", {" select cocep from C:\\sis\\sicep where cocep=?"}, {"80010"}, {"cocep"}, {{"80010"}}},
        {"duplicate by key", {" select codigo_nf from sinfent2 where chave_nfe=?"}, {kChave}, {"codigo_nf"}, {{"1"}}},
        {"duplicate by number", {" select codigo_nf from sinfent2 inner join forneced on codigo_for=cod_for_nf where numero_nf=?",
                                 " and serie_nf=? and cgc_for=?"},
         {"000001234", "1", "11222333000144"}, {"codigo_nf"}, {{"1"}}},
        {"movement type by CFOP", {"select codigo_tm from tipomov where cod_cfo_tm = ?"}, {"1.102"}, {"codigo_tm"}, {{"0010"}}},
        {"item NCM, condition straight after the value", {" select cod_ncm from item where coditem=?and cod_ncm<>'' "},
         {"             1"}, {"cod_ncm"}, {{"73181500"}}},
        {"item without NCM", {" select cod_ncm from item where coditem=?and cod_ncm<>'' "}, {"            10"}, {"cod_ncm"}, {}},
        {"highest item code through EXPR", {"select max(coditem) from item"}, {}, {"expr"}, {{"            10"}}},
        {"output CFOPs, substring with a blank before its parenthesis",
         {" select * from LFCODCFO where substring (codigo_cfs,1,1)='5' "}, {}, {"codigo_cfs"}, {{"5.102"}, {"5.405"}}},
        {"substring from/for", {"select codigo_cfs from lfcodcfo where substring(codigo_cfs from 1 for 1) = ?"}, {"1"},
         {"codigo_cfs"}, {{"1.102"}}},
        {"iif and alias without as", {"select codigo_tm, iif(sinal_tm = 'E', 'Entrada', 'Saída') tipo from tipomov order by codigo_tm"},
         {}, {"codigo_tm", "tipo"}, {{"0010", "Entrada"}, {"0020", "Entrada"}, {"0500", "Saída"}, {"0600", "Saída"}}, true},
        {"item search", {" SELECT * FROM ITEM INNER JOIN SIGRUPO ON CODIGO_GRU=GRUPO "}, {}, {"coditem", "desc_gru"},
         {{"             1", "Fixadores"}, {"             2", "Fixadores"}}},
        {"plain search with a filter line", {" SELECT * FROM FORNECED", " where codigo_for <> ?"}, {"    1"}, {"codigo_for"},
         {{"    2"}, {"   10"}}},
        {"active items with their group", {" select i.*,s.* from item i  left join sigrupo s on i.grupo = s.codigo_gru  where STATUS_ITM <> 'I'  order by coditem "},
         {}, {"coditem", "desc_gru"}, {{"             1", "Fixadores"}, {"            10", ""}}, true},
        {"active items narrowed by the caller",
         {" select i.*,s.*                                            from item i                                               left join sigrupo s on i.grupo = s.codigo_gru             where STATUS_ITM <> 'I' ",
          "and  descricao like ? order by coditem          "},
         {"Arr%"}, {"coditem"}, {{"            10"}}, true},
        {"entry movement types", {"select * from tipomov where  substring(cod_cfo_tm, 1,1) in ('1', '2', '3' ) order by codigo_tm "},
         {}, {"codigo_tm"}, {{"0010"}, {"0020"}}, true},
        {"own invoices (SINF)",
         {"select S.CODIGO_NF, S.SERIE_NF, DATA_NF, DT_SAI, HORA, CODFISCAL, CODVEND1, CODTRANS, NATOPER_NF, VRTOTAL_NF,",
          " BASECAL_NF, s.FRETE, PLACA_UF, NF_CAN, CODIGO_CLI,",
          " iif(substring(CODFISCAL,1,1) in ('5','6','7'), NOME_CLI, nome_for) nome_cli,",
          " iif(substring(CODFISCAL,1,1) in ('5','6','7'), CIDADE_CLI, cidade_for) cidade_cli,",
          " iif(substring(CODFISCAL,1,1) in ('5','6','7'), ESTADO_CLI, estado_for) estado_cli,",
          " NF_CAN, PLACA_nf, DESC_TM, NOME_VEN, G.CHAVE, G.MENSAGEM",
          "from SINF s",
          "left join CLIENTES on CODIGO_CLI=CODCLI_NF",
          "left join FORNECED on CODIGO_FOR=CODCLI_NF",
          "inner join TIPOMOV T on T.CODIGO_TM=NATOPER_NF",
          "left join VENDEDOR V on V.CODIGO_VEN=CODVEND1",
          "left join SINFEREG G on G.CODIGO_NF=S.CODIGO_NF and S.SERIE_NF=G.SERIE_NF"},
         {}, {"codigo_nf", "serie_nf", "data_nf", "nome_cli", "cidade_cli", "estado_cli", "desc_tm", "nome_ven", "mensagem", "vrtotal_nf"},
         {{"101", "1", "10/01/2024", "Padaria Estrela", "Maringá", "PR", "Venda de mercadoria", "Carla", "Autorizada", "150.5"},
          {"102", "1", "11/01/2024", "Atacado Sul", "Porto Alegre", "RS", "Compra para revenda", "", "", "80"}}},
        {"third-party invoices (SINFENT2)",
         {"select S.CODIGO_NF, NUMERO_NF, MODELO_ENT, S.SERIE_NF, DATA_NF, DT_ENT_NF, VRTOT_NF, CODIGO_FOR, nome_for, cidade_for,",
          " estado_for, CODIGO_TM, DESC_TM from SINFENT2 s left join FORNECED on CODIGO_FOR=COD_FOR_NF",
          " inner join TIPOMOV T on T.CODIGO_TM=TP_MOV_NF"},
         {}, {"codigo_nf", "nome_for", "desc_tm"},
         {{"1", "Distribuidora Ômega", "Compra para revenda"}, {"2", "D'Ávila Ferragens", "Compra interestadual"},
          {"3", "", "Compra para revenda"}}},
        {"third-party invoices without zero totals",
         {"select S.CODIGO_NF, NUMERO_NF, MODELO_ENT, S.SERIE_NF, DATA_NF, DT_ENT_NF, VRTOT_NF, CODIGO_FOR, nome_for, cidade_for,",
          " estado_for, CODIGO_TM, DESC_TM from SINFENT2 s left join FORNECED on CODIGO_FOR=COD_FOR_NF",
          " inner join TIPOMOV T on T.CODIGO_TM=TP_MOV_NF", " where ", " vrtot_NF<>0 "},
         {}, {"codigo_nf"}, {{"1"}, {"3"}}},
        {"service invoices (SINFSERV)",
         {"select S.CODIGO_NF, S.SERIE_NF, DATA_NF, DT_SAI, VRTOTAL_NF, CODIGO_CLI, NOME_CLI, CIDADE_CLI, ESTADO_CLI, CODIGO_TM,",
          " DESC_TM from SINFSERV S left join CLIENTES on CODIGO_CLI= CODCLI_NF inner join TIPOMOV T on T.CODIGO_TM=NATOPER_NF"},
         {}, {"codigo_nf", "serie_nf", "nome_cli"}, {{"7", "U", "Padaria Estrela"}, {"8", "U", ""}}},
        {"bank slips (COBRANCA) with the cast",
         {"select NUM_DUP, CODCLI_DUP, DATA_DUP, VENC_DUP, VALOR_DUP, NOME_CLI, NOSSO_NUME from COBRANCA",
          " inner join CLIENTES on CODCLI_DUP=CAST(CODIGO_CLI as SQL_INTEGER) and NOSSO_NUME<>''"},
         {}, {"num_dup", "codcli_dup", "nome_cli", "nosso_nume", "venc_dup"},
         {{"101/1", "25", "Padaria Estrela", "000123", "10/02/2024"}, {"200/1", "1", "Mercado Central", "000124", "11/02/2024"}}},
        {"sales documents (SIPVENDA) with where 1=1",
         {"select COD_TM_PVE, DESC_TM, VRTOT_PVE-VRDES_PVE TOTAL, CDCLI_PVE, NOME_CLI, CIDADE_CLI, ESTADO_CLI, CODIGO_PVE,",
          " DATA_PVE, DAV_CAN from SIPVENDA inner join CLIENTES on CDCLI_PVE=CODIGO_CLI",
          " inner join TIPOMOV T on T.CODIGO_TM=COD_TM_PVE", "where 1=1"},
         {}, {"codigo_pve", "total", "nome_cli"}, {{"1", "90", "Padaria Estrela"}, {"2", "50", "Mercado Central"}}},
        {"sales documents with the caller's filter line",
         {"select COD_TM_PVE, DESC_TM, VRTOT_PVE-VRDES_PVE TOTAL, CDCLI_PVE, NOME_CLI, CIDADE_CLI, ESTADO_CLI, CODIGO_PVE,",
          " DATA_PVE, DAV_CAN from SIPVENDA inner join CLIENTES on CDCLI_PVE=CODIGO_CLI",
          " inner join TIPOMOV T on T.CODIGO_TM=COD_TM_PVE", "where 1=1", " and DAV_CAN <> ?"},
         {"S"}, {"codigo_pve", "total"}, {{"1", "90"}}},
    };
    for (const auto& c : cases) {
        // Puts the case name in every failure message of this iteration.
        SCOPED_TRACE(c.name);
        // A fresh Query per case, so no text or bound value carries over to the next statement.
        Query q(conn);
        // The own-invoices case ends one line with G.MENSAGEM and starts the next with "from", so
        // its expected rows hold only if the added lines stay separated.
        for (const auto& l : c.lines) q.addLine(l);
        for (size_t i = 0; i < c.params.size(); ++i) q.bindText(int(i + 1), c.params[i]);
        try {
            // A statement that fails to open is recorded with the engine's message and skipped, so
            // the remaining cases still run.
            q.open();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // Only the case's named columns are read; the names may differ in case from those in the
        // statement.
        const Rows got = korvan::test::textRows(q, c.columns);
        // Both sides are sorted unless the case is marked ordered; an ordered case also checks the
        // row order.
        EXPECT_EQ(c.ordered ? got : sorted(got), c.ordered ? c.expected : sorted(c.expected));
    }
}

TEST_F(Company, BoundValuesAreNeverPartOfTheStatement)
{
    // Each text would change the statement's meaning or break its quoting if pasted into it.
    // Bound, each is compared as a plain value against CGC_FOR, which none of them equals, so each
    // must return no rows.
    const std::string attacks[] = {"' or '1'='1", "x'; drop table forneced; --", "'"};
    for (const auto& a : attacks)
        EXPECT_EQ(korvan::test::run(conn, "select nome_for from forneced where cgc_for = ?", {a}), Rows{}) << a;
    // A bound value holding an apostrophe still equals the stored name exactly and finds supplier
    // 2.
    EXPECT_EQ(korvan::test::run(conn, "select codigo_for from forneced where nome_for = ?", {"D'Ávila Ferragens"}), (Rows{{"    2"}}));
}

} // namespace
