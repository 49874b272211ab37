/*
 * The constructor fixes the system folder from the program drive, builds one shared Dataset for
 * each table of the list that names a component, declares index files to the SQL connection and
 * installs the store's code-page resolver. setCompanyDirectory and setWorkTables redo those last
 * steps because folders and file names feed them. open() builds a fresh Dataset on each call,
 * while dataset() hands out the shared one. Posts to ITEM and FORNECED stamp USUARIO through a
 * lambda that captures this, reading config.user and the injected clock at post time.
 */
#include "company/company.h"

#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include "store/error.h"
#include "store/index.h"
#include "store/path.h"

namespace korvan::company {

namespace fs = std::filesystem;

Company::Company(const Clock& clock, QString programDrive) : clock_(clock), programDrive_(std::move(programDrive))
{
    Sistema.dataPath = company::systemDirectory(programDrive_);
    for (const TableDef& t : companyTables()) {
        // Tables without a component get no shared dataset; dataset() throws for them.
        if (t.component.empty()) continue;
        auto ds = std::make_unique<Dataset>(QString::fromStdString(t.component));
        configure(*ds, t);
        datasets_.emplace_back(&t, std::move(ds));
    }
    declareIndexFiles();
    installCodePages();
}

namespace {
// The company whose list is the store's code-page resolver (the last one set up).
const Company* resolving = nullptr;

// A folder as the resolver compares it: absolute, normalised, without a trailing separator.
fs::path folderKey(const fs::path& p)
{
    std::error_code ec;
    // Errors are ignored through ec. weakly_canonical also accepts folders that do not exist yet.
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    // A trailing separator leaves an empty filename, so "C:\SIS\" becomes "C:\SIS" and matches the
    // form built from the table's own path.
    return out.has_filename() ? out : out.parent_path();
}

std::string upperBase(const fs::path& file)
{
    // stem() drops the extension, so "xitem01.dbf" gives "XITEM01" and ".dbf"/".DBF" files share
    // one key.
    std::string s = file.stem().string();
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}

using CodePages = std::map<std::pair<fs::path, std::string>, store::CodePage>;

std::optional<store::CodePage> lookUp(const CodePages& map, const fs::path& path)
{
    const auto it = map.find({folderKey(path.parent_path()), upperBase(path.filename())});
    if (it == map.end()) return std::nullopt;
    return it->second;
}
} // namespace

Company::~Company()
{
    // Only the company that installed the current resolver removes it; a later company's resolver
    // stays in place.
    if (resolving == this) {
        store::setCodePageResolver({});
        resolving = nullptr;
    }
}

void Company::installCodePages()
{
    // A new map is built on each call. The lambda holds its own shared_ptr, so the map it reads
    // lives as long as the resolver, independent of codePages_.
    auto map = std::make_shared<CodePages>();
    for (const TableDef& t : companyTables()) {
        const QString& dir = folder(t.folder);
        // Tables in a folder not set yet are skipped, except those of the root folder, whose empty
        // path stands for the current folder ".".
        if (dir.isEmpty() && t.folder != Folder::Root) continue;
        const fs::path native = folderKey(nativePath(dir.isEmpty() ? QStringLiteral(".") : dir));
        (*map)[{native, upperBase(fileName(t).toStdString())}] = t.codePage();
    }
    codePages_ = map;
    resolving = this;
    store::setCodePageResolver([map](const fs::path& path) { return lookUp(*map, path); });
}

// codePages_ is set by the constructor's installCodePages(), so it is never null here.
std::optional<store::CodePage> Company::codePageOf(const fs::path& path) const { return lookUp(*codePages_, path); }

void Company::setCompanyDirectory(const QString& erpDir)
{
    DataBase.dataPath = erpDir;
    ApDataBaseRaiz.dataPath = company::rootDirectory(erpDir);
    // The SQL connection follows the company directory, and the resolver is rebuilt because the
    // company and root folders have just changed.
    connection.setPath(erpDir.toStdString());
    installCodePages();
}

void Company::setWorkTables(const QString& xdados, const QString& xitem)
{
    xdados_ = xdados;
    xitem_ = xitem;
    // Only work tables are reconfigured, because only their file and index names depend on xdados_
    // and xitem_.
    for (auto& [t, ds] : datasets_)
        if (t->workTable) configure(*ds, *t);
    declareIndexFiles();
    installCodePages();
}

QString Company::systemIniPath() const { return Sistema.dataPath + QStringLiteral("\\KORVAN.INI"); }

const QString& Company::folder(Folder f) const
{
    // Company, and any other value, falls through to the company directory.
    switch (f) {
    case Folder::Root: return ApDataBaseRaiz.dataPath;
    case Folder::System: return Sistema.dataPath;
    case Folder::Company: break;
    }
    return DataBase.dataPath;
}

const TableDef& Company::table(std::string_view name)
{
    const TableDef* t = findTable(name);
    if (!t) throw store::StoreError("A tabela " + std::string(name) + " não faz parte das tabelas da empresa");
    return *t;
}

QString Company::fileName(const TableDef& t) const
{
    if (t.workTable) {
        // XDADOS takes the first parameter and every other work table the second; "XITEM01" gives
        // "XITEM01.dbf". With no parameter set, the list's own file name is used.
        const QString& param = t.name == "XDADOS" ? xdados_ : xitem_;
        if (!param.isEmpty()) return param + QStringLiteral(".dbf");
    }
    return QString::fromStdString(t.file);
}

QStringList Company::indexFiles(const TableDef& t) const
{
    QStringList out;
    if (t.workTable) {
        const QString& param = t.name == "XDADOS" ? xdados_ : xitem_;
        // A work table has one index file: "x" + parameter ("xXITEM01"), or without a parameter
        // the first index of the list, which must then exist.
        out << (param.isEmpty() ? QString::fromStdString(t.indexes.front().file) : QStringLiteral("x") + param);
        return out;
    }
    for (const IndexDef& ix : t.indexes)
        if (!ix.madeByProgram) out << QString::fromStdString(ix.file);
    return out;
}

QString Company::indexFilePath(const TableDef& t, const QString& indexFile) const
{
    return joinPath(folder(t.folder), indexFile + QStringLiteral(".cdx"));
}

void Company::configure(Dataset& ds, const TableDef& t) const
{
    ds.setDatabase(t.folder == Folder::Root     ? &ApDataBaseRaiz
                   : t.folder == Folder::System ? &Sistema
                                                : &DataBase);
    ds.setTableName(fileName(t));
    ds.setIndexFiles(indexFiles(t));
    QStringList optional;
    for (const IndexDef& ix : t.indexes)
        if (ix.madeByProgram) optional << QString::fromStdString(ix.file);
    ds.setOptionalIndexFiles(optional);
    // Each index file of the list holds one tag of its own name.
    for (const QString& ix : indexFiles(t) + optional) ds.setExpectedTags(ix, {ix.toUpper()});
    ds.setOem(t.oem);
    if (t.stampsUser) ds.setBeforePost([this](store::Table& table) { stampUser(table); });
}

std::unique_ptr<store::Table> Company::open(std::string_view name, store::ShareMode mode) const
{
    const TableDef& t = table(name);
    // A private Dataset per call: the returned table does not share state with the shared dataset
    // of the same name.
    Dataset ds(QString::fromStdString(t.name));
    configure(ds, t);
    ds.setExclusive(mode == store::ShareMode::Exclusive);
    return ds.openTable();
}

Dataset& Company::dataset(std::string_view name)
{
    const TableDef& t = table(name);
    for (auto& [def, ds] : datasets_)
        if (def == &t) return *ds;
    throw store::StoreError("A tabela " + t.name + " não tem conjunto de dados compartilhado");
}

void Company::declareIndexFiles()
{
    for (const TableDef& t : companyTables()) {
        // Only company-folder tables with indexes are declared, keyed by file base name
        // ("XITEM01.dbf" gives "XITEM01"), with required and program-made index files together.
        if (t.folder != Folder::Company || t.indexes.empty()) continue;
        std::vector<std::string> files;
        for (const QString& ix : indexFiles(t)) files.push_back(ix.toStdString());
        for (const IndexDef& ix : t.indexes)
            if (ix.madeByProgram) files.push_back(ix.file);
        connection.declareIndexFiles(QFileInfo(fileName(t)).completeBaseName().toStdString(), files);
    }
}

void Company::readConfiguration()
{
    Dataset& dadosSis = dataset("DADOSSIS");
    try {
        dadosSis.open();
        store::Table& t = dadosSis.table();
        const bool hasRecord = t.first();
        auto read = [&](const char* column) {
            const int i = t.fieldIndex(column);   // a missing column is an error even without rows
            return hasRecord ? QString::fromStdString(t.asString(i)) : QString();
        };
        config.aprovST = read("lap_st");
        config.aprovIPI = read("lap_ipi");
        config.cgc = read("cgc");
        config.vendaCusto = read("VENDA_CUST");
        config.tipoEmpresa = read("CFG_TPEMP");
        config.tipoNF = read("TIPONF");
        config.tipoFAT = read("TIPOFAT");
        config.mascCT = read("MASC_CT");
        // Set only after every column was read, so a failure partway leaves the flag as it was.
        config.read = true;
    } catch (...) {
        // The shared dataset is closed before the error goes on, so it is never left open for the
        // next user.
        dadosSis.close();
        throw;
    }
    dadosSis.close();
}

QString Company::userStamp() const
{
    const QDate d = clock_.currentDate();
    const QTime t = clock_.currentTime();
    // The hour is padded to two digits but the minute is not: 14:37 gives "1437", whose first
    // three characters are "143". With 7 March and user "IMP" the stamp is "0703IMP143"; a user
    // shorter than three characters shortens it.
    const QString hhm = QStringLiteral("%1%2").arg(t.hour(), 2, 10, QLatin1Char('0')).arg(t.minute());
    return d.toString(QStringLiteral("ddMM")) + config.user.left(3) + hhm.left(3);
}

void Company::stampUser(store::Table& t) const { t.setString("USUARIO", userStamp().toStdString()); }

void Company::ensureIndex(const QString& dir, const QString& table, const QString& index, const QString& key)
{
    Dataset tabela(QStringLiteral("CriaIndices"));
    tabela.setDirectory(dir);
    tabela.setTableName(table + QStringLiteral(".DBF"));
    // The index file is joined to the directory as the table file is.
    const fs::path indexPath = tabela.nativeIndexPath(index);
    // An existing index file is accepted without checking the tag it holds.
    if (fs::exists(indexPath)) return;

    // A read-only table file (copied from a CD, say) would refuse the exclusive open.
    std::error_code ec;
    // The permission error is ignored; if the file stays read-only, the exclusive open below
    // throws.
    fs::permissions(tabela.nativeFilePath(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);

    tabela.setExclusive(true);
    // The index is built under an exclusive open, so this fails while anyone else has the table
    // open.
    tabela.open();
    store::createIndexTag(tabela.table(), indexPath, index.toStdString(), key.toStdString());
    tabela.close();
}

} // namespace korvan::company
