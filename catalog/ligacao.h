#pragma once
// What ties the association window to the import window: Enter or a double-click on a line of its
// "Produtos" grid opens TfrmAssociaCod on that line (put into edit by the import window), modally;
// the window is freed when it closes. A line proposed by its barcode (one active ERP item carries
// its GTIN) is confirmed instead: its item code set and SIFPROD written, as the window would; a
// line whose GTIN two or more items carry opens the window with them listed.
//
//     window::TfrmImportacaoXML janela(context);
//     catalog::ligaAssociacao(janela, dm.company());
namespace korvan::company {
class Company;
}

namespace korvan::window {
class TfrmImportacaoXML;
}

namespace korvan::catalog {

// Both must outlive every use of the grid.
void ligaAssociacao(window::TfrmImportacaoXML& janela, company::Company& empresa);

} // namespace korvan::catalog
