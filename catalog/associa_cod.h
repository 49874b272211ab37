#pragma once
// TfrmAssociaCod ("Associar Código do XML ao Produto"): one XITEM line of the loaded invoice. The
// user names the ERP item of the supplier's product (typed, or picked in the item search), or
// registers a new ERP item from the line (TfrmCadProduto), may correct the line's CFOP and, for
// company types 1 to 3, its PIS and COFINS; the association is stored in SIFPROD so that the next
// invoice of the same supplier finds the item by itself. The work is Associacao's.
//
//     TfrmAssociaCod frm(linha, importWindow);     // linha.itens stands on the line, in edit
//     toolkit::execModal(&frm);
//
// Shown modally and freed by the import window (catalog/ligacao.h).

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/associacao.h"
#include "catalog/janela.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace korvan::toolkit {
class TeBitBtn2;
}

namespace korvan::catalog {

class TfrmAssociaCod : public JanelaCatalogo {
    Q_OBJECT
public:
    explicit TfrmAssociaCod(const LinhaXml& linha, QWidget* parent = nullptr);
    ~TfrmAssociaCod() override;

    Associacao& associacao() { return associacao_; }

    // Stores the association of the line (SIFPROD) and closes the window.
    void armazenacodsif();
    // A new item registered (TfrmCadProduto): its code in the code field; the association is
    // stored already; the window closes.
    void produtoCadastrado(const QString& codigo);

    // Two or more active ERP items carry the line's barcode (GTIN): they are listed under the
    // code field; Enter or a double click on one takes it as the search's pick would (the code,
    // the association stored, the window closed).
    void mostraCandidatos(const std::vector<std::string>& codigos);
    void escolheCandidato(int indice);

    // Event handlers.
    void FormShow();
    void edtCodProdutoExit();
    void edtCodProdutoPropertiesButtonClick();
    void cxDBCurrencyEdit18Exit();   // PIS CST
    void cxDBCurrencyEdit16Exit();   // PIS rate
    void cxDBCurrencyEdit23Exit();   // COFINS CST
    void cxDBCurrencyEdit21Exit();   // COFINS rate
    void btnNCMClick();
    void btnCadastrarProdutoClick();
    void eBitBtn24Click();
    void eBitBtn25Click();

    // The line's values shown again (after the work changed them).
    void mostraLinha();

    // Controls (names as the ERP's form has them).
    QLineEdit* edtCodPXML;
    QLineEdit* edtDescItem;
    QLineEdit* edtCSSON;
    QLineEdit* edtNCM;
    QLineEdit* edtCodProduto;
    QLineEdit* edtDescProduto;
    QLineEdit* edtUN;
    QLineEdit* edtCFOP;
    QLineEdit* cxDBCurrencyEdit18;   // PIS CST
    QLineEdit* cxDBCurrencyEdit16;   // PIS rate
    QLineEdit* cxDBCurrencyEdit23;   // COFINS CST
    QLineEdit* cxDBCurrencyEdit21;   // COFINS rate
    QLabel* lblCandidatos;
    QListWidget* lstCandidatos;      // hidden unless mostraCandidatos gave it items
    toolkit::TeBitBtn2* btnCadastrarProduto;
    toolkit::TeBitBtn2* eBitBtn24;
    toolkit::TeBitBtn2* eBitBtn25;
    toolkit::TeBitBtn2* btnNCM;
    // Every display of a line column, by column.
    std::vector<std::pair<std::string, QLineEdit*>> campos;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void criaControles();
    QLineEdit* campo(const char* nome, const char* coluna);
    void saiCst(QLineEdit* edit, Tributo t);
    void saiAliquota(QLineEdit* edit, Tributo t);
    void saiTexto(QLineEdit* edit);

    Associacao associacao_;
    std::vector<std::string> candidatos_;
};

// Display formats of the line's values: CSTs "000", rates "18,00%" (toolkit/br_format.h).
QString formatoCst(const std::string& texto);
QString formatoAliquota(double valor);

} // namespace korvan::catalog
