/*
 * Carries out the association window's work on one XITEM line. It sets the line's item code,
 * stores the supplier-code association in SIFPROD, recomputes PIS and COFINS from CST and rate
 * edits, writes the line's NCM into ITEM, and proposes a new item. The line is reached through
 * itens() and the company through the LinhaXml's CompanyAccess. Edits go through editaLinha, which
 * enters edit only from browsing, and they are posted by gravaLinha or dropped by cancelaLinha.
 * colunas gives saiCst, saiAliquota, defineCst and defineAliquota one code path for both taxes.
 */
#include "catalog/associacao.h"

#include <QString>

#include <stdexcept>

#include "company/company.h"
#include "importer/columns.h"
#include "importer/work_edits.h"
#include "store/sql/query.h"
#include "store/table.h"
#include "toolkit/br_format.h"
#include "toolkit/text.h"

namespace korvan::catalog {

using importer::parseWhole;
using importer::putNumber;
using importer::trimmed;

// With type 4, surrounding spaces are kept as typed. Otherwise " 12 " with width 6 is trimmed and
// becomes "    12".
std::string codigoItem(std::string_view digitado, int tipoItem, int tamItem)
{
    if (tipoItem == 4) return std::string(digitado);
    return toolkit::rightAlign(trimmed(digitado), tamItem);
}


namespace {

// The first row's `campo` of `sql` on the company's shared query, with `valor` bound to its one
// parameter when given ("" when no row).
std::string consulta(company::Company& empresa, const char* sql, const char* campo, const std::string* valor = nullptr)
{
    // The parameter list is empty when no value is given, so `sql` must then have no placeholder.
    std::vector<std::string> valores;
    if (valor) valores.push_back(*valor);
    return store::sql::firstValue(empresa.query, sql, campo, valores).value_or("");
}

struct ColunasTributo {
    const char* cst;
    const char* aliquota;
    const char* base;
    const char* valor;
};

// Only Tributo::Pis maps to the PIS columns; any other value gets the COFINS ones.
ColunasTributo colunas(Tributo t)
{
    return t == Tributo::Pis ? ColunasTributo{"CSTPIS", "PPIS", "VBCPIS", "VPIS"}
                             : ColunasTributo{"CSTCOFINS", "PCOFINS", "VBCCOFINS", "VCOFINS"};
}

// Upper-casing goes through QString, so accented letters are converted as well.
std::string maiusculas(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

} // namespace

std::string proximoCodigo(company::Company& empresa, int tamItem)
{
    // The maximum is read from the field "expr". When no row comes back, consulta gives "" and
    // codigoSeguinte starts at 1.
    return codigoSeguinte(consulta(empresa, "select max(coditem) from item", "expr"), tamItem);
}

std::string codigoSeguinte(const std::string& maior, int tamItem)
{
    long long n = 0;
    // A blank or all-space code counts as none, so n stays 0 and the result is "1" right-aligned.
    if (!trimmed(maior).empty()) {
        const auto v = parseWhole(maior);
        if (!v) throw std::invalid_argument(importer::conversionError(maior));
        n = *v;
    }
    return toolkit::rightAlign(std::to_string(n + 1), tamItem);
}

Associacao::Associacao(const LinhaXml& linha) : linha_(linha) {}

int Associacao::tipoItem()
{
    return configuracao().tipoItem;
}

std::string Associacao::descricaoItem(const std::string& coditem)
{
    return store::sql::firstValue(empresa().connection, "select descricao from item where coditem = ?", "descricao",
                                  {coditem})
        .value_or("");
}

void Associacao::editaLinha()
{
    // A line already in insert or edit keeps its state and its pending changes.
    if (itens().state() == store::Table::State::Browse) itens().edit();
}

void Associacao::gravaLinha()
{
    if (itens().state() != store::Table::State::Browse) itens().post();
}

void Associacao::cancelaLinha()
{
    if (itens().state() != store::Table::State::Browse) itens().cancel();
}

std::string Associacao::defineCodigo(const std::string& digitado)
{
    // The returned code is read back from the table after the post, not taken from the local
    // string.
    const std::string codigo = codigoItem(digitado, tipoItem(), configuracao().tamItem);
    editaLinha();
    itens().setString("CODITEM", codigo);
    gravaLinha();
    return itens().asString("CODITEM");
}

void Associacao::armazenacodsif()
{
    store::Table& linha = itens();
    // Posting first makes the values read below the stored ones, and takes the table out of edit
    // before the scan moves its cursor.
    gravaLinha();
    const std::string cnpj = linha.asString("CNPJ");
    const std::string codpxml = linha.asString("CODPXML");
    const std::string coditem = linha.asString("CODITEM");
    const std::string cfop = linha.asString("CFOP");

    auto sifprod = empresa().open("SIFPROD");
    // The row is keyed on CNPJ and supplier code, so a pair already stored is edited in place
    // rather than duplicated.
    if (!sifprod->locate("cnpj;codpxml", {cnpj, codpxml})) sifprod->append();
    importer::editRow(*sifprod, [&](store::Table& t) {
        t.setString("coditem", coditem);
        t.setString("codpxml", codpxml);
        t.setString("cnpj", cnpj);
        t.setString("cfop", cfop);
    });

    // An expense or a material for use and consumption gives no ICMS credit.
    const std::string tipo = trimmed(consulta(empresa(), "select TP_PRODUTO from item where coditem=?", "TP_PRODUTO", &coditem));
    // An item that is not found yields "", which also returns here.
    if (tipo != "D" && tipo != "U") return;
    const uint32_t atual = linha.recno();
    // The scan starts at the first line, so the line marked may be an earlier one with the same
    // code. Only that one line changes.
    for (bool mais = linha.first(); mais; mais = linha.next()) {
        if (linha.asString("CODITEM") != coditem) continue;
        importer::editRow(linha, [](store::Table& t) { t.setString("APROV_ICMS", "N"); });
        break;
    }
    // A record number of 0 means no saved position, so the table is not moved back.
    if (atual) linha.go(atual);
}

bool Associacao::editaPisCofins() const
{
    const auto tipo = parseWhole(configuracao().tipoEmpresa);
    // A company type that is not a whole number gives false.
    return tipo && *tipo >= 1 && *tipo <= 3;
}

bool Associacao::saiCst(Tributo t)
{
    const ColunasTributo c = colunas(t);
    const std::string texto = itens().asString(c.cst);
    const auto n = parseWhole(texto);
    // The CST is parsed before the line enters edit, so a throw leaves the line untouched.
    if (!n) throw std::invalid_argument(importer::conversionError(texto));
    // For example, "06" parses to 6 and is refused. The return comes before editaLinha.
    if ((*n >= 1 && *n <= 9) || *n == 49) {
        mensagens().warn("Entre com um CST de entrada válido!");
        return false;
    }
    editaLinha();
    if (*n >= 70 && *n <= 75) {
        putNumber(itens(), c.valor, 0);
        putNumber(itens(), c.aliquota, 0);
        putNumber(itens(), c.base, 0);
        return true;
    }
    // The company's rate, as the loader applies it (importer::setCompanyRates).
    const double taxa = t == Tributo::Pis ? configuracao().alePis : configuracao().aleCofins;
    const double total = itens().asFloat("VRTOTAL");
    putNumber(itens(), c.aliquota, taxa);
    putNumber(itens(), c.base, total);
    putNumber(itens(), c.valor, total * taxa / 100);
    return true;
}

void Associacao::saiAliquota(Tributo t)
{
    const ColunasTributo c = colunas(t);
    editaLinha();
    // Example: rate 7.6 on base 100 gives value 7.6.
    putNumber(itens(), c.valor, itens().asFloat(c.aliquota) / 100 * itens().asFloat(c.base));
}

bool Associacao::defineCst(Tributo t, long long cst)
{
    const char* coluna = colunas(t).cst;
    // A stored CST that does not parse compares unequal and is rewritten. 6 is written as "06",
    // and 123 stays "123". A refused CST stays written in the line until cancelaLinha.
    if (parseWhole(itens().asString(coluna)) != cst) {
        editaLinha();
        itens().setString(coluna, QStringLiteral("%1").arg(cst, 2, 10, QLatin1Char('0')).toStdString());
    }
    return saiCst(t);
}

void Associacao::defineAliquota(Tributo t, double aliquota)
{
    editaLinha();
    putNumber(itens(), colunas(t).aliquota, aliquota);
    saiAliquota(t);
}

void Associacao::defineCsosn(const std::string& texto)
{
    if (itens().asString("CSSON") == texto) return;
    editaLinha();
    itens().setString("CSSON", texto);
}

void Associacao::defineCfop(const std::string& texto)
{
    // As the ERP shows it ("1.556") or as digits ("1556").
    const std::string digitado = trimmed(texto);
    std::string cfop;
    if (!digitado.empty()) {
        const auto n = toolkit::parseInteger(QString::fromStdString(digitado));
        // Example: "1.556" parses to 1556 and is stored as "1556". Blank text leaves cfop empty.
        if (!n || *n < 0) throw std::invalid_argument(importer::conversionError(digitado));
        cfop = std::to_string(*n);
    }
    if (itens().asString("CFOP") == cfop) return;
    editaLinha();
    itens().clear("CFOP");
    importer::putWhole(itens(), "CFOP", cfop);
}

void Associacao::gravaNcm(const std::string& codigo)
{
    // Only a non-blank cod_ncm counts as an existing NCM, so an item with a blank one is written
    // to.
    if (!consulta(empresa(), " select cod_ncm from item where coditem=? and cod_ncm<>'' ", "cod_ncm", &codigo).empty()) {
        mensagens().warn("NCM já existe, portanto não é possível cadastrá-lo novamente!");
        return;
    }
    auto item = empresa().open("ITEM");
    if (!item->locate("CODITEM", {codigo})) {
        mensagens().warn("Produto \"" + trimmed(codigo) + "\" não cadastrado: o NCM não foi gravado.");
        return;
    }
    // The NCM comes from the line, not from the caller.
    importer::editRow(*item, [&](store::Table& t) { t.setString("cod_ncm", itens().asString("NCM")); });
    mensagens().inform("NCM cadastrado com sucesso!");
}

ItemPendente Associacao::novoItem()
{
    const int tipo = tipoItem();
    ItemPendente p;
    // The key is defined empty first so that it exists even with type 4, where the user supplies
    // the code.
    p.define("CODITEM", {});
    if (tipo != 4) {
        p.define("CODITEM", proximoCodigo(empresa(), configuracao().tamItem));
        p.codigoProposto = true;
    }

    const store::Table& l = itens();
    std::string cst = l.asString("CST");
    // The three-character CST "000" keeps its last two digits, "00". A lone "0" becomes "00", and
    // any other text is kept as is.
    if (cst.size() == 3) cst = cst.substr(1, 2);
    else if (cst == "0") cst = "00";
    const std::string cfop = l.asString("CFOP");
    std::string movest;
    if (store::Table* dados = linha_.dados) {
        // MOVEST is read only when XDADOS is in edit or insert, has a position, or can move to a
        // first row. Otherwise it stays empty.
        if (dados->state() != store::Table::State::Browse || dados->recno() != 0 || dados->first())
            movest = dados->asString("MOVEST");
    }
    const std::pair<const char*, std::string> valores[] = {
        {"descricao", l.asString("DESC_ITEM")},
        {"codtribut", cst},
        {"red_itm", l.asString("BASERED")},
        {"unidade", l.asString("UN")},
        {"cod_cfo", "5." + (cfop.size() > 1 ? cfop.substr(1, 3) : std::string())},
        {"cod_ncm", l.asString("NCM")},
        {"tx_mva", l.asString("MVA")},
        {"redst_itm", l.asString("PREDBCST")},
        {"alqint_mva", l.asString("ALIQICMSST")},
        {"salinicial", "0"},
        {"status_itm", "A"},
        {"salatual", "0"},
        {"custrepos", "0"},
        {"custmedio", "0"},
        {"mov_est", movest},
        {"cod_ipi", l.asString("CSTIPI")},
        {"cod_pis", l.asString("CSTPIS")},
        {"cod_cofins", l.asString("CSTCOFINS")},
        {"CDTRIBI", "0"},
        {"VENDANORM", l.asString("VRUNIT")},
        {"grupo", "01.01.001"},
        {"TP_PRODUTO", "1"},
        {"cst_simp", l.asString("CSSON")},
        {"cod_barra", l.asString("CODBAR")},
        {"ean_unpro", l.asString("CODBART")},
    };
    // Columns are defined in the array's order, after CODITEM.
    for (const auto& [coluna, valor] : valores) p.define(coluna, valor);

    // The unit and the sale CFOP exist in their registers (a lower-case unit is registered in
    // capitals, under its own text as name).
    const std::string unidade = p.valor("unidade");
    // Example: the unit "pc" is looked up as "PC". If it is missing, it is added with code "PC"
    // and name "pc".
    if (!trimmed(unidade).empty()) {
        auto siestuni = empresa().open("SIESTUNI");
        if (!siestuni->locate("CODIGO_UNI", {maiusculas(unidade)}))
            siestuni->appendFields({{"CODIGO_UNI", maiusculas(unidade)}, {"NOME_UNI", unidade}});
    }
    auto lfcodcfo = empresa().open("LFCODCFO");
    // cod_cfo is never empty, since it is at least "5.", so this lookup always runs.
    if (!lfcodcfo->locate("CODIGO_CFS", {p.valor("cod_cfo")})) lfcodcfo->appendFields({{"CODIGO_CFS", p.valor("cod_cfo")}});
    return p;
}

} // namespace korvan::catalog
