/*
 * A general search dialog that fills its grid from a catalogue entry or from an in-memory list of
 * EFD codes, and on confirmation returns the key of the current row. Each Prepara* method looks up
 * its catalogue entry by its own name. It then sets the title, key fields and columns, and calls
 * AbrePesquisa, which opens the caller's query and shows it through QueryRows. MostraPesquisa runs
 * a prepared window modally and reads the key before closing it. The Busca* functions create,
 * prepare and show a window in one call. done() stops the on-demand reading of whichever query was
 * last shown.
 */
#include "search/pesquisa_geral.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>

#include "search/sql_pesquisa.h"
#include "store/sql/query.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/enter.h"
#include "toolkit/guard.h"
#include "toolkit/open_form.h"

namespace korvan::search {

namespace {

// Odd rows of the search grids.
constexpr unsigned clMoneyGreen = 0xC0DCC0;

} // namespace

TfrmPesquisaGeral::TfrmPesquisaGeral(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      chkRecursoAvancado(new QCheckBox(QStringLiteral("Desabilitar Recursos Avançados do \"Grid\""), this)),
      gridPesquisa(new toolkit::DataGrid(this)), btn1(new toolkit::TeBitBtn2(this)), eBitBtn21(new toolkit::TeBitBtn2(this))
{
    setObjectName(QStringLiteral("frmPesquisaGeral"));
    setWindowTitle(QStringLiteral("Pesquisa"));
    resize(726, 497);
    chkRecursoAvancado->setObjectName(QStringLiteral("chkRecursoAvancado"));
    // With ClickFocus only, the checkbox is never reached by Tab, so Tab and Enter stay with the
    // grid.
    chkRecursoAvancado->setFocusPolicy(Qt::ClickFocus);   // no tab stop
    gridPesquisa->setObjectName(QStringLiteral("gridPesquisa"));
    gridPesquisa->setFilterHint(QStringLiteral("Click aqui para definir um Filtro"));
    // An invalid QColor for the first style leaves those rows in the grid's own colour.
    gridPesquisa->setRowColors(QColor(), toolkit::colorFromTColor(clMoneyGreen));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn1->setKindPersonalizado(toolkit::eConfirmar);
    btn1->setAutoDefault(false);
    eBitBtn21->setObjectName(QStringLiteral("eBitBtn21"));
    eBitBtn21->setKindPersonalizado(toolkit::eFechar);
    eBitBtn21->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chkRecursoAvancado);
    layout->addWidget(gridPesquisa, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(btn1);
    bar->addWidget(eBitBtn21);
    layout->addLayout(bar);

    toolkit::guardedConnect(btn1, &QPushButton::clicked, this, &TfrmPesquisaGeral::btn1Click);
    toolkit::guardedConnect(eBitBtn21, &QPushButton::clicked, this, &TfrmPesquisaGeral::eBitBtn21Click);
    toolkit::guardedConnect(chkRecursoAvancado, &QCheckBox::toggled, this, &TfrmPesquisaGeral::chkRecursoAvancadoPropertiesChange);
    // Enter in the grid (rows or filter row) and a double-click on a row confirm.
    toolkit::guardedConnect(gridPesquisa, &toolkit::DataGrid::rowActivated, this, &TfrmPesquisaGeral::confirma);
}

TfrmPesquisaGeral::~TfrmPesquisaGeral() = default;

namespace {

// A column of a DBF table as SQL names it: a field name holds ten characters at most, and xBase
// engines keep the first ten of a longer name (COD_PROCESSO is stored as COD_PROCES).
std::string campoDbf(const QString& nome)
{
    return nome.left(10).toStdString();
}

// The result's rows, its money, quantities, rates and dates shown in the Brazilian notation.
std::unique_ptr<toolkit::RowSource> linhasFormatadas(std::unique_ptr<toolkit::RowSource> linhas,
                                                      const toolkit::ColumnFormats& formatos)
{
    // Without formatted columns the rows go to the grid unwrapped.
    if (formatos.empty()) return linhas;
    return std::make_unique<toolkit::FormattedRows>(std::move(linhas), formatos);
}

} // namespace

void TfrmPesquisaGeral::adicionaCampo(const QString& tituloCampo, const QString& Nomecampo, int largura,
                                      const toolkit::DisplayFormat& formato)
{
    gridPesquisa->addColumn(tituloCampo, campoDbf(Nomecampo), largura);
    // The format is keyed by the same truncated name the grid column gets, so FormattedRows finds
    // the column. For example, "COD_PROCESSO" becomes "COD_PROCES" in both.
    if (formato.kind != toolkit::DisplayFormat::Plain) formatos_.emplace_back(campoDbf(Nomecampo), formato);
}

// The grid's open state stands for the search result's, since the grid is closed whenever its
// source is dropped.
bool TfrmPesquisaGeral::cdsPesquisaAberto() const { return gridPesquisa->isOpen(); }

QString TfrmPesquisaGeral::RetornaChavePesquisa()
{
    // An empty key comes back when the window was closed, when no key field was set, or when the
    // user did not confirm. Fechar, Esc and the title-bar close therefore all give "".
    if (!cdsPesquisaAberto() || campoChavePrimaria.isEmpty() || !Confirma) return {};
    QString chave;
    // Key parts are read from the current row in the order given and joined with "-". For
    // "CODIGO;FILIAL" on a row with 12 and 3 the key is "12-3". An empty part at the front is
    // followed by no "-".
    for (const QString& campo : campoChavePrimaria.split(QLatin1Char(';'))) {
        const QString parte = QString::fromStdString(gridPesquisa->text(campoDbf(campo)));
        chave = chave.isEmpty() ? parte : chave + QLatin1Char('-') + parte;
    }
    return chave;
}

// Columns are added before AbrePesquisa sets the source, so the formats and column names are in
// place when the rows arrive.
void TfrmPesquisaGeral::preparaPesquisa(const PesquisaPreparada& p, bool qryCarregado, Query* query,
                                        const FiltroAdicional& filtroAdicional)
{
    setWindowTitle(QString::fromUtf8(p.titulo));
    campoChavePrimaria = QString::fromUtf8(p.chave);
    for (const ColunaPesquisa& c : p.colunas)
        adicionaCampo(QString::fromUtf8(c.titulo), QString::fromUtf8(c.campo), c.largura, c.formato);
    gridPesquisa->setFocusedColumn(p.foco);
    // The caller's "already loaded" flag counts only for entries whose repassaCarregado is set;
    // otherwise the statement is always built from the table and filter.
    AbrePesquisa(p.tabela, filtroAdicional, query, p.repassaCarregado && qryCarregado);
}

void TfrmPesquisaGeral::AbrePesquisa(std::string_view tabela, const FiltroAdicional& filtroAdicional, Query* query,
                                     bool qryCarregado)
{
    // A list already set by abreLista has its source in place; this branch only moves to the last
    // row and never touches a query.
    if (listaEmMemoria_) {
        gridPesquisa->setFocusedRow(gridPesquisa->rowCount() - 1);
        return;
    }
    gridPesquisa->close();
    // With no query the grid stays closed, so RetornaChavePesquisa gives an empty key.
    if (!query) return;
    // The rows are read as the grid shows them (the count apart); the caller's query reads as
    // it did before once this run is open.
    const bool sobDemanda = query->fetchOnDemand();
    query->setFetchOnDemand(true);
    // The destructor puts the caller's fetch mode back even if preparaQuery or open() throws.
    struct Restaura {
        Query* q;
        bool v;
        ~Restaura() { q->setFetchOnDemand(v); }
    } restaura{query, sobDemanda};
    // The statement, its count and the rows shown check and lock the tables once.
    store::sql::Connection::ReadScope scope(query->connection());
    if (!qryCarregado) {
        // The statement is handed to preparaQuery with the table and the filter, whose values are
        // bound and never spliced into the text.
        preparaQuery(*query, tabela, filtroAdicional);
        query->open();
    } else if (!query->active()) {
        query->open();   // the caller's own statement, as it stands
    }
    // Kept so done() can stop this query's reading when the window closes.
    consulta_ = query;
    gridPesquisa->setSource(linhasFormatadas(std::make_unique<toolkit::QueryRows>(*query), formatos_));
    // The last row is current until showEvent moves to the first.
    gridPesquisa->setFocusedRow(gridPesquisa->rowCount() - 1);
}

void TfrmPesquisaGeral::abreLista(const char* titulo, const std::vector<CodigoEfd>& codigos)
{
    setWindowTitle(QString::fromUtf8(titulo));
    // The code itself is the key, so RetornaChavePesquisa returns it with no joining.
    campoChavePrimaria = QStringLiteral("CODIGO");
    adicionaCampo(QStringLiteral("Código"), QStringLiteral("CODIGO"), 50);
    adicionaCampo(QStringLiteral("Descrição"), QStringLiteral("DESCRICAO"), 650);
    gridPesquisa->setFocusedColumn(1);
    auto lista = std::make_unique<toolkit::MemoryRows>(std::vector<toolkit::MemoryRows::Column>{{"CODIGO"}, {"DESCRICAO"}});
    for (const CodigoEfd& c : codigos) lista->addRow({c.codigo, c.descricao});
    gridPesquisa->setSource(std::move(lista));
    // Set before AbrePesquisa so that AbrePesquisa takes its in-memory branch. consulta_ stays
    // null, and done() has nothing to stop.
    listaEmMemoria_ = true;
    AbrePesquisa({}, {}, nullptr, false);
}

void TfrmPesquisaGeral::PreparaPesquisaCST_PIS() { abreLista("Pesquisa CST PIS/COFINS", codigosCstPis()); }

void TfrmPesquisaGeral::PreparaPesquisaEFD_PIS_COF_Tabela_4_3_7()
{
    abreLista("Pesquisa Base de Cálculo do Crédito - Tabela 4.3.7", codigosBaseCredito437());
}

void TfrmPesquisaGeral::PreparaPesquisaSINFENT2(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional,
                                                bool IngnorarConhecimentos)
{
    // The caller's filter is copied so it stays unchanged. With IngnorarConhecimentos an empty
    // filter becomes " vrtot_NF<>0 " alone; otherwise that condition is added with " AND ".
    FiltroAdicional filtro = filtroAdicional;
    if (IngnorarConhecimentos) {
        if (filtro.vazio()) filtro = FiltroAdicional(" vrtot_NF<>0 ");
        else filtro.e(" vrtot_NF<>0 ");
    }
    preparaPesquisa(pesquisa("PreparaPesquisaSINFENT2"), qryCarregado, query, filtro);
}

void TfrmPesquisaGeral::PreparaPesquisaSIPIVENDA(Query* query, const FiltroAdicional& filtroAdicional)
{
    // Passing false makes the statement always come from the catalogue entry, whatever state the
    // query is in.
    preparaPesquisa(pesquisa("PreparaPesquisaSIPIVENDA"), false, query, filtroAdicional);
}

// Each expansion defines the method of that name and looks up its entry by the same name as a
// string, so a method with no catalogue entry throws std::out_of_range when called.
#define KORVAN_PESQUISA(metodo)                                                                                        \
    void TfrmPesquisaGeral::metodo(bool qryCarregado, Query* query, const FiltroAdicional& filtroAdicional)            \
    {                                                                                                                  \
        preparaPesquisa(pesquisa(#metodo), qryCarregado, query, filtroAdicional);                                      \
    }
KORVAN_PESQUISA(PreparaPesquisaFornecedor)
KORVAN_PESQUISA(PreparaPesquisaTipoMov)
KORVAN_PESQUISA(PreparaPesquisaItem)
KORVAN_PESQUISA(PreparaPesquisaSINF)
KORVAN_PESQUISA(PreparaPesquisaSINFSERV)
KORVAN_PESQUISA(PreparaPesquisaCOBRANCANOSSONUMERO)
KORVAN_PESQUISA(PreparaPesquisaLFCODCFO)
KORVAN_PESQUISA(PreparaPesquisaSIESTEST)
KORVAN_PESQUISA(PreparaPesquisaSIESTUNI)
KORVAN_PESQUISA(PreparaPesquisaCTFilial)
KORVAN_PESQUISA(PreparaPesquisaSICEP)
KORVAN_PESQUISA(PreparaPesquisaSICADTP)
KORVAN_PESQUISA(PreparaPesquisaCSTPisCof)
KORVAN_PESQUISA(PreparaPesquisaCliente)
KORVAN_PESQUISA(PreparaPesquisaGropoEmpresa)
KORVAN_PESQUISA(PreparaPesquisaGropoProdutos)
KORVAN_PESQUISA(PreparaPesquisaVendedor)
KORVAN_PESQUISA(PreparaPesquisaTransportador)
KORVAN_PESQUISA(PreparaPesquisaCondicaoPagamento)
KORVAN_PESQUISA(PreparaPesquisaC450)
KORVAN_PESQUISA(PreparaPesquisaC460)
KORVAN_PESQUISA(PreparaPesquisaCIAP)
KORVAN_PESQUISA(PreparaPesquisaCTHISTOR)
KORVAN_PESQUISA(PreparaPesquisaCTLANCAM)
KORVAN_PESQUISA(PreparaPesquisaCTTPLAN)
KORVAN_PESQUISA(PreparaPesquisaCEDENTE)
KORVAN_PESQUISA(PreparaPesquisaSIRBDOC)
KORVAN_PESQUISA(PreparaPesquisaSiestpro)
KORVAN_PESQUISA(PreparaPesquisaATEND_FUNCIONARIO)
KORVAN_PESQUISA(PreparaPesquisaSIFICMED)
KORVAN_PESQUISA(PreparaPesquisaTABAJUST)
KORVAN_PESQUISA(PreparaPesquisaSIBANCOS)
KORVAN_PESQUISA(PreparaPesquisaSIESTOBS)
KORVAN_PESQUISA(PreparaPesquisaSITPDOC)
KORVAN_PESQUISA(PreparaPesquisaCTContas)
KORVAN_PESQUISA(PreparaPesquisaOP_PROCESSO)
KORVAN_PESQUISA(PreparaPesquisaOP_FABRICANTE)
KORVAN_PESQUISA(PreparaPesquisaOP_DESENHO)
KORVAN_PESQUISA(PreparaPesquisaOP_MEDIDA)
KORVAN_PESQUISA(PreparaPesquisaOP_MODELO)
KORVAN_PESQUISA(PreparaPesquisaOP_TPBORRA)
KORVAN_PESQUISA(PreparaPesquisaOP_TPPNEU)
KORVAN_PESQUISA(PreparaPesquisaOP_CADPNEU)
KORVAN_PESQUISA(PreparaPesquisaOP_OPERACAO)
KORVAN_PESQUISA(PreparaPesquisaOP_FORNECEDMP)
KORVAN_PESQUISA(PreparaPesquisaUCTABUSERS)
KORVAN_PESQUISA(PreparaPesquisaSIFICPRO)
#undef KORVAN_PESQUISA

void TfrmPesquisaGeral::confirma()
{
    // The grid's rowActivated signal and btn1 both end here; this flag is what lets
    // RetornaChavePesquisa return a key.
    Confirma = true;
    accept();
}

void TfrmPesquisaGeral::btn1Click() { confirma(); }

void TfrmPesquisaGeral::eBitBtn21Click()
{
    // The grid is closed before reject, so no key can be read afterwards even from a window
    // confirmed before.
    gridPesquisa->close();
    reject();
}

void TfrmPesquisaGeral::chkRecursoAvancadoPropertiesChange()
{
    // Toggled at any time; the checked state is passed to the grid as its grid mode.
    gridPesquisa->setGridMode(chkRecursoAvancado->isChecked());
}

void TfrmPesquisaGeral::done(int r)
{
    // The statement read on demand ends with the window: the row chosen stays the query's
    // current row, and the tables' locks go.
    if (consulta_) consulta_->stopFetching();
    QDialog::done(r);
}

void TfrmPesquisaGeral::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Every show starts on the first row with the filter row focused, so typing filters at once.
    gridPesquisa->setFocusedRow(0);
    gridPesquisa->focusFilterRow();
}

void TfrmPesquisaGeral::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Focus returns to the filter row only when it was outside the grid on reactivation; a cell
    // being edited in the grid keeps it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !gridPesquisa->isAncestorOf(focusWidget()))
        gridPesquisa->focusFilterRow();
}

// ---- opening functions ---------------------------------------------------------------------------

namespace {

template <class Prepara>
void busca(QString& chave, Prepara prepara)
{
    // Cleared first so an exception in prepare leaves the caller with no stale key.
    chave.clear();
    auto janela = std::make_unique<TfrmPesquisaGeral>();
    prepara(*janela);
    MostraPesquisa(std::move(janela), chave);
}

} // namespace

void MostraPesquisa(std::unique_ptr<TfrmPesquisaGeral> janela, QString& chave)
{
    chave.clear();
    // A null window leaves the key empty and shows nothing.
    if (!janela) return;
    toolkit::execModal(janela.get());
    // The key is read while the grid still holds the confirmed row; close() comes after, and the
    // window is destroyed when `janela` goes out of scope.
    chave = janela->RetornaChavePesquisa();
    janela->close();
}

void BuscaCFOP(bool qryCarregado, Query* query, QString& chave)
{
    // Each Busca* function clears `chave`, shows its search modally and leaves the confirmed key
    // in `chave`, or "" when nothing was confirmed.
    busca(chave, [&](TfrmPesquisaGeral& f) { f.PreparaPesquisaLFCODCFO(qryCarregado, query); });
}

void BuscaEstado(bool qryCarregado, Query* query, QString& chave)
{
    busca(chave, [&](TfrmPesquisaGeral& f) { f.PreparaPesquisaSIESTEST(qryCarregado, query); });
}

void BuscaFilial(bool qryCarregado, Query* query, QString& chave)
{
    busca(chave, [&](TfrmPesquisaGeral& f) { f.PreparaPesquisaCTFilial(qryCarregado, query); });
}

void BuscaCSTPisCof(bool qryCarregado, Query* query, QString& chave)
{
    busca(chave, [&](TfrmPesquisaGeral& f) { f.PreparaPesquisaCSTPisCof(qryCarregado, query); });
}

void BuscaFornecedor(bool qryCarregado, Query* query, QString& chave)
{
    busca(chave, [&](TfrmPesquisaGeral& f) { f.PreparaPesquisaFornecedor(qryCarregado, query); });
}

} // namespace korvan::search
