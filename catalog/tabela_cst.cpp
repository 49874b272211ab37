#include "catalog/tabela_cst.h"

#include <QString>

#include <exception>
#include <filesystem>
#include <system_error>

#include "company/company.h"
#include "search/catalogo.h"
#include "store/dbf_file.h"
#include "store/path.h"
#include "store/table.h"
#include "store/write_scope.h"
#include "toolkit/dialogs.h"

namespace korvan::catalog {

namespace fs = std::filesystem;

namespace {

void erro(const char* texto) { toolkit::messageDialogPt(QString::fromUtf8(texto), toolkit::DialogType::Error); }

} // namespace

bool CriaTabelaCST(company::Company& empresa)
{
    const fs::path pasta = company::nativePath(empresa.systemDirectory());
    std::error_code ec;
    if (!fs::exists(store::findFile(pasta, "TABCSTPC.dbf"), ec)) {
        fs::create_directories(pasta, ec);
        store::TableBuilder b(pasta / "TABCSTPC.DBF");
        b.setCodePage(store::CodePage::Win1252);
        if (ec || !b.addField("CODIGO", 'C', 2, 0) || !b.addField("DESCRICAO", 'C', 1000, 2)) {
            erro("Erro na criação do arquivo!!");
            return false;
        }
        if (!b.execute()) {
            erro("Erro na criação!!!");
            return false;
        }
    }
    try {
        auto tabela = empresa.open("TABCSTPC");
        if (tabela->first()) return true;
        store::WriteScope escopo(*tabela);
        for (const search::CodigoEfd& c : search::codigosCstPis()) tabela->appendRecord({c.codigo, c.descricao});
        escopo.commit();
        return true;
    } catch (const std::exception&) {
        toolkit::messageDialogPt(QStringLiteral("         Erro ao abrir as tabelas\r\nFavor, entre em contato com o suporte "),
                                 toolkit::DialogType::Error, {}, QStringLiteral("Korvan7 Informa !"));
        return false;
    }
}

} // namespace korvan::catalog
