/*
 * Builds and drives the product registration window. criaControles creates the controls, lays them
 * out and sets the Tab order by position. FormCreate fills the look-up combos from the company
 * tables, reads the configuration through CadastroProduto::prepara, shows or hides the optional
 * groups, and binds each control to an item column through liga. Each binding writes the control's
 * value into the pending item when the user types or picks (guarda), and mostraItem copies the
 * item's values back into the controls. Exit and F8 events reach the handlers through eventFilter.
 * FormCreate must run after construction and before the window is used, because the bindings only
 * exist from then on.
 */
#include "catalog/cad_produto.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

#include "catalog/associa_cod.h"
#include "company/company.h"
#include "importer/columns.h"
#include "search/pesquisa_geral.h"
#include "toolkit/br_format.h"
#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/line_edits.h"

namespace korvan::catalog {

using toolkit::DialogType;
using toolkit::messageDialogPt;

const std::vector<OpcaoLista>& listaCodTribut()
{
    // A function-local static is built once, on the first call, and returned by reference, so
    // every combo filled from it shares the same entries; each pair is the shown text and the
    // value stored in the column.
    static const std::vector<OpcaoLista> l = {
        {"00 - Tributado Integralmente", "0"},
        {"10 - Trib. c/ Cob. ICMS p/ Substituição", "10"},
        {"20 - Redução da Base de Cálculo", "20"},
        {"30 - Isent. n/ Trib. c/ Cob. IMCS Sub. Trib.", "30"},
        {"40 - Isentas", "40"},
        {"41 - Não Tributadas", "41"},
        {"50 - Suspensão", "50"},
        {"51 - Diferida", "51"},
        {"60 - ICMS Cob. Anteriormente p/ Subst.", "60"},
        {"70 - Redução Base Cálc. com. ICMS Subst", "70"},
        {"90 - Outras", "90"},
    };
    return l;
}

// Each value is the type's single leading character, and EDbComboBox3Select and EDbComboBox3Exit
// compare TP_PRODUTO against it: "5" disables the price, and "D" or "U" the profit margin.
const std::vector<OpcaoLista>& listaTipoProduto()
{
    static const std::vector<OpcaoLista> l = {
        {"1 - Mercadorias", "1"},          {"2 - Serviço", "2"},
        {"3 - Outros / Sem Pagam.", "3"},  {"4 - Reforma", "4"},
        {"5 - Insumos /Mat. Prima", "5"},  {"6 - PIS /COFINS", "6"},
        {"7 - Ativo Imobilizado", "7"},    {"8 - Ressarcimento S.T.", "8"},
        {"9 - Transf. Crédito", "9"},      {"A - Produto Acabado", "A"},
        {"T - Produto Intermediário", "T"}, {"B - SubProduto", "B"},
        {"P - Produto em Processo", "P"},  {"C - Combustível", "C"},
        {"E - Energia Elétrica", "E"},     {"D - Despesa", "D"},
        {"L - Embalagem", "L"},            {"U - Material Uso Consumo", "U"},
        {"I - Merc. Desc. Incond.", "I"},  {"O - Outros Insumos", "O"},
        {"S - Serviço/Mão de Obra", "S"},
    };
    return l;
}

// Shown only when cfg_.cstSimples is set; the three-digit value is what CST_SIMP receives.
const std::vector<OpcaoLista>& listaCstSimples()
{
    static const std::vector<OpcaoLista> l = {
        {"101 - Tributada com permissão de crédito", "101"},
        {"102 - Tributada sem permissão de crédito", "102"},
        {"103 - Isenção do ICMS para faixa de receita bruta", "103"},
        {"201 - Trib. com permissão de crédito com ST", "201"},
        {"202 - Trib. sem permissão de crédito com ST", "202"},
        {"203 - Isenção ICMS faixa de receita bruta e com ST", "203"},
        {"300 - Imune", "300"},
        {"400 - Não tributada", "400"},
        {"500 - ICMS cobrado anteriormente por ST", "500"},
        {"900 - Outros", "900"},
    };
    return l;
}

namespace {

// A stored number as the editor shows it: money "R$ 12,90", a rate "30,00%" (br_format.h).
QString numero(const std::string& texto, bool percentual)
{
    // Blank text gives an empty string rather than a formatted zero, so an unset price or margin
    // shows as an empty field.
    if (importer::trimmed(texto).empty()) return {};
    return percentual ? toolkit::formatPercent(texto) : toolkit::formatMoney(texto);
}

// A number typed in the Brazilian way ("1.234,56", "R$ 12,90", "30%"), as the store takes it
// ("1234.56"); "" stays "". What is not such a number is kept as typed (the store's own checks
// answer it when the item is registered).
std::string numeroDigitado(const QString& texto)
{
    // Blank input stores "", so clearing the field clears the column.
    if (texto.trimmed().isEmpty()) return {};
    if (const auto d = toolkit::parseDecimal(texto)) return *d;
    return texto.trimmed().toStdString();
}

// Each option's text becomes the visible entry and its value the item data, which guarda stores
// and mostraItem looks up with findData.
QComboBox* lista(QWidget* dono, const char* nome, const std::vector<OpcaoLista>& opcoes)
{
    auto* c = new QComboBox(dono);
    c->setObjectName(QString::fromLatin1(nome));
    for (const OpcaoLista& o : opcoes) c->addItem(QString::fromUtf8(o.texto), QString::fromUtf8(o.valor));
    return c;
}

QLineEdit* texto(QWidget* dono, const char* nome)
{
    auto* e = new QLineEdit(dono);
    e->setObjectName(QString::fromLatin1(nome));
    toolkit::showBeginning(e);   // a long text the program sets shows from its start
    return e;
}

// The controls of `layout` that Tab stops at, in the order the eye reads them: a grid row by row,
// each row from left to right; a box in its own order; a group box's controls where it stands.
void ordemVisual(QLayout* layout, std::vector<QWidget*>& out)
{
    // A widget that takes Tab focus is added itself. One that does not but has a layout, such as a
    // group box, is descended into, so its inner controls come in at the group's place. Labels
    // have neither and are skipped.
    auto visita = [&](QLayoutItem* item) {
        if (QWidget* w = item->widget()) {
            if (w->focusPolicy() & Qt::TabFocus) out.push_back(w);
            else if (w->layout()) ordemVisual(w->layout(), out);
        } else if (QLayout* l = item->layout()) {
            ordemVisual(l, out);
        }
    };
    // A grid's itemAt order is insertion order, not position, so cells are sorted by row and then
    // column first. For the groups grid, (0,0) gbSaida, (0,1) gbAdicionais, (1,0) gbCstSaida and
    // (1,1) gbCstEntrada are read in that order.
    if (auto* grade = qobject_cast<QGridLayout*>(layout)) {
        struct Celula {
            int linha, coluna;
            QLayoutItem* item;
        };
        std::vector<Celula> celulas;
        for (int i = 0; i < grade->count(); ++i) {
            int linha = 0, coluna = 0, linhas = 0, colunas = 0;
            // Only the top-left cell of each item counts; the span outputs are read and ignored.
            grade->getItemPosition(i, &linha, &coluna, &linhas, &colunas);
            celulas.push_back({linha, coluna, grade->itemAt(i)});
        }
        // stable_sort keeps insertion order for items placed in the same cell.
        std::stable_sort(celulas.begin(), celulas.end(), [](const Celula& a, const Celula& b) {
            return a.linha != b.linha ? a.linha < b.linha : a.coluna < b.coluna;
        });
        for (const Celula& c : celulas) visita(c.item);
    } else {
        // Box layouts keep their own order; for the window's layout that is the fields grid, then
        // the groups grid, then the button row.
        for (int i = 0; i < layout->count(); ++i) visita(layout->itemAt(i));
    }
}

} // namespace

// ibqAuxiliar runs on the company's system connection, which prepara later reopens on the system
// directory. The constructor only creates controls; lists, bindings and values come from
// FormCreate.
TfrmCadProduto::TfrmCadProduto(Associacao& associacao, ItemPendente& item, TfrmAssociaCod* frmAssocia, QWidget* parent)
    : JanelaCatalogo(parent), ibqAuxiliar(associacao.empresa().systemConnection), cadastro_(associacao, item), frmAssocia_(frmAssocia)
{
    criaControles();
}

// The flag is raised in this body, while the derived parts still exist; the base destructor runs
// afterwards.
TfrmCadProduto::~TfrmCadProduto() { fechando_ = true; }

void TfrmCadProduto::criaControles()
{
    setObjectName(QStringLiteral("frmCadProduto"));
    setWindowTitle(QStringLiteral("Cadastro de Produtos"));

    edtCodigo = texto(this, "edtCodigo");
    edtDescricao = texto(this, "edtDescricao");
    // Status values "A" and "I" are what STATUS_ITM receives.
    cbAtivo = lista(this, "cbAtivo", std::vector<OpcaoLista>{{"A - Ativo", "A"}, {"I - Inativo", "I"}});
    cbUnidade = new QComboBox(this);
    cbUnidade->setObjectName(QStringLiteral("cbUnidade"));
    edtDescNum = texto(this, "edtDescNum");
    edtPreco = texto(this, "edtPreco");
    edtPreco->setAlignment(Qt::AlignRight);
    cbGrupo = new QComboBox(this);
    cbGrupo->setObjectName(QStringLiteral("cbGrupo"));
    // Values "0" to "2" are what CDTRIBI receives.
    cbCdTribi = lista(this, "cbCdTribi",
                      std::vector<OpcaoLista>{{"0 - Nacional", "0"}, {"1 - Estrangeira Imp. Dir.", "1"},
                                              {"2 - Estrangeira Merc. Int.", "2"}});
    cbCodTribut = lista(this, "cbCodTribut", listaCodTribut());
    EDbComboBox3 = lista(this, "EDbComboBox3", listaTipoProduto());
    cbCSTSimples = lista(this, "cbCSTSimples", listaCstSimples());
    edtNCM = texto(this, "edtNCM");
    edtCodGen = texto(this, "edtCodGen");
    edtCodLST = texto(this, "edtCodLST");
    edtCodTIPI = texto(this, "edtCodTIPI");
    edtCodBarra = texto(this, "edtCodBarra");

    // Controls in a group box are created with the group as parent, so hiding the group in
    // FormCreate hides them as well.
    gbSaida = new QGroupBox(QStringLiteral("Informações de Saída:"), this);
    edtCFPo = texto(gbSaida, "edtCFPo");
    // The mask needs four digits around a fixed point and shows '_' for blanks. An untouched
    // field's text is just ".", the mask literal, which saiCfop and verifica treat as empty.
    edtCFPo->setInputMask(QStringLiteral("9.999;_"));
    edtMargemLucro = texto(gbSaida, "edtMargemLucro");
    edtMargemLucro->setAlignment(Qt::AlignRight);
    cbIcmsEst = new QComboBox(gbSaida);
    cbIcmsEst->setObjectName(QStringLiteral("cbIcmsEst"));

    gbAdicionais = new QGroupBox(QStringLiteral("Informações Adicionais"), this);
    edtMarca = texto(gbAdicionais, "edtMarca");
    edtLocaliza = texto(gbAdicionais, "edtLocaliza");
    edtReferencia = texto(gbAdicionais, "edtReferencia");

    // Each PIS/COFINS field gets a trailing search action that runs buscaCst on that same field;
    // clicking it does what F8 does in eventFilter.
    auto botaoBusca = [&](QWidget* dono, const char* nome) {
        QLineEdit* e = texto(dono, nome);
        QAction* a = e->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
        a->setObjectName(QString::fromLatin1(nome) + QStringLiteral("Busca"));
        a->setToolTip(QStringLiteral("Pesquisar (F8)"));
        toolkit::guardedConnect(a, &QAction::triggered, this, [this, e] { buscaCst(e); });
        return e;
    };
    gbCstSaida = new QGroupBox(QStringLiteral("CST PIS/COFINS Saída:"), this);
    btnPISSaida = botaoBusca(gbCstSaida, "btnPISSaida");
    btnCofinsSaida = botaoBusca(gbCstSaida, "btnCofinsSaida");
    gbCstEntrada = new QGroupBox(QStringLiteral("CST PIS/COFINS Entrada:"), this);
    btnPisEnt = botaoBusca(gbCstEntrada, "btnPisEnt");
    btnCofEnt = botaoBusca(gbCstEntrada, "btnCofEnt");

    eBitBtn21 = new toolkit::TeBitBtn2(this);
    eBitBtn21->setObjectName(QStringLiteral("eBitBtn21"));
    eBitBtn21->setCaption(QStringLiteral("&Cadastrar"));
    eBitBtn21->setHint(QStringLiteral("Confirma a seleção."));
    // Not auto-default, so neither button becomes the dialog's default merely by taking focus.
    eBitBtn21->setAutoDefault(false);
    eBitBtn22 = new toolkit::TeBitBtn2(this);
    eBitBtn22->setObjectName(QStringLiteral("eBitBtn22"));
    eBitBtn22->setKindPersonalizado(toolkit::eCancelar);
    eBitBtn22->setAutoDefault(false);
    toolkit::guardedConnect(eBitBtn21, &QPushButton::clicked, this, &TfrmCadProduto::eBitBtn21Click);
    toolkit::guardedConnect(eBitBtn22, &QPushButton::clicked, this, &TfrmCadProduto::eBitBtn22Click);
    // Both the product type and the CST Simples combos run EDbComboBox3Select, which reads only
    // the product type, so picking a CST just refreshes the price's enabled state.
    toolkit::guardedConnect(EDbComboBox3, QOverload<int>::of(&QComboBox::activated), this, &TfrmCadProduto::EDbComboBox3Select);
    toolkit::guardedConnect(cbCSTSimples, QOverload<int>::of(&QComboBox::activated), this, &TfrmCadProduto::EDbComboBox3Select);

    // Layout.
    auto* campos = new QGridLayout;
    int linha = 0;
    // Adds a label and its control in row linha at coluna and coluna + 1; the caller advances
    // linha, and each row holds two pairs, at columns 0–1 and 2–3. guarda receives the label when
    // it must be hidden later.
    auto rotulo = [&](const char* t, QWidget* w, int coluna = 0, QLabel** guarda = nullptr) {
        auto* l = new QLabel(QString::fromUtf8(t), this);
        l->setBuddy(w);
        campos->addWidget(l, linha, coluna);
        campos->addWidget(w, linha, coluna + 1);
        if (guarda) *guarda = l;
    };
    rotulo("Código ", edtCodigo);
    rotulo("Status:", cbAtivo, 2);
    ++linha;
    rotulo("Descrição:", edtDescricao);
    rotulo("Unidade:", cbUnidade, 2);
    ++linha;
    rotulo("Número Original:", edtDescNum);
    rotulo("Preço de Venda:", edtPreco, 2);
    ++linha;
    rotulo("Grupo:", cbGrupo);
    rotulo("Cód. Tributário:", cbCdTribi, 2);
    ++linha;
    rotulo("Cod. Tributário:", cbCodTribut);
    rotulo("Tipo de Produto:", EDbComboBox3, 2);
    ++linha;
    // Only the CST Simples label is kept, so FormCreate can hide it together with its combo.
    rotulo("CST Simples:", cbCSTSimples, 0, &lblCSTSimples);
    rotulo("NCM:", edtNCM, 2);
    ++linha;
    rotulo("Cód. Gênero:", edtCodGen);
    rotulo("Código LST:", edtCodLST, 2);
    ++linha;
    rotulo("Cod. Ex, conf. TIPI:", edtCodTIPI);
    rotulo("Código Barras:", edtCodBarra, 2);

    // Puts one label-control pair per row in a group's own grid. ultimo receives the last label
    // created; for gbAdicionais that is Referencia's, the one FormCreate may hide.
    auto grade = [](QGroupBox* g, std::initializer_list<std::pair<const char*, QWidget*>> itens, QLabel** ultimo = nullptr) {
        auto* l = new QGridLayout(g);
        int i = 0;
        for (const auto& [t, w] : itens) {
            auto* r = new QLabel(QString::fromUtf8(t), g);
            r->setBuddy(w);
            l->addWidget(r, i, 0);
            l->addWidget(w, i, 1);
            if (ultimo) *ultimo = r;
            ++i;
        }
    };
    grade(gbSaida, {{"CFOP:", edtCFPo}, {"Margem de Lucro:", edtMargemLucro}, {"Código Estado:", cbIcmsEst}});
    grade(gbAdicionais, {{"Marca", edtMarca}, {"Localização:", edtLocaliza}, {"Referencia", edtReferencia}}, &lblReferencia);
    grade(gbCstSaida, {{"PIS:", btnPISSaida}, {"COFINS:", btnCofinsSaida}});
    grade(gbCstEntrada, {{"PIS:", btnPisEnt}, {"COFINS:", btnCofEnt}});

    // The four groups sit in a 2×2 grid: output and additional information on top, PIS/COFINS
    // output and input below.
    auto* grupos = new QGridLayout;
    grupos->addWidget(gbSaida, 0, 0);
    grupos->addWidget(gbAdicionais, 0, 1);
    grupos->addWidget(gbCstSaida, 1, 0);
    grupos->addWidget(gbCstEntrada, 1, 1);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch(1);
    botoes->addWidget(eBitBtn21);
    botoes->addWidget(eBitBtn22);
    // The window's layout stacks the fields, the groups and the buttons, which is the order
    // ordemVisual walks.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(campos);
    layout->addLayout(grupos);
    layout->addLayout(botoes);

    // Tab follows the layout: the fields row by row, then the groups, then the buttons.
    std::vector<QWidget*> ordem;
    ordemVisual(layout, ordem);
    // Chains each control to the next. Hidden controls stay in the chain, and Qt skips them when
    // tabbing.
    for (size_t i = 1; i < ordem.size(); ++i) setTabOrder(ordem[i - 1], ordem[i]);

    // findChildren searches recursively, so every line edit and combo, including those inside the
    // group boxes, gets this window as its event filter; that is how eventFilter sees F8 and focus
    // loss.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) w->installEventFilter(this);
    }
    // Centers the window on the primary screen's available area using its current size; with no
    // screen, the position stays as it is.
    if (const QScreen* tela = QGuiApplication::primaryScreen()) move(tela->availableGeometry().center() - rect().center());
}

