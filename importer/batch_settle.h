#pragma once
// Unattended mode after the load: what the user would settle in the import window, given on the
// command line and applied in the window's order, and the hand-over to the ERP.
//
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 --batch --load NOTA.xml
//         [--uncheck ICMS,PIS,COFINS,MOVEST] [--consumo] [--data dd/mm/yyyy]
//         [--tipomov CODE] [--filial CODE] [--import] [--reimport] [--gtin]
//
// Order: the lines proposed by their barcode confirmed (--gtin), the taxes not taken as credit and "&Recalcular" (--uncheck), use or consumption
// (--consumo), the entry date (--data), the movement type typed and left (--tipomov; without it
// the proposal stands, as in the window), the branch field passed through (--filial, checked
// against CTFILIAL; with --import and no --filial the first branch, as the window proposes it,
// when the company integrates accounting), and "Impor&tar" (--import).
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "importer/company_access.h"
#include "importer/invoice_options.h"
#include "importer/loader.h"
#include "importer/loader_host.h"
#include "importer/tipo_mov.h"
#include "importer/work_tables.h"

namespace korvan::importer {

struct OpcoesLote {
    std::optional<std::string> tipoMov;   // --tipomov
    std::optional<std::string> filial;    // --filial
    std::optional<std::string> data;      // --data
    bool recalcular = false;              // --uncheck given: recalculate with `aproveitar`
    Aproveitar aproveitar;
    bool consumo = false;                 // --consumo
    bool importar = false;                // --import
    std::string dirXmlEnt;                // the archive folder's name (INI AMBIENTE DIRXMLENT)
    bool gtin = false;                    // --gtin: the barcode proposals confirmed
    // --reimport: an invoice whose XML the archive folder holds already (imported before, not
    // entered by the ERP yet) is imported again; without it the question is answered No.
    bool reimportar = false;
    // How a proposal is confirmed (the association window's work, which the program gives): the
    // company, the XITEM table standing on the line, the XDADOS row, the item code.
    std::function<void(CompanyAccess& company, store::Table& itens, store::Table* dados, const std::string& coditem)>
        confirmaGtin;
};

// The loader's host in unattended mode: plain fields, and the movement type proposed after the
// lines as the window proposes it.
class BatchHost : public FieldsHost {
public:
    explicit BatchHost(TipoMov& tipoMov) : tipoMov_(tipoMov) {}
    void proposeMovementType() override;
    Proposta proposta;

private:
    TipoMov& tipoMov_;
};

// Applies `o` to the completed load and hands the invoice over when asked; messages go through the
// company access's Messages and a summary line to `out`. 0 when the invoice was handed over (or, without
// --import, when everything applied); 1 when it was refused, cancelled as already entered, or an
// option failed.
int acertaNota(CompanyAccess& company, WorkTables& work, Loader& loader, BatchHost& host, const OpcoesLote& o,
               std::ostream& out);

} // namespace korvan::importer
