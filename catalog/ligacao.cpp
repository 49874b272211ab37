#include "catalog/ligacao.h"

#include "catalog/associa_cod.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "toolkit/open_form.h"

namespace korvan::catalog {

void ligaAssociacao(window::TfrmImportacaoXML& janela, company::Company& empresa)
{
    janela.associacao = [&janela, &empresa](store::Table& itens) {
        const LinhaXml linha{empresa,        itens,        janela.work().dados(), janela.tamItem,
                             janela.tpEmpresa.trimmed().toStdString(), janela.alePis, janela.aleCofins,
                             janela.consumo};
        TfrmAssociaCod frm(linha, &janela);
        toolkit::execModal(&frm);
    };
}

} // namespace korvan::catalog