void TfrmCadProduto::liga(const char* coluna, QWidget* controle, Ligacao::Tipo tipo)
{
    // Any earlier entry for the same control is removed first, so ligacoes_ holds one entry per
    // control.
    desliga(controle);
    ligacoes_.push_back({coluna, controle, tipo});
    // The lambdas capture a copy of the binding, not a reference into ligacoes_, because a later
    // push_back may move the vector's elements.
    const Ligacao l = ligacoes_.back();
    // textEdited fires only for user typing, never for setText, and a combo's activated fires only
    // for the user's choice, so mostraItem filling the controls does not write back into the item.
    if (auto* e = qobject_cast<QLineEdit*>(controle))
        toolkit::guardedConnect(e, &QLineEdit::textEdited, this, [this, l] { guarda(l); });
    else if (auto* c = qobject_cast<QComboBox*>(controle))
        toolkit::guardedConnect(c, QOverload<int>::of(&QComboBox::activated), this, [this, l] { guarda(l); });
}

void TfrmCadProduto::desliga(QWidget* controle)
{
    std::erase_if(ligacoes_, [&](const Ligacao& l) { return l.controle == controle; });
}

// Money and percentage text goes through numeroDigitado; for example, typing "1.234,56" in the
// price stores "1234.56" in VENDANORM. Other text is stored exactly as typed, untrimmed.
void TfrmCadProduto::guarda(const Ligacao& l)
{
    ItemPendente& item = cadastro_.item();
    if (auto* e = qobject_cast<QLineEdit*>(l.controle)) {
        if (l.tipo == Ligacao::Dinheiro || l.tipo == Ligacao::Percentual)
            item.define(l.coluna, numeroDigitado(e->text()));
        else
            item.define(l.coluna, e->text().toStdString());
    } else if (auto* c = qobject_cast<QComboBox*>(l.controle)) {
        // A combo with no selection (index -1) stores an empty value.
        item.define(l.coluna, c->currentIndex() >= 0 ? c->currentData().toString().toStdString() : std::string());
    }
}

