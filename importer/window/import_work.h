#pragma once
// The import work behind the window: the company as the loader sees it, the two work tables and
// the loader (carregaxml). The window calls only this class, so that the import layer's classes
// can change without the window following them.
//
//     ImportWork work(context, host);
//     work.criaTabelasTrabalho();         // at creation: XITEM, then XDADOS, re-created empty
//     work.carregaxml();                  // the document the host names
//     work.dados();                       // the XDADOS table (nullptr while closed)
//     work.esvazia();                     // a cancelled invoice: XDADOS, then XITEM emptied
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "importer/window/window_context.h"

namespace korvan::store {
class Table;
}

namespace korvan::importer {
struct AuthorizationStatus;
struct GtinMatch;
class CompanyAccess;
class ConfirmaImportacao;
class Filial;
struct CompanySettings;
class Loader;
class LoaderHost;
class OpcoesNota;
class TipoMov;
class WorkTables;
} // namespace korvan::importer

namespace korvan::window {

class ImportWork {
public:
    ImportWork(const ImportWindowContext& context, importer::LoaderHost& host);
    ~ImportWork();
    ImportWork(const ImportWork&) = delete;
    ImportWork& operator=(const ImportWork&) = delete;

    // INI GERAL CadForMaiusculo, for a supplier registered by the next load.
    void setCadForMaiusculo(const std::string& value);
    // INI NFE TamanhoMaximoXML (megabytes) and CertificadosConfiaveis (folder), for the next load.
    void setNfeSettings(const std::string& tamanhoMaximoMb, const std::string& certificadosConfiaveis);

    // The company's settings (DADOSSIS), read again (leConfiguracao, at the window's creation) or as
    // last read; the loader, the window and the catalogue work share them. Throw StoreError.
    const importer::CompanySettings& leConfiguracao();
    const importer::CompanySettings& configuracao();
    // The company access the catalogue work is given (settings and messages with it).
    importer::CompanyAccess& acesso() { return *company_; }

    // CriaTabelaTempProd, then CriaTabelaTempDados.
    void criaTabelasTrabalho();
    // Loads the document the host names. Throws what the loader throws (LoadError, StoreError).
    void carregaxml();
    // Whether the last load ran to its end.
    bool carregada() const;
    // Empties XDADOS and then XITEM (opening them when closed).
    void esvazia();
    // Whether the last import handed the invoice over (XDADOS holds its row).
    bool entregue() const;
    // Whether both work-table files exist.
    bool tabelasExistem() const;
    // Closes both work tables.
    void fecha();

    // The work tables while open (nullptr when closed).
    store::Table* dados();
    store::Table* itens();

    // The authorisation status of the document the last load read (null when none was read).
    const importer::AuthorizationStatus* situacao() const;

    // "Impor&tar"'s question for a document whose status needs it; true when the import may go on.
    bool confirmaSituacao();

    // The last load's lines matched by their barcode (importer/gtin.h), and the one of XITEM
    // record `recno` (null when that line has none).
    const std::vector<importer::GtinMatch>& gtin() const;
    const importer::GtinMatch* gtinDaLinha(uint32_t recno) const;

    // A supplier registered by the last load waits for its state code.
    bool fornecedorPendente() const;
    // Inserts it with state code `codEst`; returns the code it got.
    std::string confirmaFornecedor(const std::string& codEst);

    // After the load: the movement type, the tax options and the hand-over, on these work tables.
    importer::TipoMov& tipoMov() { return *tipoMov_; }
    importer::OpcoesNota& opcoes() { return *opcoes_; }
    // The branch field's check and the header's FILIAL.
    importer::Filial& filial() { return *filial_; }
    // The hand-over with archive folder `dirXmlEnt` (INI DIRXMLENT).
    importer::ConfirmaImportacao confirmacao(const std::string& dirXmlEnt);

private:
    std::unique_ptr<importer::CompanyAccess> company_;
    std::unique_ptr<importer::WorkTables> tables_;
    std::unique_ptr<importer::Loader> loader_;
    std::unique_ptr<importer::TipoMov> tipoMov_;
    std::unique_ptr<importer::OpcoesNota> opcoes_;
    std::unique_ptr<importer::Filial> filial_;
};

} // namespace korvan::window
