#pragma once
// Unattended load: the work tables re-created as the window does at start, the document loaded as
// the file button does, and the header and item lines printed as readable tables. Messages and
// questions go through the caller's Messages (the unattended mode's PrintedMessages writes them to
// standard error and answers them). A supplier the user chose to register is inserted at once, with the
// state code of its state in SIESTEST (converted as the supplier panel converts the one chosen).
//
// Only --import hands the invoice over: every other end of the run (a load alone, a refusal, a
// failure) leaves both work tables empty for the ERP, after printing what was loaded.
//
//     ImportacaoXML \SIS\FIRMA1 XDADOS01 XITEM01 --batch --load NOTA.xml --answer yes
#include <ostream>
#include <string>

#include "company/company.h"
#include "importer/batch_settle.h"
#include "importer/messages.h"

namespace korvan::importer {

class WorkTables;
struct AuthorizationStatus;

struct BatchLoadOptions {
    std::string headerTable;       // command-line parameter 2
    std::string itemTable;         // command-line parameter 3
    std::string xmlFile;           // the document (ERP or native path)
    std::string cadForMaiusculo;   // INI GERAL CadForMaiusculo
    std::string tamanhoMaximoXml;  // INI NFE TamanhoMaximoXML (megabytes; empty: 10)
    std::string certificadosConfiaveis;   // INI NFE CertificadosConfiaveis (folder; empty: chain not checked)
    OpcoesLote lote;               // what is settled after the load, and the import
};

// Loads for `company` (its directories set) and settles the invoice as `options.lote` says
// (importer/batch_settle.h). 0 when the load completed (and, with --import, the invoice was handed
// over), 1 when it failed or was refused (the reason was shown through `messages`), also when
// another run holds the work tables (nothing of them touched).
int runBatchLoad(company::Company& company, const BatchLoadOptions& options, Messages& messages, std::ostream& out);

// The document's authorisation status: "Situação (verde|amarelo|vermelho): " + the status line,
// then each reason the invoice is not valid.
void printAuthorization(const AuthorizationStatus& status, std::ostream& out);

// The loaded XDADOS row (column and value) and the XITEM rows (the main columns), as tables.
void printWorkTables(WorkTables& work, std::ostream& out);

} // namespace korvan::importer