// Reverses guarda for every binding. A combo whose stored value is not among its data gets index
// -1 and shows nothing, for example a TP_PRODUTO of "X".
void TfrmCadProduto::mostraItem()
{
    const ItemPendente& item = cadastro_.item();
    for (const Ligacao& l : ligacoes_) {
        const std::string v = item.valor(l.coluna);
        if (auto* e = qobject_cast<QLineEdit*>(l.controle)) {
            if (l.tipo == Ligacao::Dinheiro) e->setText(numero(v, false));
            else if (l.tipo == Ligacao::Percentual) e->setText(numero(v, true));
            else e->setText(QString::fromStdString(v));
        } else if (auto* c = qobject_cast<QComboBox*>(l.controle)) {
            c->setCurrentIndex(c->findData(QString::fromStdString(v)));
        }
    }
}

void TfrmCadProduto::FormCreate()
{
    // The look-up lists.
    executa([&] {
        // Each row's texts, joined with two spaces, become the shown text and its code the data;
        // for groups that reads description and then code.
        auto preenche = [](QComboBox* c, const std::vector<LinhaLista>& linhas) {
            for (const LinhaLista& l : linhas) {
                QStringList textos;
                for (const std::string& t : l.textos) textos << QString::fromStdString(t);
                c->addItem(textos.join(QStringLiteral("  ")), QString::fromStdString(l.codigo));
            }
        };
        preenche(cbGrupo, cadastro_.grupos());
        preenche(cbUnidade, cadastro_.unidades());
        preenche(cbIcmsEst, cadastro_.estados());
    });
    // If prepara fails, executa reports it and the assignment does not happen, so cfg_ keeps its
    // earlier value. prepara runs before mostraItem because it edits the item, clearing the
    // PIS/COFINS codes and setting the consumption defaults, and those edits must be what the
    // fields show.
    executa([&] { cfg_ = cadastro_.prepara(); });
    lblCSTSimples->setVisible(cfg_.cstSimples);
    cbCSTSimples->setVisible(cfg_.cstSimples);
    gbCstSaida->setVisible(cfg_.efdpc);
    // Input codes are shown only when both flags are set; prepara leaves entrada false for company
    // types 4, 5 and 6.
    gbCstEntrada->setVisible(cfg_.efdpc && cfg_.entrada);
    gbAdicionais->setVisible(cfg_.adicionais);
    lblReferencia->setVisible(cfg_.referencia);
    edtReferencia->setVisible(cfg_.referencia);

    const std::pair<const char*, QWidget*> textos[] = {
        {"CODITEM", edtCodigo},   {"DESCRICAO", edtDescricao}, {"DESCNUM", edtDescNum},   {"COD_NCM", edtNCM},
        {"COD_GEN", edtCodGen},   {"COD_LST", edtCodLST},      {"COD_TIPI", edtCodTIPI},  {"COD_BARRA", edtCodBarra},
        {"COD_CFO", edtCFPo},     {"LOCALIZA", edtLocaliza},   {"COD_PIS", btnPISSaida},  {"COD_COFINS", btnCofinsSaida},
        {"CST_PIS", btnPisEnt},   {"CST_COFINS", btnCofEnt},
    };
    // These columns hold text stored as typed, including the four PIS/COFINS codes that buscaCst
    // fills.
    for (const auto& [coluna, w] : textos) liga(coluna, w, Ligacao::Texto);
    const std::pair<const char*, QWidget*> listas[] = {
        {"STATUS_ITM", cbAtivo}, {"UNIDADE", cbUnidade},       {"GRUPO", cbGrupo},         {"CDTRIBI", cbCdTribi},
        {"CODTRIBUT", cbCodTribut}, {"TP_PRODUTO", EDbComboBox3}, {"CST_SIMP", cbCSTSimples}, {"ICMS_EST", cbIcmsEst},
    };
    for (const auto& [coluna, w] : listas) liga(coluna, w, Ligacao::Lista);
    // The price and the margin go through the money and percentage conversions in both directions.
    liga("VENDANORM", edtPreco, Ligacao::Dinheiro);
    liga("MARG_LUCRO", edtMargemLucro, Ligacao::Percentual);
    // The brand and, for the firm's own billing, the reference, only for CFG_TPEMP "05".
    if (cfg_.adicionais) liga("Marca", edtMarca, Ligacao::Texto);
    // Both fields are bound only when their controls are shown, so a hidden field neither shows
    // nor writes item values.
    if (cfg_.referencia) liga("REF_ITM", edtReferencia, Ligacao::Texto);
    // The item is shown only after every binding exists. setCurrentIndex does not emit activated,
    // so EDbComboBox3Select is called here to set the price's enabled state for the loaded product
    // type.
    mostraItem();
    EDbComboBox3Select();
}

