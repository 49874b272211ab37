/*
 * Owns the company access, the two work tables, the loader and the three helpers that work after a
 * load, and builds them in that order so each receives references to the ones before it. Most
 * methods forward to one of these objects. confirmacao builds a new ConfirmaImportacao on every
 * call over the same company and tables, and the GTIN queries read the loader's results from its
 * last load.
 */
#include "importer/window/import_work.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "importer/company_access.h"
#include "importer/confirmation.h"
#include "importer/filial.h"
#include "importer/window/dialog_messages.h"
#include "importer/invoice_options.h"
#include "importer/loader.h"
#include "importer/tipo_mov.h"
#include "importer/work_tables.h"

namespace korvan::window {

// The initialiser order matches the members' declaration order in the header, which guarantees
// that company_ and tables_ exist before the later members take references to them.
ImportWork::ImportWork(const ImportWindowContext& context, importer::LoaderHost& host)
    : company_(std::make_unique<importer::CompanyAccess>(*context.company, &DialogMessages::instance())),
      tables_(std::make_unique<importer::WorkTables>(*company_, context.headerTable.toStdString(),
                                                     context.itemTable.toStdString())),
      loader_(std::make_unique<importer::Loader>(*company_, *tables_, host)),
      tipoMov_(std::make_unique<importer::TipoMov>(*company_, *tables_)),
      opcoes_(std::make_unique<importer::OpcoesNota>(*company_, *tables_)),
      filial_(std::make_unique<importer::Filial>(*company_, *tables_))
{
}

importer::ConfirmaImportacao ImportWork::confirmacao(const std::string& dirXmlEnt)
{
    return importer::ConfirmaImportacao(*company_, *tables_, dirXmlEnt);
}

// Defaulted here, where the importer types are complete, because the header only forward-declares
// the types its unique_ptr members destroy.
ImportWork::~ImportWork() = default;

void ImportWork::setCadForMaiusculo(const std::string& value) { company_->cadForMaiusculo = value; }
void ImportWork::setNfeSettings(const std::string& tamanhoMaximoMb, const std::string& certificadosConfiaveis)
{
    company_->readNfeSettings(tamanhoMaximoMb, certificadosConfiaveis);
}

void ImportWork::criaTabelasTrabalho()
{
    // The tables are closed before they are re-created: XITEM first, then XDADOS.
    tables_->close();
    tables_->CriaTabelaTempProd();
    tables_->CriaTabelaTempDados();
}

const importer::CompanySettings& ImportWork::leConfiguracao()
{
    company_->reread();
    return company_->settings();
}

const importer::CompanySettings& ImportWork::configuracao() { return company_->settings(); }

bool ImportWork::confirmaSituacao()
{
    // With no status read, the import goes on without asking.
    return !situacao() || importer::confirmImport(*situacao(), company_->messages());
}

void ImportWork::carregaxml() { loader_->carregaxml(); }

bool ImportWork::carregada() const { return loader_->completed(); }

void ImportWork::esvazia() { tables_->empty(); }

void ImportWork::fecha() { tables_->close(); }

bool ImportWork::entregue() const { return tables_->entregue(); }

bool ImportWork::tabelasExistem() const
{
    // With an error_code, a failed check counts as false instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(tables_->headerPath(), ec) && std::filesystem::exists(tables_->itemPath(), ec);
}

store::Table* ImportWork::dados() { return tables_->isOpen() ? &tables_->dados() : nullptr; }

store::Table* ImportWork::itens() { return tables_->isOpen() ? &tables_->itens() : nullptr; }

const importer::AuthorizationStatus* ImportWork::situacao() const
{
    return loader_->authorization() ? &*loader_->authorization() : nullptr;
}

const std::vector<importer::GtinMatch>& ImportWork::gtin() const { return loader_->gtinMatches(); }

const importer::GtinMatch* ImportWork::gtinDaLinha(uint32_t recno) const
{
    // In record order (matchLines): a binary search, as the grid asks for every cell it paints.
    const auto& matches = loader_->gtinMatches();
    // lower_bound requires the matches sorted by recno. With recnos 3, 7 and 9, asking for 7 finds
    // a match; asking for 8 stops at 9, whose recno differs, so the result is null.
    const auto it = std::lower_bound(matches.begin(), matches.end(), recno,
                                     [](const importer::GtinMatch& m, uint32_t r) { return m.recno < r; });
    return it != matches.end() && it->recno == recno ? &*it : nullptr;
}

bool ImportWork::fornecedorPendente() const { return loader_->pendingSupplier().has_value(); }

std::string ImportWork::confirmaFornecedor(const std::string& codEst) { return loader_->confirmSupplier(codEst); }

} // namespace korvan::window
