/*
 * Chooses and applies the movement type of the loaded invoice. Reads of TIPOMOV and ITEM go
 * through SQL. SIFPROD associations, keyed by cnpj and codpxml, tie an issuer's product code to a
 * movement type. tipomov proposes a code without writing anything. aplicaTipoMov writes the code
 * into the lines' associations and into XDADOS CODMOV, and aplicaCsts then fills each line's PIS
 * and COFINS CSTs from the item or from the movement type. The methods move the cursor of the
 * shared XITEM work table, and each of them settles it first.
 */
#include "importer/tipo_mov.h"

#include "importer/columns.h"
#include "importer/load_error.h"
#include "importer/loader_host.h"
#include "importer/work_edits.h"
#include "store/sql/query.h"
#include "store/write_scope.h"
#include "toolkit/text.h"

namespace korvan::importer {

namespace fs = std::filesystem;

namespace {

// Shown once for every line that is left without a PIS or COFINS CST.
const char* const kSemCst =
    "CST do PIS ou COFINS não cadastrado no Tipo de Movimento ou no Produto.\r\n"
    "Favor Cadastrar antes de lançar a nota fiscal.";

// A CST of acquisition without credit (70 to 75).
bool semCredito(const std::string& cst)
{
    // "73" gives true. "76" and a text that is not a number give false.
    const auto n = parseWhole(cst);
    return n && *n >= 70 && *n <= 75;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

TipoMov::TipoMov(CompanyAccess& company, WorkTables& work) : company_(company), work_(work) {}

std::unique_ptr<store::Table> TipoMov::sifprod()
{
    // A missing sifprod.dbf is created by the work tables before the table is opened.
    if (!fs::exists(company_.file("sifprod.dbf"))) work_.CriaTabelaSIFPROD();
    return company_.openTable(CompanyTable::Sifprod);
}

std::string TipoMov::codigo(const std::string& text)
{
    // "5" is read as 5 and written as "0005". "-1" and "10000" are refused with the range message.
    const auto n = parseWhole(text);
    if (!n) throw LoadError(conversionError(text));
    if (*n < 0 || *n > 9999)
        throw LoadError("O tipo de movimento \"" + trimmed(text) + "\" não cabe em quatro dígitos (0 a 9999)");
    return toolkit::padZeros(4, 0, double(*n));
}

std::string TipoMov::cfopDoTipo(const std::string& cfop)
{
    // "5102" gives "1.102" and "6102" gives "2.102". Other first digits are kept ("1102" gives
    // "1.102"), and an empty CFOP gives ".".
    std::string first = cfop.substr(0, 1);
    if (first == "5") first = "1";
    else if (first == "6") first = "2";
    else if (first == "7") first = "3";
    return first + "." + (cfop.size() > 1 ? cfop.substr(1, 3) : std::string());
}

TipoMovimento TipoMov::busca(const std::string& code)
{
    TipoMovimento t;
    // A blank code gives an empty row, with encontrado false, and runs no query.
    if (trimmed(code).empty()) return t;
    store::sql::Query q(company_.sql());
    q.setText("select * from tipomov where codigo_tm = ?");
    q.bindText(1, code);
    q.open();
    if (q.recordCount() == 0) return t;
    t.codigo = q.asString("codigo_tm");
    t.descricao = q.asString("desc_tm");
    t.cfop = q.asString("cod_cfo_tm");
    // The CSTs are trimmed so that aplicaCsts can tell a blank CST from a filled one.
    t.cstPis = trimmed(q.asString("cod_pis"));
    t.cstCofins = trimmed(q.asString("cod_cofins"));
    t.encontrado = true;
    return t;
}

Proposta TipoMov::tipomov()
{
    Proposta p;
    store::Table& itens = work_.itens();
    settle(itens);
    // An invoice without lines gets an empty proposal, with definido false.
    if (!itens.first()) return p;
    auto sif = sifprod();
    // locate moves SIFPROD's cursor to the association, so it must be read right after the call.
    auto associacao = [&]() { return sif->locate("cnpj;codpxml", {itens.asString("CNPJ"), itens.asString("CODPXML")}); };

    // The first line's CFOP as the movement's entry CFOP; the lowest code when several carry it.
    const auto primeiro = store::sql::firstValue(company_.sql(), "select codigo_tm from tipomov where cod_cfo_tm = ? order by codigo_tm",
                                                 "codigo_tm", {cfopDoTipo(itens.asString("CFOP"))});
    if (primeiro) {
        const std::string& encontrado = *primeiro;
        // A code that is not four characters long is still proposed; converter only marks that the
        // window is to close after the load.
        if (toolkit::charCount(encontrado) != 4) {
            company_.messages().warn("Tipo de Movimento precisa ser convertido!\rFavor entrar em contato com o Suporte!");
            p.converter = true;
        }
        // The first line's association takes precedence over the TIPOMOV row found by CFOP.
        p.codigo = associacao() ? sif->asString("tipomov") : encontrado;
        p.definido = true;
    }
    // The second line's association wins (the first line's again when there is only one); lines
    // after the second are not looked at.
    if (!itens.next()) itens.first();
    if (associacao()) {
        p.codigo = sif->asString("tipomov");
        p.definido = true;
    }
    // A blank code gives an empty TipoMovimento.
    p.tipo = busca(p.codigo);
    return p;
}

TipoMovimento TipoMov::aplicaTipoMov(const std::string& code)
{
    store::Table& itens = work_.itens();
    settle(itens);
    // A blank code leaves every association unchanged, but CODMOV is still written, blank.
    if (!trimmed(code).empty()) {
        auto sif = sifprod();
        // The per-record edits of SIFPROD are made inside this scope and committed after the loop.
        store::WriteScope scope(*sif);
        for (bool more = itens.first(); more; more = itens.next()) {
            // Lines without an association are skipped; no association is created.
            if (!sif->locate("cnpj;codpxml", {itens.asString("CNPJ"), itens.asString("CODPXML")})) continue;
            editRow(*sif, [&](store::Table& t) { t.setString("TIPOMOV", code); });
        }
        scope.commit();
    }
    editHeader(work_.dados(), [&](store::Table& t) { t.setString("CODMOV", code); });
    return busca(code);
}

void TipoMov::aplicaCsts(const TipoMovimento& tipo)
{
    const std::string tipoEmpresa = company_.settings().tipoEmpresa;
    const auto n = parseWhole(tipoEmpresa);
    if (!n) throw LoadError(conversionError(tipoEmpresa));
    // Company types outside 1 to 3 return before any line changes. A type that is not a number
    // throws above.
    if (*n < 1 || *n > 3) return;
    const bool doItem = company_.settings().cfgPisCof;

    store::Table& itens = work_.itens();
    settle(itens);
    // One query is reused for every line; it is closed before its text is set again.
    store::sql::Query q(company_.sql());
    forEachLine(itens, [&](store::Table& t) {
        std::string pis = tipo.cstPis, cofins = tipo.cstCofins;
        if (doItem) {
            q.close();
            q.setText("select cst_pis, cst_cofins from item where coditem = ?");
            q.bindText(1, t.asString("CODITEM"));
            q.open();
            if (q.recordCount() > 0) {
                const std::string itemPis = trimmed(q.asString("cst_pis")), itemCofins = trimmed(q.asString("cst_cofins"));
                // The item's CSTs are taken only as a pair. With only one of them filled, both
                // come from the movement type.
                if (!itemPis.empty() && !itemCofins.empty()) pis = itemPis, cofins = itemCofins;
            }
        }
        // The CSTs are written before the check, so blank ones are stored too.
        t.setString("CSTPIS", pis);
        t.setString("CSTCOFINS", cofins);
        // A line with a blank CST is warned about and keeps its rates, bases and values.
        if (trimmed(pis).empty() || trimmed(cofins).empty()) {
            company_.messages().warn(kSemCst);
            return;
        }
        // For example, CST "70" zeroes PPIS, VBCPIS and VPIS, and leaves COFINS as it is unless
        // its own CST also lies between 70 and 75.
        if (semCredito(pis))
            for (const char* c : {"PPIS", "VBCPIS", "VPIS"}) t.setFloat(c, 0);
        if (semCredito(cofins))
            for (const char* c : {"PCOFINS", "VBCCOFINS", "VCOFINS"}) t.setFloat(c, 0);
    });
}

bool TipoMov::associaLinha(uint32_t recno, const std::string& code)
{
    // A blank code or record 0 returns false before the work table is touched.
    if (trimmed(code).empty() || recno == 0) return false;
    store::Table& itens = work_.itens();
    settle(itens);
    // A record that cannot be reached, or a deleted line, changes nothing.
    if (!itens.go(recno) || itens.isDeleted()) return false;
    auto sif = sifprod();
    if (!sif->locate("cnpj;codpxml", {itens.asString("CNPJ"), itens.asString("CODPXML")})) return false;
    editRow(*sif, [&](store::Table& t) { t.setString("TIPOMOV", code); });
    return true;
}

bool TipoMov::associarcfoptm(const std::string& cfopTm)
{
    const std::string c = trimmed(cfopTm);
    // Only the form d.ddd is accepted: "1.102" passes, while "1102" or "" are refused with the
    // warning.
    if (c.size() != 5 || !isDigit(c[0]) || c[1] != '.' || !isDigit(c[2]) || !isDigit(c[3]) || !isDigit(c[4])) {
        company_.messages().warn("O tipo de movimento não tem CFOP: informe o tipo de movimento antes de associar o CFOP aos produtos.");
        return false;
    }
    if (!company_.messages().ask("Deseja associar o CFOP do tipo de movimento ao dos produtos?")) return false;
    // "1.102" gives "1102".
    const std::string cfop = c.substr(0, 1) + c.substr(2, 3);
    forEachLine(work_.itens(), [&](store::Table& t) { putWhole(t, "CFOP", cfop, "CFOP do tipo de movimento"); });
    return true;
}

} // namespace korvan::importer
