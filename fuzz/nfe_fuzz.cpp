// The NF-e loader and its authorisation status over hostile documents: the input is the file. It
// is loaded into the work tables of a demo company in a scratch folder (every question answered No,
// so nothing reaches FORNECED), from an in-memory file.
// Any refusal is fine; a crash, a hang or a leak is not. Beyond that, the green status must be
// earned: when the status is green, the infNFe the loader read is the one the signature covers
// (same canonical bytes), and the header row holds the issuer and total of that signed infNFe.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "company/clock.h"
#include "company/company.h"
#include "fuzz/fuzz_support.h"
#include "importer/authorization.h"
#include "importer/company_access.h"
#include "importer/load_error.h"
#include "importer/loader.h"
#include "importer/nfe_document.h"
#include "importer/work_tables.h"
#include "store/path.h"
#include "tools/demo/demo_company.h"

namespace {

using namespace korvan;

struct World {
    World()
    {
        const std::filesystem::path root = fuzz::scratchFolder() / "drive";
        demo::Options o;
        o.root = root;
        o.samples = false;
        demo::writeCompany(o);
        store::setDriveRoot(root);
        erp = std::make_unique<company::Company>(company::systemClock(), QStringLiteral("C:"));
        erp->setCompanyDirectory(QStringLiteral("C:\\SIS\\FIRMA1"));
        erp->setWorkTables(QStringLiteral("XDADOS01"), QStringLiteral("XITEM01"));
        access = std::make_unique<importer::CompanyAccess>(*erp, &messages);
        work = std::make_unique<importer::WorkTables>(*access, "XDADOS01", "XITEM01");
        work->CriaTabelaTempProd();
        work->CriaTabelaTempDados();
        loader = std::make_unique<importer::Loader>(*access, *work, host);
    }
    importer::RecordedMessages messages;   // every question answered No
    importer::FieldsHost host;
    std::unique_ptr<company::Company> erp;
    std::unique_ptr<importer::CompanyAccess> access;
    std::unique_ptr<importer::WorkTables> work;
    std::unique_ptr<importer::Loader> loader;
};

World& world()
{
    static World* w = new World();   // lives until the process ends (its folder is removed then)
    return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    const std::string input(reinterpret_cast<const char*>(data), size);
    w.messages.clear();

    // The status check alone, on the bytes in memory.
    std::unique_ptr<importer::NfeDocument> doc;
    std::optional<importer::AuthorizationStatus> status;
    try {
        doc = std::make_unique<importer::NfeDocument>(importer::XmlBytes{input});
        status = importer::checkAuthorization(*doc);
    } catch (const importer::LoadError&) {
    }
    if (status && status->color() == importer::AuthorizationStatus::Color::Green) {
        // What the loader reads is what was signed, byte for byte in canonical form.
        if (status->signature.digested.empty() || importer::canonicalXml(doc->infNFe()) != status->signature.digested)
            __builtin_trap();
    }

    // The whole load, from an in-memory file.
    fuzz::MemFile file("nfe", input);
    if (!file.ok()) return 0;
    w.host.path = file.path().string();
    w.host.code.clear();
    bool completed = false;
    try {
        w.loader->carregaxml();
        completed = w.loader->completed();
    } catch (const std::exception&) {
    }
    const auto& loaded = w.loader->authorization();
    if (completed && loaded && loaded->color() == importer::AuthorizationStatus::Color::Green) {
        if (!status || status->color() != importer::AuthorizationStatus::Color::Green) __builtin_trap();
        // The header holds the signed issuer and total: the signed infNFe read on its own.
        try {
            const importer::NfeDocument signedPart(
                importer::XmlBytes{"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + status->signature.digested + "</NFe>"});
            const pugi::xml_node inf = signedPart.infNFe();
            store::Table& dados = w.work->dados();
            if (!dados.first()) __builtin_trap();
            const pugi::xml_node emit = importer::child(inf, "emit");
            if (dados.asString("CNPJE") != importer::text(emit, "CNPJ")) __builtin_trap();
            const auto vNF = importer::parseDecimal(importer::text(importer::child(importer::child(inf, "total"), "ICMSTot"), "vNF"));
            if (!vNF || std::abs(dados.asFloat("VRTOTNOTA") - *vNF) > 0.005) __builtin_trap();
        } catch (const importer::LoadError&) {
            __builtin_trap();   // the signed infNFe is a document the loader read
        }
    }
    return 0;
}
