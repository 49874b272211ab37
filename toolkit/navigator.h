#pragma once
// TeDBNavegadorCX: the command bar of every registry window. Fifteen standard buttons across the
// top of the window (include, alter, save, delete, cancel, first, prior, next, last, refresh,
// search by code, by name, export, the window's own search, close) working on one data set
// (navigator_data.h: a table of the store through its data source, or a Qt item model). It keeps
// the buttons' enabled state in step with the data set (ChecaStatusNavegador), proposes the code
// of a new record, retries a record another user holds locked, asks before unsaved changes are
// lost, and raises events to its window around each action, with the pressed button as sender.
//
//     auto* nav = new TeDBNavegadorCX(this);
//     nav->setDataSource(&dsContas);            // a store table; controls bound to dsContas
//     nav->nDbEditCodigo = edtCodigo;           // TDBEdit on CODIGO: the code proposal, search
//     nav->nDbEditNome = edtEmail;              // search by name, focus after include/alter
//     nav->nDbGridConsulta = grid;              // disabled while editing, exported by "Exportar"
//     nav->nPageControl = pages; nav->nTabSheetCadastro = tab; nav->nTabSheetConsulta = tab;
//     nav->beforePost = [this](QObject*) { if (!valid()) Abort(); };   // stays in edit state
//
// The navigator does not watch the data set: an owner that moves or changes it by other means
// calls ChecaStatusNavegador(). Layout, tab captions, automatic editing switched off and the
// window's close query happen when the window is first shown (or at criaNavegador()).
#include <QFrame>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

#include <QTabWidget>

#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/db_controls.h"
#include "toolkit/navigator_data.h"

namespace korvan::toolkit {

// How a new record's code is proposed.
enum TeDBTipoCampo { nDbInteger, nDbStrzero, nDbLivre, nDbData, nDbStrBranco };

// An event of the navigator: the sender is the button pressed (the navigator itself for the
// owner's searches).
using TNotifyEvent = std::function<void(QObject* sender)>;

// Thrown by an event handler to stop the action silently (a beforePost that refuses the record).
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operação abortada"; }
};
[[noreturn]] inline void Abort() { throw EAbort(); }

// The code proposed for a new record after one whose code field `field` holds `lastCode`
// (`lastNull`: blank). nDbInteger: code + 1, "1" after a blank; nDbStrzero / nDbStrBranco: the
// same left-filled with "0" / blanks to the field's width; nDbLivre: the last code unchanged;
// nDbData: the day after (dd/mm/yyyy), "" after a blank date. Throws store::StoreError for a code
// that is not a whole number where one is needed.
QString proximoCodigo(TeDBTipoCampo kind, const NavigatorData::Field& field, const QString& lastCode, bool lastNull);

class TeDBNavegadorCX : public QFrame {
    Q_OBJECT
public:
    explicit TeDBNavegadorCX(QWidget* parent = nullptr);
    ~TeDBNavegadorCX() override;

    // ---- published properties (defaults as constructed) ----
    bool nAcessoPesquisa = false;   // not consulted by any action
    bool nAcessoIncluir = true;
    bool nAcessoAlterar = true;
    bool nAcessoExcluir = true;
    bool nAcessoConsulta = true;    // without it the consultation grid is hidden
    QPointer<TDBEdit> nDbEditNome;
    QPointer<TDBEdit> nDbEditCodigo;
    TeDBTipoCampo nDbCodigoTipo = nDbInteger;
    bool nDbCodigoEdita = false;
    QPointer<DataGrid> nDbGridConsulta;
    QPointer<QWidget> nTabSheetCadastro;
    QPointer<QWidget> nTabSheetConsulta;
    QPointer<QTabWidget> nPageControl;
    bool nReaproveitaRegistro = false;

    // The data source whose table is navigated (a TableNavigatorData is made for it), or any data
    // set (not owned). Null: none.
    DataSource* dataSource() const { return dataSource_; }
    void setDataSource(DataSource* source);
    NavigatorData* navigatorData() const { return data_; }
    void setNavigatorData(NavigatorData* data);

    QString CaptionBtnGenerico() const;
    void setCaptionBtnGenerico(const QString& caption);

    TNotifyEvent OnePesquisaCodigo, OnePesquisaNome;
    const TNotifyEvent& OnePesquisaGenerica() const { return pesquisaGenerica_; }
    void setOnePesquisaGenerica(TNotifyEvent handler);

    TNotifyEvent beforeInsert, afterInsert, beforeDelete, afterDelete, beforePost, afterPost, afterEdit,
        BeforeEdit, AfterCancel, AfterChange;

    // ---- public members ----
    TeBitBtn2 *nBtnIncluir, *nBtnAlterar, *nBtnGravar, *nBtnExcluir, *nBtnCancelar, *nBtnPrimeiro, *nBtnAnterior,
        *nBtnProximo, *nBtnUltimo, *nBtnAtualiza, *nBtnPesquisaCodigo, *nBtnPesquisaNome, *nBtnExporta,
        *nBtnGenerico, *nBtnFechar;
    // The fifteen in order.
    std::vector<TeBitBtn2*> botoes() const;

    // Enables each button by the data set's state and the permissions.
    void ChecaStatusNavegador();

    // What the window's creation does (once): buttons laid out, generic search enabled when
    // assigned, the data source's automatic editing off, the tab captions, the window's close
    // query, focus on Incluir, button states. Run by the first show when not called before.
    void criaNavegador();
    bool criado() const { return criado_; }

    // Export: the file chosen in a save dialog (program folder, "DadosGrid", the filter); "" when
    // cancelled. Opening the written file with the desktop's program. Tests replace both.
    std::function<QString(const QString& folder, const QString& fileName, const QString& filter)> escolheArquivo;
    std::function<void(const QString& file)> abreArquivo;

    // The texts the navigator shows.
    static const QString kMsgRegistroBloqueado;   // "Outro usuário já está editando ..."
    static const QString kFiltroExportacao;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutButtons();
    // Runs `action` as one click: an EAbort ends it silently; other errors are shown.
    void click(QObject* sender, const std::function<void()>& action);
    void raise(const TNotifyEvent& event, QObject* sender);
    void showCadastro();
    void setGridEnabled(bool on);

    void incluir(QObject* sender);
    void alterar(QObject* sender);
    void gravar(QObject* sender);
    void excluir(QObject* sender);
    void cancelar(QObject* sender);
    void primeiro(QObject* sender);
    void anterior(QObject* sender);
    void proximo(QObject* sender);
    void ultimo(QObject* sender);
    void atualizar(QObject* sender);
    void pesquisaCodigo(QObject* sender);
    void pesquisaNome(QObject* sender);
    void exportar(QObject* sender);
    void generico(QObject* sender);
    void fechar(QObject* sender);

    DataSource* dataSource_ = nullptr;
    std::unique_ptr<NavigatorData> ownData_;   // made for a data source
    NavigatorData* data_ = nullptr;
    TNotifyEvent pesquisaGenerica_;
    QPointer<QWidget> janela_;                 // whose close query is taken over
    bool criado_ = false;
};

} // namespace korvan::toolkit
