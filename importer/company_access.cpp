#include "importer/company_access.h"

#include <charconv>

#include "store/path.h"

namespace korvan::importer {

namespace fs = std::filesystem;

namespace {

// Maps the enum to the logical name company::Company::open knows; a value outside the enum gives
// an empty name.
const char* logicalName(CompanyTable which)
{
    switch (which) {
    case CompanyTable::DadosSis: return "DADOSSIS";
    case CompanyTable::Forneced: return "FORNECED";
    case CompanyTable::Item: return "ITEM";
    case CompanyTable::Sifprod: return "SIFPROD";
    }
    return "";
}

int toInt(const std::string& s)
{
    int v = 0;
    const char* b = s.data();
    while (b < s.data() + s.size() && *b == ' ') ++b;
    // Leading blanks are skipped and the digits that follow are read; text with no number leaves
    // 0, and "12x" gives 12.
    std::from_chars(b, s.data() + s.size(), v);
    return v;
}

// The whole text, blanks around it aside, is a whole number.
bool tipoInteiro(const std::string& s)
{
    size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    if (s[b] == '+' || s[b] == '-') ++b;
    // A sign on its own fails here: "+" moves b past e.
    if (b > e) return false;
    for (size_t i = b; i <= e; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

} // namespace

CompanyAccess::CompanyAccess(company::Company& company, Messages* messages)
    : company_(company), messages_(messages ? messages : &Messages::standardError())
{
}

CompanyAccess::~CompanyAccess() = default;

std::string CompanyAccess::systemDirectory() const { return company_.systemDirectory().toStdString(); }

fs::path CompanyAccess::directory() const { return company::nativePath(company_.companyDirectory()); }

fs::path CompanyAccess::file(const std::string& name) const { return store::findFile(directory(), name); }

std::unique_ptr<store::Table> CompanyAccess::openTable(CompanyTable which, store::ShareMode mode)
{
    return company_.open(logicalName(which), mode);
}

const CompanySettings& CompanyAccess::settings()
{
    // Cached until reread(); an exception while reading leaves the flag false, so the next call
    // tries again.
    if (settingsRead_) return settings_;
    auto t = openTable(CompanyTable::DadosSis);
    CompanySettings s;
    if (t->first()) {
        auto text = [&](const char* column) {
            // A column the schema lacks reads as empty text, which toInt turns into 0.
            return t->schema().indexOf(column) < 0 ? std::string() : t->asString(column);
        };
        s.row = true;
        s.tipoEmpresa = text("tp_empresa");
        s.tamItem = toInt(text("tam_item"));
        s.tipoItem = toInt(text("tipo_item"));
        // The values the company's configuration holds come from it (the data module's view),
        // when it has been read; a company without it (tests, tools) reads them here.
        const company::Configuration& c = company_.config;
        // The configuration's values are used once it has been read; otherwise DADOSSIS is read
        // directly.
        s.aprovST = c.read ? c.aprovST.toStdString() : text("lap_st");
        s.aprovIPI = c.read ? c.aprovIPI.toStdString() : text("lap_ipi");
        s.mascCT = c.read ? c.mascCT.toStdString() : text("MASC_CT");
        s.mascFil = text("MASC_FIL");
        s.codctA = text("codct_a");
        s.forsitA = text("forsit_a");
        // Only an exact "S" after trimming counts, so "s" or "Sim" read as false.
        auto sim = [&](const char* column) {
            std::string v = text(column);
            while (!v.empty() && v.back() == ' ') v.pop_back();
            while (!v.empty() && v.front() == ' ') v.erase(v.begin());
            return v == "S";
        };
        s.uf = text("uf");
        s.integraContabil = sim("inte_ct");
        s.cfgPisCof = sim("cfg_piscof");
        s.cfgEfdpc = sim("cfg_efdpc");
        const int tipo = toInt(s.tipoEmpresa);
        // Both checks are needed: toInt reads "2x" as 2, but tipoInteiro rejects it, so the rates
        // are read only for a plain 1, 2 or 3.
        if (tipo >= 1 && tipo <= 3 && tipoInteiro(s.tipoEmpresa)) {
            s.taxasLidas = true;
            if (t->schema().indexOf("ale_pis") >= 0) s.alePis = t->asFloat("ale_pis");
            if (t->schema().indexOf("ale_cofins") >= 0) s.aleCofins = t->asFloat("ale_cofins");
        }
    }
    // Stored even when DADOSSIS has no row, so an empty table is not opened again until reread().
    settings_ = s;
    settingsRead_ = true;
    return settings_;
}

void CompanyAccess::readNfeSettings(const std::string& tamanhoMaximoMb, const std::string& certificadosConfiaveis)
{
    std::string mb;
    for (char c : tamanhoMaximoMb)
        if (c != ' ') mb += c == ',' ? '.' : c;
    double v = 0;
    const auto r = std::from_chars(mb.data(), mb.data() + mb.size(), v);
    // An empty, malformed, non-positive or over-1024 value keeps the current cap (10 MB unless set
    // before).
    if (!mb.empty() && r.ec == std::errc() && r.ptr == mb.data() + mb.size() && v > 0 && v <= 1024)
        maxXmlBytes = std::uintmax_t(v * 1024 * 1024);
    const std::string folder = certificadosConfiaveis;
    // An all-blank folder becomes an empty path, so the signer's certificate chain is not checked.
    trustedRoots = folder.find_first_not_of(' ') == std::string::npos ? fs::path() : store::resolvePath(folder);
}

} // namespace korvan::importer