void TfrmCadProduto::showEvent(QShowEvent* event)
{
    // The base show runs first, so the target control is visible when it takes focus.
    QDialog::showEvent(event);
    // FormActivate: consumption mode starts on the product type, otherwise on the code.
    if (cadastro_.associacao().linha().consumo)
        EDbComboBox3->setFocus();
    else
        edtCodigo->setFocus();
}

// saiCodigo normalizes the typed code with the association's item type and size, and the field
// then shows the stored form. Leaving the field empty brings back the previous code, because
// saiCodigo ignores empty text.
void TfrmCadProduto::edtCodigoExit()
{
    executa([&] { cadastro_.saiCodigo(edtCodigo->text().toStdString()); });
    edtCodigo->setText(QString::fromStdString(cadastro_.item().valor("CODITEM")));
}

// A rejected CFOP, one not starting with 5 or not found in LFCODCFO, empties the field after
// saiCfop's warning. An accepted one is shown in its stored dotted form, for example "5.102".
void TfrmCadProduto::edtCFPoExit()
{
    executa([&] {
        if (!cadastro_.saiCfop(edtCFPo->text().toStdString())) edtCFPo->clear();
        else if (!cadastro_.item().valor("COD_CFO").empty()) edtCFPo->setText(QString::fromStdString(cadastro_.item().valor("COD_CFO")));
    });
}

