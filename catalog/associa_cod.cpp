/*
 * Shows one line of an imported XML document beside the ERP item it is to be tied to, and lets the
 * user set that item's code and a few tax fields before the association is stored. Each field
 * built by campo is listed in campos with its column, and mostraLinha refills all of them from the
 * current record of associacao_.itens() after every change, so the screen shows what the
 * association holds. Edits take effect when a field is left: eventFilter sees the exit and routes
 * it to that edit's handler, which writes through associacao_ and redisplays. A code set by the F8
 * search or picked from the candidate list is stored by armazenacodsif, which closes the dialog
 * only when storing succeeds.
 */
#include "catalog/associa_cod.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

#include "catalog/cad_produto.h"
#include "company/company.h"
#include "importer/columns.h"
#include "importer/work_edits.h"
#include "search/pesq_item.h"
#include "store/table.h"
#include "toolkit/br_format.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"
#include "toolkit/line_edits.h"
#include "toolkit/open_form.h"

namespace korvan::catalog {

using toolkit::DialogType;
using toolkit::messageDialogPt;

namespace {

// Chooses how mostraLinha renders a column and whether campo right-aligns its edit; Texto is the
// only format left-aligned.
enum class Formato { Texto, Cst, Aliquota, Dinheiro, Numero };

// How each column of the line is shown: codes as stored, CSTs "000", rates "18,00%", money
// "R$ 2.490,00", quantities, unit values and factors with the decimals they need (1.234,50).
Formato formato(const std::string& coluna)
{
    // Columns are matched by exact name, case included.
    for (const char* c : {"CST", "CSTIPI", "CSTPIS", "CSTCOFINS"})
        if (coluna == c) return Formato::Cst;
    for (const char* c : {"ALIQICMS", "ALIQIPI", "ALIQICMSST", "PPIS", "PCOFINS", "MVA", "PREDBCST"})
        if (coluna == c) return Formato::Aliquota;
    for (const char* c : {"CODPXML", "DESC_ITEM", "CSSON", "NCM", "CODITEM", "UN", "CFOP"})
        if (coluna == c) return Formato::Texto;
    for (const char* c : {"QTDE", "VRUNIT", "BASERED"})
        if (coluna == c) return Formato::Numero;
    // Any column not named above is money, e.g. VRTOTAL, VRDESC, BASEICMS and every "Valor
    // Imposto" column; a new column that needs another format has to be added to one of the lists.
    return Formato::Dinheiro;
}

// A number typed in the Brazilian way ("1.234,56", "7,6", "18,00%").
bool leNumero(const QString& texto, double& v)
{
    const auto n = toolkit::parseNumber(texto);
    // v is written only on success, so on failure the caller's value stays as it was.
    if (n) v = *n;
    return n.has_value();
}

toolkit::TeBitBtn2* botao(QWidget* dono, const char* nome, const char* legenda, toolkit::TKindPersonalizado tipo)
{
    auto* b = new toolkit::TeBitBtn2(dono);
    b->setObjectName(QString::fromLatin1(nome));
    // eCustom leaves the button's kind unset; a null legenda leaves it without a caption, as for
    // eBitBtn24, which relies on its kind alone.
    if (tipo != toolkit::eCustom) b->setKindPersonalizado(tipo);
    if (legenda) b->setCaption(toolkit::displayLineBreaks(QString::fromUtf8(legenda)));
    // With autoDefault off, a button that takes focus does not become the dialog's default button,
    // which Enter in a field would press.
    b->setAutoDefault(false);
    return b;
}

} // namespace

QString formatoCst(const std::string& texto)
{
    const auto n = importer::parseWhole(texto);
    // Whole numbers are zero-padded to at least three digits ("60" shows as "060", "1234" stays
    // "1234"); text that is not a whole number is shown as stored.
    return n ? QStringLiteral("%1").arg(*n, 3, 10, QLatin1Char('0')) : QString::fromStdString(texto);
}

QString formatoAliquota(double valor) { return toolkit::formatPercent(valor); }

TfrmAssociaCod::TfrmAssociaCod(const LinhaXml& linha, QWidget* parent)
    : JanelaCatalogo(parent), associacao_(linha)
{
    // The controls must exist before mostraLinha fills them from the line.
    criaControles();
    mostraLinha();
}

TfrmAssociaCod::~TfrmAssociaCod() { fechando_ = true; }

// Every field starts read-only and outside the tab order; criaControles opens the few editable
// ones afterwards. Being registered in campos is what makes mostraLinha fill the field and the
// event filter watch it.
QLineEdit* TfrmAssociaCod::campo(const char* nome, const char* coluna)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(nome));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    toolkit::showBeginning(e);
    if (formato(coluna) != Formato::Texto) {
        e->setAlignment(Qt::AlignRight);
        e->setMinimumWidth(110);   // the widest values (15 digits with decimals) whole
    }
    campos.emplace_back(coluna, e);
    return e;
}

