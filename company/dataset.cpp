/*
 * Holds a table's configuration while closed and turns it into an open store::Table on demand.
 * Every setter except setBeforePost goes through requireClosed, so configuration changes only
 * between close and open. directory, filePath and the native path helpers map ERP-form names to
 * this machine when openTable builds the store::OpenOptions. open keeps the result in table_,
 * while a direct openTable call hands the caller a separate table with the same settings.
 */
#include "company/dataset.h"

#include "company/paths.h"
#include "store/error.h"
#include "store/path.h"

namespace korvan::company {

Dataset::Dataset(QString componentName) : name_(std::move(componentName)) {}

Dataset::~Dataset() = default;

// Shared guard of the configuration setters; `what` only fills the Portuguese message, which also
// names the component.
void Dataset::requireClosed(const char* what) const
{
    if (table_)
        throw store::StoreError("Não é possível alterar " + std::string(what) + " de " +
                                name_.toStdString() + " com a tabela aberta");
}

void Dataset::setDatabase(const Database* db) { requireClosed("o banco"); db_ = db; }
void Dataset::setDirectory(const QString& erpDir) { requireClosed("o diretório"); directory_ = erpDir; }
void Dataset::setTableName(const QString& fileName) { requireClosed("a tabela"); tableName_ = fileName; }
void Dataset::setIndexFiles(const QStringList& names) { requireClosed("os índices"); indexFiles_ = names; }

void Dataset::setExpectedTags(const QString& indexName, const QStringList& tags)
{
    requireClosed("os índices");
    // operator[] creates the entry for a new index name, and an existing one is emptied and
    // refilled, so a second call replaces the tags rather than appending. An empty tag list still
    // leaves an entry.
    auto& list = expectedTags_[indexName.toStdString()];
    list.clear();
    for (const QString& t : tags) list.push_back(t.toStdString());
}
void Dataset::setOptionalIndexFiles(const QStringList& names)
{
    requireClosed("os índices");
    optionalIndexFiles_ = names;
}
void Dataset::setOem(bool oem) { requireClosed("o modo OEM"); oem_ = oem; }
void Dataset::setExclusive(bool exclusive) { requireClosed("o modo exclusivo"); exclusive_ = exclusive; }
void Dataset::setReadOnly(bool readOnly) { requireClosed("o modo somente leitura"); readOnly_ = readOnly; }

void Dataset::setBeforePost(std::function<void(store::Table&)> hook)
{
    beforePost_ = std::move(hook);
    // Unlike the other setters this one is allowed while open: the hook is stored for later opens
    // and is also handed to the table already open.
    if (table_) table_->setBeforePost(beforePost_);
}

QString Dataset::directory() const
{
    // An own directory wins. With neither a directory nor a database the result is empty, and
    // joinPath then yields the bare table name.
    if (!directory_.isEmpty()) return directory_;
    return db_ ? db_->dataPath : QString();
}

QString Dataset::filePath() const { return joinPath(directory(), tableName_); }

std::filesystem::path Dataset::nativeFilePath() const
{
    std::filesystem::path p = nativePath(filePath());
    // Only a name without an extension gets ".dbf", and that name is looked up through
    // store::findFile in the same folder.
    if (!p.has_extension()) {
        // The ERP names some tables without extension ("DADOSSIS").
        std::filesystem::path withExt = store::findFile(p.parent_path(), p.filename().string() + ".dbf");
        return withExt;
    }
    return p;
}

std::filesystem::path Dataset::nativeIndexPath(const QString& indexName) const
{
    QString file = indexName;
    // Any dot counts as an extension: "CODITEM" becomes CODITEM.cdx, while "X.NTX" stays as given.
    // An empty directory means the current folder.
    if (!file.contains(QLatin1Char('.'))) file += QStringLiteral(".cdx");
    const std::filesystem::path dir = nativePath(directory().isEmpty() ? QStringLiteral(".") : directory());
    return store::findFile(dir, file.toStdString());
}

void Dataset::open()
{
    if (table_) return;
    table_ = openTable();
}

std::unique_ptr<store::Table> Dataset::openTable() const
{
    if (tableName_.isEmpty())
        throw store::StoreError("Nenhuma tabela definida para " + name_.toStdString());
    store::OpenOptions opts;
    opts.mode = exclusive_ ? store::ShareMode::Exclusive : store::ShareMode::Shared;
    opts.oem = oem_;
    opts.readOnly = readOnly_;
    opts.expectedTags = expectedTags_;
    // Listed index files are always passed on, even when missing, leaving store::Table::open to
    // deal with them. Optional ones are added only when the file exists.
    for (const QString& ix : indexFiles_) opts.indexFiles.push_back(nativeIndexPath(ix));
    for (const QString& ix : optionalIndexFiles_)
        if (std::filesystem::path p = nativeIndexPath(ix); std::filesystem::exists(p)) opts.indexFiles.push_back(p);
    auto table = store::Table::open(nativeFilePath(), opts);
    if (beforePost_) table->setBeforePost(beforePost_);
    return table;
}

void Dataset::close()
{
    if (!table_) return;
    // An edit or insert still pending is cancelled before the table object is destroyed.
    if (table_->state() != store::Table::State::Browse) table_->cancel();
    table_.reset();
}

store::Table& Dataset::table()
{
    if (!table_) throw store::StoreError("A tabela " + name_.toStdString() + " não está aberta");
    return *table_;
}

const store::Table& Dataset::table() const
{
    if (!table_) throw store::StoreError("A tabela " + name_.toStdString() + " não está aberta");
    return *table_;
}

} // namespace korvan::company
