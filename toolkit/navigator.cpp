/*
 * Runs the navigator bar. The constructor builds the fifteen buttons from one table and routes
 * every click through click(), which runs the matching action, stays silent on EAbort and shows
 * any other error. The actions work on data_, a NavigatorData that is owned when made from a data
 * source and borrowed when set directly. Include, alter, save and delete raise a before event and
 * an after event around their work; cancel and the moves raise only an after event. After changing
 * the data set, each action calls ChecaStatusNavegador to re-derive the buttons from editing,
 * empty, bof and eof. The consultation grid is disabled while a record is edited. Until
 * criaNavegador runs, setters leave the states and auto edit to it; after it, the enclosing
 * window's close passes through eventFilter.
 */
#include "toolkit/navigator.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTabWidget>
#include <QUrl>

#include "store/error.h"
#include "toolkit/data_grid.h"
#include "toolkit/data_source.h"
#include "toolkit/db_controls.h"
#include "toolkit/dialogs.h"
#include "toolkit/input_query.h"
#include "toolkit/message_time.h"

namespace korvan::toolkit {

// timedMessage passes this text through displayLineBreaks before showing it.
const QString TeDBNavegadorCX::kMsgRegistroBloqueado =
    QStringLiteral("Outro usuário já está editando este registro.\rDeseja tentar novamente?");
// Excel comes first, so it is the dialog's initial choice, matching the default suffix xlsx set in
// escolheArquivo.
const QString TeDBNavegadorCX::kFiltroExportacao =
    QStringLiteral("Microsoft Excel (*.xlsx);;Html (*.html);;Xml (*.xml);;Texto (*.txt)");

namespace {

// Sizes the button table and divides the bar's width in layoutButtons.
constexpr int kButtons = 15;

// A whole number from a code's text (blanks around allowed); throws for anything else.
int64_t codeNumber(const QString& text, const NavigatorData::Field& field)
{
    // Blank or non-numeric text fails both parses and throws, so callers test for a blank code
    // first. For example, "42.00" fails toLongLong, reads as 42.0 as a double, equals its whole
    // part and gives 42, while "42.5" throws.
    bool ok = false;
    const QString t = text.trimmed();
    int64_t n = t.toLongLong(&ok);
    if (!ok) {
        // A numeric field may read "42.00".
        const double d = t.toDouble(&ok);
        if (ok && d == double(int64_t(d)))
            n = int64_t(d);
        else
            ok = false;
    }
    if (!ok)
        throw store::StoreError("O código '" + t.toStdString() + "' não é um número inteiro");
    (void)field;
    return n;
}

QString filled(const QString& text, int width, QChar fill)
{
    // Fills on the left up to `width`, and longer text comes back untouched. For example, "7" with
    // width 5 and '0' gives "00007", while "123456" with width 5 stays as it is.
    return text.size() >= width ? text : QString(width - text.size(), fill) + text;
}

} // namespace

QString proximoCodigo(TeDBTipoCampo kind, const NavigatorData::Field& field, const QString& lastCode, bool lastNull)
{
    // Trimmed so that a blank-filled code such as "   41" parses; only nDbLivre returns the
    // untrimmed text.
    const QString last = lastCode.trimmed();
    switch (kind) {
    case nDbInteger:
        // Here only the text's emptiness decides and lastNull is not consulted: "41" gives "42",
        // and "" gives "1".
        return last.isEmpty() ? QStringLiteral("1") : QString::number(codeNumber(last, field) + 1);
    case nDbStrzero:
    case nDbStrBranco: {
        const QChar fill = kind == nDbStrzero ? QLatin1Char('0') : QLatin1Char(' ');
        if (lastNull || last.isEmpty())
            return filled(QStringLiteral("1"), field.width, fill);
        // For example, nDbStrzero with width 5 and last code "00041" gives 41 + 1, filled to
        // "00042"; nDbStrBranco gives "   42".
        return filled(QString::number(codeNumber(last, field) + 1), field.width, fill);
    }
    case nDbLivre:
        return lastCode;
    case nDbData: {
        const QDate d = QDate::fromString(last, QStringLiteral("dd/MM/yyyy"));
        // A blank or unparseable date proposes an empty code.
        return d.isValid() ? d.addDays(1).toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    }
    // Reached only for a kind outside the enum's five values.
    return {};
}

TeDBNavegadorCX::TeDBNavegadorCX(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("eDBNavegadorCX1"));
    // Lowered inner and raised outer bevel.
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setMidLineWidth(1);
    // The bar starts 570 wide, so layoutButtons gives each of the fifteen buttons 38 pixels until
    // the bar is resized.
    setGeometry(9, 0, 570, 50);
    setFixedHeight(50);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    struct Def {
        TeBitBtn2** button;
        const char* name;
        TKindPersonalizado kind;
        const char* caption;   // nullptr: the kind's
        const char* hint;
        void (TeDBNavegadorCX::*action)(QObject*);
    };
    // The table order sets the tab order below. botoes() lists the same fifteen buttons in the
    // same order, and layoutButtons places them by that list.
    const Def defs[kButtons] = {
        {&nBtnIncluir, "nBtnIncluir", eIncluir, nullptr, "Inclui um novo registro", &TeDBNavegadorCX::incluir},
        {&nBtnAlterar, "nBtnAlterar", eAlterar, nullptr, "Altera o registro", &TeDBNavegadorCX::alterar},
        {&nBtnGravar, "nBtnGravar", eGravar, nullptr, "Grava o registro ", &TeDBNavegadorCX::gravar},
        {&nBtnExcluir, "nBtnExcluir", eExcluir, nullptr, "Exclui o registro ", &TeDBNavegadorCX::excluir},
        {&nBtnCancelar, "nBtnCancelar", eCancelar, nullptr, "Cancela a Inclusão ou Alteração do registro ",
         &TeDBNavegadorCX::cancelar},
        {&nBtnPrimeiro, "nBtnPrimeiro", ePrimeiro, nullptr, "Retorna para o primeiro registro", &TeDBNavegadorCX::primeiro},
        {&nBtnAnterior, "nBtnAnterior", eAnterior, nullptr, "Retorna para o registro anterior", &TeDBNavegadorCX::anterior},
        {&nBtnProximo, "nBtnProximo", eProximo, nullptr, "Avança para o próximo registro", &TeDBNavegadorCX::proximo},
        {&nBtnUltimo, "nBtnUltimo", eUltimo, nullptr, "Avança para o último registro", &TeDBNavegadorCX::ultimo},
        {&nBtnAtualiza, "nBtnAtualiza", eAtualizar, nullptr, "Atualiza os registros", &TeDBNavegadorCX::atualizar},
        {&nBtnPesquisaCodigo, "nBtnPesquisaCodigo", ePesquisar, "Código", "Permite fazer uma pesquisa por código",
         &TeDBNavegadorCX::pesquisaCodigo},
        {&nBtnPesquisaNome, "nBtnPesquisaNome", ePesquisar, "Nome", "Permite fazer uma pesquisa por nome",
         &TeDBNavegadorCX::pesquisaNome},
        {&nBtnExporta, "nBtnExporta", eGrafico, "Exportar", "Exporta os dados do Grid", &TeDBNavegadorCX::exportar},
        {&nBtnGenerico, "nBtnGenerico", ePesquisar, "Genérica", "Permite fazer uma pesquisa genérica",
         &TeDBNavegadorCX::generico},
        {&nBtnFechar, "nBtnFechar", eFechar, nullptr, "Fecha o formulário", &TeDBNavegadorCX::fechar},
    };
    QWidget* previous = nullptr;
    for (const Def& d : defs) {
        auto* b = new TeBitBtn2(this);
        b->setObjectName(QString::fromLatin1(d.name));
        b->setKindPersonalizado(d.kind);
        // The navigator's own texts; the button keeps its kind (and its glyph).
        if (d.caption)
            b->BitBtn::setCaption(QString::fromUtf8(d.caption));
        b->BitBtn::setHint(QString::fromUtf8(d.hint));
        b->setFocusPolicy(Qt::StrongFocus);
        *d.button = b;
        if (previous)
            QWidget::setTabOrder(previous, b);
        previous = b;
        const auto action = d.action;
        // Every click goes through click(), which catches what the action throws, and the button
        // is the sender passed to the events.
        connect(b, &QPushButton::clicked, this, [this, b, action] { click(b, [this, b, action] { (this->*action)(b); }); });
    }
    // The default chooser is a save dialog in the given folder. Cancelling or choosing nothing
    // yields an empty name, which exportar treats as no export.
    escolheArquivo = [](const QString& folder, const QString& fileName, const QString& filter) {
        QFileDialog dialog(nullptr, QString(), folder, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        dialog.selectFile(fileName);
        // Asks before an existing file is replaced (the dialog's default).
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    abreArquivo = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    // Places the buttons now so they have a size before the first show; resizeEvent redoes this on
    // every resize.
    layoutButtons();
}

TeDBNavegadorCX::~TeDBNavegadorCX()
{
    // janela_ is a QPointer, so a window that is already destroyed is skipped.
    if (janela_)
        janela_->removeEventFilter(this);
}

std::vector<TeBitBtn2*> TeDBNavegadorCX::botoes() const
{
    return {nBtnIncluir, nBtnAlterar,  nBtnGravar,       nBtnExcluir,        nBtnCancelar,
            nBtnPrimeiro, nBtnAnterior, nBtnProximo,     nBtnUltimo,         nBtnAtualiza,
            nBtnPesquisaCodigo, nBtnPesquisaNome, nBtnExporta, nBtnGenerico, nBtnFechar};
}

void TeDBNavegadorCX::setDataSource(DataSource* source)
{
    dataSource_ = source;
    // A null source leaves no data set, and ChecaStatusNavegador then disables the data buttons.
    // Before creation, the source's auto edit and the button states wait for criaNavegador.
    ownData_ = source ? std::make_unique<TableNavigatorData>(*source) : nullptr;
    data_ = ownData_.get();
    if (criado_) {
        if (dataSource_)
            dataSource_->setAutoEdit(false);
        ChecaStatusNavegador();
    }
}

void TeDBNavegadorCX::setNavigatorData(NavigatorData* data)
{
    dataSource_ = nullptr;
    ownData_.reset();
    data_ = data;
    // A TableNavigatorData still reports its data source through dataSource(), but the data set
    // itself is not owned.
    if (auto* t = dynamic_cast<TableNavigatorData*>(data))
        dataSource_ = &t->dataSource();
    if (criado_)
        ChecaStatusNavegador();
}

QString TeDBNavegadorCX::CaptionBtnGenerico() const { return nBtnGenerico->caption(); }

void TeDBNavegadorCX::setCaptionBtnGenerico(const QString& caption) { nBtnGenerico->BitBtn::setCaption(caption); }

void TeDBNavegadorCX::setOnePesquisaGenerica(TNotifyEvent handler)
{
    pesquisaGenerica_ = std::move(handler);
    // Before creation, criaNavegador applies the same rule.
    if (criado_)
        nBtnGenerico->setEnabled(bool(pesquisaGenerica_));
}

// ---- creation and layout ---------------------------------------------------------------------

void TeDBNavegadorCX::criaNavegador()
{
    // showEvent calls this at every show, and this flag makes only the first call count.
    if (criado_)
        return;
    criado_ = true;
    layoutButtons();
    nBtnGenerico->setEnabled(bool(pesquisaGenerica_));
    if (dataSource_)
        dataSource_->setAutoEdit(false);
    if (nPageControl) {
        if (nTabSheetCadastro)
            nPageControl->setTabText(nPageControl->indexOf(nTabSheetCadastro), QStringLiteral("Ca&dastro"));
        if (nTabSheetConsulta)
            nPageControl->setTabText(nPageControl->indexOf(nTabSheetConsulta), QStringLiteral("Consu&lta"));
    }
    // The close query is taken over only when the navigator sits inside a window; a navigator that
    // is itself top-level has no window to watch.
    janela_ = window();
    if (janela_ && janela_ != this)
        janela_->installEventFilter(this);
    // The states come first, so Incluir gets focus only if they leave it enabled.
    ChecaStatusNavegador();
    if (nBtnIncluir->isEnabled() && nBtnIncluir->isVisible())
        nBtnIncluir->setFocus();
}

void TeDBNavegadorCX::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    criaNavegador();
}

void TeDBNavegadorCX::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutButtons();
}

void TeDBNavegadorCX::layoutButtons()
{
    // Each button a fifteenth of the bar, as high as the bar, glyph above a wrapped caption.
    const int w = width() / kButtons;
    int x = 3;
    for (TeBitBtn2* b : botoes()) {
        b->setGlyphLayout(GlyphLayout::Top);
        b->setWordWrap(true);
        b->setButtonSize(QSize(w, height()));
        b->move(x, 0);
        x += w;
    }
}

// ---- states ----------------------------------------------------------------------------------

void TeDBNavegadorCX::ChecaStatusNavegador()
{
    // The register tab is re-enabled at every check.
    if (nTabSheetCadastro)
        nTabSheetCadastro->setEnabled(true);
    // Without a data set, Exportar, Genérica and Fechar keep whatever state they have, and every
    // other button is disabled.
    if (!data_) {
        for (TeBitBtn2* b : botoes())
            if (b != nBtnExporta && b != nBtnGenerico && b != nBtnFechar)
                b->setEnabled(false);
    } else {
        // While editing, the empty, first and last flags count as false, so editing alone decides:
        // Gravar and Cancelar on, the others off.
        const bool editando = data_->editing();
        const bool vazio = !editando && data_->empty();
        const bool inicio = !editando && data_->bof();
        const bool fim = !editando && data_->eof();
        nBtnIncluir->setEnabled(nAcessoIncluir && !editando);
        nBtnAlterar->setEnabled(nAcessoAlterar && !editando && !vazio);
        nBtnExcluir->setEnabled(nAcessoExcluir && !editando && !vazio);
        nBtnGravar->setEnabled(editando);
        nBtnCancelar->setEnabled(editando);
        nBtnAtualiza->setEnabled(!editando);
        nBtnPesquisaCodigo->setEnabled(!editando);
        nBtnPesquisaNome->setEnabled(!editando);
        nBtnPrimeiro->setEnabled(!editando && !inicio);
        nBtnAnterior->setEnabled(!editando && !inicio);
        nBtnUltimo->setEnabled(!editando && !fim);
        nBtnProximo->setEnabled(!editando && !fim);
    }
    // Hides the consultation grid when there is no access; nothing here shows it again.
    if (!nAcessoConsulta && nDbGridConsulta)
        nDbGridConsulta->hide();
}

// ---- helpers ---------------------------------------------------------------------------------

void TeDBNavegadorCX::click(QObject* sender, const std::function<void()>& action)
{
    // EAbort is swallowed with no message and no state refresh. Any other std::exception is shown,
    // and then the states are re-derived, since the action may have stopped midway. Exceptions not
    // derived from std::exception pass on.
    try {
        action();
    } catch (const EAbort&) {
        // The owner refused; it said why.
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
        ChecaStatusNavegador();
    }
    (void)sender;
}

void TeDBNavegadorCX::raise(const TNotifyEvent& event, QObject* sender)
{
    // An unassigned event is skipped.
    if (event)
        event(sender);
}

void TeDBNavegadorCX::showCadastro()
{
    if (nPageControl && nTabSheetCadastro)
        nPageControl->setCurrentWidget(nTabSheetCadastro);
}

void TeDBNavegadorCX::setGridEnabled(bool on)
{
    if (nDbGridConsulta)
        nDbGridConsulta->setEnabled(on);
}

// ---- actions ---------------------------------------------------------------------------------

void TeDBNavegadorCX::incluir(QObject* sender)
{
    // Raised before anything changes, so a handler that calls Abort() leaves the data set
    // untouched.
    raise(beforeInsert, sender);
    NavigatorData* d = data_;
    // A data set walked in an index order: the order goes, and the last record may lend its values.
    const bool reaproveita = d && d->hasIndexOrder() && nReaproveitaRegistro;
    if (d && d->hasIndexOrder())
        d->dropIndexOrder();
    if (nAcessoIncluir && d && nDbEditCodigo) {
        setGridEnabled(false);
        showCadastro();
        // The proposal is taken from the last record in the order left after the drop.
        d->last();
        const std::optional<NavigatorData::Field> campo = d->field(nDbEditCodigo->dataField());
        // A code edit bound to an absent field throws, and click shows the message.
        if (!campo)
            throw store::StoreError("Campo de código '" + nDbEditCodigo->dataField().toStdString() + "' inexistente");
        const bool vazio = d->empty();
        const QString proposta =
            proximoCodigo(nDbCodigoTipo, *campo, vazio ? QString() : d->text(campo->index), vazio || d->isNull(campo->index));
        std::vector<QString> ultimo;
        if (reaproveita && !vazio)
            for (int i = 0; i < d->fieldCount(); ++i) ultimo.push_back(d->text(i));
        d->append();
        // Copying starts at field 1 and fills only fields the new record left empty. The code is
        // written afterwards, so a copied code never survives.
        for (int i = 1; i < int(ultimo.size()); ++i)
            if (d->text(i).isEmpty() && !ultimo[size_t(i)].isEmpty())
                d->setText(i, ultimo[size_t(i)]);
        d->setText(campo->index, proposta);
        ChecaStatusNavegador();
        if (nDbEditNome && nDbEditCodigo) {
            // An editable code edit takes the focus; otherwise the code edit is locked and the
            // name edit gets the focus if it is enabled.
            if (nDbCodigoEdita) {
                nDbEditCodigo->setEnabled(true);
                nDbEditCodigo->setFocus();
            } else {
                nDbEditCodigo->setEnabled(false);
                if (nDbEditNome->isEnabled())
                    nDbEditNome->setFocus();
            }
        }
    }
    // Raised even when nothing was appended because access, the data set or the code edit was
    // missing.
    raise(afterInsert, sender);
}

void TeDBNavegadorCX::alterar(QObject* sender)
{
    // BeforeEdit can Abort before the grid is disabled.
    raise(BeforeEdit, sender);
    setGridEnabled(false);
    showCadastro();
    // The code stays read-only while altering.
    if (nDbEditCodigo)
        nDbEditCodigo->setEnabled(false);
    NavigatorData* d = data_;
    if (!d) {
        setGridEnabled(true);
        return;
    }
    try {
        // Retries edit() while lockRetry() allows it: Ok or the five seconds running out try
        // again, and Cancel cancels and leaves the loop. Any other error, or a lock with no retry,
        // leaves through the outer catch.
        for (;;) {
            try {
                d->edit();
                break;
            } catch (const store::LockError&) {
                if (!d->lockRetry())
                    throw;
                // Cancel gives up; OK or the end of the 5 seconds tries again.
                if (timedMessage(5, kMsgRegistroBloqueado, QString(), true) == ModalResult::Cancel) {
                    d->cancel();
                    break;
                }
            }
        }
    } catch (...) {
        // The grid is re-enabled and the error goes on to click, which shows it.
        setGridEnabled(true);
        throw;
    }
    ChecaStatusNavegador();
    if (nDbEditCodigo && nDbEditNome)
        nDbEditNome->setFocus();
    // An edit given up leaves nothing to prepare.
    if (d->editing())
        raise(afterEdit, sender);
    else
        setGridEnabled(true);
}

void TeDBNavegadorCX::gravar(QObject* sender)
{
    NavigatorData* d = data_;
    if (!d)
        return;
    // The controls' pending values go into the record first, so the owner checks what was typed.
    d->updateRecord();
    // A beforePost that calls Abort() throws out of gravar before the write, leaving the record in
    // edit state.
    raise(beforePost, sender);
    bool gravado = true;
    // What was typed, to give it back when a failed write left the record browsing.
    std::vector<QString> digitado;
    for (int i = 0; i < d->fieldCount(); ++i) digitado.push_back(d->text(i));
    try {
        // Posts until the data set leaves edit state.
        while (d->editing())
            d->post();
    } catch (const std::exception& e) {
        gravado = false;
        messageDialogPt(QStringLiteral("Erro ao Salvar : ") + QString::fromUtf8(e.what()), DialogType::Warning);
        // If the failed write ended editing, the record is reopened and the typed values are put
        // back where they differ, so the user can correct and save again. An edit() failure here
        // goes on to click.
        if (!d->editing()) {
            d->edit();
            for (int i = 0; i < d->fieldCount() && i < int(digitado.size()); ++i)
                if (d->text(i) != digitado[size_t(i)])
                    d->setText(i, digitado[size_t(i)]);
        }
    }
    ChecaStatusNavegador();
    if (nAcessoIncluir && !d->editing() && nBtnIncluir->isVisible() && nBtnIncluir->isEnabled())
        nBtnIncluir->setFocus();
    // The grid stays off while the record is still being edited.
    if (!d->editing())
        setGridEnabled(true);
    // afterPost follows only a write that raised nothing.
    if (gravado)
        raise(afterPost, sender);
}

void TeDBNavegadorCX::excluir(QObject* sender)
{
    NavigatorData* d = data_;
    // Without access or data nothing happens and no event is raised.
    if (!nAcessoExcluir || !d)
        return;
    raise(beforeDelete, sender);
    showCadastro();
    // Declining keeps the record, but afterDelete is still raised below.
    if (confirmDialog(QStringLiteral("Confirma a exclusão deste registro")))
        d->remove();
    ChecaStatusNavegador();
    raise(afterDelete, sender);
}

void TeDBNavegadorCX::cancelar(QObject* sender)
{
    // The grid is enabled before cancel(), so it is back even when cancel throws into click.
    setGridEnabled(true);
    if (data_)
        data_->cancel();
    ChecaStatusNavegador();
    raise(AfterCancel, sender);
}

void TeDBNavegadorCX::primeiro(QObject* sender)
{
    if (data_)
        data_->first();
    // The states first: Próximo may only now be enabled.
    ChecaStatusNavegador();
    nBtnProximo->setFocus();
    raise(AfterChange, sender);
}

void TeDBNavegadorCX::ultimo(QObject* sender)
{
    if (data_)
        data_->last();
    ChecaStatusNavegador();
    nBtnAnterior->setFocus();
    raise(AfterChange, sender);
}

void TeDBNavegadorCX::anterior(QObject* sender)
{
    if (data_) {
        data_->prior();
        // At the beginning, Próximo is enabled first so it can take the focus before Anterior and
        // Primeiro are disabled; ChecaStatusNavegador then derives the same states.
        if (data_->bof()) {
            nBtnProximo->setEnabled(true);
            nBtnProximo->setFocus();
            nBtnAnterior->setEnabled(false);
            nBtnPrimeiro->setEnabled(false);
        }
    }
    ChecaStatusNavegador();
    raise(AfterChange, sender);
}

void TeDBNavegadorCX::proximo(QObject* sender)
{
    if (data_) {
        data_->next();
        // Mirrors anterior: at the end, the focus goes to Anterior before Próximo and Último are
        // disabled.
        if (data_->eof()) {
            nBtnAnterior->setEnabled(true);
            nBtnAnterior->setFocus();
            nBtnProximo->setEnabled(false);
            nBtnUltimo->setEnabled(false);
        }
    }
    ChecaStatusNavegador();
    raise(AfterChange, sender);
}

void TeDBNavegadorCX::atualizar(QObject* sender)
{
    if (data_)
        data_->refresh();
    ChecaStatusNavegador();
    raise(AfterChange, sender);
}

void TeDBNavegadorCX::pesquisaCodigo(QObject* sender)
{
    // An owner's handler replaces the built-in search entirely and receives the navigator as
    // sender.
    if (OnePesquisaCodigo) {
        OnePesquisaCodigo(this);
        return;
    }
    QString valor;
    // A false result ends the search with nothing changed.
    if (!inputQuery(QStringLiteral("Pesquisa por codigo"), QStringLiteral("Digite o código a pesquisar:"), valor))
        return;
    NavigatorData* d = data_;
    if (!d || !nDbEditCodigo)
        return;
    const std::optional<NavigatorData::Field> campo = d->field(nDbEditCodigo->dataField());
    if (!campo)
        return;
    if (nDbCodigoTipo == nDbStrzero)
        valor = filled(valor.trimmed(), campo->width, QLatin1Char('0'));
    // moved() runs only after a successful locate, and a miss shows a warning.
    if (d->locateExact(campo->index, valor))
        d->moved();
    else
        messageDialogPt(QStringLiteral("Registro não Encotrado!"), DialogType::Warning);
    ChecaStatusNavegador();
    (void)sender;
}

void TeDBNavegadorCX::pesquisaNome(QObject* sender)
{
    if (OnePesquisaNome) {
        OnePesquisaNome(this);
        return;
    }
    QString valor;
    if (!inputQuery(QStringLiteral("Pesquisa por nome"), QStringLiteral("Digite o nome a pesquisar:"), valor))
        return;
    NavigatorData* d = data_;
    if (!d || !nDbEditNome)
        return;
    const std::optional<NavigatorData::Field> campo = d->field(nDbEditNome->dataField());
    if (!campo)
        return;
    // Follows the same flow as pesquisaCodigo, with locatePrefix in place of the exact match and
    // no padding.
    if (d->locatePrefix(campo->index, valor))
        d->moved();
    else
        messageDialogPt(QStringLiteral("Nenhum Registro Encontrado!"), DialogType::Warning);
    ChecaStatusNavegador();
    (void)sender;
}

void TeDBNavegadorCX::exportar(QObject* sender)
{
    if (!nDbGridConsulta)
        return;
    // Trimmed so that a name made only of blanks counts as no choice.
    QString arquivo = escolheArquivo(QCoreApplication::applicationDirPath(), QStringLiteral("DadosGrid"), kFiltroExportacao)
                          .trimmed();
    if (arquivo.isEmpty())
        return;
    const QString fim = arquivo.toLower();
    std::optional<ExportFormat> formato;
    // The ending of the lowercased name picks the format, so "Dados.XLS" becomes "Dados.XLSx" and
    // is written as a workbook.
    if (fim.endsWith(QLatin1String("xlsx"))) {
        formato = ExportFormat::Xlsx;
    } else if (fim.endsWith(QLatin1String("xls"))) {
        // The workbook is written as .xlsx: under an .xls name spreadsheet programs warn that the
        // contents do not match the name.
        arquivo += QLatin1Char('x');
        formato = ExportFormat::Xlsx;
    } else if (fim.endsWith(QLatin1String("html"))) {
        formato = ExportFormat::Html;
    } else if (fim.endsWith(QLatin1String("xml"))) {
        formato = ExportFormat::Xml;
    } else if (fim.endsWith(QLatin1String("txt"))) {
        formato = ExportFormat::Text;
    }
    if (formato) {
        // The window's title goes into the export.
        const QString titulo = window() ? window()->windowTitle() : QString();
        nDbGridConsulta->exportTo(std::filesystem::path(arquivo.toStdString()), *formato, titulo.toStdString());
    }
    abreArquivo(arquivo);
    (void)sender;
}

void TeDBNavegadorCX::generico(QObject* sender)
{
    if (pesquisaGenerica_)
        pesquisaGenerica_(this);
    (void)sender;
}

void TeDBNavegadorCX::fechar(QObject* sender)
{
    NavigatorData* d = data_;
    if (!d)
        return;
    if (d->editing()) {
        // After cancel() the data set is no longer editing, so the close below passes eventFilter
        // without a second question.
        if (!confirmDialog(QStringLiteral("Deseja sair, sem gravar as informações")))
            return;
        d->cancel();
        setGridEnabled(true);
        ChecaStatusNavegador();
    }
    if (QWidget* w = window())
        w->close();
    (void)sender;
}

bool TeDBNavegadorCX::eventFilter(QObject* watched, QEvent* event)
{
    // Acts only on the watched window's close while a record is being edited; every other event
    // goes to QFrame.
    if (watched == janela_ && event->type() == QEvent::Close && data_ && data_->editing()) {
        if (confirmDialog(QStringLiteral("Deseja sair, sem gravar as informações"))) {
            try {
                data_->cancel();
            } catch (const std::exception& e) {
                messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
            }
            setGridEnabled(true);
            ChecaStatusNavegador();
            return false;   // the window closes
        }
        // When the user declines, the close is ignored and the event consumed, so the window stays
        // open with the edit intact.
        event->ignore();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace korvan::toolkit
