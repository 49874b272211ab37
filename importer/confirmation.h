#pragma once
// Handing a loaded invoice over to the ERP ("Impor&tar"), and two smaller operations of the import
// window: every line's ERP item code made the supplier's ("C&od \r\nForn=Cli") and the copy of a
// document received by e-mail (copiaXMLBackup).
//
//     ConfirmaImportacao confirma(company, work, dirXmlEnt);
//     switch (confirma.importa(pedido)) {
//     case ResultadoImportacao::Recusada: ...   // the user fixes what the message said
//     case ResultadoImportacao::Cancelada: ...  // already entered: work tables emptied, close
//     case ResultadoImportacao::Importada: ...  // header completed, XML archived, close
//     }
//
// What the ERP finds afterwards: after Importada, XDADOS with CODMOV, FILIAL and CODFOR, XITEM
// with every line's CODITEM, SIFPROD with each known association's CFOP and the XML in the archive
// folder as <access key>.xml; after Cancelada, both work tables empty. Recusada writes nothing the
// ERP sees. The header row reaches XDADOS last (WorkTables::entrega), after SIFPROD, the archive
// copy and every line: a failure or a kill before it leaves XDADOS empty. SINFENT2 and FORNECED are
// read by SQL with bound values.
#include <filesystem>
#include <optional>
#include <string>

#include "importer/company_access.h"
#include "importer/work_tables.h"

namespace korvan::importer {

// What "Impor&tar" takes from the window.
struct PedidoImportacao {
    std::string arquivo;           // the document (the file label's path)
    std::string tipoMov;           // edtTipoMov
    std::string filial;            // btnFilial
    std::string codFor;            // btnCodFor
    std::string ultimoEscolhido;   // the file last chosen in the open dialog ("" when none)
    std::string chaveRFB;          // the access key a portal window gave ("" when none)
    // A document the mailbox saved into the archive folder in this run ("" when none): its own
    // file there is no earlier import.
    std::string recebido;
    bool carregada = false;        // the document's load ran to its end
    bool fornecedorPendente = false;   // a supplier registered by the load waits for confirmation
    // The answer to "import again?" when the archive folder already holds the key's XML and the
    // ERP has not entered the invoice yet: unset, the user is asked; set, the answer given
    // beforehand (the unattended mode's: No unless its option says otherwise).
    std::optional<bool> reimportar;
};

enum class ResultadoImportacao {
    Recusada,    // a message said what is missing; nothing written; the window stays open
    Cancelada,   // the ERP already has the invoice: work tables emptied; the window closes
    Importada,   // handed over; the window closes
};

class ConfirmaImportacao {
public:
    // `dirXmlEnt`: the archive folder's name (INI AMBIENTE DIRXMLENT), relative to the company
    // folder; empty makes the company folder the archive folder.
    ConfirmaImportacao(CompanyAccess& company, WorkTables& work, std::string dirXmlEnt);

    // The archive folder on this machine.
    std::filesystem::path pastaArquivo() const;

    // btnImportarClick, in its order: a load that did not complete is refused; movement type;
    // duplicate by access key, then by number (its last six characters, then all nine), series
    // (compared as numbers: "1" is "001") and supplier CNPJ; every line associated; the supplier
    // registered in FORNECED and confirmed; an access key of 44 digits (the archived file's name);
    // when the archive folder holds <key>.xml already (imported before, not entered by the ERP
    // yet), the question naming that file and its date, No refusing as the checks above do; the
    // header completed when its codmov is blank; the lines' CFOP into their SIFPROD
    // associations; the XML copied into the archive folder; the header row handed over, last. A
    // document from the portal (chaveRFB) is deleted once its archived copy is there, and only
    // then. Throws StoreError / SqlError (nothing handed over).
    ResultadoImportacao importa(const PedidoImportacao& pedido);

    // igualaCodigos: every line's CODITEM becomes its CODPXML right-aligned to `largura` (the
    // item-code width), associated or not, without looking the code up in ITEM.
    void igualaCodigos(int largura);

    // copiaXMLBackup: the document `arquivo`, when the archive folder lacks <key>.xml, copied into
    // the company folder's xmlbackup folder as <key>.xml (an existing file is kept). Returns the
    // path the file label is to name: the copy written, or `arquivo` when nothing was copied ("Falha"
    // shown when the copy failed, a clear message when the document has no access key).
    std::string copiaXMLBackup(const std::string& arquivo);

private:
    CompanyAccess& company_;
    WorkTables& work_;
    std::string dirXmlEnt_;
};

// True for an access key that can name an archived file: exactly 44 digits.
bool chaveValida(const std::string& chave);

// The question asked before importing again an invoice whose XML `arquivado` is in the archive
// folder: the file and its modification time (local, dd/mm/aaaa hh:mm).
std::string perguntaReimportacao(const std::filesystem::path& arquivado);

} // namespace korvan::importer
