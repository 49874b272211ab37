#include "catalog/ligacao.h"

#include "catalog/associa_cod.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "toolkit/open_form.h"

namespace korvan::catalog {

void ligaAssociacao(window::TfrmImportacaoXML& janela, company::Company& empresa)
{
    janela.associacao = [&janela](store::Table& itens) {
        const LinhaXml linha{janela.work().acesso(), itens, janela.work().dados(), janela.consumo};
        TfrmAssociaCod frm(linha, &janela);
        toolkit::execModal(&frm);
    };
}

} // namespace korvan::catalog
