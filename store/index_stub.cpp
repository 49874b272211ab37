// Placeholder until the CDX engine lands: index files cannot be opened yet.
#include "store/error.h"
#include "store/index.h"

namespace korvan::store {

std::unique_ptr<IndexFile> openIndexFile(const std::filesystem::path& path, const TableSchema&, bool)
{
    throw StoreError("Arquivo de índice não suportado: " + path.filename().string());
}

void createIndexTag(Table&, const std::filesystem::path& path, const std::string&, const std::string&)
{
    throw StoreError("Criação de índice não suportada: " + path.filename().string());
}

} // namespace korvan::store
