#include "catalog/ligacao.h"

#include "catalog/associa_cod.h"
#include "importer/columns.h"
#include "importer/gtin.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "store/table.h"
#include "toolkit/open_form.h"

namespace korvan::catalog {

void ligaAssociacao(window::TfrmImportacaoXML& janela, company::Company& empresa)
{
    janela.associacao = [&janela](store::Table& itens) {
        const LinhaXml linha{janela.work().acesso(), itens, janela.work().dados(), janela.consumo};
        // A line proposed by its barcode: Enter confirms the proposal as the association window
        // stores a code (the line's item, then SIFPROD).
        const importer::GtinMatch* gtin = janela.work().gtinDaLinha(itens.recno());
        const bool semItem = importer::trimmed(itens.asString("CODITEM")).empty();
        if (gtin && semItem && gtin->proposed()) {
            Associacao a(linha);
            a.defineCodigo(gtin->items.front());
            a.armazenacodsif();
            return;
        }
        TfrmAssociaCod frm(linha, &janela);
        if (gtin && semItem) frm.mostraCandidatos(gtin->items);
        toolkit::execModal(&frm);
    };
}

} // namespace korvan::catalog
