/*
 * Manages one run's files in the company folder: XITEM and XDADOS with their index files, the
 * SIFPROD association table, the side-file locks, and a private header table. reserva runs before
 * recreate or openForLoad touch any file. openForLoad opens both work tables exclusively, empties
 * them and creates the private table that dados() returns. entrega copies that table's row into
 * XDADOS, while empty() clears everything. close() removes the private folder and releases the
 * tables but keeps the locks, which only the destructor gives up.
 */
#include "importer/work_tables.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "importer/layouts.h"
#include "importer/loader_host.h"
#include "store/edit_guard.h"
#include "store/dbf_file.h"
#include "store/error.h"
#include "store/fault.h"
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
    // Errors stay in ec: a file that is missing or cannot be removed is left as it is.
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
bool buildTable(Messages& messages, const fs::path& dir, const std::string& name, std::span<const FieldSpec> layout,
                int filialWidth)
{
    std::error_code ec;
    // Without the folder the ERP's message is shown and false is returned, before any builder is
    // made.
    if (!fs::is_directory(dir, ec)) {
        messages.fail("Erro na criação do arquivo " + name + " !!");
        return false;
    }
    store::TableBuilder builder(dir / (name + ".DBF"));
    builder.setCodePageMark(kMarkWin1252);
    // ok collects every addField result so that every field is still attempted. A layout width of
    // 0 marks the branch field, which takes filialWidth.
    bool ok = true;
    for (const FieldSpec& f : layout)
        ok = builder.addField(f.name, f.type, f.width == 0 ? filialWidth : f.width, f.decimals) && ok;
    if (!ok || !builder.execute()) messages.fail("Erro na criação da tabela " + name + ".DBF!");
    return true;
}

} // namespace

WorkTables::WorkTables(CompanyAccess& company, std::string headerName, std::string itemName)
    : company_(company), headerName_(std::move(headerName)), itemName_(std::move(itemName))
{
}

WorkTables::~WorkTables()
{
    // Tables are closed before the side-file descriptors, whose closing releases the run's flock
    // locks.
    close();
    for (int fd : locks_) ::close(fd);
}

bool WorkTables::reservada() const { return !locks_.empty(); }

void WorkTables::reserva()
{
    // Once held, the locks are kept, so later re-creations and loads do not lock again.
    if (!locks_.empty()) return;
    const std::string emUso = "As tabelas de importação " + headerName_ + " e " + itemName_ +
                              " estão em uso por outro processo (outra importação desta empresa em andamento). "
                              "Termine a outra importação antes de começar esta.";
    std::vector<int> fds;
    auto solta = [&] {
        for (int fd : fds) ::close(fd);
        fds.clear();
    };
    // The side files: one per work table, held for the whole run.
    std::vector<std::string> nomes{headerName_};
    auto maiusculas = [](std::string t) {
        for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
        return t;
    };
    // Names are compared case-insensitively, so a header and item given the same name are locked
    // once; a second descriptor on the same file would fail against this process's own flock.
    if (maiusculas(itemName_) != maiusculas(headerName_)) nomes.push_back(itemName_);
    for (const std::string& nome : nomes) {
        const fs::path lado = company_.file(nome + ".lck");
        // The side file is created when missing, so the first run on a company needs no setup.
        const int fd = ::open(lado.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // No company folder: returns without locks, so reservada() stays false and the next call
        // tries again.
        if (fd < 0 && errno == ENOENT) {
            solta();   // no company folder: there is nothing to hold (the creation says so)
            return;
        }
        if (fd < 0) {
            const int err = errno;
            solta();
            throw store::StoreError("Não foi possível criar o arquivo de bloqueio " + lado.filename().string() + ": " +
                                    store::systemErrorText(err));
        }
        fds.push_back(fd);
        // LOCK_NB makes a second run fail at once instead of waiting for the first to end.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            solta();
            throw store::LockError(emUso);
        }
    }
    // The tables themselves, held by a program that does not know the side files.
    close();
    for (const std::string& nome : nomes)
        for (const std::string& arquivo : {nome + ".dbf", "x" + nome + ".cdx"}) {
            const fs::path p = store::findFile(company_.directory(), arquivo);
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            // A table or index that does not exist cannot be held by anyone.
            if (fd < 0) continue;
            // The probe lock is only a test; closing the descriptor releases it at once.
            const bool livre = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            ::close(fd);
            if (!livre) {
                solta();
                throw store::LockError(emUso);
            }
        }
    // The descriptors become the run's locks only after every check has passed; any failure above
    // closed them all.
    locks_ = std::move(fds);
}

