/*
 * The table is created when missing, opened through the company so it gets the list's folder and
 * code page, and filled only when it has no rows, with each step's failure reported through
 * mensagens.
 */
#include "catalog/tabela_cst.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "company/company.h"
#include "importer/messages.h"
#include "company/codigos_efd.h"
#include "store/dbf_file.h"
#include "store/path.h"
#include "store/table.h"
#include "store/write_scope.h"

namespace korvan::catalog {

namespace fs = std::filesystem;

bool CriaTabelaCST(company::Company& empresa, importer::Messages& mensagens)
{
    const fs::path pasta = company::nativePath(empresa.systemDirectory());
    std::error_code ec;
    // A failed existence check counts as missing, so creation is attempted.
    if (!fs::exists(store::findFile(pasta, "TABCSTPC.dbf"), ec)) {
        // create_directories resets ec, so the check below sees only this call's error.
        fs::create_directories(pasta, ec);
        store::TableBuilder b(pasta / "TABCSTPC.DBF");
        b.setCodePage(store::CodePage::Win1252);
        // The || short-circuits: DESCRICAO is not added once CODIGO fails.
        if (ec || !b.addField("CODIGO", 'C', 2, 0) || !b.addField("DESCRICAO", 'C', 1000, 2)) {
            mensagens.fail("Erro na criação do arquivo!!");
            return false;
        }
        if (!b.execute()) {
            mensagens.fail("Erro na criação!!!");
            return false;
        }
    }
    try {
        auto tabela = empresa.open("TABCSTPC");
        // A table with any row is left as it is, whatever rows it holds.
        if (tabela->first()) return true;
        // The rows are written inside one scope and made permanent together at commit().
        store::WriteScope escopo(*tabela);
        for (const company::CodigoEfd& c : company::codigosCstPis()) tabela->appendRecord({c.codigo, c.descricao});
        escopo.commit();
        return true;
    } catch (const std::exception&) {
        mensagens.show({importer::MessageKind::Error,
                        "         Erro ao abrir as tabelas\r\nFavor, entre em contato com o suporte ", "Korvan7 Informa !"});
        return false;
    }
}

} // namespace korvan::catalog
