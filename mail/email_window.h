#pragma once
// TfrmEmail ("E-Mail"): the mailbox window. The ribbon tab "Email" with its bar "Importação via
// Email" ("Configurar Host's", "Receber Emails" and the count box "Ultimos:"), the message list, the
// reading area (four value labels, the body memo, the attachment list and "&Gravar XML") behind a
// horizontal splitter, and the status bar. The work is the reception's (mail/reception.h): this
// window shows its rows and messages and answers it as its host, through the toolkit's dialog
// routine and wait window (whose "Cancelar" ends a running reception).
//
//     TfrmEmail frm(company, {.arquivoLabel = cxLabel2, .dirXmlEnt = dirXmlEnt, .caFile = ca});
//     frm.FormCreate();
//     toolkit::execModal(&frm);   // saving an attachment sets the label and closes the window
#include <QPointer>
#include <QWidget>

#include <memory>

#include "mail/reception.h"
#include "toolkit/wait_window.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvan::company {
class Company;
}

namespace korvan::toolkit {
class TeBitBtn2;
} // namespace korvan::toolkit

namespace korvan::mail {

struct EmailWindowSettings {
    // The import window's file label: set to "Arquivo: " + the saved file (may be null).
    QLabel* arquivoLabel = nullptr;
    // The archive folder's name inside the company directory (system INI AMBIENTE DIRXMLENT).
    QString dirXmlEnt;
    // Extra CA certificates (PEM) for a firm's own mail server; may be empty.
    QString caFile;
};

class TfrmEmail : public QWidget, private ReceptionHost {
    Q_OBJECT
public:
    // The images of the list's first column.
    static constexpr int kImagemNaoLido = 19;
    static constexpr int kImagemLido = 41;
    // The item data role holding a row's image number (column 0).
    static constexpr int kImagemRole = Qt::UserRole + 1;

    // `company` must outlive the window (CADEMAIL, the system INI, the company directory).
    TfrmEmail(company::Company& company, EmailWindowSettings settings, QWidget* parent = nullptr);
    ~TfrmEmail() override;

    // Empties the four value labels; no connection is open.
    void FormCreate();
    // Closes every connection (run when the window closes).
    void FormClose();

    // "Configurar Host's": the account registry, modally.
    void acConfigurarHostsExecute();
    // "Receber Emails": every active account of this company, the newest "Ultimos:" of each.
    void acReceberEmailsExecute();
    // Double click on a message: the reading area opened when it was closed, then LerEmail.
    void LstViewEmailsDblClick();
    // Reads the selected message (nothing without one).
    void LerEmail();
    // "&Gravar XML": saves the selected attachment, hands it to the import window and closes.
    void btnGravarClick();

    // The file last saved (empty until an attachment was saved).
    const QString& arquivoGravado() const { return arquivoGravado_; }
    Reception& reception() { return *reception_; }
    // The wait window while a reception runs (null otherwise).
    toolkit::TfrmUtiAguarde* aguarde() const { return aguarde_; }
    // Ends the running reception (the wait window's "Cancelar").
    void cancelaRecepcao();

    // Controls (names as the ERP's form has them).
    QTabWidget* Ribbon;
    QWidget* tabEmail;              // "Email"
    QWidget* barImportacao;         // "Importação via Email"
    QAction* acConfigurarHosts;     // "Configurar Host's"
    QAction* acReceberEmails;       // "Receber Emails"
    toolkit::TeBitBtn2* btnConfigurarHosts;   // the ribbon's large buttons, pressing the actions
    toolkit::TeBitBtn2* btnReceberEmails;
    QLabel* lblUltimo;              // "Ultimos:"
    QLineEdit* barUltimo;           // initial "1"
    QTreeWidget* LstViewEmails;     // "Lido", "Conta", "Remetente", "Assunto", "Data", "ID"
    QSplitter* splitterH;           // message list | reading area
    QWidget* pnlLeitura;            // the reading area (204 pixels high at start)
    QLabel* lblDe;                  // the value labels of "De.:", "Para.:", "Assunto.:", "Data.:"
    QLabel* lblPara;
    QLabel* lblAssunto;
    QLabel* lblData;
    QSplitter* splitterV;           // memo | attachments
    QPlainTextEdit* mmoEmail;       // "Corpo do Email"
    QTreeWidget* LstViewAnexos;     // "Anexos": file name, content type, part index
    toolkit::TeBitBtn2* btnGravar;  // "&Gravar XML"
    QStatusBar* StatusBar1;
    QLabel* pnlStatus;              // the first panel (300 pixels)

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // ReceptionHost.
    void message(MessageKind kind, const QString& text) override;
    void status(const QString& text) override;
    void wait(const QString& text) override;
    void endWait() override;
    bool pump() override;
    void rowAdded(size_t row) override;

    void criaControles();
    void mostraErro(const std::exception& e);
    std::vector<MailboxAccount> contasDoCadastro();

    company::Company& company_;
    EmailWindowSettings settings_;
    std::unique_ptr<Reception> reception_;
    QPointer<toolkit::TfrmUtiAguarde> aguarde_;
    toolkit::TeBitBtn2* btnCancelar_ = nullptr;
    bool cancelado_ = false;
    QString arquivoGravado_;
};

} // namespace korvan::mail
