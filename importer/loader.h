#pragma once
// The NF-e loader (carregaxml): from the document the window names to the work tables.
//
//     Loader loader(company, work, window);
//     try {
//         loader.carregaxml();
//     } catch (const std::exception& e) {
//         fail(loadErrorMessage(e));          // " Erro ao abrir o Arquivo XML \r" + the reason
//     }
//     if (loader.pendingSupplier()) loader.confirmSupplier(codEst);   // the supplier panel
//
// In order: both work tables held exclusively and emptied; the document read; the XDADOS row
// (key, header, transport, totals); the supplier step; one XITEM row per item line; the movement
// type proposed by the window; the closing totals and the company's PIS/COFINS rates.
//
// The loader writes only the work tables. It reads SIFPROD, ITEM, FORNECED, DADOSSIS and SICEP; a
// supplier registered from the invoice reaches FORNECED only through confirmSupplier. A load that
// fails leaves what it wrote in the work tables and completed() false: the import refuses it.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "importer/authorization.h"
#include "importer/company_access.h"
#include "importer/gtin.h"
#include "importer/loader_host.h"
#include "importer/supplier.h"
#include "importer/work_tables.h"

namespace korvan::importer {

class Loader {
public:
    Loader(CompanyAccess& company, WorkTables& work, LoaderHost& host);

    // Loads the document named by the host. Throws LoadError or store::StoreError; a missing
    // work-table file is reported and closes the window instead.
    void carregaxml();

    // True after a load that ran to its end; false before, while, or after one that failed.
    bool completed() const { return completed_; }

    // The authorisation status of the document the last load read (none when it could not be read).
    const std::optional<AuthorizationStatus>& authorization() const { return authorization_; }

    // The last load's lines without an association whose barcode some active ERP item carries (one
    // item: a proposal; more: candidates). Nothing is written for them: a proposal becomes the
    // line's item only when confirmed (as the association window does), and the hand-over counts
    // a line that is only proposed as not associated.
    const std::vector<GtinMatch>& gtinMatches() const { return gtinMatches_; }

    // The supplier registered by the last load and not yet confirmed.
    const std::optional<PendingSupplier>& pendingSupplier() const { return pending_; }
    // Inserts the pending supplier into FORNECED with state code `codEst` and returns its code (a
    // new code when another supplier took the one shown meanwhile; CODFOR and the window follow).
    std::string confirmSupplier(const std::string& codEst);
    void discardPendingSupplier() { pending_.reset(); }

private:
    void writeHeader(pugi::xml_node inf, store::Table& dados);

    CompanyAccess& company_;
    WorkTables& work_;
    LoaderHost& host_;
    bool completed_ = false;
    std::optional<AuthorizationStatus> authorization_;
    std::optional<PendingSupplier> pending_;
    std::vector<GtinMatch> gtinMatches_;
};

// The text a caller shows for a failed load: " Erro ao abrir o Arquivo XML \r" + the reason.
std::string loadErrorMessage(const std::exception& e);

} // namespace korvan::importer
