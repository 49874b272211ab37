#pragma once
// TfrmCadProduto ("Cadastro de Produtos"): registers one new ERP item from an invoice line. The
// association window proposes the item (ItemPendente, held aside) and opens this window on it;
// the user completes code, description, group, unit, product type, tax codes, sale CFOP, price and
// the PIS/COFINS codes. "&Cadastrar" checks and registers it (CadastroProduto), which gives the
// line its new code, stores the association and closes both windows; cancel and Esc leave nothing
// in ITEM and the association window open.
//
//     ItemPendente item = associacao.novoItem();
//     TfrmCadProduto frm(associacao, item, frmAssociaCod);
//     frm.FormCreate();
//     toolkit::execModal(&frm);

#include <functional>
#include <string>
#include <vector>

#include "catalog/cadastro_produto.h"
#include "catalog/janela.h"
#include "store/sql/query.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace korvan::toolkit {
class TeBitBtn2;
}

namespace korvan::catalog {

class TfrmAssociaCod;

class TfrmCadProduto : public JanelaCatalogo {
    Q_OBJECT
public:
    // `associacao` and `item` must outlive the window; `frmAssocia` (may be null) is closed once
    // the item is registered.
    TfrmCadProduto(Associacao& associacao, ItemPendente& item, TfrmAssociaCod* frmAssocia, QWidget* parent = nullptr);
    ~TfrmCadProduto() override;

    CadastroProduto& cadastro() { return cadastro_; }
    const ConfiguracaoCadastro& configuracao() const { return cfg_; }
    // Whether "&Cadastrar" registered the item.
    bool cadastrado() const { return cadastrado_; }

    // Creation: the look-up lists, DADOSSIS (CFG_EFDPC, TABCSTPC), consumption mode, the groups
    // shown by company type; then the controls show the item.
    void FormCreate();

    // Event handlers.
    void edtCodigoExit();
    void edtCFPoExit();
    void edtCFPoKeyDown();          // F8: the sale CFOP search
    void EDbComboBox3Exit();
    void EDbComboBox3Select();      // also the CST Simples combo's
    // The four PIS/COFINS code fields (ellipsis or F8): the CST search over TABCSTPC.
    void buscaCst(QLineEdit* campo);
    void eBitBtn21Click();          // "&Cadastrar"
    void eBitBtn22Click();          // cancel

    // The item's values shown again.
    void mostraItem();

    // Controls (names as the ERP's form has them).
    QLineEdit* edtCodigo;
    QLineEdit* edtDescricao;
    QComboBox* cbAtivo;
    QComboBox* cbUnidade;
    QLineEdit* edtDescNum;
    QLineEdit* edtPreco;
    QComboBox* cbGrupo;
    QComboBox* cbCdTribi;
    QComboBox* cbCodTribut;
    QComboBox* EDbComboBox3;        // TP_PRODUTO
    QLabel* lblCSTSimples;
    QComboBox* cbCSTSimples;
    QLineEdit* edtNCM;
    QLineEdit* edtCodGen;
    QLineEdit* edtCodLST;
    QLineEdit* edtCodTIPI;
    QLineEdit* edtCodBarra;
    QGroupBox* gbSaida;             // "Informações de Saída:"
    QLineEdit* edtCFPo;
    QLineEdit* edtMargemLucro;
    QComboBox* cbIcmsEst;
    QGroupBox* gbAdicionais;        // "Informações Adicionais"
    QLineEdit* edtMarca;
    QLineEdit* edtLocaliza;
    QLabel* lblReferencia;
    QLineEdit* edtReferencia;
    QGroupBox* gbCstSaida;          // "CST PIS/COFINS Saída:"
    QLineEdit* btnPISSaida;
    QLineEdit* btnCofinsSaida;
    QGroupBox* gbCstEntrada;        // "CST PIS/COFINS Entrada:"
    QLineEdit* btnPisEnt;
    QLineEdit* btnCofEnt;
    toolkit::TeBitBtn2* eBitBtn21;
    toolkit::TeBitBtn2* eBitBtn22;
    // The query over the system folder the CST search runs on.
    store::sql::Query ibqAuxiliar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Ligacao {
        std::string coluna;
        QWidget* controle;
        enum Tipo { Texto, Lista, Dinheiro, Percentual } tipo;
    };
    void criaControles();
    void liga(const char* coluna, QWidget* controle, Ligacao::Tipo tipo);
    void desliga(QWidget* controle);
    // The control's value written into the item.
    void guarda(const Ligacao& l);

    CadastroProduto cadastro_;
    TfrmAssociaCod* frmAssocia_;
    ConfiguracaoCadastro cfg_;
    std::vector<Ligacao> ligacoes_;
    bool cadastrado_ = false;
};

// The lists of the combo boxes: shown text and stored value.
struct OpcaoLista {
    const char* texto;
    const char* valor;
};
const std::vector<OpcaoLista>& listaCodTribut();     // 11 ICMS situations
const std::vector<OpcaoLista>& listaTipoProduto();    // 21 product types (value: the first character)
const std::vector<OpcaoLista>& listaCstSimples();     // 10 CSOSN (value: the three digits)

} // namespace korvan::catalog
