// The import window's F8 searches (supplier code, branch) open the program's search windows on the
// data module's shared query.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/data_module.h"
#include "app/import_context.h"
#include "search/pesquisa_geral.h"
#include "tests/app/data_module_fixture.h"
#include "tests/search/search_fixture.h"

using namespace korvan;

namespace {

// Adds nothing; the data module fixture supplies the company and the modal-window helpers.
class ImportSearchHooks : public test::DataModuleTest {};

TEST_F(ImportSearchHooks, SupplierAndBranchFieldsOpenTheSearchWindows)
{
    writeCompany({.samples = false});
    app::TDM1 dm(app::CommandLine::parse({"ImportacaoXML", "\\SIS\\FIRMA1", "XDADOS01", "XITEM01"}));
    dm.DataModuleCreate();
    ASSERT_FALSE(dm.encerrar());
    const window::ImportWindowContext c = app::importContext(dm);
    // Both searches must exist, or the cases below would call an empty function.
    ASSERT_TRUE(c.buscaFilial && c.buscaFornecedor);

    struct Case {
        // A reference into `c`, which outlives the loop.
        const window::ImportWindowContext::Search& busca;
        const char* titulo;
        const char* filtro;       // typed into the focused column's filter cell
        bool confirma;
        const char* chave;
    };
    const Case cases[] = {
        {c.buscaFilial, "Pesquisa Filial", "jundia", true, "002"},
        {c.buscaFornecedor, "Pesquisa de Fornecedores", "sorocaba", true, "    3"},
        {c.buscaFornecedor, "Pesquisa de Fornecedores", "sorocaba", false, ""},
    };
    for (const Case& k : cases) {
        // The handler runs when the search window opens modally inside `busca`. It types the
        // filter and closes the window with Return to confirm or Escape to cancel.
        test::whenModal([&](QWidget* w) {
            test::ativa(w);
            auto* frm = qobject_cast<search::TfrmPesquisaGeral*>(w);
            ASSERT_NE(frm, nullptr);
            EXPECT_EQ(frm->windowTitle(), QString::fromUtf8(k.titulo));
            test::type(w, QString::fromUtf8(k.filtro));
            test::press(w, k.confirma ? Qt::Key_Return : Qt::Key_Escape);
        });
        QString chave;
        // The return value is whether the user confirmed. The key is written only on a confirm and
        // keeps its stored padding, as in "    3"; after Escape, it stays empty.
        EXPECT_EQ(k.busca(false, dm.IBQAux, chave), k.confirma) << k.titulo;
        EXPECT_EQ(chave, QString::fromUtf8(k.chave)) << k.titulo;
    }
}

} // namespace
