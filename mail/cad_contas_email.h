#pragma once
// TfrmCadContasEmail ("Cadastro de Contas"): the registry of the firm's mailboxes (CADEMAIL in
// the root directory, one registry for every company). The data navigator across the top, the
// tab "Cadastro" with an editor per field, the provider presets, and the tab "Pesquisa" with a
// grid of the accounts. The password is kept scrambled (mail/senha.h): plain only in the record
// being edited, between "Alterar" and "Gravar".
//
//     TfrmCadContasEmail frm(dm.company());
//     frm.FormCreate();                 // opens ibdCADEMAIL; the key from the system INI
//     toolkit::execModal(&frm);         // FormClose closes the table
#include <QWidget>

#include <memory>
#include <optional>

#include "mail/senha.h"
#include "toolkit/data_source.h"

class QButtonGroup;
class QGroupBox;
class QTabWidget;

namespace korvan::company {
class Company;
class Dataset;
} // namespace korvan::company

namespace korvan::store {
class Table;
}

namespace korvan::toolkit {
class DataGrid;
class TDBEdit;
class TDBMemo;
class TDBRadioGroup;
class TDBSpinEdit;
class TeBitBtn2;
class TeDBNavegadorCX;
} // namespace korvan::toolkit

namespace korvan::mail {

class TfrmCadContasEmail : public QWidget {
    Q_OBJECT
public:
    // `company` must outlive the window: its CADEMAIL dataset and its system INI file are used.
    explicit TfrmCadContasEmail(company::Company& company, QWidget* parent = nullptr);
    ~TfrmCadContasEmail() override;

    // Opens ibdCADEMAIL on its first record and reads the password key. A key setting that is not
    // 50 letters is shown and the window stays without data (only "Fechar" does anything).
    void FormCreate();
    // Closes the table (run when the window closes).
    void FormClose();

    // True exactly when the account table is in edit or insert state.
    bool podeEditar() const;

    // Navigator events.
    void afterInsert(QObject* sender);
    void afterEdit(QObject* sender);
    void beforePost(QObject* sender);
    // "&Usar\r\nConfig\r\nPadrão": the chosen provider's hosts, ports and SSL method, while editing.
    void btn1Click();

    company::Dataset& ibdCADEMAIL;
    toolkit::DataSource dsCadConfiguracao;

    toolkit::TeDBNavegadorCX* eDBNavegadorCX1;
    QTabWidget* PageControl1;
    QWidget* tsCadastro;
    QWidget* tsPesquisa;
    toolkit::TDBEdit* edtCodigo;
    toolkit::TDBEdit* edtEmail;
    toolkit::TDBEdit* edtUsuario;
    toolkit::TDBEdit* edtSenha;
    toolkit::TDBEdit* edtServSmtp;
    toolkit::TDBSpinEdit* edtPortaSmtp;
    toolkit::TDBEdit* edtServPop3;
    toolkit::TDBSpinEdit* edtPortaPop3;
    toolkit::TDBSpinEdit* edtFirma;
    toolkit::TDBRadioGroup* rgStatus;
    toolkit::TDBMemo* mmMensagem;
    toolkit::TDBRadioGroup* rgSSL;
    toolkit::TeBitBtn2* btn1;
    QGroupBox* rgConfigPadrao;
    QButtonGroup* rgConfigPadraoItens;
    toolkit::DataGrid* cxGrid1;

    // The caption of the preset button, as the system has it.
    static const QString kCaptionBtn1;

    // The grid read again from the table (after saves, deletions, refreshes).
    void atualizaGrade();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void gradeLinhaEscolhida(int row);

    company::Company& company_;
    std::optional<ChaveSenha> chave_;
    std::unique_ptr<store::Table> grade_;   // a second view of CADEMAIL for the grid
    bool carregandoGrade_ = false;
};

} // namespace korvan::mail
