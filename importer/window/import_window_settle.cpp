// TfrmImportacaoXML: the movement type, the tax options, the supplier panel's state and the
// hand-over to the ERP. The window keeps what the user sees; the work is the import layer's
// (TipoMov, OpcoesNota, ConfirmaImportacao through ImportWork).
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include <exception>
#include <functional>

#include "importer/confirmation.h"
#include "importer/invoice_options.h"
#include "importer/tipo_mov.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "store/table.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/dialogs.h"
#include "toolkit/guard.h"

namespace korvan::window {

using toolkit::DialogType;
using toolkit::messageDialogPt;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Shows the exception's message as an error dialog; the caller carries on afterwards.
void mostraErro(const std::exception& e) { messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error); }

// Runs one action of a button: a failure is shown with its reason.
void executa(const std::function<void()>& acao)
{
    try {
        acao();
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

} // namespace

// Every button goes through guardedConnect to its handler, and the four tax checkboxes get only a
// notice, because recalculation waits for the user's click.
void TfrmImportacaoXML::conectaOpcoes()
{
    toolkit::guardedConnect(btnImportar, &QPushButton::clicked, this, &TfrmImportacaoXML::btnImportarClick);
    toolkit::guardedConnect(btncod, &QPushButton::clicked, this, &TfrmImportacaoXML::igualaCodigos);
    toolkit::guardedConnect(btnAssociarCFOPTM, &QPushButton::clicked, this, &TfrmImportacaoXML::associarcfoptm);
    toolkit::guardedConnect(btnRecalcular, &QPushButton::clicked, this, &TfrmImportacaoXML::btnRecalcularClick);
    toolkit::guardedConnect(btnConsumo, &QPushButton::clicked, this, &TfrmImportacaoXML::btnConsumoClick);
    toolkit::guardedConnect(btnAssociarNCM, &QPushButton::clicked, this, &TfrmImportacaoXML::btnAssociarNCMClick);
    // A changed tax option takes effect when the user recalculates.
    for (QCheckBox* c : {cbICMS, cbPIS, cbCOFINS, cbMovEst})
        toolkit::guardedConnect(c, &QCheckBox::toggled, this, [] {
            messageDialogPt(QStringLiteral("Click no botão Recaular para efetuar os novos cálculos!"),
                            DialogType::Information);
        });
}

// The focused view row is mapped through sourceRow to the model's row before recnoAt, since the
// view's order may differ from the model's; with no item rows or no focused row (-1) the result is
// 0.
uint32_t TfrmImportacaoXML::linhaAtual() const
{
    const WorkTableRows* linhas = linhasItens();
    const int row = cxGrid1->focusedRow();
    return linhas && row >= 0 ? linhas->recnoAt(cxGrid1->model()->sourceRow(row)) : 0;
}

void TfrmImportacaoXML::proposeMovementType() { tipomov(); }

// A defined proposal writes its code and uses its own type; otherwise the code already in the
// editor is looked up. The CFOP and description fields are filled in either case.
void TfrmImportacaoXML::tipomov()
{
    importer::TipoMov& tm = work_->tipoMov();
    const importer::Proposta p = tm.tipomov();
    if (p.definido) edtTipoMov->setText(qs(p.codigo));
    const importer::TipoMovimento t = p.definido ? p.tipo : tm.busca(edtTipoMov->text().toStdString());
    edtCFOPTM->setText(qs(t.cfop));
    edtDescTM->setText(qs(t.descricao));
    // A proposal marked for conversion makes the window close once the load ends.
    if (p.converter) fecharAposCarga_ = true;
}

void TfrmImportacaoXML::edtTipoMovExit()
{
    // A nested call while one is running returns at once; Fim clears the flag on every way out,
    // exceptions included.
    if (aplicandoTipoMov_) return;
    aplicandoTipoMov_ = true;
    struct Fim {
        bool& b;
        ~Fim() { b = false; }
    } fim{aplicandoTipoMov_};
    try {
        // The typed text is normalised through TipoMov::codigo and written back before the type is
        // applied.
        const std::string codigo = importer::TipoMov::codigo(edtTipoMov->text().toStdString());
        edtTipoMov->setText(qs(codigo));
        const importer::TipoMovimento t = work_->tipoMov().aplicaTipoMov(codigo);
        edtDescTM->setText(qs(t.descricao));
        edtCFOPTM->setText(qs(t.cfop));
        cstPisTM = qs(t.cstPis);
        cstCofinsTM = qs(t.cstCofins);
        btnImportar->setFocus();
        // The CSTs are applied last; if an earlier step throws, they are skipped but the grids are
        // still refreshed below.
        work_->tipoMov().aplicaCsts(t);
    } catch (const std::exception& e) {
        mostraErro(e);
    }
    atualizaGrades();
}

void TfrmImportacaoXML::edtTipoMovPropertiesButtonClick()
{
    // The focus moves to the editor even when no search function is configured.
    edtTipoMov->setFocus();
    if (!ctx_.buscaTipoMov) return;
    try {
        const QString codigo = ctx_.buscaTipoMov();
        // An empty code means the search was cancelled, so nothing changes.
        if (codigo.isEmpty()) return;
        edtTipoMov->setText(codigo);
        // Only the association of the line the grid stands on takes the code.
        if (work_->itens()) work_->tipoMov().associaLinha(linhaAtual(), codigo.toStdString());
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

void TfrmImportacaoXML::associarcfoptm()
{
    executa([&] { work_->tipoMov().associarcfoptm(edtCFOPTM->text().toStdString()); });
    atualizaGrades();
}

void TfrmImportacaoXML::btnRecalcularClick()
{
    // The reload closed the window (its proposal must be converted): nothing more to recalculate.
    struct JanelaFechada {};
    // recalcular calls the reload. When the reload closed the window, the local JanelaFechada type
    // unwinds out of recalcular and returns before atualizaGrades can touch the closing window.
    try {
        const importer::Aproveitar o{.icms = cbICMS->isChecked(), .pis = cbPIS->isChecked(),
                                     .cofins = cbCOFINS->isChecked(), .movEst = cbMovEst->isChecked()};
        work_->opcoes().recalcular(o, [this] {
            carregaxml();
            if (closing_) throw JanelaFechada{};
        });
    } catch (const JanelaFechada&) {
        return;
    } catch (const std::exception& e) {
        mostraErro(e);
    }
    atualizaGrades();
}

void TfrmImportacaoXML::zeraICMS()
{
    executa([&] { work_->opcoes().zeraICMS(); });
    atualizaGrades();
}

void TfrmImportacaoXML::zeraPIS()
{
    executa([&] { work_->opcoes().zeraPIS(); });
    atualizaGrades();
}

void TfrmImportacaoXML::zeraCOFINS()
{
    executa([&] { work_->opcoes().zeraCOFINS(); });
    atualizaGrades();
}

void TfrmImportacaoXML::zeraTudo()
{
    executa([&] { work_->opcoes().zeraTudo(); });
    atualizaGrades();
}

void TfrmImportacaoXML::btnConsumoClick()
{
    // consumo is set even when the zeroing failed, because zeraTudo shows its own error and
    // returns normally.
    zeraTudo();
    consumo = true;
}

void TfrmImportacaoXML::btnAssociarNCMClick()
{
    executa([&] { work_->opcoes().associaNcm(); });
    atualizaGrades();
}

void TfrmImportacaoXML::edtDataExit()
{
    // With the header table closed, the date is not stored.
    if (!work_->dados()) return;
    // The date is stored as text with a two-digit day and month and a four-digit year,
    // slash-separated.
    executa([&] { work_->opcoes().gravaDataEntrada(edtData->date().toString(QStringLiteral("dd/MM/yyyy")).toStdString()); });
    atualizaGrades();
}

void TfrmImportacaoXML::btnAliqFornecedorPropertiesButtonClick()
{
    try {
        QString codigo;
        // buscaEstado is optional, and the field changes only when it reports success and returns
        // a non-empty code.
        if (ctx_.buscaEstado && ctx_.buscaEstado(false, ctx_.company->query, codigo) && !codigo.isEmpty())
            btnAliqFornecedor->setText(codigo);
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

void TfrmImportacaoXML::btnImportarClick()
{
    importer::PedidoImportacao p;
    p.arquivo = xmlPath();
    p.tipoMov = edtTipoMov->text().toStdString();
    p.filial = btnFilial->text().toStdString();
    p.codFor = btnCodFor->text().toStdString();
    p.ultimoEscolhido = ultimoEscolhido.toStdString();
    p.chaveRFB = ChaveRFB.toStdString();
    p.recebido = recebido.toStdString();
    // Counts as loaded only when the file label shows more than the bare "Arquivo:" and the last
    // load ran to its end.
    p.carregada = arquivoLabel() != QLatin1String("Arquivo:") && work_->carregada();
    p.fornecedorPendente = work_->fornecedorPendente();
    // An invoice whose authorisation status is not valid goes on only when the user confirms it.
    if (p.carregada && !confirmaSituacao()) return;
    try {
        const importer::ResultadoImportacao r = work_->confirmacao(dirXmlEnt.toStdString()).importa(p);
        // A refused import leaves the window open with its grids refreshed.
        if (r == importer::ResultadoImportacao::Recusada) {
            atualizaGrades();
            return;
        }
        // Handed over, or cancelled because the ERP has it already: the program ends.
        fechar_ = true;
        fechaJanela();
    } catch (const std::exception& e) {
        mostraErro(e);
        atualizaGrades();
    }
}

void TfrmImportacaoXML::igualaCodigos()
{
    // tamItem is passed as the item-code size the matching works with.
    executa([&] { work_->confirmacao(dirXmlEnt.toStdString()).igualaCodigos(tamItem); });
    atualizaGrades();
}

void TfrmImportacaoXML::copiaXMLBackup()
{
    try {
        // On success the label names the path that copiaXMLBackup returned; on failure it keeps
        // its previous text.
        const std::string arquivo = work_->confirmacao(dirXmlEnt.toStdString()).copiaXMLBackup(xmlPath());
        cxLabel2->setText(QStringLiteral("Arquivo: ") + qs(arquivo));
    } catch (const std::exception& e) {
        mostraErro(e);
    }
}

} // namespace korvan::window
