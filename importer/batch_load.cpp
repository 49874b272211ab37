/*
 * Runs the unattended load from start to end. It opens the company access, reserves and re-creates
 * the two work tables, loads the document through a Loader with a BatchHost, and registers a
 * pending supplier with its state's code. It then prints the authorisation status and settles the
 * invoice through acertaNota. Afterwards the work tables are printed and, unless the invoice was
 * handed over, emptied, so a load alone, a refusal or a failure leaves nothing for the ERP. An
 * exception escaping any step is reported through Messages and gives exit code 1.
 */
#include "importer/batch_load.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "importer/company_access.h"
#include "importer/load_error.h"
#include "importer/loader.h"
#include "importer/supplier.h"
#include "importer/work_tables.h"
#include "store/error.h"
#include "store/path.h"
#include "toolkit/text.h"

namespace korvan::importer {

namespace {

// The first row is the header and gets a rule of dashes under it, joined by "-+-" to match the " |
// " separators. Widths are measured with toolkit::charCount rather than bytes, and a column index
// grows the width list the first time any row reaches it.
void printTable(const std::vector<std::vector<std::string>>& rows, std::ostream& out)
{
    std::vector<int> widths;
    for (const auto& r : rows)
        for (size_t i = 0; i < r.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], toolkit::charCount(r[i]));
        }
    for (size_t k = 0; k < rows.size(); ++k) {
        std::string line;
        for (size_t i = 0; i < rows[k].size(); ++i) {
            if (i) line += " | ";
            line += rows[k][i];
            // The last cell of a row is not padded, so lines end without blanks: widths {3,2} and
            // row {"a","bb"} give "a   | bb".
            if (i + 1 < rows[k].size()) line += std::string(size_t(widths[i] - toolkit::charCount(rows[k][i])), ' ');
        }
        out << line << '\n';
        if (k == 0) {
            std::string rule;
            // The rule spans every column seen in any row, even when the header row is shorter.
            for (size_t i = 0; i < widths.size(); ++i) rule += (i ? "-+-" : "") + std::string(size_t(widths[i]), '-');
            out << rule << '\n';
        }
    }
}

} // namespace

void printWorkTables(WorkTables& work, std::ostream& out)
{
    store::Table& dados = work.dados();
    out << "Cabeçalho (" << work.headerFileName() << ")\n";
    std::vector<std::vector<std::string>> rows{{"Campo", "Valor"}};
    // Only the first XDADOS row is printed; an empty table prints the "Campo | Valor" header and
    // its rule alone.
    if (dados.first())
        for (int i = 0; i < dados.fieldCount(); ++i) rows.push_back({dados.field(i).name, dados.asString(i)});
    printTable(rows, out);

    // Looked up by name on every item row; this order is the printed column order.
    static constexpr const char* kColumns[] = {
        "CODPXML", "CODITEM", "DESC_ITEM", "NCM",   "CFOP",    "CST",      "CSSON",  "UN",
        "QTDE",    "VRUNIT",  "VRTOTAL",   "BASEICMS", "ALIQICMS", "VRICMS", "VBCST", "VRICMSST",
        "VALORIPI", "CSTPIS", "VPIS",      "CSTCOFINS", "VCOFINS", "APROV_ICMS",
    };
    store::Table& itens = work.itens();
    std::vector<std::vector<std::string>> lines{{"#"}};
    lines[0].insert(lines[0].end(), std::begin(kColumns), std::end(kColumns));
    int n = 0;
    // n both counts the printed lines and numbers them from 1 in the "#" column.
    for (bool more = itens.first(); more; more = itens.next()) {
        std::vector<std::string> r{std::to_string(++n)};
        for (const char* c : kColumns) r.push_back(itens.asString(c));
        lines.push_back(std::move(r));
    }
    out << "\nItens (" << work.itemFileName() << "): " << n << "\n";
    printTable(lines, out);
}

void printAuthorization(const AuthorizationStatus& status, std::ostream& out)
{
    // Indexed by the enum's order Green, Amber, Red.
    static constexpr const char* kColor[] = {"verde", "amarelo", "vermelho"};
    out << "Situação (" << kColor[int(status.color())] << "): " << status.text() << "\n";
    for (const std::string& p : status.problems()) out << "  " << p << "\n";
    out << "\n";
}

int runBatchLoad(company::Company& erp, const BatchLoadOptions& o, Messages& messages, std::ostream& out)
{
    try {
        CompanyAccess company(erp, &messages);
        company.cadForMaiusculo = o.cadForMaiusculo;
        company.readNfeSettings(o.tamanhoMaximoXml, o.certificadosConfiaveis);
        WorkTables work(company, o.headerTable, o.itemTable);
        try {
            // Reserved before anything is created, so a LockError stops the run without touching
            // the tables another run holds.
            work.reserva();
        } catch (const store::LockError& e) {
            company.messages().fail(e.what());   // another run's tables: not a word more, nothing touched
            return 1;
        }
        work.CriaTabelaTempProd();
        work.CriaTabelaTempDados();

        TipoMov tipoMov(company, work);
        BatchHost host(tipoMov);
        // The resolved path is what the hand-over later archives (PedidoImportacao.arquivo).
        host.path = store::resolvePath(o.xmlFile).string();
        Loader loader(company, work, host);
        try {
            loader.carregaxml();
            // A supplier that fails to register is only reported: completed() still decides
            // whether the invoice is settled.
            if (loader.pendingSupplier()) {
                // The state code the user would pick in the supplier panel: the issuer's state's.
                const std::string uf = loader.pendingSupplier()->estado;
                if (const auto codEst = stateCodeOf(company, uf)) {
                    try {
                        const std::string code = loader.confirmSupplier(*codEst);
                        out << "Fornecedor cadastrado: código " << code << "\n\n";
                    } catch (const std::exception& e) {
                        company.messages().fail(std::string("O fornecedor não foi cadastrado: ") + e.what());
                    }
                } else {
                    company.messages().fail("O estado \"" + uf + "\" do emitente não está na tabela de estados (SIESTEST): o fornecedor "
                         "não foi cadastrado.");
                }
            }
        } catch (const std::exception& e) {
            // Reported here rather than by the outer catch, so the status and the tables loaded so
            // far are still printed and emptied.
            company.messages().fail(loadErrorMessage(e));
        }
        if (loader.authorization()) printAuthorization(*loader.authorization(), out);
        // Settling runs only on a completed load; otherwise the run ends with 1.
        int code = loader.completed() ? acertaNota(company, work, loader, host, o.lote, out) : 1;
        if (work.isOpen()) printWorkTables(work, out);
        // Nothing for the ERP unless the invoice was handed over.
        if (!work.entregue()) {
            try {
                // A failure to empty overrides a 0 from acertaNota, since tables left filled would
                // reach the ERP.
                work.empty();
            } catch (const std::exception& e) {
                company.messages().fail(std::string("Não foi possível esvaziar as tabelas de importação: ") + e.what());
                code = 1;
            }
        }
        out.flush();
        return code;
    } catch (const std::exception& e) {
        // Reached by failures before the load, such as opening the company, reserving or creating
        // the tables.
        messages.fail(loadErrorMessage(e));
        return 1;
    }
}

} // namespace korvan::importer