void TfrmAssociaCod::criaControles()
{
    setObjectName(QStringLiteral("frmAssociaCod"));
    setWindowTitle(QStringLiteral("Associar Código do XML ao Produto"));

    edtCodPXML = campo("edtCodPXML", "CODPXML");
    edtDescItem = campo("edtDescItem", "DESC_ITEM");
    edtCSSON = campo("edtCSSON", "CSSON");
    edtNCM = campo("edtNCM", "NCM");
    edtCodProduto = campo("edtCodProduto", "CODITEM");
    // Built by hand rather than by campo, so it is not in campos: mostraLinha fills it separately
    // from the item's description, and the event filter never sees it.
    edtDescProduto = new QLineEdit(this);
    edtDescProduto->setObjectName(QStringLiteral("edtDescProduto"));
    edtDescProduto->setReadOnly(true);
    edtDescProduto->setFocusPolicy(Qt::ClickFocus);
    toolkit::showBeginning(edtDescProduto);
    edtUN = campo("edtUN", "UN");
    edtCFOP = campo("edtCFOP", "CFOP");

    // Editable: the ERP item's code (in the tab order); the CSOSN and the CFOP (outside it).
    edtCodProduto->setReadOnly(false);
    edtCodProduto->setFocusPolicy(Qt::StrongFocus);
    QAction* busca = edtCodProduto->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                              QLineEdit::TrailingPosition);
    busca->setObjectName(QStringLiteral("edtCodProdutoBusca"));
    busca->setToolTip(QStringLiteral("Pesquisar (F8)"));
    // The search icon runs the same handler as F8 in eventFilter.
    toolkit::guardedConnect(busca, &QAction::triggered, this, &TfrmAssociaCod::edtCodProdutoPropertiesButtonClick);
    edtCSSON->setReadOnly(false);
    edtCFOP->setReadOnly(false);

    auto* topo = new QGridLayout;
    // Puts the label at coluna and the widget at coluna + 1, spanning largura grid columns.
    auto rotulo = [&](const char* texto, QWidget* w, int linha, int coluna, int largura = 1) {
        auto* l = new QLabel(QString::fromUtf8(texto), this);
        l->setBuddy(w);
        topo->addWidget(l, linha, coluna);
        topo->addWidget(w, linha, coluna + 1, 1, largura);
    };
    rotulo("Código Produto XML:", edtCodPXML, 0, 0);
    rotulo("Descrição Produto XML:", edtDescItem, 0, 2, 3);
    rotulo("CSSON:", edtCSSON, 1, 0);
    rotulo("NCM:", edtNCM, 1, 2);
    rotulo("Código Produto:", edtCodProduto, 2, 0);
    rotulo("Descrição Produto:", edtDescProduto, 2, 2, 3);
    rotulo("UN:", edtUN, 3, 0);
    for (QLineEdit* e : {edtDescItem, edtDescProduto}) e->setMinimumWidth(340);
    rotulo("CFOP:", edtCFOP, 3, 2);
    lstCandidatos = new QListWidget(this);
    lstCandidatos->setObjectName(QStringLiteral("lstCandidatos"));
    lstCandidatos->setMaximumHeight(90);
    // The activated row is used as an index into candidatos_, so the rows must stay in the order
    // mostraCandidatos added them.
    toolkit::guardedConnect(lstCandidatos, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { escolheCandidato(lstCandidatos->row(item)); });
    lblCandidatos = new QLabel(QStringLiteral("Itens com o mesmo GTIN:"), this);
    lblCandidatos->setBuddy(lstCandidatos);
    topo->addWidget(lblCandidatos, 4, 0);
    topo->addWidget(lstCandidatos, 4, 1, 1, 4);
    // Both stay hidden until mostraCandidatos receives at least one code.
    lblCandidatos->hide();
    lstCandidatos->hide();

    // Returns the box together with its edits in the order of itens, which the indexes below
    // depend on.
    auto grupo = [&](const char* titulo, std::initializer_list<std::tuple<const char*, const char*, const char*>> itens) {
        auto* g = new QGroupBox(QString::fromUtf8(titulo), this);
        auto* l = new QGridLayout(g);
        int i = 0;
        std::vector<QLineEdit*> edits;
        for (const auto& [texto, nome, coluna] : itens) {
            QLineEdit* e = campo(nome, coluna);
            auto* r = new QLabel(QString::fromUtf8(texto), g);
            r->setBuddy(e);
            l->addWidget(r, i, 0);
            l->addWidget(e, i, 1);
            edits.push_back(e);
            ++i;
        }
        return std::pair{g, edits};
    };
    auto [gerais, e1] = grupo("Valores Gerais", {{"Quantidade:", "edtQtde", "QTDE"}, {"Vr. Unit.:", "edtVrUnit", "VRUNIT"},
                                                 {"Valor Total Bruto:", "edtVrTotal", "VRTOTAL"},
                                                 {"Desconto:", "edtVrDesc", "VRDESC"}});
    auto [icms, e2] = grupo("ICMS", {{"CST:", "edtCST", "CST"}, {"Base Red.", "edtBaseRed", "BASERED"},
                                     {"Base de Calc:", "edtBaseIcms", "BASEICMS"}, {"Alíquota:", "edtAliqIcms", "ALIQICMS"},
                                     {"Valor Imposto:", "edtVrIcms", "VRICMS"}});
    auto [ipi, e3] = grupo("IPI", {{"CST:", "edtCSTIPI", "CSTIPI"}, {"Base de Calc:", "edtBCIPI", "BCIPI"},
                                   {"Alíquota:", "edtAliqIPI", "ALIQIPI"}, {"Valor Imposto:", "edtValorIPI", "VALORIPI"}});
    auto [st, e4] = grupo("ICMS ST", {{"MVA:", "edtMVA", "MVA"}, {"Base Red. ST", "edtPRedBCST", "PREDBCST"},
                                      {"Base de Calc:", "edtVBCST", "VBCST"}, {"Alíquota:", "edtAliqST", "ALIQICMSST"},
                                      {"Valor Imposto:", "edtVrST", "VRICMSST"}});
    auto [pis, e5] = grupo("PIS", {{"CST:", "cxDBCurrencyEdit18", "CSTPIS"}, {"Base de Calc:", "edtVBCPIS", "VBCPIS"},
                                   {"Alíquota:", "cxDBCurrencyEdit16", "PPIS"}, {"Valor Imposto:", "edtVPIS", "VPIS"}});
    auto [cofins, e6] = grupo("COFINS", {{"CST:", "cxDBCurrencyEdit23", "CSTCOFINS"},
                                         {"Base de Calc:", "edtVBCCOFINS", "VBCCOFINS"},
                                         {"Alíquota:", "cxDBCurrencyEdit21", "PCOFINS"},
                                         {"Valor Imposto:", "edtVCOFINS", "VCOFINS"}});
    // e5[0] and e5[2] are the PIS CST and rate, e6[0] and e6[2] those of COFINS; reordering the
    // lists above would tie FormShow and the exit handlers to the wrong fields.
    cxDBCurrencyEdit18 = e5[0];
    cxDBCurrencyEdit16 = e5[2];
    cxDBCurrencyEdit23 = e6[0];
    cxDBCurrencyEdit21 = e6[2];

    btnCadastrarProduto = botao(this, "btnCadastrarProduto", "C&adastrar\r\nProduto", toolkit::eCustom);
    eBitBtn24 = botao(this, "eBitBtn24", nullptr, toolkit::eConfirmar);
    eBitBtn25 = botao(this, "eBitBtn25", "&Voltar", toolkit::eCustom);
    btnNCM = botao(this, "btnNCM", "&Gravar \r\nNCM", toolkit::eCustom);
    // Enabled only once a code has been defined through the code field, the search or a candidate,
    // since btnNCMClick saves against the code in edtCodProduto.
    btnNCM->setEnabled(false);
    toolkit::guardedConnect(btnCadastrarProduto, &QPushButton::clicked, this, &TfrmAssociaCod::btnCadastrarProdutoClick);
    toolkit::guardedConnect(eBitBtn24, &QPushButton::clicked, this, &TfrmAssociaCod::eBitBtn24Click);
    toolkit::guardedConnect(eBitBtn25, &QPushButton::clicked, this, &TfrmAssociaCod::eBitBtn25Click);
    toolkit::guardedConnect(btnNCM, &QPushButton::clicked, this, &TfrmAssociaCod::btnNCMClick);

    auto* grupos = new QGridLayout;
    grupos->addWidget(gerais, 0, 0);
    grupos->addWidget(icms, 0, 1);
    grupos->addWidget(st, 0, 2);
    grupos->addWidget(ipi, 1, 0);
    grupos->addWidget(pis, 1, 1);
    grupos->addWidget(cofins, 1, 2);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnCadastrarProduto);
    botoes->addWidget(btnNCM);
    botoes->addStretch(1);
    botoes->addWidget(eBitBtn24);
    botoes->addWidget(eBitBtn25);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topo);
    layout->addLayout(grupos);
    layout->addLayout(botoes);

    // The filter goes on every field, read-only ones included, because FormShow may make the PIS
    // and COFINS fields editable later; eventFilter skips whichever are read-only at the time.
    for (const auto& [coluna, e] : campos) e->installEventFilter(this);
    setTabOrder(edtCodProduto, eBitBtn24);
    setTabOrder(eBitBtn24, eBitBtn25);
    setTabOrder(eBitBtn25, btnCadastrarProduto);
    setTabOrder(btnCadastrarProduto, btnNCM);
}

