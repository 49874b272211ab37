#pragma once
// TfrmPesquisaGeral ("Pesquisa"): the one pick-list window for the ERP's tables. A prepared
// search (one PreparaPesquisa... method per catalogue entry, catalogo.h) gives it its title, its
// columns, its key column(s) and the statement to run on the caller's query; the window shows
// the result's rows as they come into view (the statement stepped that far, counted apart; the
// filter row and the sort read the whole result), lets the user narrow the list in the grid's filter row and gives the
// key of the chosen row back as text.
//
//     QString chave;
//     BuscaFornecedor(false, &dm.IBQAux, chave);     // shows the window; "" when nothing chosen
//
// or, for any search of the catalogue:
//
//     auto* frm = new TfrmPesquisaGeral;
//     frm->PreparaPesquisaCliente(false, &dm.IBQAux);
//     toolkit::execModal(frm);
//     QString codigo = frm->RetornaChavePesquisa();
//
// A filter (FiltroAdicional, filtro.h) is always a condition the program writes, with its values
// bound: nothing a user types or a document holds ever becomes statement text.
#include <QDialog>
#include <QString>

#include <memory>
#include <string>

#include "search/catalogo.h"
#include "search/filtro.h"
#include "toolkit/formatted_rows.h"
#include "toolkit/version.h"

class QCheckBox;

namespace korvan::store::sql {
class Query;
}

namespace korvan::toolkit {
class DataGrid;
class TeBitBtn2;
} // namespace korvan::toolkit

namespace korvan::search {

using store::sql::Query;

class TfrmPesquisaGeral : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPesquisaGeral(QWidget* parent = nullptr);
    ~TfrmPesquisaGeral() override;

    // True once the user confirmed a row.
    bool Confirma = false;
    // The key column, or several joined by ";" ("codigo_nf;serie_nf").
    QString campoChavePrimaria;

    QCheckBox* chkRecursoAvancado;
    toolkit::DataGrid* gridPesquisa;
    toolkit::TeBitBtn2* btn1;        // confirm
    toolkit::TeBitBtn2* eBitBtn21;   // close without a choice

    // Appends a grid column bound to the result column `Nomecampo`, its values shown in `formato`
    // (money, quantities, rates, dates in the Brazilian notation; plain: as the result gives them).
    void adicionaCampo(const QString& tituloCampo, const QString& Nomecampo, int largura,
                       const toolkit::DisplayFormat& formato = {});
    // The focused row's key: the key columns' texts joined by "-" (a part joins with "-" only
    // after a non-empty text). "" when the list is closed, no key is set or nothing was confirmed.
    // Throws store::StoreError when a key column is not in the result.
    QString RetornaChavePesquisa();

    // Whether the list (the in-memory copy the grid shows) is open.
    bool cdsPesquisaAberto() const;

    // ---- the prepared searches (catalogo.h); each runs on `query` (not owned) ----------------------
    // With qryCarregado true (for the searches that pass it on) the caller has put its own
    // statement into the query and it is run as it stands.
    void PreparaPesquisaFornecedor(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaTipoMov(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaItem(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSINF(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSINFSERV(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    // IngnorarConhecimentos: leaves out invoices whose total is zero.
    void PreparaPesquisaSINFENT2(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {},
                                 bool IngnorarConhecimentos = false);
    void PreparaPesquisaCOBRANCANOSSONUMERO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaLFCODCFO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIESTEST(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIPIVENDA(Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIESTUNI(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCTFilial(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSICEP(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSICADTP(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCSTPisCof(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCliente(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaGropoEmpresa(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaGropoProdutos(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaVendedor(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaTransportador(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCondicaoPagamento(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaC450(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaC460(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCIAP(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCTHISTOR(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCTLANCAM(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCTTPLAN(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCEDENTE(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIRBDOC(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSiestpro(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaATEND_FUNCIONARIO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIFICMED(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaTABAJUST(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIBANCOS(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIESTOBS(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSITPDOC(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaCTContas(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_PROCESSO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_FABRICANTE(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_DESENHO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_MEDIDA(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_MODELO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_TPBORRA(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_TPPNEU(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_CADPNEU(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_OPERACAO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaOP_FORNECEDMP(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaUCTABUSERS(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    void PreparaPesquisaSIFICPRO(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional = {});
    // The two EFD code lists, built in memory (no query).
    void PreparaPesquisaCST_PIS();
    void PreparaPesquisaEFD_PIS_COF_Tabela_4_3_7();

    // Any catalogue entry (what the methods above call): caption, key, columns, focus, then the
    // loading step. `qryCarregado` is passed on only when the entry says so.
    void preparaPesquisa(const PesquisaPreparada& p, bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional);

    // Event handlers.
    void btn1Click();
    void eBitBtn21Click();
    void chkRecursoAvancadoPropertiesChange();

    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Runs the statement of `tabela` on `query` (unless the caller loaded it) and shows its rows,
    // standing on the last one; an in-memory list is kept as built.
    void AbrePesquisa(std::string_view tabela, const FiltroAdicional& filtroAdicional, Query* query, bool qryCarregado);
    void abreLista(const char* titulo, const std::vector<CodigoEfd>& codigos);
    void confirma();

    bool listaEmMemoria_ = false;
    toolkit::ColumnFormats formatos_;   // the formatted columns' display formats
    Query* consulta_ = nullptr;   // the query the grid shows (the caller's)
};

// Opening functions: a fresh window, the prepared search with no filter, shown modally; `chave`
// receives the chosen key ("" when the window was closed without a choice). SQL errors surface as
// store::sql::SqlError before any window is shown.
void BuscaCFOP(bool qryCarregado, Query* query, QString& chave);        // PreparaPesquisaLFCODCFO
void BuscaEstado(bool qryCarregado, Query* query, QString& chave);      // PreparaPesquisaSIESTEST
void BuscaFilial(bool qryCarregado, Query* query, QString& chave);      // PreparaPesquisaCTFilial
void BuscaCSTPisCof(bool qryCarregado, Query* query, QString& chave);   // PreparaPesquisaCSTPisCof
void BuscaFornecedor(bool qryCarregado, Query* query, QString& chave);  // PreparaPesquisaFornecedor

// The common tail: shows `janela` modally, takes its key, closes and frees it (a null window gives
// "").
void MostraPesquisa(std::unique_ptr<TfrmPesquisaGeral> janela, QString& chave);

// Version texts of program files (the toolkit's).
using toolkit::VersaoArquivo;
using toolkit::VersaoPrograma;

} // namespace korvan::search
