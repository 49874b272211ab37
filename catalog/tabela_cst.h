#pragma once
// TABCSTPC: the PIS/COFINS CST table of the ERP's system folder, which the product registration
// window keeps when the company books PIS and COFINS by EFD codes. Two character columns, CODIGO
// (2) and DESCRICAO (1000), and the 33 codes of the EFD list (company/codigos_efd.h), 01 to 99.
namespace korvan::company {
class Company;
}

namespace korvan::importer {
class Messages;
}

namespace korvan::catalog {

// Makes sure TABCSTPC exists in the system folder and is filled: created (folder included) when
// missing, the 33 rows appended (as one change) only into an empty table. Returns whether the
// table can be used; when it cannot be opened or created the ERP's message is shown through
// `mensagens` and the caller goes on without it.
bool CriaTabelaCST(company::Company& empresa, importer::Messages& mensagens);

} // namespace korvan::catalog
