/*
 * Applies the invoice options to the loaded work tables: the lines (`itens`) and the header
 * (`dados`). The ICMS, PIS and COFINS zeroings, and the consumption-use zeroing, each write a
 * fixed list of columns taken from a `Zeros` table. `recalcular` combines them according to the
 * user's choices, `gravaDataEntrada` writes the entry date, and `associaNcm` copies the lines'
 * NCMs into ITEM rows whose COD_NCM is blank.
 */
#include "importer/invoice_options.h"

#include <map>
#include <set>
#include <span>
#include <vector>

#include "importer/columns.h"
#include "importer/load_error.h"
#include "importer/loader_host.h"
#include "importer/work_edits.h"
#include "store/field_codec.h"
#include "store/write_scope.h"

namespace korvan::importer {

namespace {

// What one zeroing writes: text columns that become "0" and numeric columns that become 0, on the
// lines and on the header.
struct Zeros {
    // Each list names the columns to set: texts set to "0" on the lines, numbers set to 0 on the
    // lines, and numbers set to 0 on the header.
    std::vector<const char*> lineTexts, lineNumbers, headerNumbers;
};

const Zeros kIcms{{}, {"VRICMS", "BASEICMS", "BASERED", "MVA", "VBCST"}, {"BCICMS", "VRICMS", "ICMSIMP"}};
const Zeros kPis{{"CSTPIS"}, {"VBCPIS", "PPIS", "VPIS", "VALIQPROP", "QBCPROPIS"}, {"VRETPIS", "VPIS"}};
const Zeros kCofins{{"CSTCOFINS"}, {"VBCCOFINS", "PCOFINS", "VCOFINS", "VALIQPROC", "QBCPROC"}, {"VRETCOF", "VCOFINS"}};
// "&Uso\r\nConsumo": every tax of the lines; the header's ICMS, PIS, COFINS and Simples credit.
const Zeros kTudo{{"CSTCOFINS", "CSTPIS"},
                  {"VRICMS", "BASEICMS", "BASERED", "MVA", "VRICMSST", "VBCST", "VBCCOFINS", "PCOFINS", "VCOFINS",
                   "VALIQPROC", "QBCPROC", "VBCPIS", "PPIS", "VPIS", "VALIQPROP", "QBCPROPIS", "VALORIPI", "BCIPI"},
                  {"BCICMS", "VRICMS", "VPIS", "VCOFINS", "ICMSIMP"}};

void zeroLine(store::Table& t, const Zeros& z)
{
    for (const char* c : z.lineTexts) t.setString(c, "0");
    // Only line columns are written here; each caller zeroes the header columns itself.
    for (const char* c : z.lineNumbers) t.setFloat(c, 0);
}

} // namespace

OpcoesNota::OpcoesNota(CompanyAccess& company, WorkTables& work) : company_(company), work_(work) {}

void OpcoesNota::zeraICMS()
{
    forEachLine(work_.itens(), [](store::Table& t) { zeroLine(t, kIcms); });
    forEachLine(work_.dados(), [](store::Table& t) {
        for (const char* c : kIcms.headerNumbers) t.setFloat(c, 0);
    });
}

void OpcoesNota::zeraPIS()
{
    forEachLine(work_.itens(), [](store::Table& t) { zeroLine(t, kPis); });
    forEachLine(work_.dados(), [](store::Table& t) {
        for (const char* c : kPis.headerNumbers) t.setFloat(c, 0);
    });
}

void OpcoesNota::zeraCOFINS()
{
    forEachLine(work_.itens(), [](store::Table& t) { zeroLine(t, kCofins); });
    forEachLine(work_.dados(), [](store::Table& t) {
        for (const char* c : kCofins.headerNumbers) t.setFloat(c, 0);
    });
}

void OpcoesNota::zeraTudo()
{
    store::Table& dados = work_.dados();
    settle(dados);
    // The header row must exist, because its UFE decides the CFOP of every line.
    if (!dados.first()) throw LoadError("A tabela " + dados.name() + " não tem a linha do cabeçalho da nota");
    const bool mesmoEstado = trimmed(dados.asString("UFE")) == trimmed(company_.settings().uf);
    forEachLine(work_.itens(), [&](store::Table& t) {
        zeroLine(t, kTudo);
        // When the header's UFE matches the company's UF (after trimming), the CFOP is 1556;
        // otherwise it is 2556.
        t.setInteger("CFOP", mesmoEstado ? 1556 : 2556);
    });
    editHeader(dados, [](store::Table& t) {
        for (const char* c : kTudo.headerNumbers) t.setFloat(c, 0);
        t.setString("MOVEST", "S");
    });
}

void OpcoesNota::recalcular(const Aproveitar& o, const std::function<void()>& recarrega)
{
    // When ICMS is kept, `recarrega` runs first, and the COFINS and PIS zeroings then act on what
    // it leaves. When ICMS is not kept, it is zeroed instead.
    if (o.icms) recarrega();
    else zeraICMS();
    if (!o.cofins) zeraCOFINS();
    if (!o.pis) zeraPIS();
    forEachLine(work_.dados(), [&](store::Table& t) { t.setString("MOVEST", o.movEst ? "S" : "N"); });
}

void OpcoesNota::gravaDataEntrada(const std::string& data)
{
    store::Date d;
    // The text must pass the date parser and also have exactly the dd/mm/yyyy form, so "5/3/2012"
    // is rejected.
    if (store::parseDateText(data, d) != store::Parsed::Ok || data.size() != 10 || data[2] != '/' || data[5] != '/')
        throw LoadError("Data de entrada inválida: \"" + data + "\" (use dd/mm/aaaa)");
    editHeader(work_.dados(), [&](store::Table& t) { t.setDate("DTENT", d); });
}

void OpcoesNota::associaNcm()
{
    store::Table& itens = work_.itens();
    settle(itens);
    auto item = company_.openTable(CompanyTable::Item);
    // Each supplier code is named once, however many lines carry it; an item given its NCM by an
    // earlier line of this pass is no item that "already had one" for the next lines with that NCM.
    std::string jaTinham, semItem;
    std::set<std::string> nomeadosJa, nomeadosSem;
    std::map<std::string, std::string> gravados;   // item code -> NCM written now
    auto nomeia = [](std::string& lista, std::set<std::string>& nomeados, const std::string& codigo) {
        // `insert(...).second` is true only the first time, so each supplier code is listed once.
        if (nomeados.insert(codigo).second) lista += " " + codigo;
    };
    {
        store::WriteScope scope(*item);
        for (bool more = itens.first(); more; more = itens.next()) {
            const std::string coditem = itens.asString("CODITEM");
            if (trimmed(coditem).empty()) continue;
            const std::string ncm = itens.asString("NCM");
            if (const auto g = gravados.find(coditem); g != gravados.end()) {
                // A later line for an item written in this pass is reported only when its NCM
                // differs from the one written; the same NCM is skipped silently.
                if (trimmed(g->second) != trimmed(ncm)) nomeia(jaTinham, nomeadosJa, itens.asString("CODPXML"));
                continue;
            }
            if (!item->locate("coditem", {coditem})) {   // by the CODITEM index when it is there
                nomeia(semItem, nomeadosSem, itens.asString("CODPXML"));
                continue;
            }
            if (!trimmed(item->asString("COD_NCM")).empty()) {
                nomeia(jaTinham, nomeadosJa, itens.asString("CODPXML"));
                continue;
            }
            editRow(*item, [&](store::Table& t) { t.setString("COD_NCM", ncm); });
            gravados.emplace(coditem, ncm);
        }
        scope.commit();
    }
    if (!jaTinham.empty()) company_.messages().inform("Produtos" + jaTinham + "\r" + "NCM já cadastrados, portanto não foram associados");
    if (!semItem.empty())
        company_.messages().inform("Produtos" + semItem + "\r" + "sem item cadastrado no estoque, portanto não foram associados");
    // The success message is shown even when the lists above reported skipped products.
    company_.messages().inform("NCM associados com sucesso!");
}

} // namespace korvan::importer