void TfrmAssociaCod::mostraLinha()
{
    // Reads the record associacao_.itens() stands on, so whatever defineCodigo, defineCst and the
    // others changed shows up on the next call.
    const store::Table& l = associacao_.itens();
    for (const auto& [coluna, e] : campos) {
        QString texto;
        switch (formato(coluna)) {
        case Formato::Texto: texto = QString::fromStdString(l.asString(coluna)); break;
        case Formato::Cst: texto = formatoCst(l.asString(coluna)); break;
        case Formato::Aliquota: texto = formatoAliquota(l.asFloat(coluna)); break;
        case Formato::Dinheiro:
            // Blank money and number columns show as empty rather than zero; rates are not checked
            // for blank.
            texto = l.isBlank(coluna) ? QString() : toolkit::formatMoney(l.asString(coluna));
            break;
        case Formato::Numero:
            texto = l.isBlank(coluna) ? QString()
                                      : toolkit::formatUnitValue(l.asString(coluna), l.field(l.fieldIndex(coluna)).decimals);
            break;
        }
        e->setText(texto);
    }
    // The description is looked up in its own executa step, so a failure there leaves the columns
    // above already filled.
    executa([&] { edtDescProduto->setText(QString::fromStdString(associacao_.descricaoItem(l.asString("CODITEM")))); });
}

