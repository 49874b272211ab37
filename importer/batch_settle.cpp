/*
 * Applies the command-line settlement to a completed load, in the window's order: GTIN proposals,
 * recalculation, use or consumption, entry date, movement type, branch and the hand-over through
 * ConfirmaImportacao. BatchHost is the loader's host and keeps the movement-type proposal made
 * during the load, which acertaNota reads first. A return of 0 means the options applied and, with
 * --import, the invoice was imported. Any refusal, cancellation or exception gives 1, with
 * exceptions reported through the company's Messages.
 */
#include "importer/batch_settle.h"

#include <exception>

#include "importer/authorization.h"
#include "importer/columns.h"
#include "importer/confirmation.h"
#include "importer/filial.h"
#include "importer/load_error.h"
#include "importer/work_edits.h"

namespace korvan::importer {

namespace {

// The branch field passed through, as its exit does it: --filial checked against CTFILIAL, else the
// first branch the window proposes at start, written to the header when the company integrates
// accounting. nullopt when --filial was refused.
std::optional<std::string> filial(CompanyAccess& company, WorkTables& work, const OpcoesLote& o)
{
    // Without --filial, a company that does not integrate accounting gets an empty branch and
    // nothing is written; otherwise the proposed branch is recorded in the header.
    Filial filial(company, work);
    if (!o.filial) {
        if (!filial.integra()) return std::string();
        const std::string primeira = filial.proposta();
        filial.grava(primeira);
        return primeira;
    }
    switch (filial.defineFilial(*o.filial)) {
    case ResultadoFilial::SemFiliais:
        company.messages().warn("--filial " + *o.filial +
                                ": a empresa não trabalha com filiais (DADOSSIS INTE_CT diferente de \"S\")");
        return std::nullopt;
    // Refused without a message here; only the "no branches" case warns in this function.
    case ResultadoFilial::NaoCadastrada: return std::nullopt;
    case ResultadoFilial::Gravada: break;
    }
    return *o.filial;
}

} // namespace

void BatchHost::proposeMovementType()
{
    proposta = tipoMov_.tipomov();
    // An undefined proposal leaves movement as it was.
    if (proposta.definido) movement = proposta.codigo;
}

int acertaNota(CompanyAccess& company, WorkTables& work, Loader& loader, BatchHost& host, const OpcoesLote& o,
               std::ostream& out)
{
    // A proposal that needs conversion cannot be settled unattended, so the tables are emptied and
    // the run ends with 1 before any option is applied.
    if (host.proposta.converter) {
        // The window closes without handing the invoice over.
        work.empty();
        out << "Importação não realizada: o tipo de movimento precisa ser convertido\n";
        return 1;
    }
    try {
        OpcoesNota opcoes(company, work);
        TipoMov tipoMov(company, work);
        if (o.gtin && o.confirmaGtin) {
            int confirmadas = 0;
            for (const GtinMatch& m : loader.gtinMatches()) {
                // Only lines with a proposal, a reachable record and a still-blank CODITEM are
                // confirmed, each with its first proposed item; confirmaGtin must be set whenever
                // --gtin is.
                if (!m.proposed() || !work.itens().go(m.recno) || !trimmed(work.itens().asString("CODITEM")).empty()) continue;
                o.confirmaGtin(company, work.itens(), &work.dados(), m.items.front());
                ++confirmadas;
            }
            out << "Linhas associadas pelo GTIN: " << confirmadas << "\n";
        }
        if (o.recalcular)
            opcoes.recalcular(o.aproveitar, [&] {
                loader.carregaxml();
                // The reload runs inside the recalculation; a load that does not complete throws,
                // and the catch below turns it into 1.
                if (!loader.completed()) throw LoadError("A nota não pôde ser carregada de novo para o recálculo");
            });
        if (o.consumo) opcoes.zeraTudo();
        if (o.data) opcoes.gravaDataEntrada(*o.data);
        if (o.tipoMov) {
            // The typed code goes through TipoMov::codigo before it is applied, and the CSTs
            // follow from what aplicaTipoMov returns.
            host.movement = TipoMov::codigo(*o.tipoMov);
            tipoMov.aplicaCsts(tipoMov.aplicaTipoMov(host.movement));
        }
        // With neither --filial nor --import, everything asked has been applied.
        if (!o.filial && !o.importar) return 0;
        const std::optional<std::string> codFilial = filial(company, work, o);
        if (!codFilial) return 1;
        if (!o.importar) return 0;

        PedidoImportacao p;
        p.arquivo = host.path;
        p.tipoMov = host.movement;
        p.filial = *codFilial;
        p.codFor = host.code;
        p.ultimoEscolhido = host.path;
        p.carregada = loader.completed();
        p.fornecedorPendente = loader.pendingSupplier().has_value();
        p.reimportar = o.reimportar;
        // An invoice whose authorisation status is not valid: --answer decides, as in the window.
        if (p.carregada && loader.authorization() && !confirmImport(*loader.authorization(), company.messages())) {
            out << "Importação não realizada\n\n";
            return 1;
        }
        ConfirmaImportacao confirma(company, work, o.dirXmlEnt);
        switch (confirma.importa(p)) {
        case ResultadoImportacao::Importada:
            out << "Nota importada; XML arquivado em " << confirma.pastaArquivo().string() << "\n\n";
            return 0;
        case ResultadoImportacao::Cancelada:
            out << "Importação CANCELADA: a nota já foi lançada\n\n";
            return 1;
        case ResultadoImportacao::Recusada:
            out << "Importação não realizada\n\n";
            return 1;
        }
    } catch (const std::exception& e) {
        company.messages().fail(e.what());
    }
    // Reached after an exception, or if importa returns a value the switch does not list.
    return 1;
}

} // namespace korvan::importer
