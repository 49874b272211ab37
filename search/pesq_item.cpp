/*
 * Two fixed-size pick lists, items and movement types, built on TfrmPesqTabela, which owns the
 * grid, the two buttons and the query ibqPesquisa. Each subclass constructor adds its columns,
 * sets the statement text and calls abre(), so the rows are already open when the window is shown.
 * abre() reads the rows on demand through a formatting layer. done() stops that reading on any
 * close, leaving the query on the row the user stood on. TfrmPesqItem can rebuild its statement
 * with a program filter and refocuses its filter row on the first activation after each show.
 */
#include "search/pesq_item.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/enter.h"
#include "toolkit/guard.h"

namespace korvan::search {

const char* const kSqlPesqItem =
    " select i.*,s.* from item i  left join sigrupo s on i.grupo = s.codigo_gru  where STATUS_ITM <> 'I'  order by coditem ";
const char* const kSqlPesqTMov =
    "select * from tipomov where  substring(cod_cfo_tm, 1,1) in ('1', '2', '3' ) order by codigo_tm ";

namespace {

// The import window's two row styles.
constexpr unsigned clSkyBlue = 0xF0CAA6;
constexpr unsigned clMoneyGreen = 0xC0DCC0;
// Columns whose width the window leaves to the grid.
constexpr int kLarguraPadrao = 64;
using Formato = toolkit::DisplayFormat;

} // namespace

TfrmPesqTabela::TfrmPesqTabela(store::sql::Connection& conexao, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      ibqPesquisa(conexao), grid(new toolkit::DataGrid(this)), btnConfirma(new toolkit::TeBitBtn2(this)),
      btnFechar(new toolkit::TeBitBtn2(this))
{
    // Even and odd rows get the two row styles, each converted by colorFromTColor.
    grid->setRowColors(toolkit::colorFromTColor(clSkyBlue), toolkit::colorFromTColor(clMoneyGreen));
    btnConfirma->setObjectName(QStringLiteral("btnConfirma"));
    btnConfirma->setKindPersonalizado(toolkit::eConfirmar);
    // With autoDefault off, no button turns into the default button when it gets focus, so Enter
    // is left to the grid's enterPressed signal below.
    btnConfirma->setAutoDefault(false);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(toolkit::eFechar);
    btnFechar->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(btnConfirma);
    bar->addWidget(btnFechar);
    layout->addLayout(bar);
    toolkit::guardedConnect(btnConfirma, &QPushButton::clicked, this, &TfrmPesqTabela::btnConfirmaClick);
    toolkit::guardedConnect(btnFechar, &QPushButton::clicked, this, &TfrmPesqTabela::btnFecharClick);
    // Enter on the rows or in the filter row confirms (a double-click only moves).
    toolkit::guardedConnect(grid, &toolkit::DataGrid::enterPressed, this, &TfrmPesqTabela::btnConfirmaClick);
}

void TfrmPesqTabela::adicionaColunas(std::initializer_list<ColunaPesquisa> colunas)
{
    for (const ColunaPesquisa& c : colunas) {
        grid->addColumn(QString::fromUtf8(c.titulo), c.campo, c.largura);
        // Only non-plain columns go into formatos_, keyed by field name, and abre() hands that
        // list to FormattedRows; plain columns pass through as stored.
        if (c.formato.kind != toolkit::DisplayFormat::Plain) formatos_.emplace_back(c.campo, c.formato);
    }
}

void TfrmPesqTabela::abre()
{
    // Rows read as the grid shows them; the count apart (QueryRows). The statement and its
    // count check and lock the tables once.
    store::sql::Connection::ReadScope scope(ibqPesquisa.connection());
    // This must be set before open(): the query then reads rows only as the grid asks for them,
    // until done() stops it.
    ibqPesquisa.setFetchOnDemand(true);
    // open() runs inside the ReadScope above, so the statement and the row count QueryRows takes
    // check and lock the tables once.
    ibqPesquisa.open();
    // Money, stock and weights in the Brazilian notation; sorted and exported by their values.
    grid->setSource(std::make_unique<toolkit::FormattedRows>(std::make_unique<toolkit::QueryRows>(ibqPesquisa), formatos_));
    // Every (re)open starts on the first row; FiltroAdicional calls this again after rebuilding
    // the statement.
    grid->setFocusedRow(0);
}

void TfrmPesqTabela::btnConfirmaClick()
{
    // Callers read the query's current row whatever the close; `confirma` only tells them which
    // button ended the window.
    confirma = true;
    accept();
}

void TfrmPesqTabela::btnFecharClick()
{
    confirma = false;
    reject();
}

void TfrmPesqTabela::done(int r)
{
    // The statement ends with the window: the row the user stood on stays the current row.
    ibqPesquisa.stopFetching();
    QDialog::done(r);
}

void TfrmPesqTabela::keyPressEvent(QKeyEvent* event)
{
    // Esc anywhere closes; `confirma` stays as it was.
    if (event->key() == Qt::Key_Escape) {
        // The event is accepted so Esc is handled only here.
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- TfrmPesqItem ----------------------------------------------------------------------------------

TfrmPesqItem::TfrmPesqItem(store::sql::Connection& conexao, QWidget* parent) : TfrmPesqTabela(conexao, parent)
{
    setObjectName(QStringLiteral("frmPesqItem"));
    setWindowTitle(QStringLiteral("Pesquisa de Itens"));
    setFixedSize(794, 585);
    grid->setObjectName(QStringLiteral("cxGridItems"));
    grid->setFilterHint(QStringLiteral("Click aqui para definir o Filtro"));
    adicionaColunas({{"Código", "CODITEM", kLarguraPadrao},       {"Descrição", "DESCRICAO", 221},
                   {"Unidade", "UNIDADE", kLarguraPadrao},      {"Cód Trib", "CODTRIBUT", 52},
                   {"Valor", "VENDANORM", kLarguraPadrao, Formato::money()},
                   {"Cod Grupo", "CODIGO_GRU", 59},             {"Descrição Grupo", "DESC_GRU", 131},
                   {"Saldo", "SALATUAL", kLarguraPadrao, Formato::quantity(3)},
                   {"Peso Liquido", "PESO_LIQ", kLarguraPadrao, Formato::quantity(3)},
                   {"Peso Bruto", "PESO_BRU", kLarguraPadrao, Formato::quantity(3)},
                   {"Status", "STATUS_ITM", kLarguraPadrao}});
    // FormCreate
    ibqPesquisa.setText(kSqlPesqItem);
    // From here the grid is open on the first row before the caller can call FiltroAdicional or
    // setFiltroDescricao.
    abre();
}

void TfrmPesqItem::FiltroAdicional(const search::FiltroAdicional& Filtro)
{
    // The text is rebuilt from scratch and has no "?" of its own, so the filter's values start at
    // parameter 1.
    ibqPesquisa.clearText();
    ibqPesquisa.addLine(" select i.*,s.* from item i left join sigrupo s on i.grupo = s.codigo_gru where STATUS_ITM <> 'I' ");
    // The parentheses keep an OR inside the condition from escaping the AND with STATUS_ITM. For
    // FiltroAdicional("substring(CODIGO_CFS,1,1) = ?").valor("5") the text becomes "... where
    // STATUS_ITM <> 'I' and (substring(CODIGO_CFS,1,1) = ?) order by coditem ", with "5" bound to
    // parameter 1.
    if (!Filtro.vazio()) ibqPesquisa.addLine("and  (" + Filtro.condicao() + ") order by coditem ");
    Filtro.vincula(ibqPesquisa);
    abre();
}

void TfrmPesqItem::setFiltroDescricao(const QString& descricao)
{
    // Column 1 is "Descrição" in the order adicionaColunas was given.
    grid->setFilterText(1, descricao);
    grid->setFocusedColumn(1);   // typing goes on in that cell
}

void TfrmPesqItem::showEvent(QShowEvent* event)
{
    TfrmPesqTabela::showEvent(event);
    grid->view()->setFocus();
    // The flag is cleared on each show, so the next activation counts as the first again.
    ativado_ = false;
}

void TfrmPesqItem::changeEvent(QEvent* event)
{
    TfrmPesqTabela::changeEvent(event);
    // The first activation after showing (not the return from a message box, say).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !ativado_) {
        ativado_ = true;
        // The filter row gets focus and the first row is current, so typing filters at once.
        grid->setFocusedRow(0);
        grid->focusFilterRow();
    }
}

// ---- TfrmPesqTMov ----------------------------------------------------------------------------------

TfrmPesqTMov::TfrmPesqTMov(store::sql::Connection& conexao, QWidget* parent) : TfrmPesqTabela(conexao, parent)
{
    setObjectName(QStringLiteral("frmPesqTMov"));
    setWindowTitle(QStringLiteral("Pesquisa de Tipos de Movimento"));
    setFixedSize(710, 585);
    grid->setObjectName(QStringLiteral("cxGridTipoMov"));
    grid->setFilterHint(QStringLiteral("Click aqui para definir um Filtro"));
    adicionaColunas({{"Código", "CODIGO_TM", kLarguraPadrao}, {"Descrição", "DESC_TM", 248}, {"Sinal", "SINAL_TM", 60},
                   {"CFOP", "COD_CFO_TM", 40},              {"Natureza Operação", "NATUR_TM", 105},
                   {"Soma Fat.", "SOMA_FAT", 61},           {"Ativo", "ATIVO_TM", 132}});
    ibqPesquisa.setText(kSqlPesqTMov);
    // Unlike TfrmPesqItem, this window has no way to change its statement after construction.
    abre();
}

} // namespace korvan::search