fs::path WorkTables::headerPath() const { return company_.file(headerFileName()); }
fs::path WorkTables::itemPath() const { return company_.file(itemFileName()); }

void WorkTables::CriaTabelaTempProd() { recreate(itemName_, "coditem", false); }
void WorkTables::CriaTabelaTempDados() { recreate(headerName_, "chave", true); }

void WorkTables::recreate(const std::string& name, const std::string& key, bool header)
{
    // The lock comes before any deletion, so a refused run leaves another run's files intact.
    reserva();
    const fs::path dir = company_.directory();
    const std::string index = "x" + name;
    if (existsIn(dir, name + ".dbf") || existsIn(dir, index + ".cdx")) {
        close();
        removeFile(dir, name + ".dbf");
        removeFile(dir, index + ".cdx");
    }
    // Closed even when nothing was deleted, so no open handle remains on the files being rebuilt.
    close();
    if (!header) {
        if (!buildTable(company_.messages(), dir, name, xitemLayout(), 0)) return;
    } else {
        // The branch field is as wide as the company's branch-code mask. A blank mask would give a
        // field of width 0, which no xBase engine reads: the field then gets the mask column's own
        // width, the longest mask the ERP can hold (a branch code is never cut).
        try {
            // The branch field is as wide as the mask has characters: a three-character mask gives
            // a field of width 3.
            int filial = toolkit::charCount(company_.settings().mascFil);
            if (filial == 0) {
                auto dadossis = company_.openTable(CompanyTable::DadosSis);
                const int i = dadossis->schema().indexOf("MASC_FIL");
                filial = i >= 0 ? dadossis->field(i).width : 1;
            }
            // Kept within 1..254 whatever the mask or the DADOSSIS column gives.
            filial = std::clamp(filial, 1, 254);
            if (!buildTable(company_.messages(), dir, name, xdadosLayout(), filial)) return;
        } catch (const std::exception& e) {
            company_.messages().fail(e.what());
        }
    }
    criaIndices(name, index, key);
}

void WorkTables::CriaTabelaSIFPROD()
{
    const fs::path dir = company_.directory();
    // An existing SIFPROD keeps its rows; only a missing index is rebuilt.
    if (existsIn(dir, "sifprod.dbf")) {
        if (!existsIn(dir, "sicdfpro.cdx")) criaIndices("sifprod", "sicdfpro", "cnpj+codpxml");
        return;
    }
    if (!buildTable(company_.messages(), dir, "sifprod", sifprodLayout(), 0)) return;
    criaIndices("sifprod", "sicdfpro", "cnpj+codpxml");
}

void WorkTables::criaIndices(const std::string& sTabela, const std::string& sIndice, const std::string& sChave)
{
    try {
        const fs::path dir = company_.directory();
        // An index file that already exists is never rebuilt, even if its key differs.
        if (existsIn(dir, sIndice + ".cdx")) return;
        const fs::path table = store::findFile(dir, sTabela + ".DBF");
        std::error_code ec;
        // Owner read and write are added so the exclusive open can write the index. A failure here
        // is ignored and surfaces at the open.
        fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
        store::OpenOptions opts;
        opts.mode = store::ShareMode::Exclusive;
        auto t = store::Table::open(table, opts);
        store::createIndexTag(*t, dir / (sIndice + ".cdx"), sIndice, sChave);
    } catch (const std::exception& e) {
        company_.messages().fail("Erro na criação do indice: " + sIndice + "\r" + "na tabela: " + sTabela + "  " + e.what());
    }
}

std::unique_ptr<store::Table> WorkTables::openExclusive(const std::string& name)
{
    store::OpenOptions opts;
    opts.mode = store::ShareMode::Exclusive;
    // Opened with its index file so that writes keep the index in step.
    opts.indexFiles.push_back(company_.file("x" + name + ".cdx"));
    return store::Table::open(company_.file(name + ".dbf"), opts);
}

void WorkTables::openForLoad()
{
    reserva();
    close();
    // The item table is opened first, as promised; zap empties each table as soon as it is open.
    itens_ = openExclusive(itemName_);
    itens_->zap();
    xdados_ = openExclusive(headerName_);
    xdados_->zap();
    entregue_ = false;
    // Must follow the XDADOS open: the private table copies the FILIAL width from it.
    novoRascunho();
}