void TfrmCadProduto::edtCFPoKeyDown()
{
    // Reuses the company's shared query, closed and reloaded with the CFOPs whose code starts with
    // 5 before the search opens on it. An empty key means the search was left without a choice,
    // and nothing changes.
    executa([&] {
        store::sql::Query& q = cadastro_.associacao().empresa().query;
        q.close();
        q.setText(" select * from LFCODCFO where substring (codigo_cfs,1,1)='5' ");
        QString chave;
        search::BuscaCFOP(true, &q, chave);
        if (chave.isEmpty()) return;
        cadastro_.item().define("cod_cfo", chave.toStdString());
        edtCFPo->setText(chave);
    });
}

// Types D and U take no profit margin: the field is disabled and the item's MARG_LUCRO is emptied.
// Runs when focus leaves the combo, through eventFilter.
void TfrmCadProduto::EDbComboBox3Exit()
{
    const QString tipo = EDbComboBox3->currentData().toString();
    const bool semMargem = tipo == QLatin1String("D") || tipo == QLatin1String("U");
    edtMargemLucro->setEnabled(!semMargem);
    if (semMargem) {
        cadastro_.item().define("MARG_LUCRO", {});
        edtMargemLucro->clear();
    }
}

void TfrmCadProduto::EDbComboBox3Select()
{
    // Type "5" disables the price field; its text and the stored VENDANORM are left as they are.
    edtPreco->setEnabled(EDbComboBox3->currentData().toString() != QLatin1String("5"));
}

