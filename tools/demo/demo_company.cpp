/*
 * Writes a complete demonstration company for the ERP onto disk: a system folder with an INI file
 * and the CEP table, a company folder with the tables the import and the search windows read, and
 * an NFE folder with sample invoice XML files. Each table is a TableSpec of columns and rows,
 * written by writeTable, which takes the file name, code page, OEM flag and index keys from the
 * company's table list and throws std::runtime_error on failure. Rows link across tables by codes
 * and CNPJs, so suppliers, items, states and movement types agree. writeCompany reads the samples
 * first, because the one already entered supplies a SINFENT2 row's key and total.
 */
#include "tools/demo/demo_company.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "store/dbf_file.h"
#include "store/error.h"
#include "store/index.h"
#include "store/path.h"
#include "store/table.h"
#include "company/tables.h"
#include "tools/demo/nfe_samples.h"

namespace korvan::demo {

namespace fs = std::filesystem;

namespace {

// ---- table descriptions --------------------------------------------------------------------------

struct Col {
    // Name of the field in the DBF header; type is one of the DBF letters used here: 'C' text, 'N'
    // number, 'D' date.
    const char* name;
    char type;
    // Width in characters; every date column here takes 8.
    int width;
    // Digits after the point, given only for 'N' fields: {"ALE_PIS", 'N', 6, 2} holds values such
    // as "1.65".
    int decimals = 0;
};

// One record: column name -> text (UTF-8; dates dd/mm/yyyy; numbers with a point). Columns not
// named stay blank.
using Row = std::vector<std::pair<std::string, std::string>>;

// A table of the company's list (its file, code page and index files come from there) with the
// demo's columns and rows.
struct TableSpec {
    // Passed to listed(), so a name missing from the company's list makes writeTable and
    // companyTableFiles throw.
    std::string name;   // logical name in the company's list
    // Fields are added to the builder in this order, so it is also their order in the file.
    std::vector<Col> cols;
    std::vector<Row> rows;
    // Further rows appended by the table's own code after `rows` (large generated tables).
    std::function<void(store::Table&)> more;
};

// A code right-aligned in `width` characters, as the ERP stores numeric codes.
std::string ra(const std::string& code, int width)
{
    // Pads on the left with spaces and never cuts: ra("12", 6) is four spaces then "12", and a
    // code longer than width comes back unchanged.
    return std::string(size_t(std::max(0, width - int(code.size()))), ' ') + code;
}

void removeIfExists(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    // The name is resolved through store::findFile; the existence check and the removal report
    // into ec, so an absent file or a failed removal does not throw here.
    const fs::path existing = store::findFile(dir, name);
    if (fs::exists(existing, ec)) fs::remove(existing, ec);
}

// The file name of a table of the list (the ERP names DADOSSIS without extension).
std::string tableFile(const company::TableDef& t)
{
    // DADOSSIS becomes DADOSSIS.DBF; a name that already has a dot is used as it is.
    return t.file.find('.') == std::string::npos ? t.file + ".DBF" : t.file;
}

const company::TableDef& listed(const std::string& name)
{
    // Returns a reference into the list findTable searches; an unknown name throws with that name
    // in the message.
    const company::TableDef* t = company::findTable(name);
    if (!t) throw std::runtime_error("Tabela " + name + " fora da lista de tabelas da empresa");
    return *t;
}

fs::path writeTable(const fs::path& dir, const TableSpec& contents, bool withIndexes)
{
    const company::TableDef& def = listed(contents.name);
    const std::string file = tableFile(def);
    // Old table and index files go first, so a rerun never leaves an old CDX beside a freshly
    // built table, even when withIndexes is false.
    removeIfExists(dir, file);
    for (const company::IndexDef& ix : def.indexes) removeIfExists(dir, ix.file + ".cdx");

    const fs::path path = dir / file;
    store::TableBuilder builder(path);
    // The header's code page mark is the language byte for the code page the list gives this
    // table.
    builder.setCodePageMark(store::languageByte(def.codePage()));
    for (const Col& c : contents.cols)
        if (!builder.addField(c.name, c.type, c.width, c.decimals))
            throw std::runtime_error("Tabela " + file + ": " + builder.error());
    // A field the builder rejects, or a failed creation, throws with the builder's own message
    // after the table's file name.
    if (!builder.execute()) throw std::runtime_error("Tabela " + file + ": " + builder.error());

    store::OpenOptions opts;
    // Opened exclusively, with the OEM flag the list gives for this table.
    opts.mode = store::ShareMode::Exclusive;
    opts.oem = def.oem;
    auto table = store::Table::open(path, opts);
    // One append and post per row; columns a row does not name are never set, so they stay blank.
    for (const Row& row : contents.rows) {
        table->append();
        for (const auto& [column, text] : row) table->setString(column, text);
        table->post();
    }
    // Generated rows are appended after the fixed ones, so their record numbers follow on.
    if (contents.more) contents.more(*table);
    // Each index tag is built only once every record is in, so it covers all rows; each goes into
    // its own CDX named after the index's file.
    if (withIndexes)
        for (const company::IndexDef& ix : def.indexes)
            store::createIndexTag(*table, dir / (ix.file + ".cdx"), ix.file, ix.key);
    // The path returned is dir / file as the list names it, not whatever name findFile resolved
    // for the removed copy.
    return path;
}

// ---- the company's configuration -----------------------------------------------------------------

TableSpec dadosSis(const std::map<std::string, std::string>& overrides)
{
    // One record of the firm's settings; DemoFirm supplies the company name and CNPJ, which
    // CTFILIAL's first branch and the own invoice keys also use.
    TableSpec t{"DADOSSIS",
                {{"RAZAO", 'C', 50}, {"FANTASIA", 'C', 30}, {"CGC", 'C', 14}, {"INSCEST", 'C', 14},
                 {"ENDERECO", 'C', 50}, {"NUMERO", 'C', 6}, {"BAIRRO", 'C', 30}, {"CIDADE", 'C', 30},
                 {"UF", 'C', 2}, {"CEP", 'C', 9}, {"FONE", 'C', 15}, {"CODMUN", 'C', 7},
                 {"TP_EMPRESA", 'C', 1}, {"CFG_TPEMP", 'C', 2}, {"TAM_ITEM", 'N', 2}, {"TIPO_ITEM", 'N', 1},
                 {"LAP_ST", 'C', 1}, {"LAP_IPI", 'C', 1}, {"VENDA_CUST", 'C', 1}, {"TIPONF", 'C', 8},
                 {"TIPOFAT", 'C', 8}, {"MASC_CT", 'C', 20}, {"MASC_FIL", 'C', 6}, {"INTE_CT", 'C', 1},
                 {"CODCT_A", 'C', 1}, {"FORSIT_A", 'C', 20}, {"ALE_PIS", 'N', 6, 2}, {"ALE_COFINS", 'N', 6, 2},
                 {"CFG_PISCOF", 'C', 1}, {"CFG_EFDPC", 'C', 1}, {"DT_IMPLANT", 'D', 8}},
                {}};
    // CODMUN matches the Campinas municipality code in SICEP, and FORSIT_A is the account prefix
    // that every supplier's CDCONT_FOR starts with.
    Row row = {{"RAZAO", DemoFirm::razao},
               {"FANTASIA", "VALE VERDE FERRAGENS"},
               {"CGC", DemoFirm::cnpj()},
               {"INSCEST", DemoFirm::ie},
               {"ENDERECO", "AVENIDA JOHN BOYD DUNLOP"},
               {"NUMERO", "3900"},
               {"BAIRRO", "JARDIM IPAUSSURAMA"},
               {"CIDADE", "CAMPINAS"},
               {"UF", "SP"},
               {"CEP", "13060-803"},
               {"FONE", "(19)3226-1540"},
               {"CODMUN", "3509502"},
               {"TP_EMPRESA", "1"},
               {"CFG_TPEMP", "01"},
               {"TAM_ITEM", "6"},
               {"TIPO_ITEM", "1"},
               {"LAP_ST", "N"},
               {"LAP_IPI", "S"},
               {"VENDA_CUST", "N"},
               {"TIPONF", "SINF0055"},
               {"TIPOFAT", "SIFAT011"},
               {"MASC_CT", "9.9.99.999"},
               {"MASC_FIL", "999"},
               {"INTE_CT", "S"},
               {"CODCT_A", "S"},
               {"FORSIT_A", "2.1.01."},
               {"ALE_PIS", "1.65"},
               {"ALE_COFINS", "7.60"},
               {"CFG_PISCOF", "S"},
               {"CFG_EFDPC", "S"},
               {"DT_IMPLANT", "02/01/2009"}};
    // Each override replaces, ignoring case, the value of every matching column, and a name that
    // matches none is appended to the row; {"uf", "RJ"} changes UF from SP to RJ.
    for (const auto& [column, value] : overrides) {
        bool found = false;
        for (auto& [c, v] : row)
            if (store::equalsNoCase(c, column)) {
                v = value;
                found = true;
            }
        if (!found) row.emplace_back(column, value);
    }
    t.rows.push_back(std::move(row));
    return t;
}

// ---- suppliers, items and their look-up tables ---------------------------------------------------

TableSpec forneced()
{
    // Eight suppliers with codes 1 to 5, 9, 12 and 15, not consecutive; SINFENT2 refers to 1, 2,
    // 12 and 15 and SIFPROD to 1 and 4 through their CNPJs.
    TableSpec t{"FORNECED",
                {{"CODIGO_FOR", 'C', 5}, {"NOME_FOR", 'C', 50}, {"FANT_FOR", 'C', 50}, {"END_FOR", 'C', 50},
                 {"NRO_FOR", 'C', 6}, {"COMPL_FOR", 'C', 30}, {"BAIRRO_FOR", 'C', 30}, {"CIDADE_FOR", 'C', 30},
                 {"ESTADO_FOR", 'C', 2}, {"CEP_FOR", 'C', 9}, {"FONE_FOR", 'C', 15}, {"CGC_FOR", 'C', 14},
                 {"CPF_FOR", 'C', 11}, {"INSEST_FOR", 'C', 14}, {"EMAIL", 'C', 50}, {"CDCONT_FOR", 'C', 20},
                 {"COD_EST", 'C', 3}, {"DTCAD_FOR", 'D', 8}, {"USUARIO", 'C', 10}},
                {}};
    // Fills one supplier row from its arguments; the code is right-aligned in 5 characters and the
    // state code in 3.
    auto add = [&](const char* code, const char* nome, const char* fant, const char* end, const char* nro,
                   const char* complemento, const char* bairro, const char* cidade, const char* uf, const char* cep,
                   const char* fone, const std::string& cgc, const char* cpf, const char* ie, const char* email,
                   const char* est, const char* dt) {
        t.rows.push_back({{"CODIGO_FOR", ra(code, 5)}, {"NOME_FOR", nome}, {"FANT_FOR", fant}, {"END_FOR", end},
                          {"NRO_FOR", nro}, {"COMPL_FOR", complemento}, {"BAIRRO_FOR", bairro}, {"CIDADE_FOR", cidade},
                          {"ESTADO_FOR", uf}, {"CEP_FOR", cep}, {"FONE_FOR", fone}, {"CGC_FOR", cgc},
                          {"CPF_FOR", cpf}, {"INSEST_FOR", ie}, {"EMAIL", email},
                          {"CDCONT_FOR", std::string("2.1.01.") + std::string(3 - std::string(code).size(), '0') + code},
                          {"COD_EST", ra(est, 3)}, {"DTCAD_FOR", dt}, {"USUARIO", "1502ADM093"}});
    };
    // Supplier 1's CNPJ is built from kCnpjFerragens, the same base sifprod uses for its FP codes,
    // and its CEP prefix 04208 is in SICEP.
    add("1", "Distribuidora Paulista de Ferragens Ltda", "Ferragens Paulista", "Rua Silva Bueno", "1582", "Galpão 3",
        "Ipiranga", "São Paulo", "SP", "04208-001", "1129145500", cnpjWithCheckDigits(kCnpjFerragens), "",
        "113456789112", "vendas@ferragenspaulista.com.br", "26", "15/02/2009");
    add("2", "Atacadão de Tintas Campinas Ltda", "Tintas Campinas", "Avenida das Amoreiras", "1020", "",
        "Parque Itália", "Campinas", "SP", "13036-225", "1932725010", cnpjWithCheckDigits("053382910001"), "",
        "244187652114", "compras@tintascampinas.com.br", "26", "03/03/2009");
    add("3", "Indústria de Parafusos Sorocaba S.A.", "Parafusos Sorocaba", "Rua Aparecida", "77", "", "Jardim Santa Rosália",
        "Sorocaba", "SP", "18095-000", "1532241900", cnpjWithCheckDigits("471065330001"), "", "669012345110",
        "", "26", "21/05/2009");
    // Supplier 4 shares kCnpjEquipamentos with the sifprod row for CMP-9000.
    add("4", "Eletro Equipamentos Ribeirão Ltda", "Eletro Ribeirão", "Avenida Presidente Castelo Branco", "2210", "",
        "Campos Elíseos", "Ribeirão Preto", "SP", "14085-000", "1636258800", cnpjWithCheckDigits(kCnpjEquipamentos),
        "", "582114736113", "comercial@eletroribeirao.com.br", "26", "10/08/2010");
    add("5", "Madeireira Vale do Paraíba Ltda", "Madeireira Vale", "Estrada do Imperador", "3400", "",
        "Jardim Motorama", "São José dos Campos", "SP", "12224-000", "1239318800", cnpjWithCheckDigits("387702150001"),
        "", "645338901118", "", "26", "12/01/2011");
    add("9", "Comercial Elétrica Jundiaí Ltda", "Elétrica Jundiaí", "Rua do Retiro", "515", "Sala 2", "Anhangabaú",
        "Jundiaí", "SP", "13209-000", "1145221133", cnpjWithCheckDigits("128844090001"), "", "407221564119", "",
        "26", "07/07/2011");
    add("12", "Papelaria e Informática Central Ltda", "Papelaria Central", "Rua Barão de Jaguara", "1200", "",
        "Centro", "Campinas", "SP", "13015-002", "1932316677", cnpjWithCheckDigits("224781360001"), "",
        "244556731112", "atendimento@papelariacentral.com.br", "26", "19/09/2011");
    // Supplier 15 is a person: no CNPJ, a CPF and IE "ISENTO"; SINFENT2's model 01 invoice without
    // a key comes from it.
    add("15", "Antônio Carlos Pereira", "Sítio Boa Esperança", "Estrada Municipal MMR-040", "S/N", "",
        "Zona Rural", "Mogi Mirim", "SP", "13800-970", "1938621188", "", "52998224725", "ISENTO", "", "26",
        "02/12/2011");
    return t;
}

// One listed item's own values, in the order item()'s initialisers give them; every other column
// of its ITEM row is derived from these or fixed.
struct ItemData {
    const char* code;
    const char* descricao;
    const char* descnum;
    const char* unidade;
    const char* grupo;
    const char* ncm;
    const char* preco;
    const char* codtribut;
    const char* cfo;
    const char* tpProduto;
    const char* status;
    const char* saldo;
    const char* custo;
};

// ITEM holds the 16 listed items and, when grownTo is larger, generated ones until the table has
// grownTo items.
TableSpec item(int grownTo)
{
    TableSpec t{"ITEM",
                {{"CODITEM", 'C', 14}, {"DESCRICAO", 'C', 50}, {"DESCNUM", 'C', 20}, {"UNIDADE", 'C', 2},
                 {"GRUPO", 'C', 9}, {"STATUS_ITM", 'C', 1}, {"VENDANORM", 'N', 12, 2}, {"MARG_LUCRO", 'N', 7, 2},
                 {"COD_NCM", 'C', 8}, {"CODTRIBUT", 'C', 2}, {"CDTRIBI", 'C', 1}, {"RED_ITM", 'N', 7, 4},
                 {"COD_CFO", 'C', 5}, {"TX_MVA", 'N', 7, 2}, {"REDST_ITM", 'N', 7, 4}, {"ALQINT_MVA", 'N', 6, 2},
                 {"ICMS_EST", 'C', 3}, {"COD_IPI", 'C', 2}, {"COD_PIS", 'C', 2}, {"COD_COFINS", 'C', 2},
                 {"CST_PIS", 'C', 2}, {"CST_COFINS", 'C', 2}, {"CST_SIMP", 'C', 3}, {"TP_PRODUTO", 'C', 1},
                 {"MOV_EST", 'C', 1}, {"SALINICIAL", 'N', 12, 3}, {"SALATUAL", 'N', 12, 3}, {"CUSTREPOS", 'N', 12, 4},
                 {"CUSTMEDIO", 'N', 12, 4}, {"PESO_LIQ", 'N', 10, 3}, {"PESO_BRU", 'N', 10, 3}, {"COD_BARRA", 'C', 14},
                 {"EAN_UNPRO", 'C', 14}, {"COD_GEN", 'C', 2}, {"COD_LST", 'C', 5}, {"COD_TIPI", 'C', 3},
                 {"MARCA", 'C', 20}, {"LOCALIZA", 'C', 20}, {"REF_ITM", 'C', 20}, {"DT_CAD", 'D', 8},
                 {"USUARIO", 'C', 10}},
                {}};
    // Codes run 1 to 16; every item with codtribut "60" has CFOP 5.405, and items 13 to 16 have
    // type U or L and price 0.00. Item 16 is inactive with no stock.
    static const ItemData items[] = {
        {"1", "PARAFUSO SEXTAVADO ZINCADO 1/4 X 2 CX C/100", "FP-0814", "CX", "01.01.001", "73181500", "27.90", "0",
         "5.102", "1", "A", "42", "18.5000"},
        {"2", "DOBRADIÇA AÇO CROMADA 3 1/2", "FP-2210", "UN", "01.01.001", "83021000", "9.90", "20", "5.102", "1", "A",
         "130", "6.3500"},
        {"3", "FECHADURA EXTERNA CILINDRO LATÃO", "FP-3005", "PC", "01.01.001", "83014000", "79.90", "60", "5.405",
         "1", "A", "18", "45.9100"},
        {"4", "TRINCO DE SOBREPOR ZINCADO 4", "FP-1190", "PC", "01.01.001", "83024100", "6.50", "0", "5.102", "1", "A",
         "64", "3.8000"},
        {"5", "TINTA ACRÍLICA FOSCA BRANCO NEVE 18L", "SUV-18BN", "GL", "01.01.002", "32091010", "289.00", "0",
         "5.102", "1", "A", "25", "176.4000"},
        {"6", "MASSA CORRIDA PVA 25KG", "", "UN", "01.01.002", "32149000", "54.90", "0", "5.102", "1", "A", "40",
         "31.2000"},
        {"7", "ROLO DE LÃ 23CM COM CABO", "", "UN", "01.01.002", "96034090", "22.50", "60", "5.405", "1", "A", "55",
         "12.7000"},
        {"8", "FITA VEDA ROSCA 18MM X 50M", "", "RL", "01.01.001", "39191020", "7.90", "0", "5.102", "1", "A", "210",
         "3.1000"},
        {"9", "DISJUNTOR MONOPOLAR 20A", "DIN-C20", "UN", "01.02.001", "85362000", "14.90", "60", "5.405", "1", "A",
         "96", "7.8000"},
        {"10", "CABO FLEXÍVEL 2,5MM 750V ROLO 100M", "", "RL", "01.02.001", "85444900", "169.00", "0", "5.102", "1", "A",
         "12", "118.0000"},
        {"11", "LÂMPADA LED BULBO 9W BIVOLT", "", "UN", "01.02.001", "85395000", "16.90", "60", "5.405", "1", "A", "150",
         "8.4000"},
        {"12", "COMPRESSOR DE AR 10 PÉS 140 LBS 100L", "CMP-9000", "UN", "01.02.002", "84148019", "3490.00", "0",
         "5.102", "1", "A", "2", "2490.0000"},
        {"13", "PAPEL SULFITE A4 75G RESMA 500 FOLHAS", "", "PT", "02.01.001", "48025610", "0.00", "0", "5.102", "U",
         "A", "8", "19.9000"},
        {"14", "CAIXA DE PAPELÃO ONDULADO 40X30X25", "EMB-310", "UN", "02.01.002", "", "0.00", "0", "5.102", "L", "A",
         "300", "2.1500"},
        {"15", "FITA ADESIVA TRANSPARENTE 48MM X 100M", "EMB-120", "RL", "02.01.002", "39191010", "0.00", "0", "5.102",
         "L", "A", "45", "4.9000"},
        {"16", "LUVA DE RASPA CANO CURTO", "", "PR", "02.01.001", "42032900", "0.00", "0", "5.102", "U", "I", "0",
         "6.2000"},
    };
    for (const ItemData& d : items) {
        // st selects the extra fields of codtribut "60": TX_MVA 39, ALQINT_MVA 18 and PIS/COFINS
        // code 04 instead of 01.
        const bool st = std::string(d.codtribut) == "60";
        // Item 13 (price 0.00, type U) gets margin 0, CST 70 and MOV_EST N; item 3 (codtribut 60,
        // type 1) gets the st fields, margin 45, CST 50 and MOV_EST S.
        t.rows.push_back({{"CODITEM", ra(d.code, 6)},
                          {"DESCRICAO", d.descricao},
                          {"DESCNUM", d.descnum},
                          {"UNIDADE", d.unidade},
                          {"GRUPO", d.grupo},
                          {"STATUS_ITM", d.status},
                          {"VENDANORM", d.preco},
                          {"MARG_LUCRO", std::string(d.preco) == "0.00" ? "0" : "45.00"},
                          {"COD_NCM", d.ncm},
                          {"CODTRIBUT", d.codtribut},
                          {"CDTRIBI", "0"},
                          {"COD_CFO", d.cfo},
                          {"TX_MVA", st ? "39.00" : "0"},
                          {"ALQINT_MVA", st ? "18.00" : "0"},
                          {"ICMS_EST", ra("26", 3)},
                          {"COD_IPI", "53"},
                          {"COD_PIS", st ? "04" : "01"},
                          {"COD_COFINS", st ? "04" : "01"},
                          {"CST_PIS", std::string(d.tpProduto) == "U" ? "70" : "50"},
                          {"CST_COFINS", std::string(d.tpProduto) == "U" ? "70" : "50"},
                          {"TP_PRODUTO", d.tpProduto},
                          {"MOV_EST", std::string(d.tpProduto) == "U" ? "N" : "S"},
                          {"SALINICIAL", "0"},
                          {"SALATUAL", d.saldo},
                          {"CUSTREPOS", d.custo},
                          {"CUSTMEDIO", d.custo},
                          {"DT_CAD", "04/05/2011"},
                          {"USUARIO", "0405ADM101"}});
    }
    // The lock's barcode (GTIN-13): it has no association with the hardware supplier's code yet, so
    // that supplier's invoice lines of it are matched by the barcode.
    static const std::pair<const char*, const char*> barcodes[] = {{"3", "7891234530059"}};
    // row.front() is CODITEM because it is pushed first in every row; a matching row gets
    // COD_BARRA appended after its other columns.
    for (const auto& [code, gtin] : barcodes)
        for (auto& row : t.rows)
            if (row.front().second == ra(code, 6)) row.push_back({"COD_BARRA", gtin});
    // own is 16; with grownTo 16 or less, more stays empty and ITEM holds just the listed items.
    const int own = int(std::size(items));
    if (grownTo > own) {
        // Generated items after the demo's own: codes going on from theirs, descriptions made of
        // a product, a detail and a size, every group used, one item in fifty inactive.
        t.more = [own, grownTo](store::Table& table) {
            static const char* const products[] = {"PARAFUSO", "PORCA", "ARRUELA", "DOBRADIÇA", "FECHADURA", "TINTA",
                                                   "CABO", "LÂMPADA", "DISJUNTOR", "FITA", "LUVA", "BROCA", "SERRA",
                                                   "TUBO", "JOELHO", "REGISTRO"};
            static const char* const details[] = {"ZINCADO", "INOX", "LATÃO", "CROMADO", "GALVANIZADO", "PRETO",
                                                  "BRANCO", "AÇO CARBONO"};
            static const char* const groups[] = {"01.01.001", "01.01.002", "01.02.001", "01.02.002", "02.01.001",
                                                 "02.01.002"};
            static const char* const units[] = {"UN", "PC", "CX", "RL", "KG", "MT"};
            // Field numbers are looked up once, so the loop below sets fields by number instead of
            // by name on each record.
            const int code = table.fieldIndex("CODITEM"), desc = table.fieldIndex("DESCRICAO"),
                      unit = table.fieldIndex("UNIDADE"), group = table.fieldIndex("GRUPO"),
                      status = table.fieldIndex("STATUS_ITM"), price = table.fieldIndex("VENDANORM"),
                      ncm = table.fieldIndex("COD_NCM"), trib = table.fieldIndex("CODTRIBUT"),
                      cdtribi = table.fieldIndex("CDTRIBI"), cfo = table.fieldIndex("COD_CFO"),
                      tp = table.fieldIndex("TP_PRODUTO"), mov = table.fieldIndex("MOV_EST"),
                      saldo = table.fieldIndex("SALATUAL"), pliq = table.fieldIndex("PESO_LIQ"),
                      pbru = table.fieldIndex("PESO_BRU"), cad = table.fieldIndex("DT_CAD"),
                      user = table.fieldIndex("USUARIO");
            // snprintf cuts any text to 79 characters; the longest description built here stays
            // well under that.
            char text[80];
            // k counts generated rows from 0 while n is the item code: with grownTo 20, codes 17
            // to 20 get k 0 to 3.
            for (int n = own + 1; n <= grownTo; ++n) {
                const int k = n - own - 1;
                table.append();
                table.setString(code, ra(std::to_string(n), 6));
                // The product changes every row, the detail every 16 rows, and the size is 4 + k %
                // 97: k 0 gives "PARAFUSO ZINCADO 4 MM LOTE 17", k 17 gives "PORCA INOX 21 MM LOTE
                // 34".
                std::snprintf(text, sizeof text, "%s %s %d MM LOTE %d", products[k % 16], details[(k / 16) % 8],
                              4 + k % 97, n);
                table.setString(desc, text);
                table.setString(unit, units[k % 6]);
                table.setString(group, groups[k % 6]);
                // The first inactive generated item is k 49, code 66, then every fiftieth after
                // it.
                table.setString(status, k % 50 == 49 ? "I" : "A");
                // Price as whole part 1 + k % 900 and cents k % 100: k 0 gives "1.00", k 123 gives
                // "124.23".
                std::snprintf(text, sizeof text, "%d.%02d", 1 + k % 900, k % 100);
                table.setString(price, text);
                table.setString(ncm, "73181500");
                table.setString(trib, "00");
                table.setString(cdtribi, "0");
                table.setString(cfo, "5.102");
                table.setString(tp, "1");
                table.setString(mov, "S");
                std::snprintf(text, sizeof text, "%d", k % 500);
                table.setString(saldo, text);
                // The same weight goes into both fields, whole part k % 20 and thousandths k %
                // 1000: k 123 gives "3.123".
                std::snprintf(text, sizeof text, "%d.%03d", k % 20, k % 1000);
                table.setString(pliq, text);
                table.setString(pbru, text);
                // Columns not set here, such as MARG_LUCRO and the PIS/COFINS codes, stay blank in
                // generated rows.
                table.setString(cad, "04/05/2011");
                table.setString(user, "0405ADM101");
                table.post();
            }
        };
    }
    return t;
}

TableSpec sigrupo()
{
    TableSpec t{"SIGRUPO", {{"CODIGO_GRU", 'C', 9}, {"DESC_GRU", 'C', 40}}, {}};
    // The seven groups include every GRUPO the listed and generated items use, plus 03.01.001,
    // which no item uses.
    for (auto [c, d] : {std::pair{"01.01.001", "FERRAGENS"}, {"01.01.002", "TINTAS E ACESSÓRIOS"},
                        {"01.02.001", "MATERIAL ELÉTRICO"}, {"01.02.002", "MÁQUINAS E FERRAMENTAS"},
                        {"02.01.001", "MATERIAL DE USO E CONSUMO"}, {"02.01.002", "EMBALAGENS"},
                        {"03.01.001", "SERVIÇOS"}})
        t.rows.push_back({{"CODIGO_GRU", c}, {"DESC_GRU", d}});
    return t;
}

TableSpec siestuni()
{
    TableSpec t{"SIESTUNI", {{"CODIGO_UNI", 'C', 2}, {"NOME_UNI", 'C', 20}, {"FRAC_UNI", 'C', 1}}, {}};
    // FRAC_UNI is "S" only for KG, LT and MT; the list covers every UNIDADE the listed and
    // generated items use.
    for (auto [c, n, f] : {std::tuple{"UN", "UNIDADE", "N"}, {"CX", "CAIXA", "N"}, {"PC", "PEÇA", "N"},
                           {"KG", "QUILOGRAMA", "S"}, {"LT", "LITRO", "S"}, {"MT", "METRO", "S"}, {"PT", "PACOTE", "N"},
                           {"GL", "GALÃO", "N"}, {"RL", "ROLO", "N"}, {"PR", "PAR", "N"}, {"JG", "JOGO", "N"},
                           {"SV", "SERVIÇO", "N"}})
        t.rows.push_back({{"CODIGO_UNI", c}, {"NOME_UNI", n}, {"FRAC_UNI", f}});
    return t;
}

TableSpec lfcodcfo()
{
    TableSpec t{"LFCODCFO", {{"CODIGO_CFS", 'C', 5}, {"DESCR_CFS", 'C', 100}}, {}};
    // Covers every CFOP the items, TIPOMOV and SINF refer to, with dotted codes as those tables
    // store them.
    static const std::pair<const char*, const char*> rows[] = {
        {"1.102", "COMPRA PARA COMERCIALIZAÇÃO"},
        {"1.202", "DEVOLUÇÃO DE VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS"},
        {"1.403", "COMPRA PARA COMERCIALIZAÇÃO EM OPERAÇÃO COM MERCADORIA SUJEITA AO REGIME DE ST"},
        {"1.551", "COMPRA DE BEM PARA O ATIVO IMOBILIZADO"},
        {"1.556", "COMPRA DE MATERIAL PARA USO OU CONSUMO"},
        {"1.933", "AQUISIÇÃO DE SERVIÇO TRIBUTADO PELO ISSQN"},
        {"1.949", "OUTRA ENTRADA DE MERCADORIA OU PRESTAÇÃO DE SERVIÇO NÃO ESPECIFICADA"},
        {"2.102", "COMPRA PARA COMERCIALIZAÇÃO"},
        {"2.403", "COMPRA PARA COMERCIALIZAÇÃO EM OPERAÇÃO COM MERCADORIA SUJEITA AO REGIME DE ST"},
        {"2.556", "COMPRA DE MATERIAL PARA USO OU CONSUMO"},
        {"2.933", "AQUISIÇÃO DE SERVIÇO TRIBUTADO PELO ISSQN"},
        {"5.102", "VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS"},
        {"5.202", "DEVOLUÇÃO DE COMPRA PARA COMERCIALIZAÇÃO"},
        {"5.403", "VENDA DE MERCADORIA SUJEITA AO REGIME DE ST, NA CONDIÇÃO DE CONTRIBUINTE SUBSTITUTO"},
        {"5.405", "VENDA DE MERCADORIA SUJEITA AO REGIME DE ST, NA CONDIÇÃO DE CONTRIBUINTE SUBSTITUÍDO"},
        {"5.933", "PRESTAÇÃO DE SERVIÇO TRIBUTADO PELO ISSQN"},
        {"6.102", "VENDA DE MERCADORIA ADQUIRIDA OU RECEBIDA DE TERCEIROS"},
        {"6.403", "VENDA DE MERCADORIA SUJEITA AO REGIME DE ST, NA CONDIÇÃO DE CONTRIBUINTE SUBSTITUTO"},
    };
    for (const auto& [c, d] : rows) t.rows.push_back({{"CODIGO_CFS", c}, {"DESCR_CFS", d}});
    return t;
}

TableSpec siestest()
{
    TableSpec t{"SIESTEST",
                {{"CODIGO_EST", 'C', 3}, {"UF_EST", 'C', 2}, {"NOME_EST", 'C', 20}, {"ALIQ_EST", 'N', 6, 2},
                 {"ALIQ_IPI", 'N', 6, 2}},
                {}};
    static const std::pair<const char*, const char*> states[] = {
        {"AC", "ACRE"}, {"AL", "ALAGOAS"}, {"AM", "AMAZONAS"}, {"AP", "AMAPÁ"}, {"BA", "BAHIA"}, {"CE", "CEARÁ"},
        {"DF", "DISTRITO FEDERAL"}, {"ES", "ESPÍRITO SANTO"}, {"GO", "GOIÁS"}, {"MA", "MARANHÃO"},
        {"MG", "MINAS GERAIS"}, {"MS", "MATO GROSSO DO SUL"}, {"MT", "MATO GROSSO"}, {"PA", "PARÁ"},
        {"PB", "PARAÍBA"}, {"PE", "PERNAMBUCO"}, {"PI", "PIAUÍ"}, {"PR", "PARANÁ"}, {"RJ", "RIO DE JANEIRO"},
        {"RN", "RIO GRANDE DO NORTE"}, {"RO", "RONDÔNIA"}, {"RR", "RORAIMA"}, {"RS", "RIO GRANDE DO SUL"},
        {"SC", "SANTA CATARINA"}, {"SE", "SERGIPE"}, {"SP", "SÃO PAULO"}, {"TO", "TOCANTINS"}};
    // Codes run 1 to 27 in array order, so SP, the 26th, gets " 26", the code items and suppliers
    // store; reordering the states breaks that link.
    int n = 0;
    for (const auto& [uf, nome] : states) {
        const std::string u = uf;
        // ICMS rate of a purchase from that state by a company in São Paulo.
        const char* aliq = u == "SP" ? "18.00" : (u == "MG" || u == "RJ" || u == "PR" || u == "SC" || u == "RS") ? "12.00" : "7.00";
        t.rows.push_back({{"CODIGO_EST", ra(std::to_string(++n), 3)}, {"UF_EST", uf}, {"NOME_EST", nome},
                          {"ALIQ_EST", aliq}, {"ALIQ_IPI", "0"}});
    }
    return t;
}

TableSpec tipomov()
{
    TableSpec t{"TIPOMOV",
                {{"CODIGO_TM", 'C', 4}, {"DESC_TM", 'C', 40}, {"COD_CFO_TM", 'C', 5}, {"NATUR_TM", 'C', 40},
                 {"SINAL_TM", 'C', 1}, {"SOMA_FAT", 'C', 1}, {"TP_PRECO", 'C', 1}, {"MOV_EST_TM", 'C', 1},
                 {"COD_PIS", 'C', 2}, {"COD_COFINS", 'C', 2}, {"CST_IPI", 'C', 2}, {"ATIVO_TM", 'C', 1}},
                {}};
    // Fields in column order; an empty ipi leaves CST_IPI blank, as on the two service rows, and
    // ATIVO_TM is "S" on every row.
    struct Tm {
        const char *code, *desc, *cfo, *natur, *sinal, *fat, *preco, *est, *pis, *cofins, *ipi;
    };
    // Codes 0001 to 0010 have SINAL_TM "E", 0050 onwards "S"; SINFENT2 and SIFPROD use entry
    // codes, SINF uses 0050, 0052 and 0060 and SINFSERV 0070.
    static const Tm rows[] = {
        {"0001", "COMPRA PARA COMERCIALIZAÇÃO", "1.102", "COMPRA", "E", "S", "C", "S", "50", "50", "49"},
        {"0002", "COMPRA FORA DO ESTADO", "2.102", "COMPRA", "E", "S", "C", "S", "50", "50", "49"},
        {"0003", "COMPRA C/ SUBSTITUIÇÃO TRIBUTÁRIA", "1.403", "COMPRA", "E", "S", "C", "S", "50", "50", "49"},
        {"0004", "COMPRA C/ ST FORA DO ESTADO", "2.403", "COMPRA", "E", "S", "C", "S", "50", "50", "49"},
        {"0005", "COMPRA MATERIAL USO E CONSUMO", "1.556", "COMPRA USO/CONSUMO", "E", "N", "C", "N", "70", "70", "49"},
        {"0006", "COMPRA USO E CONSUMO FORA DO ESTADO", "2.556", "COMPRA USO/CONSUMO", "E", "N", "C", "N", "70", "70", "49"},
        {"0007", "SERVIÇO TOMADO TRIBUTADO PELO ISSQN", "1.933", "SERVIÇO TOMADO", "E", "N", "C", "N", "50", "50", ""},
        {"0008", "COMPRA PARA O ATIVO IMOBILIZADO", "1.551", "COMPRA ATIVO", "E", "N", "C", "N", "98", "98", "49"},
        {"0010", "OUTRAS ENTRADAS", "1.949", "OUTRAS ENTRADAS", "E", "N", "C", "S", "98", "98", "49"},
        {"0050", "VENDA DE MERCADORIA", "5.102", "VENDA", "S", "S", "V", "S", "01", "01", "53"},
        {"0051", "VENDA FORA DO ESTADO", "6.102", "VENDA", "S", "S", "V", "S", "01", "01", "53"},
        {"0052", "VENDA DE MERCADORIA C/ ST", "5.405", "VENDA", "S", "S", "V", "S", "04", "04", "53"},
        {"0060", "DEVOLUÇÃO DE COMPRA", "5.202", "DEVOLUÇÃO", "S", "N", "C", "S", "49", "49", "99"},
        {"0070", "PRESTAÇÃO DE SERVIÇO", "5.933", "SERVIÇO", "S", "S", "V", "N", "01", "01", ""},
    };
    for (const Tm& r : rows)
        t.rows.push_back({{"CODIGO_TM", r.code}, {"DESC_TM", r.desc}, {"COD_CFO_TM", r.cfo}, {"NATUR_TM", r.natur},
                          {"SINAL_TM", r.sinal}, {"SOMA_FAT", r.fat}, {"TP_PRECO", r.preco}, {"MOV_EST_TM", r.est},
                          {"COD_PIS", r.pis}, {"COD_COFINS", r.cofins}, {"CST_IPI", r.ipi}, {"ATIVO_TM", "S"}});
    return t;
}

TableSpec ctfilial()
{
    // Branch 001 carries the demo firm's own CNPJ; branch 002's CNPJ is built from a separate
    // base.
    return {"CTFILIAL",
            {{"CODIGO_FIL", 'C', 3}, {"NOME_FIL", 'C', 40}, {"CGC_FIL", 'C', 14}, {"CIDADE_FIL", 'C', 30}, {"UF_FIL", 'C', 2}},
            {{{"CODIGO_FIL", "001"}, {"NOME_FIL", "MATRIZ - CAMPINAS"}, {"CGC_FIL", DemoFirm::cnpj()},
              {"CIDADE_FIL", "CAMPINAS"}, {"UF_FIL", "SP"}},
             {{"CODIGO_FIL", "002"}, {"NOME_FIL", "FILIAL - JUNDIAÍ"}, {"CGC_FIL", cnpjWithCheckDigits("112223330002")},
              {"CIDADE_FIL", "JUNDIAÍ"}, {"UF_FIL", "SP"}}}};
}

TableSpec sifprod()
{
    const std::string ferragens = cnpjWithCheckDigits(kCnpjFerragens);
    const std::string equipamentos = cnpjWithCheckDigits(kCnpjEquipamentos);
    // Links a supplier CNPJ and that supplier's product code to an item code; FP-0814, FP-2210,
    // FP-1190 and CMP-9000 are also the DESCNUM of items 1, 2, 4 and 12. CFOP is stored without
    // the dot, and the FP-2210 row leaves it blank.
    TableSpec t{"sifprod",
                {{"CNPJ", 'C', 14}, {"CODPXML", 'C', 50}, {"CODITEM", 'C', 14}, {"TIPOMOV", 'C', 4}, {"CFOP", 'C', 4}},
                {}};
    t.rows = {
        {{"CNPJ", ferragens}, {"CODPXML", "FP-0814"}, {"CODITEM", ra("1", 6)}, {"TIPOMOV", "0001"}, {"CFOP", "1102"}},
        {{"CNPJ", ferragens}, {"CODPXML", "FP-1190"}, {"CODITEM", ra("4", 6)}, {"TIPOMOV", "0001"}, {"CFOP", "1102"}},
        {{"CNPJ", ferragens}, {"CODPXML", "FP-2210"}, {"CODITEM", ra("2", 6)}, {"TIPOMOV", "0001"}, {"CFOP", ""}},
        {{"CNPJ", equipamentos}, {"CODPXML", "CMP-9000"}, {"CODITEM", ra("12", 6)}, {"TIPOMOV", "0001"}, {"CFOP", "1102"}},
    };
    return t;
}

// Declared ahead so sinfent2 can build keys before the definition next to the sales tables.
std::string nfeKey(const std::string& yymm, const std::string& cnpj, int serie, int numero, int cnf);

// The ERP's incoming invoices; one of them is the sample it has already entered.
TableSpec sinfent2(const std::string& enteredKey, const std::string& enteredTotal)
{
    // Four entries numbered 000118 to 000121; the last is the sample already entered, whose key
    // and total writeCompany passes in.
    TableSpec t{"SINFENT2",
                {{"CODIGO_NF", 'C', 6}, {"NUMERO_NF", 'C', 9}, {"SERIE_NF", 'C', 3}, {"MODELO_ENT", 'C', 2},
                 {"DATA_NF", 'D', 8}, {"DT_ENT_NF", 'D', 8}, {"COD_FOR_NF", 'C', 5}, {"TP_MOV_NF", 'C', 4},
                 {"VRTOT_NF", 'N', 12, 2}, {"CHAVE_NFE", 'C', 44}, {"FILIAL_NF", 'C', 3}},
                {}};
    // The model 55 rows get keys from nfeKey with their supplier's CNPJ, series and number; the
    // model 01 row from supplier 15 has CHAVE_NFE blank.
    t.rows = {
        {{"CODIGO_NF", "000118"}, {"NUMERO_NF", "045120"}, {"SERIE_NF", "1"}, {"MODELO_ENT", "55"},
         {"DATA_NF", "24/01/2012"}, {"DT_ENT_NF", "26/01/2012"}, {"COD_FOR_NF", ra("2", 5)}, {"TP_MOV_NF", "0001"},
         {"VRTOT_NF", "4317.40"}, {"CHAVE_NFE", nfeKey("1201", cnpjWithCheckDigits("053382910001"), 1, 45120, 10451207)}, {"FILIAL_NF", "001"}},
        {{"CODIGO_NF", "000119"}, {"NUMERO_NF", "000877"}, {"SERIE_NF", "1"}, {"MODELO_ENT", "01"},
         {"DATA_NF", "30/01/2012"}, {"DT_ENT_NF", "31/01/2012"}, {"COD_FOR_NF", ra("15", 5)}, {"TP_MOV_NF", "0010"},
         {"VRTOT_NF", "640.00"}, {"CHAVE_NFE", ""}, {"FILIAL_NF", "001"}},
        {{"CODIGO_NF", "000120"}, {"NUMERO_NF", "011542"}, {"SERIE_NF", "2"}, {"MODELO_ENT", "55"},
         {"DATA_NF", "08/02/2012"}, {"DT_ENT_NF", "09/02/2012"}, {"COD_FOR_NF", ra("12", 5)}, {"TP_MOV_NF", "0005"},
         {"VRTOT_NF", "213.75"}, {"CHAVE_NFE", nfeKey("1202", cnpjWithCheckDigits("224781360001"), 2, 11542, 31154204)}, {"FILIAL_NF", "001"}},
        {{"CODIGO_NF", "000121"}, {"NUMERO_NF", "001652"}, {"SERIE_NF", "001"}, {"MODELO_ENT", "55"},
         {"DATA_NF", "13/02/2012"}, {"DT_ENT_NF", "15/02/2012"}, {"COD_FOR_NF", ra("1", 5)}, {"TP_MOV_NF", "0001"},
         {"VRTOT_NF", enteredTotal}, {"CHAVE_NFE", enteredKey}, {"FILIAL_NF", "001"}},
    };
    return t;
}

// ---- sales side and the rest of the search catalogue ---------------------------------------------

TableSpec clientes()
{
    // Two firms with CNPJ and IE, a person with a CPF only, and a client with IE "ISENTO"; columns
    // a row omits stay blank.
    TableSpec t{"CLIENTES",
                {{"CODIGO_CLI", 'C', 5}, {"NOME_CLI", 'C', 50}, {"FANT_CLI", 'C', 50}, {"END_CLI", 'C', 50},
                 {"BAIRRO_CLI", 'C', 30}, {"CIDADE_CLI", 'C', 30}, {"ESTADO_CLI", 'C', 2}, {"CEP_CLI", 'C', 9},
                 {"CGC_CLI", 'C', 14}, {"CPF_CLI", 'C', 11}, {"INSEST_CLI", 'C', 14}, {"FONE_CLI", 'C', 15},
                 {"EMAIL", 'C', 50}},
                {}};
    t.rows = {
        {{"CODIGO_CLI", ra("1", 5)}, {"NOME_CLI", "Construtora Horizonte Campinas Ltda"}, {"FANT_CLI", "Construtora Horizonte"},
         {"END_CLI", "Rua Conceição, 233"}, {"BAIRRO_CLI", "Centro"}, {"CIDADE_CLI", "Campinas"}, {"ESTADO_CLI", "SP"},
         {"CEP_CLI", "13010-050"}, {"CGC_CLI", cnpjWithCheckDigits("301457880001")}, {"INSEST_CLI", "244990871115"},
         {"FONE_CLI", "1932345678"}, {"EMAIL", "compras@horizonteconstrutora.com.br"}},
        {{"CODIGO_CLI", ra("2", 5)}, {"NOME_CLI", "Marcenaria São Judas Tadeu Ltda - ME"}, {"FANT_CLI", "Marcenaria São Judas"},
         {"END_CLI", "Avenida Brasil, 1811"}, {"BAIRRO_CLI", "Jardim Guanabara"}, {"CIDADE_CLI", "Campinas"},
         {"ESTADO_CLI", "SP"}, {"CEP_CLI", "13073-001"}, {"CGC_CLI", cnpjWithCheckDigits("187736520001")},
         {"INSEST_CLI", "244331276116"}, {"FONE_CLI", "1932411290"}},
        {{"CODIGO_CLI", ra("3", 5)}, {"NOME_CLI", "Maria Aparecida dos Santos"}, {"END_CLI", "Rua Piracicaba, 45"},
         {"BAIRRO_CLI", "Vila Industrial"}, {"CIDADE_CLI", "Campinas"}, {"ESTADO_CLI", "SP"}, {"CEP_CLI", "13035-470"},
         {"CPF_CLI", "11144477735"}, {"FONE_CLI", "19991234567"}},
        {{"CODIGO_CLI", ra("4", 5)}, {"NOME_CLI", "Condomínio Residencial Parque das Flores"},
         {"END_CLI", "Rua das Hortênsias, 100"}, {"BAIRRO_CLI", "Parque Prado"}, {"CIDADE_CLI", "Campinas"},
         {"ESTADO_CLI", "SP"}, {"CEP_CLI", "13105-520"}, {"CGC_CLI", cnpjWithCheckDigits("096602110001")},
         {"INSEST_CLI", "ISENTO"}},
    };
    return t;
}

TableSpec vendedor()
{
    // Seller codes 001 and 002 are the ones SINF's CODVEND1 refers to.
    return {"VENDEDOR", {{"CODIGO_VEN", 'C', 3}, {"NOME_VEN", 'C', 40}, {"COMIS_VEN", 'N', 5, 2}},
            {{{"CODIGO_VEN", "001"}, {"NOME_VEN", "RICARDO ALMEIDA"}, {"COMIS_VEN", "2.50"}},
             {{"CODIGO_VEN", "002"}, {"NOME_VEN", "JULIANA PRADO"}, {"COMIS_VEN", "3.00"}}}};
}

// The access key of an NF-e of issuer `cnpj` (state 35, São Paulo).
std::string nfeKey(const std::string& yymm, const std::string& cnpj, int serie, int numero, int cnf)
{
    // Zero-pads on the left: pad(45120, 9) is "000045120"; v must fit in w digits.
    auto pad = [](int v, int w) {
        std::string s = std::to_string(v);
        return std::string(size_t(w) - s.size(), '0') + s;
    };
    // State 35, four digits of year and month, the 14-digit CNPJ, model 55, three digits of
    // series, nine of number, one of emission type and eight of cnf make 43 digits; the check
    // digit makes the 44 that CHAVE_NFE holds.
    const std::string k = "35" + yymm + cnpj + "55" + pad(serie, 3) + pad(numero, 9) + "1" + pad(cnf, 8);
    return k + std::to_string(accessKeyCheckDigit(k));
}

// Keys of invoices the demo firm issued itself, as SINFEREG stores them.
std::string ownKey(const std::string& yymm, int serie, int numero, int cnf)
{
    return nfeKey(yymm, DemoFirm::cnpj(), serie, numero, cnf);
}

std::vector<TableSpec> salesTables()
{
    std::vector<TableSpec> out;
    // Three sales: the third is cancelled (NF_CAN "S"), matching the CANCELADA row in SINFEREG,
    // and columns a row omits, such as the plate fields, stay blank.
    out.push_back({"SINF",
                   {{"CODIGO_NF", 'C', 9}, {"SERIE_NF", 'C', 3}, {"DATA_NF", 'D', 8}, {"DT_SAI", 'D', 8}, {"HORA", 'C', 8},
                    {"CODFISCAL", 'C', 5}, {"CODVEND1", 'C', 3}, {"CODTRANS", 'C', 4}, {"NATOPER_NF", 'C', 4},
                    {"VRTOTAL_NF", 'N', 12, 2}, {"BASECAL_NF", 'N', 12, 2}, {"FRETE", 'N', 12, 2}, {"PLACA_NF", 'C', 8},
                    {"PLACA_UF", 'C', 2}, {"NF_CAN", 'C', 1}, {"CODCLI_NF", 'C', 5}},
                   {{{"CODIGO_NF", "000004518"}, {"SERIE_NF", "1"}, {"DATA_NF", "01/03/2012"}, {"DT_SAI", "01/03/2012"},
                     {"HORA", "09:14:02"}, {"CODFISCAL", "5.102"}, {"CODVEND1", "001"}, {"CODTRANS", "0001"},
                     {"NATOPER_NF", "0050"}, {"VRTOTAL_NF", "1287.40"}, {"BASECAL_NF", "1287.40"}, {"FRETE", "0"},
                     {"NF_CAN", "N"}, {"CODCLI_NF", ra("1", 5)}},
                    {{"CODIGO_NF", "000004519"}, {"SERIE_NF", "1"}, {"DATA_NF", "02/03/2012"}, {"DT_SAI", "02/03/2012"},
                     {"HORA", "15:40:55"}, {"CODFISCAL", "5.405"}, {"CODVEND1", "002"}, {"NATOPER_NF", "0052"},
                     {"VRTOTAL_NF", "239.70"}, {"BASECAL_NF", "0"}, {"FRETE", "0"}, {"NF_CAN", "N"},
                     {"CODCLI_NF", ra("2", 5)}},
                    {{"CODIGO_NF", "000004520"}, {"SERIE_NF", "1"}, {"DATA_NF", "02/03/2012"}, {"DT_SAI", "02/03/2012"},
                     {"HORA", "16:02:10"}, {"CODFISCAL", "5.202"}, {"NATOPER_NF", "0060"}, {"VRTOTAL_NF", "79.90"},
                     {"BASECAL_NF", "79.90"}, {"FRETE", "0"}, {"NF_CAN", "S"}, {"CODCLI_NF", ra("3", 5)}}}});
    // One SINFEREG row per SINF invoice, with the same invoice number in CODIGO_NF and inside the
    // key.
    out.push_back({"SINFEREG",
                   {{"CODIGO_NF", 'C', 9}, {"SERIE_NF", 'C', 3}, {"CHAVE", 'C', 44}, {"PROTOCOLO", 'C', 15},
                    {"MENSAGEM", 'C', 60}},
                   {{{"CODIGO_NF", "000004518"}, {"SERIE_NF", "1"}, {"CHAVE", ownKey("1203", 1, 4518, 20451801)},
                     {"PROTOCOLO", "135120133877141"}, {"MENSAGEM", "AUTORIZADA"}},
                    {{"CODIGO_NF", "000004519"}, {"SERIE_NF", "1"}, {"CHAVE", ownKey("1203", 1, 4519, 20451902)},
                     {"PROTOCOLO", "135120134518833"}, {"MENSAGEM", "AUTORIZADA"}},
                    {{"CODIGO_NF", "000004520"}, {"SERIE_NF", "1"}, {"CHAVE", ownKey("1203", 1, 4520, 20452003)},
                     {"PROTOCOLO", "135120134602214"}, {"MENSAGEM", "CANCELADA"}}}});
    out.push_back({"SINFSERV",
                   {{"CODIGO_NF", 'C', 9}, {"SERIE_NF", 'C', 3}, {"DATA_NF", 'D', 8}, {"DT_SAI", 'D', 8},
                    {"VRTOTAL_NF", 'N', 12, 2}, {"CODCLI_NF", 'C', 5}, {"NATOPER_NF", 'C', 4}, {"NF_CAN", 'C', 1}},
                   {{{"CODIGO_NF", "000000087"}, {"SERIE_NF", "A"}, {"DATA_NF", "27/02/2012"}, {"DT_SAI", "27/02/2012"},
                     {"VRTOTAL_NF", "450.00"}, {"CODCLI_NF", ra("4", 5)}, {"NATOPER_NF", "0070"}, {"NF_CAN", "N"}}}});
    // CODCLI_DUP is numeric, so its codes are plain digits rather than right-aligned text; invoice
    // 4518 is split into two parcels of 643.70, together its 1287.40.
    out.push_back({"COBRANCA",
                   {{"NUM_DUP", 'C', 12}, {"CODCLI_DUP", 'N', 5}, {"DATA_DUP", 'D', 8}, {"VENC_DUP", 'D', 8},
                    {"VALOR_DUP", 'N', 12, 2}, {"NOSSO_NUME", 'C', 20}, {"PAGO_DUP", 'C', 1}},
                   {{{"NUM_DUP", "4518/1"}, {"CODCLI_DUP", "1"}, {"DATA_DUP", "01/03/2012"}, {"VENC_DUP", "31/03/2012"},
                     {"VALOR_DUP", "643.70"}, {"NOSSO_NUME", "00012045183"}, {"PAGO_DUP", "N"}},
                    {{"NUM_DUP", "4518/2"}, {"CODCLI_DUP", "1"}, {"DATA_DUP", "01/03/2012"}, {"VENC_DUP", "30/04/2012"},
                     {"VALOR_DUP", "643.70"}, {"NOSSO_NUME", "00012045191"}, {"PAGO_DUP", "N"}},
                    {{"NUM_DUP", "4519/1"}, {"CODCLI_DUP", "2"}, {"DATA_DUP", "02/03/2012"}, {"VENC_DUP", "02/04/2012"},
                     {"VALOR_DUP", "239.70"}, {"NOSSO_NUME", ""}, {"PAGO_DUP", "N"}}}});
    out.push_back({"SIPVENDA",
                   {{"CODIGO_PVE", 'C', 8}, {"DATA_PVE", 'D', 8}, {"CDCLI_PVE", 'C', 5}, {"COD_TM_PVE", 'C', 4},
                    {"VRTOT_PVE", 'N', 12, 2}, {"VRDES_PVE", 'N', 12, 2}, {"DAV_CAN", 'C', 1}},
                   {{{"CODIGO_PVE", "00000311"}, {"DATA_PVE", "05/03/2012"}, {"CDCLI_PVE", ra("1", 5)},
                     {"COD_TM_PVE", "0050"}, {"VRTOT_PVE", "2150.00"}, {"VRDES_PVE", "107.50"}, {"DAV_CAN", "N"}},
                    {{"CODIGO_PVE", "00000312"}, {"DATA_PVE", "06/03/2012"}, {"CDCLI_PVE", ra("3", 5)},
                     {"COD_TM_PVE", "0050"}, {"VRTOT_PVE", "89.70"}, {"VRDES_PVE", "0"}, {"DAV_CAN", "S"}}}});
    out.push_back({"SICADTP", {{"CODIGO_TP", 'C', 3}, {"NOME_TP", 'C', 40}},
                   {{{"CODIGO_TP", "001"}, {"NOME_TP", "TABELA VAREJO"}}, {{"CODIGO_TP", "002"}, {"NOME_TP", "TABELA CONSTRUTORAS"}}}});
    return out;
}

// Tables of the search catalogue the import itself does not open: a key, a name and what the ERP
// keeps beside them. (The factory-floor tables whose key names are longer than the ten characters
// a DBF field name can hold are not written.)
std::vector<TableSpec> catalogueTables()
{
    // Every name here must be in the company's list, since companyTableFiles and writeTable both
    // pass it to listed().
    std::vector<TableSpec> out;
    // Builds a two-column table of a key and a name from text pairs, every row setting both
    // columns.
    auto simple = [&](const char* file, const char* key, int keyWidth, const char* name, int nameWidth,
                      std::vector<std::pair<std::string, std::string>> rows) {
        TableSpec t{file, {{key, 'C', keyWidth}, {name, 'C', nameWidth}}, {}};
        for (auto& [k, n] : rows) t.rows.push_back({{key, k}, {name, n}});
        out.push_back(std::move(t));
    };
    simple("SIGRUEMP", "CODIGO_EMP", 3, "NOME_EMP", 40, {{"001", "GRUPO VALE VERDE"}});
    out.push_back({"SIESTTRA",
                   {{"CODIGO_TRA", 'C', 4}, {"NOME_TRA", 'C', 50}, {"CGC_TRA", 'C', 14}, {"CIDADE_TRA", 'C', 30},
                    {"ESTADO_TRA", 'C', 2}},
                   {{{"CODIGO_TRA", "0001"}, {"NOME_TRA", "RODOVIÁRIO BANDEIRANTES TRANSPORTES LTDA"},
                     {"CGC_TRA", cnpjWithCheckDigits("458120030001")}, {"CIDADE_TRA", "SUMARÉ"}, {"ESTADO_TRA", "SP"}},
                    {{"CODIGO_TRA", "0002"}, {"NOME_TRA", "EXPRESSO CAMPINEIRO DE CARGAS LTDA"},
                     {"CGC_TRA", cnpjWithCheckDigits("072210450001")}, {"CIDADE_TRA", "CAMPINAS"}, {"ESTADO_TRA", "SP"}}}});
    out.push_back({"SIESTCPG", {{"CODIGO_CPG", 'C', 3}, {"DESC_CPG", 'C', 40}, {"NPARC_CPG", 'N', 2}},
                   {{{"CODIGO_CPG", "001"}, {"DESC_CPG", "À VISTA"}, {"NPARC_CPG", "1"}},
                    {{"CODIGO_CPG", "002"}, {"DESC_CPG", "30/60 DIAS"}, {"NPARC_CPG", "2"}},
                    {{"CODIGO_CPG", "003"}, {"DESC_CPG", "30/60/90 DIAS"}, {"NPARC_CPG", "3"}}}});
    simple("SIT450", "CODT_450", 6, "DESC_450", 100, {{"000001", "ICMS RECOLHIDO POR SUBSTITUIÇÃO TRIBUTÁRIA"}});
    simple("SIT460", "CODT_460", 6, "DESC_460", 100, {{"000001", "LANÇAMENTO CONFORME ART. 273 DO RICMS/SP"}});
    out.push_back({"CIAPCAD",
                   {{"COD_CIAP", 'C', 6}, {"DESC_CIAP", 'C', 50}, {"DATA_CIAP", 'D', 8}, {"VALOR_CIAP", 'N', 12, 2}},
                   {{{"COD_CIAP", "000001"}, {"DESC_CIAP", "EMPILHADEIRA ELÉTRICA 1,5T"}, {"DATA_CIAP", "14/06/2011"},
                     {"VALOR_CIAP", "48900.00"}}}});
    simple("CTHISTOR", "CODIGO_HIS", 4, "DESC_HIS", 60,
           {{"0001", "VALOR REF. NF DE COMPRA"}, {"0002", "VALOR REF. NF DE VENDA"}, {"0003", "PAGTO DUPLICATA"}});
    // The entry's history refers to invoice 1652, the SINFENT2 row already entered, and its credit
    // account is supplier 1's.
    out.push_back({"CTLANCAM",
                   {{"CODIGO_LC", 'C', 8}, {"DATA_LC", 'D', 8}, {"CONTA_DEB", 'C', 20}, {"CONTA_CRE", 'C', 20},
                    {"VALOR_LC", 'N', 12, 2}, {"HIST_LC", 'C', 60}},
                   {{{"CODIGO_LC", "00001532"}, {"DATA_LC", "15/02/2012"}, {"CONTA_DEB", "1.1.04.001"},
                     {"CONTA_CRE", "2.1.01.001"}, {"VALOR_LC", "502.50"}, {"HIST_LC", "VALOR REF. NF DE COMPRA 1652"}}}});
    simple("CTTPLAN", "CODIGO_LAN", 3, "DESC_LAN", 40, {{"001", "COMPRAS"}, {"002", "VENDAS"}, {"003", "FINANCEIRO"}});
    out.push_back({"CEDENTE",
                   {{"CODIGO", 'C', 3}, {"NOME", 'C', 50}, {"BANCO", 'C', 3}, {"AGENCIA", 'C', 6}, {"CONTA", 'C', 12}},
                   {{{"CODIGO", "001"}, {"NOME", DemoFirm::razao}, {"BANCO", "237"}, {"AGENCIA", "3391"}, {"CONTA", "0012045-7"}}}});
    simple("SIRBDOC", "CODIGO_DOC", 3, "DESC_DOC", 40, {{"001", "DUPLICATA"}, {"002", "BOLETO"}, {"003", "CHEQUE"}});
    simple("SIESTPRO", "CODIGO_PRO", 3, "NOME_PRO", 40, {{"001", "GERÊNCIA COMERCIAL"}});
    // These codes are given already padded to 5 characters rather than through ra().
    simple("ATEND_FUNCIONARIO", "CODIGO", 5, "NOME", 50, {{"    1", "RICARDO ALMEIDA"}, {"    2", "JULIANA PRADO"}});
    simple("SIFICMED", "CODIGO_MED", 4, "DESC_MED", 30, {{"0001", "175/70 R13"}, {"0002", "185/65 R15"}});
    simple("TABAJUST", "COD_AJUST", 10, "DESC_AJUST", 100,
           {{"SP000207", "CRÉDITO DE ICMS SOBRE AQUISIÇÃO DE ATIVO IMOBILIZADO (CIAP)"}});
    simple("SIBANCOS", "COD_BANCO", 3, "NOME_BANCO", 40,
           {{"001", "BANCO DO BRASIL S.A."}, {"104", "CAIXA ECONÔMICA FEDERAL"}, {"237", "BANCO BRADESCO S.A."},
            {"341", "ITAÚ UNIBANCO S.A."}});
    simple("SIESTOBS", "CODIGO_OBS", 3, "DESC_OBS", 100,
           {{"001", "ICMS RETIDO POR SUBSTITUIÇÃO TRIBUTÁRIA CONFORME ART. 313-A DO RICMS/SP"}});
    simple("SITPDOC", "CODIGO_TDC", 3, "DESC_TDC", 40, {{"001", "BAIXA NORMAL"}, {"002", "BAIXA POR DEVOLUÇÃO"}});
    out.push_back({"CTCONTAS", {{"CODIGO_CT", 'C', 20}, {"DESC_CT", 'C', 50}, {"TIPO_CT", 'C', 1}},
                   {{{"CODIGO_CT", "1.1.04.001"}, {"DESC_CT", "ESTOQUE DE MERCADORIAS"}, {"TIPO_CT", "A"}},
                    {{"CODIGO_CT", "2.1.01"}, {"DESC_CT", "FORNECEDORES"}, {"TIPO_CT", "S"}},
                    {{"CODIGO_CT", "2.1.01.001"}, {"DESC_CT", "DISTRIBUIDORA PAULISTA DE FERRAGENS LTDA"}, {"TIPO_CT", "A"}}}});
    // Shop-floor tables whose key names are longer than a field name holds: stored cut to ten.
    simple("OP_PROCESSO", "COD_PROCES", 4, "DESCRICAO", 40, {{"0001", "RASPAGEM"}, {"0002", "VULCANIZAÇÃO"}});
    simple("OP_DESENHO", "COD_DESENH", 4, "DESCRICAO", 40, {{"0001", "LISO"}});
    simple("OP_CADOPERACAO", "COD_OPERAC", 4, "DESCRICAO", 40, {{"0001", "INSPEÇÃO INICIAL"}});
    simple("OP_FORNECEDMP", "COD_FORNEC", 5, "NOME", 50, {{"    1", "BORRACHAS DO VALE LTDA"}});
    simple("OP_FABRICANTE", "COD_FABRIC", 4, "DESCRICAO", 40, {{"0001", "PIRELLI"}, {"0002", "GOODYEAR"}});
    simple("OP_MEDIDA", "COD_MEDIDA", 4, "DESCRICAO", 40, {{"0001", "275/80 R22.5"}});
    simple("OP_MODELO", "COD_MODELO", 4, "DESCRICAO", 40, {{"0001", "BORRACHUDO"}});
    simple("OP_TPBORRA", "COD_BORRA", 4, "DESCRICAO", 40, {{"0001", "BANDA PRÉ-MOLDADA"}});
    simple("OP_TPPNEU", "COD_TP", 4, "DESCRICAO", 40, {{"0001", "RADIAL"}, {"0002", "DIAGONAL"}});
    simple("OP_CADPNEU", "COD_PNEU", 6, "DESCRICAO", 50, {{"000001", "PNEU 275/80 R22.5 RADIAL"}});
    // UCIDUSER is the only numeric key among these tables.
    out.push_back({"UCTABUSERS", {{"UCIDUSER", 'N', 5}, {"UCUSERNAME", 'C', 30}, {"UCLOGIN", 'C', 30}},
                   {{{"UCIDUSER", "1"}, {"UCUSERNAME", "ADMINISTRADOR"}, {"UCLOGIN", "ADM"}},
                    {{"UCIDUSER", "2"}, {"UCUSERNAME", "MARIA"}, {"UCLOGIN", "MARIA"}}}});
    simple("SIFICPRO", "CODIGO_PRO", 4, "DESC_PRO", 40, {{"0001", "RECAPAGEM A FRIO"}});
    return out;
}

// CEP prefixes known to the ERP (the suppliers' and the new supplier's among them).
TableSpec sicep()
{
    TableSpec t{"SICEP",
                {{"COCEP", 'C', 5}, {"COMUNICIPI", 'C', 7}, {"NOMUNICIPI", 'C', 40}, {"ESTADO", 'C', 2}},
                {}};
    // COCEP is a five-digit CEP prefix; the prefixes of every supplier's CEP and of the firm's
    // (13060) are here, and the Campinas code matches DADOSSIS's CODMUN.
    static const std::tuple<const char*, const char*, const char*, const char*> rows[] = {
        {"01310", "3550308", "SÃO PAULO", "SP"},      {"04208", "3550308", "SÃO PAULO", "SP"},
        {"13010", "3509502", "CAMPINAS", "SP"},       {"13015", "3509502", "CAMPINAS", "SP"},
        {"13036", "3509502", "CAMPINAS", "SP"},       {"13060", "3509502", "CAMPINAS", "SP"},
        {"13209", "3525904", "JUNDIAÍ", "SP"},        {"13800", "3530805", "MOGI MIRIM", "SP"},
        {"14085", "3543402", "RIBEIRÃO PRETO", "SP"}, {"18095", "3552205", "SOROCABA", "SP"},
        {"12224", "3549904", "SÃO JOSÉ DOS CAMPOS", "SP"}, {"30140", "3106200", "BELO HORIZONTE", "MG"},
        {"32310", "3118601", "CONTAGEM", "MG"},       {"20040", "3304557", "RIO DE JANEIRO", "RJ"},
    };
    for (const auto& [cep, cod, nome, uf] : rows)
        t.rows.push_back({{"COCEP", cep}, {"COMUNICIPI", cod}, {"NOMUNICIPI", nome}, {"ESTADO", uf}});
    return t;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    // Binary and truncating, so the INI's CR LF line ends reach the file as written and any older,
    // longer content is dropped.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // The stream state is checked after close, so a failed open, write or close all throw.
    if (!out) throw std::runtime_error("Não foi possível gravar " + path.string());
}

// The <vNF> of a document (the invoice total), as written.
std::string invoiceTotal(const std::string& xml)
{
    const auto a = xml.find("<vNF>");
    const auto b = xml.find("</vNF>");
    // Text between the first <vNF> and the first </vNF>, or "0" if either is missing:
    // "<vNF>1234.56</vNF>" gives "1234.56".
    return a == std::string::npos || b == std::string::npos ? "0" : xml.substr(a + 5, b - a - 5);
}

fs::path existingOrNew(const fs::path& parent, const std::string& name)
{
    // Takes the path store::findFile resolves for name in parent and creates it with any missing
    // parents; create_directories throws std::filesystem::filesystem_error on failure.
    const fs::path p = store::findFile(parent, name);
    fs::create_directories(p);
    return p;
}

} // namespace

std::vector<std::string> companyTableFiles()
{
    std::vector<std::string> names;
    // Lists the company-folder files in writeCompany's order; SICEP and KORVAN.INI go to the
    // system folder and are not listed. A table added to writeCompany's specs must be added here
    // too.
    for (const char* t : {"DADOSSIS", "FORNECED", "ITEM", "SIGRUPO", "SIESTUNI", "LFCODCFO", "SIESTEST", "TIPOMOV",
                          "CTFILIAL", "SIFPROD", "SINFENT2", "CLIENTES", "VENDEDOR"})
        names.push_back(tableFile(listed(t)));
    // The whole sales and catalogue specs are built only to read their names.
    for (const TableSpec& t : salesTables()) names.push_back(tableFile(listed(t.name)));
    for (const TableSpec& t : catalogueTables()) names.push_back(tableFile(listed(t.name)));
    return names;
}

Result writeCompany(const Options& options)
{
    if (options.root.empty()) throw std::runtime_error("Pasta da empresa de demonstração não informada");
    Result r;
    fs::create_directories(options.root);
    // SIS and the firm's folder under it are reused when findFile resolves an existing one and
    // created otherwise.
    r.systemDir = existingOrNew(options.root, "SIS");
    r.companyDir = existingOrNew(r.systemDir, options.firma);

    // System folder: the ERP's INI file and the CEP table.
    writeFile(r.systemDir / "KORVAN.INI",
              "[AMBIENTE]\r\nDIRXMLENT=" + std::string(kArchiveFolder) +
                  "\r\nTEMPO_REDE=30\r\n\r\n[GERAL]\r\nCadForMaiusculo=S\r\nEMPRESA_PADRAO=1\r\n");
    // SICEP lives in the system folder beside KORVAN.INI, not in the company folder, and is
    // written before any company table.
    r.tables.push_back(writeTable(r.systemDir, sicep(), options.indexes));

    const std::vector<SampleInvoice> samples = sampleInvoices();
    // sampleInvoices() must contain a sample marked alreadyEntered: find_if's result is
    // dereferenced without a check, and keys.front() below needs that sample to have a key.
    const SampleInvoice& entered =
        *std::find_if(samples.begin(), samples.end(), [](const SampleInvoice& s) { return s.alreadyEntered; });

    std::vector<TableSpec> specs;
    // Overrides reach DADOSSIS, options.items sets ITEM's total count, and the entered sample
    // gives SINFENT2's last row its key and total.
    specs.push_back(dadosSis(options.dadosSis));
    specs.push_back(forneced());
    specs.push_back(item(options.items));
    specs.push_back(sigrupo());
    specs.push_back(siestuni());
    specs.push_back(lfcodcfo());
    specs.push_back(siestest());
    specs.push_back(tipomov());
    specs.push_back(ctfilial());
    specs.push_back(sifprod());
    specs.push_back(sinfent2(entered.keys.front(), invoiceTotal(entered.xml)));
    specs.push_back(clientes());
    specs.push_back(vendedor());
    for (TableSpec& t : salesTables()) specs.push_back(std::move(t));
    for (TableSpec& t : catalogueTables()) specs.push_back(std::move(t));
    // Tables go out in this order, each replacing its older file; a failure throws and leaves the
    // tables before it already written.
    for (const TableSpec& t : specs) r.tables.push_back(writeTable(r.companyDir, t, options.indexes));

    // The NFE folder is made even when samples are off, so r.xmlDir always names an existing
    // folder.
    r.xmlDir = existingOrNew(r.companyDir, "NFE");
    if (options.samples) {
        for (const SampleInvoice& s : samples) {
            // Each sample's path is recorded before its file is written.
            r.samples.push_back(r.xmlDir / s.fileName);
            writeFile(r.samples.back(), s.xml);
        }
        // The invoice already entered was archived under its key when it was imported.
        const fs::path archive = existingOrNew(r.xmlDir, "Importadas");
        // The entered sample is also copied to NFE/Importadas as its first key plus ".xml", with
        // the same bytes as its file in NFE.
        writeFile(archive / (entered.keys.front() + ".xml"), entered.xml);
    }
    return r;
}

} // namespace korvan::demo