void WorkTables::novoRascunho()
{
    removeRascunho();
    // A private folder: the row is nobody else's business until the hand-over.
    std::string modelo = (fs::temp_directory_path() / "korvan-nota-XXXXXX").string();
    if (!::mkdtemp(modelo.data()))
        throw store::StoreError("Não foi possível criar a pasta temporária da nota: " + store::systemErrorText(errno));
    rascunho_ = modelo;
    // The branch width is copied from XDADOS so that the row fits when entrega() copies it there.
    const store::FieldDesc& filial = xdados_->field(xdados_->fieldIndex("FILIAL"));
    store::TableBuilder builder(rascunho_ / (headerName_ + ".DBF"));
    builder.setCodePageMark(kMarkWin1252);
    for (const FieldSpec& f : xdadosLayout())
        builder.addField(f.name, f.type, f.width == 0 ? filial.width : f.width, f.decimals);
    if (!builder.execute()) throw store::StoreError("Não foi possível criar a tabela temporária da nota " + headerName_);
    store::OpenOptions opts;
    opts.mode = store::ShareMode::Exclusive;
    dados_ = store::Table::open(rascunho_ / (headerName_ + ".DBF"), opts);
}

void WorkTables::removeRascunho()
{
    dados_.reset();
    // The folder and everything in it are removed, and errors are ignored. An empty path means
    // there is nothing to remove.
    if (rascunho_.empty()) return;
    std::error_code ec;
    fs::remove_all(rascunho_, ec);
    rascunho_.clear();
}

void WorkTables::entrega()
{
    store::Table& origem = dados();
    // XDADOS is reopened when closed, so a hand-over works after close().
    if (!xdados_) xdados_ = openExclusive(headerName_);
    // A pending edit is posted first so that its values are the ones copied.
    if (origem.state() != store::Table::State::Browse) origem.post();
    if (!origem.first()) throw store::StoreError("A nota não tem cabeçalho a entregar (" + headerFileName() + ")");
    store::fault::stage("importacao:cabecalho");
    xdados_->zap();
    store::EditGuard linha(*xdados_, store::EditGuard::Append);
    // Fields are copied by name as text, which relies on both tables sharing the xdados layout.
    for (int i = 0; i < origem.fieldCount(); ++i) xdados_->setString(origem.field(i).name, origem.asString(i));
    linha.commit();
    // Set only after the commit, so a throw during the copy leaves entregue() false.
    entregue_ = true;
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
    // A table whose file is gone holds nothing either.
    std::error_code ec;
    // Closed tables whose files exist are reopened, so empty() also works after close().
    if (!xdados_ && fs::exists(headerPath(), ec)) xdados_ = openExclusive(headerName_);
    if (!itens_ && fs::exists(itemPath(), ec)) itens_ = openExclusive(itemName_);
    // Pending edits are cancelled so that nothing is posted into the emptied tables.
    if (dados_ && dados_->state() != store::Table::State::Browse) dados_->cancel();
    if (itens_ && itens_->state() != store::Table::State::Browse) itens_->cancel();
    // XDADOS is emptied first, so that the ERP sees nothing to import as early as possible.
    if (xdados_) xdados_->zap();
    if (dados_) dados_->zap();
    if (itens_) itens_->zap();
    entregue_ = false;
}

void WorkTables::close()
{
    removeRascunho();
    xdados_.reset();
    itens_.reset();
}

// Spaces are dropped and a comma becomes a point, so "0,5" reads as 0.5 seconds and gives 500 ms.
// Trailing text, a negative value, NaN or more than 3600 seconds gives nothing. Adding 0.5 rounds
// to the nearest millisecond: "1,2345" gives 1235 ms.
std::optional<std::chrono::milliseconds> esperaBloqueio(const std::string& texto)
{
    std::string t;
    for (char c : texto)
        if (c != ' ') t += c == ',' ? '.' : c;
    if (t.empty()) return std::nullopt;
    char* fim = nullptr;
    const double segundos = std::strtod(t.c_str(), &fim);
    if (fim != t.c_str() + t.size() || !(segundos >= 0) || segundos > 3600) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(segundos * 1000 + 0.5));
}

} // namespace korvan::importer
