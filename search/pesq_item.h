#pragma once
// The two small pick lists bound to one ERP table each. Unlike the general search they return
// nothing themselves: the caller shows the window modally and then reads the current row of its
// query ibqPesquisa, whatever way the window was closed (the query stands on the row the user
// stood on), and may read `confirma`. The query reads its rows as the grid shows them and stops
// when the window closes (Query::setFetchOnDemand).
//
//     TfrmPesqItem frm(dm.AdsConnection1);
//     frm.setFiltroDescricao(descricaoDoFornecedor);       // pre-set filter cell of "Descrição"
//     toolkit::execModal(&frm);
//     QString coditem = QString::fromStdString(frm.ibqPesquisa.asString("coditem"));
//
// TfrmPesqItem ("Pesquisa de Itens") lists the active items (STATUS_ITM not "I") with their group
// (left join: an item without group is listed with empty group columns), by item code.
// TfrmPesqTMov ("Pesquisa de Tipos de Movimento") lists the entry movement types (CFOP beginning
// with 1, 2 or 3), by code.
#include <QDialog>
#include <QPointer>

#include "search/catalogo.h"
#include "search/filtro.h"
#include "store/sql/query.h"
#include "toolkit/formatted_rows.h"

namespace korvan::toolkit {
class DataGrid;
class TeBitBtn2;
} // namespace korvan::toolkit

namespace korvan::search {

// What both windows share: the grid over ibqPesquisa, the two buttons and the keys.
class TfrmPesqTabela : public QDialog {
    Q_OBJECT
public:
    // The query runs on `conexao` (the data module's connection over the company folder).
    TfrmPesqTabela(store::sql::Connection& conexao, QWidget* parent);

    bool confirma = false;
    store::sql::Query ibqPesquisa;
    toolkit::DataGrid* grid;
    toolkit::TeBitBtn2* btnConfirma;
    toolkit::TeBitBtn2* btnFechar;

    void btnConfirmaClick();
    void btnFecharClick();
    void done(int r) override;

protected:
    void adicionaColunas(std::initializer_list<ColunaPesquisa> colunas);
    // Runs ibqPesquisa's statement and shows its rows from the first.
    void abre();
    void keyPressEvent(QKeyEvent* event) override;

private:
    toolkit::ColumnFormats formatos_;   // the formatted columns' display formats
};

class TfrmPesqItem : public TfrmPesqTabela {
    Q_OBJECT
public:
    explicit TfrmPesqItem(store::sql::Connection& conexao, QWidget* parent = nullptr);

    // The list again with a further condition of the program's (values bound), ordered by item
    // code; an empty filter lists every active item without ordering.
    void FiltroAdicional(const search::FiltroAdicional& Filtro);
    // Pre-sets the "Descrição" column's filter cell (the association window puts the supplier's
    // product description there) and focuses that column.
    void setFiltroDescricao(const QString& descricao);

    toolkit::DataGrid* cxGridItems() const { return grid; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool ativado_ = false;
};

class TfrmPesqTMov : public TfrmPesqTabela {
    Q_OBJECT
public:
    explicit TfrmPesqTMov(store::sql::Connection& conexao, QWidget* parent = nullptr);
    toolkit::DataGrid* cxGridTipoMov() const { return grid; }
};

// The statements the windows open with.
extern const char* const kSqlPesqItem;
extern const char* const kSqlPesqTMov;

} // namespace korvan::search
