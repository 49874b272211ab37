#pragma once
// Table components of the data module: a dataset is configured while closed (which file, in
// which folder, with which extra index files, OEM text or not, exclusive or shared) and then
// opened and closed as often as the windows need. While open it is a store::Table.
//
// A dataset finds its folder through a database alias ("DB" for the company directory, "ibdRaiz"
// for the root directory) unless a directory of its own is set. Folders and file names are ERP
// paths (Windows form) and are mapped to this machine's folders when the table is opened.
//
// Company::configure points a dataset at a table of the company's list.
//
//     Dataset item("ibditem");
//     item.setDatabase(&dm.DataBase);
//     item.setTableName("ITEM.dbf");
//     item.setIndexFiles({"CODITEM", "SIDESCIT", "SIORIGIT"});
//     item.setOem(true);
//     item.open();
//     item->locate("coditem", {code});
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "store/table.h"

namespace korvan::company {

// A database alias: a name and the folder it stands for.
struct Database {
    QString aliasName;
    QString dataPath;   // ERP path, e.g. C:\SIS\FIRMA1
};

class Dataset {
public:
    explicit Dataset(QString componentName);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const QString& componentName() const { return name_; }

    // Configuration; changing it while the dataset is open throws store::StoreError.
    void setDatabase(const Database* db);
    void setDirectory(const QString& erpDir);            // empty: the database's data path
    void setTableName(const QString& fileName);          // "ITEM.dbf"; ".dbf" is assumed when absent
    void setIndexFiles(const QStringList& names);        // extra index files, ".cdx" when no extension
    // Index files opened with the table whenever they exist (the program makes them when missing).
    void setOptionalIndexFiles(const QStringList& names);
    void setOem(bool oem);
    // Tags an index file is known to hold (by the file's name): an index file that lacks them
    // opens the table read-only with a warning (store::OpenOptions::expectedTags).
    void setExpectedTags(const QString& indexName, const QStringList& tags);
    void setExclusive(bool exclusive);
    void setReadOnly(bool readOnly);
    // Runs before every post of a record of this dataset (kept across close and open).
    void setBeforePost(std::function<void(store::Table&)> hook);

    const Database* database() const { return db_; }
    QString directory() const;          // the folder in use: own directory or the alias's
    const QString& tableName() const { return tableName_; }
    const QStringList& indexFiles() const { return indexFiles_; }
    const QStringList& optionalIndexFiles() const { return optionalIndexFiles_; }
    bool oem() const { return oem_; }
    bool exclusive() const { return exclusive_; }
    bool readOnly() const { return readOnly_; }

    QString filePath() const;                          // ERP path of the table file
    std::filesystem::path nativeFilePath() const;      // the file on this machine
    std::filesystem::path nativeIndexPath(const QString& indexName) const;

    // Opens the table with its index files (nothing happens when it is open already). Throws
    // store::StoreError when the file, an index file or the lock cannot be had.
    void open();
    // A table of its own opened the same way (the dataset itself stays as it is).
    std::unique_ptr<store::Table> openTable() const;
    void close();
    bool active() const { return bool(table_); }

    // The open table; throws store::StoreError naming the dataset when it is closed.
    store::Table& table();
    const store::Table& table() const;
    store::Table* operator->() { return &table(); }

private:
    void requireClosed(const char* what) const;

    QString name_;                       // component name, for messages
    const Database* db_ = nullptr;       // alias the folder comes from
    QString directory_;                  // own folder, overrides the alias when not empty
    QString tableName_;
    QStringList indexFiles_;
    QStringList optionalIndexFiles_;
    std::map<std::string, std::vector<std::string>> expectedTags_;
    bool oem_ = false;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::function<void(store::Table&)> beforePost_;
    std::unique_ptr<store::Table> table_;   // set while open
};

} // namespace korvan::company
