#include "importer/work_tables.h"

#include <exception>
#include <system_error>

#include "importer/layouts.h"
#include "importer/loader_host.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/index.h"
#include "store/path.h"
#include "toolkit/text.h"

namespace korvan::importer {

namespace fs = std::filesystem;

namespace {

// Windows-1252 language byte: the work tables hold text as the program has it.
constexpr uint8_t kMarkWin1252 = 0x03;

void removeFile(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    const fs::path p = store::findFile(dir, name);
    if (fs::exists(p, ec)) fs::remove(p, ec);
}

bool existsIn(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    return fs::exists(store::findFile(dir, name), ec);
}

// Builds `name`.DBF from `layout`; false (after the ERP's message) when the file cannot be made.
bool buildTable(const fs::path& dir, const std::string& name, std::span<const FieldSpec> layout, int filialWidth)
{
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        fail("Erro na criação do arquivo " + name + " !!");
        return false;
    }
    store::TableBuilder builder(dir / (name + ".DBF"));
    builder.setCodePageMark(kMarkWin1252);
    bool ok = true;
    for (const FieldSpec& f : layout)
        ok = builder.addField(f.name, f.type, f.width == 0 ? filialWidth : f.width, f.decimals) && ok;
    if (!ok || !builder.execute()) fail("Erro na criação da tabela " + name + ".DBF!");
    return true;
}

} // namespace

WorkTables::WorkTables(CompanyAccess& company, std::string headerName, std::string itemName)
    : company_(company), headerName_(std::move(headerName)), itemName_(std::move(itemName))
{
}

WorkTables::~WorkTables() = default;

fs::path WorkTables::headerPath() const { return company_.file(headerFileName()); }
fs::path WorkTables::itemPath() const { return company_.file(itemFileName()); }

void WorkTables::CriaTabelaTempProd() { recreate(itemName_, "coditem", false); }
void WorkTables::CriaTabelaTempDados() { recreate(headerName_, "chave", true); }

void WorkTables::recreate(const std::string& name, const std::string& key, bool header)
{
    const fs::path dir = company_.directory();
    const std::string index = "x" + name;
    if (existsIn(dir, name + ".dbf") || existsIn(dir, index + ".cdx")) {
        close();
        removeFile(dir, name + ".dbf");
        removeFile(dir, index + ".cdx");
    }
    close();
    if (!header) {
        if (!buildTable(dir, name, xitemLayout(), 0)) return;
    } else {
        // The branch field is as wide as the company's branch-code mask. A blank mask would give a
        // field of width 0, which no xBase engine reads: the field then gets one character.
        try {
            const int filial = std::max(1, toolkit::charCount(company_.dadosSis("MASC_FIL")));
            if (!buildTable(dir, name, xdadosLayout(), filial)) return;
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }
    criaIndices(name, index, key);
}

void WorkTables::CriaTabelaSIFPROD()
{
    const fs::path dir = company_.directory();
    if (existsIn(dir, "sifprod.dbf")) {
        if (!existsIn(dir, "sicdfpro.cdx")) criaIndices("sifprod", "sicdfpro", "cnpj+codpxml");
        return;
    }
    if (!buildTable(dir, "sifprod", sifprodLayout(), 0)) return;
    criaIndices("sifprod", "sicdfpro", "cnpj+codpxml");
}

void WorkTables::criaIndices(const std::string& sTabela, const std::string& sIndice, const std::string& sChave)
{
    try {
        const fs::path dir = company_.directory();
        if (existsIn(dir, sIndice + ".cdx")) return;
        const fs::path table = store::findFile(dir, sTabela + ".DBF");
        std::error_code ec;
        fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        store::OpenOptions opts;
        opts.mode = store::ShareMode::Exclusive;
        auto t = store::Table::open(table, opts);
        store::createIndexTag(*t, dir / (sIndice + ".cdx"), sIndice, sChave);
    } catch (const std::exception& e) {
        fail("Erro na criação do indice: " + sIndice + "\r" + "na tabela: " + sTabela + "  " + e.what());
    }
}

std::unique_ptr<store::Table> WorkTables::openExclusive(const std::string& name)
{
    store::OpenOptions opts;
    opts.mode = store::ShareMode::Exclusive;
    opts.indexFiles.push_back(company_.file("x" + name + ".cdx"));
    return store::Table::open(company_.file(name + ".dbf"), opts);
}

void WorkTables::openForLoad()
{
    close();
    itens_ = openExclusive(itemName_);
    itens_->zap();
    dados_ = openExclusive(headerName_);
    dados_->zap();
}

store::Table& WorkTables::dados()
{
    if (!dados_) throw store::StoreError("A tabela " + headerFileName() + " não está aberta");
    return *dados_;
}

store::Table& WorkTables::itens()
{
    if (!itens_) throw store::StoreError("A tabela " + itemFileName() + " não está aberta");
    return *itens_;
}

void WorkTables::empty()
{
    if (!dados_) dados_ = openExclusive(headerName_);
    if (!itens_) itens_ = openExclusive(itemName_);
    if (dados_->state() != store::Table::State::Browse) dados_->cancel();
    if (itens_->state() != store::Table::State::Browse) itens_->cancel();
    dados_->zap();
    itens_->zap();
}

void WorkTables::close()
{
    dados_.reset();
    itens_.reset();
}

} // namespace korvan::importer