void TfrmAssociaCod::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs on every show, so PIS/COFINS editability follows editaPisCofins as it stands
    // at that moment.
    FormShow();
}

void TfrmAssociaCod::FormShow()
{
    edtCodProduto->setFocus();
    // PIS and COFINS CST and rate: editable for company types 1 to 3 only.
    const bool edita = associacao_.editaPisCofins();
    for (QLineEdit* e : {cxDBCurrencyEdit18, cxDBCurrencyEdit16, cxDBCurrencyEdit23, cxDBCurrencyEdit21}) {
        // Read-only state and focus policy change together: editable fields join the tab order,
        // locked ones can only be reached by clicking.
        e->setReadOnly(!edita);
        e->setFocusPolicy(edita ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void TfrmAssociaCod::edtCodProdutoExit()
{
    executa([&] {
        // The code defineCodigo returns replaces what was typed; NCM becomes available and the
        // fields are refilled from the changed line. If the step fails, the text, the button and
        // the display stay as they were.
        const std::string codigo = associacao_.defineCodigo(edtCodProduto->text().toStdString());
        edtCodProduto->setText(QString::fromStdString(codigo));
        btnNCM->setEnabled(true);
        mostraLinha();
    });
}

void TfrmAssociaCod::edtCodProdutoPropertiesButtonClick()
{
    edtCodProduto->setFocus();
    QString codigo;
    bool linhaNaLista = false;
    const bool ok = executa([&] {
        search::TfrmPesqItem frm(associacao_.empresa().connection, this);
        // The search opens already narrowed to the XML line's description.
        frm.setFiltroDescricao(QString::fromStdString(associacao_.itens().asString("DESC_ITEM")));
        toolkit::execModal(&frm);
        // The row the list stands on when the search was confirmed (Enter, a double click,
        // "Confirma"); Esc and "Fechar" cancel, and a list narrowed to nothing gives no item.
        linhaNaLista = frm.confirma && frm.cxGridItems()->focusedRow() >= 0;
        if (linhaNaLista) codigo = QString::fromStdString(frm.cxGridItems()->text("coditem"));
    });
    // Nothing changes when the search failed, was cancelled or stood on no row.
    if (!ok || !linhaNaLista) return;
    const bool gravado = executa([&] {
        // The line is put into editing before the code is set, as escolheCandidato also does.
        associacao_.editaLinha();
        const std::string c = associacao_.defineCodigo(codigo.toStdString());
        edtCodProduto->setText(QString::fromStdString(c));
        btnNCM->setEnabled(true);
        mostraLinha();
    });
    if (!gravado) return;
    // armazenacodsif closes the dialog on success; if it fails, focus is left on the confirm
    // button.
    eBitBtn24->setFocus();
    armazenacodsif();
}

void TfrmAssociaCod::mostraCandidatos(const std::vector<std::string>& codigos)
{
    // candidatos_ keeps the codes in list order; escolheCandidato maps a row back to its code
    // through that index.
    candidatos_ = codigos;
    lstCandidatos->clear();
    for (const std::string& c : codigos) {
        QString descricao;
        // A failed description look-up still adds the row, with an empty description; the code is
        // trimmed only for display.
        executa([&] { descricao = QString::fromStdString(associacao_.descricaoItem(c)); });
        lstCandidatos->addItem(QString::fromStdString(c).trimmed() + QStringLiteral(" - ") + descricao);
    }
    lblCandidatos->setVisible(!codigos.empty());
    lstCandidatos->setVisible(!codigos.empty());
    // An empty list hides both the label and the list; otherwise the first candidate is selected.
    if (!codigos.empty()) lstCandidatos->setCurrentRow(0);
}

void TfrmAssociaCod::escolheCandidato(int indice)
{
    // Rejects -1 (no item) and any row beyond candidatos_.
    if (indice < 0 || size_t(indice) >= candidatos_.size()) return;
    const bool gravado = executa([&] {
        associacao_.editaLinha();
        const std::string c = associacao_.defineCodigo(candidatos_[size_t(indice)]);
        edtCodProduto->setText(QString::fromStdString(c));
        btnNCM->setEnabled(true);
        mostraLinha();
    });
    if (gravado) armazenacodsif();
}

void TfrmAssociaCod::armazenacodsif()
{
    // fecha(true) is called only when the store step succeeds; otherwise the dialog stays open on
    // the same line.
    if (executa([&] { associacao_.armazenacodsif(); })) fecha(true);
}

void TfrmAssociaCod::produtoCadastrado(const QString& codigo)
{
    // The code is shown and the dialog closed as accepted, with no defineCodigo or armazenacodsif
    // call here.
    edtCodProduto->setText(codigo);
    fecha(true);
}

void TfrmAssociaCod::saiCst(QLineEdit* edit, Tributo t)
{
    // Trimmed before parsing, so " 60 " reads as 60; text that is not a whole number, such as
    // "6a", shows conversionError, and mostraLinha puts the stored value back.
    const std::string texto = edit->text().trimmed().toStdString();
    const auto n = importer::parseWhole(texto);
    if (!n) {
        messageDialogPt(QString::fromStdString(importer::conversionError(texto)), DialogType::Error);
        mostraLinha();
        return;
    }
    executa([&] { associacao_.defineCst(t, *n); });   // an output CST: the warning, the values unchanged
    // Refilling shows whatever CST the line now holds, three-digit formatted by formatoCst.
    mostraLinha();
}

void TfrmAssociaCod::saiAliquota(QLineEdit* edit, Tributo t)
{
    double v = 0;
    // On failure the message quotes the text exactly as typed, and mostraLinha puts the stored
    // rate back.
    if (!leNumero(edit->text(), v)) {
        messageDialogPt(QStringLiteral("'") + edit->text() + QStringLiteral("' não é um valor numérico válido"),
                        DialogType::Error);
        mostraLinha();
        return;
    }
    executa([&] { associacao_.defineAliquota(t, v); });
    mostraLinha();
}

void TfrmAssociaCod::saiTexto(QLineEdit* edit)
{
    executa([&] {
        // The CSOSN is passed as typed and the CFOP trimmed; any other edit changes nothing but is
        // still refilled.
        if (edit == edtCSSON)
            associacao_.defineCsosn(edit->text().toStdString());
        else if (edit == edtCFOP)
            associacao_.defineCfop(edit->text().trimmed().toStdString());
    });
    mostraLinha();
}

// Each PIS/COFINS exit pairs its edit with its tax.
void TfrmAssociaCod::cxDBCurrencyEdit18Exit() { saiCst(cxDBCurrencyEdit18, Tributo::Pis); }
void TfrmAssociaCod::cxDBCurrencyEdit16Exit() { saiAliquota(cxDBCurrencyEdit16, Tributo::Pis); }
void TfrmAssociaCod::cxDBCurrencyEdit23Exit() { saiCst(cxDBCurrencyEdit23, Tributo::Cofins); }
void TfrmAssociaCod::cxDBCurrencyEdit21Exit() { saiAliquota(cxDBCurrencyEdit21, Tributo::Cofins); }

void TfrmAssociaCod::btnNCMClick()
{
    // Saves against whatever code text is currently in edtCodProduto.
    executa([&] { associacao_.gravaNcm(edtCodProduto->text().toStdString()); });
}

void TfrmAssociaCod::btnCadastrarProdutoClick()
{
    ItemPendente item;
    // If novoItem fails, no registration form opens.
    if (!executa([&] { item = associacao_.novoItem(); })) return;
    TfrmCadProduto frm(associacao_, item, this);
    // FormCreate runs before the modal loop starts.
    frm.FormCreate();
    toolkit::execModal(&frm);
}

void TfrmAssociaCod::eBitBtn24Click() { armazenacodsif(); }

void TfrmAssociaCod::eBitBtn25Click()
{
    // The dialog closes as rejected even when cancelaLinha fails.
    executa([&] { associacao_.cancelaLinha(); });
    fecha(false);
}

bool TfrmAssociaCod::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == edtCodProduto &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F8) {
        // The key is consumed, so the edit itself never receives the F8.
        edtCodProdutoPropertiesButtonClick();
        return true;
    }
    // Esc (JanelaCatalogo) closes without dropping what was posted: the caller keeps the line.
    if (!saidaDeCampo(event)) return false;
    auto* e = qobject_cast<QLineEdit*>(watched);
    // Edits that are read-only at the moment, such as locked PIS/COFINS fields, are ignored.
    if (!e || e->isReadOnly()) return false;
    if (e == edtCodProduto) edtCodProdutoExit();
    else if (e == cxDBCurrencyEdit18) cxDBCurrencyEdit18Exit();
    else if (e == cxDBCurrencyEdit16) cxDBCurrencyEdit16Exit();
    else if (e == cxDBCurrencyEdit23) cxDBCurrencyEdit23Exit();
    else if (e == cxDBCurrencyEdit21) cxDBCurrencyEdit21Exit();
    else if (e == edtCSSON || e == edtCFOP) saiTexto(e);
    // Returning false even after an exit handler has run lets the edit still receive the event
    // that ended its editing.
    return false;
}

} // namespace korvan::catalog