void TfrmCadProduto::buscaCst(QLineEdit* campo)
{
    // Finds the column bound to this field, taking the last match; a field with no binding, as
    // before FormCreate, does nothing.
    const Ligacao* l = nullptr;
    for (const Ligacao& k : ligacoes_)
        if (k.controle == campo) l = &k;
    if (!l) return;
    const std::string coluna = l->coluna;
    executa([&] {
        QString chave;
        // The search runs on ibqAuxiliar, whose system connection prepara pointed at the system
        // directory.
        search::BuscaCSTPisCof(false, &ibqAuxiliar, chave);
        // Also an empty key: closing the search without a choice clears the field.
        cadastro_.item().define(coluna, chave.toStdString());
        campo->setText(chave);
    });
}

void TfrmCadProduto::eBitBtn21Click()
{
    // What the focused control holds reaches the item first. The checks read the company's tables
    // as the registration writes them: a failure of either is shown and the window stays as it is,
    // with everything typed.
    bool verificado = false;
    // Returns when executa reports a failure or the checks fail; only a completed registration
    // goes on.
    if (!executa([&] {
            for (const Ligacao& l : ligacoes_)
                if (l.controle->hasFocus()) guarda(l);
            // verifica gets the CFOP and the price as displayed, not the item's values. There the
            // CFOP is checked only for emptiness; its validity is settled when the field is left.
            verificado = cadastro_.verifica(edtCFPo->text().toStdString(), edtPreco->text().toStdString());
            if (verificado) cadastro_.cadastra();
        }) ||
        !verificado)
        return;
    // cadastrado_ is set before closing so the caller can read cadastrado() afterwards. The
    // association window receives the code as stored on the line, in codigoItem's form.
    cadastrado_ = true;
    if (frmAssocia_) frmAssocia_->produtoCadastrado(QString::fromStdString(cadastro_.associacao().itens().asString("CODITEM")));
    fecha(true);
}

void TfrmCadProduto::eBitBtn22Click()
{
    // The item was only held aside: nothing reaches ITEM.
    fecha(false);
}

bool TfrmCadProduto::eventFilter(QObject* watched, QEvent* event)
{
    // F8 is consumed only for the CFOP and the four CST fields; on any other control it passes on.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F8) {
        if (watched == edtCFPo) {
            edtCFPoKeyDown();
            return true;
        }
        for (QLineEdit* e : {btnPISSaida, btnCofinsSaida, btnPisEnt, btnCofEnt})
            if (watched == e) {
                buscaCst(e);
                return true;
            }
    }
    // Focus-loss events, as saidaDeCampo recognizes them, run the exit handlers but are never
    // consumed, so Qt's own focus handling still happens.
    if (!saidaDeCampo(event)) return false;
    if (watched == edtCodigo) edtCodigoExit();
    else if (watched == edtCFPo) edtCFPoExit();
    else if (watched == EDbComboBox3) EDbComboBox3Exit();
    return false;
}

} // namespace korvan::catalog
