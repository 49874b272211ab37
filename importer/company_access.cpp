#include "importer/company_access.h"

#include <charconv>

#include "store/path.h"

namespace korvan::importer {

namespace fs = std::filesystem;

namespace {

struct TableDef {
    const char* file;
    bool oem;
    std::vector<const char*> indexes;
};

const TableDef& tableDef(CompanyTable which)
{
    static const TableDef defs[] = {
        {"DADOSSIS.DBF", false, {}},
        {"FORNECED.dbf", true, {"LFNOMFOR", "LFFATFOR", "LFCGCFOR", "LFCODFOR"}},
        {"ITEM.dbf", true, {"CODITEM", "SIDESCIT", "SIORIGIT"}},
        {"sifprod.dbf", false, {"sicdfpro"}},
    };
    return defs[int(which)];
}

int toInt(const std::string& s)
{
    int v = 0;
    const char* b = s.data();
    while (b < s.data() + s.size() && *b == ' ') ++b;
    std::from_chars(b, s.data() + s.size(), v);
    return v;
}

} // namespace

CompanyAccess::CompanyAccess(std::string companyDir, std::string systemDir)
    : companyDir_(std::move(companyDir)), systemDir_(std::move(systemDir))
{
    sql_.setPath(companyDir_);
    sql_.declareIndexFiles("forneced", {"LFNOMFOR", "LFFATFOR", "LFCGCFOR", "LFCODFOR"});
    sql_.declareIndexFiles("item", {"CODITEM", "SIDESCIT", "SIORIGIT"});
    sql_.declareIndexFiles("sifprod", {"sicdfpro"});
}

CompanyAccess::~CompanyAccess() = default;

fs::path CompanyAccess::directory() const { return store::resolvePath(companyDir_); }

fs::path CompanyAccess::file(const std::string& name) const { return store::findFile(directory(), name); }

std::unique_ptr<store::Table> CompanyAccess::openTable(CompanyTable which, store::ShareMode mode, bool readOnly)
{
    const TableDef& def = tableDef(which);
    store::OpenOptions opts;
    opts.mode = mode;
    opts.oem = def.oem;
    opts.readOnly = readOnly;
    for (const char* ix : def.indexes) opts.indexFiles.push_back(file(std::string(ix) + ".cdx"));
    auto table = store::Table::open(file(def.file), opts);
    if (which == CompanyTable::Forneced && fornecedBeforePost) table->setBeforePost(fornecedBeforePost);
    return table;
}

std::string CompanyAccess::dadosSis(const std::string& column)
{
    auto t = openTable(CompanyTable::DadosSis, store::ShareMode::Shared, true);
    if (!t->first() || t->schema().indexOf(column) < 0) return {};
    return t->asString(column);
}

const CompanySettings& CompanyAccess::settings()
{
    if (settingsRead_) return settings_;
    auto t = openTable(CompanyTable::DadosSis, store::ShareMode::Shared, true);
    CompanySettings s;
    if (t->first()) {
        auto text = [&](const char* column) {
            return t->schema().indexOf(column) < 0 ? std::string() : t->asString(column);
        };
        s.tipoEmpresa = text("tp_empresa");
        s.tamItem = toInt(text("tam_item"));
        s.aprovST = text("lap_st");
        s.aprovIPI = text("lap_ipi");
        s.mascCT = text("MASC_CT");
        s.mascFil = text("MASC_FIL");
        s.codctA = text("codct_a");
        s.forsitA = text("forsit_a");
        const int tipo = toInt(s.tipoEmpresa);
        if (tipo >= 1 && tipo <= 3) {
            if (t->schema().indexOf("ale_pis") >= 0) s.alePis = t->asFloat("ale_pis");
            if (t->schema().indexOf("ale_cofins") >= 0) s.aleCofins = t->asFloat("ale_cofins");
        }
    }
    settings_ = s;
    settingsRead_ = true;
    return settings_;
}

} // namespace korvan::importer
