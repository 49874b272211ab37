#pragma once
// TfrmImportacaoXML: the program's main window ("Importação XML"). The user picks an NF-e file,
// sees its header, lines and values, fills in supplier code, branch, entry date and movement type,
// and imports or cancels. The window holds what the user sees; the work tables, the loader and the
// company's data are the import work's plain classes (ImportWork).
//
//     TfrmImportacaoXML window(context);
//     window.FormCreate();           // INI values, DADOSSIS, work tables re-created, branch
//     window.show();
//
// Every message and question goes through the toolkit's dialog routine. Closing the window ends
// the program; a close request is allowed only while the close flag is set (fechar()).
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "importer/loader_host.h"
#include "importer/window/window_context.h"
#include "importer/window/work_table_rows.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace korvan::toolkit {
class DataGrid;
class TeBitBtn2;
class TfrmUtiAguarde;
} // namespace korvan::toolkit

namespace korvan::store::sql {
class Query;
}

namespace korvan::mail {
class TfrmEmail;
}

namespace korvan::portal {
class TfrmImportacaoSITE;
class TfrmPrincipal;
}

namespace korvan::window {

class ImportWork;
class TfrmDanfe;
class TfrmNotasImportar;

class TfrmImportacaoXML : public QWidget, private importer::LoaderHost {
    Q_OBJECT
public:
    explicit TfrmImportacaoXML(ImportWindowContext context, QWidget* parent = nullptr);
    ~TfrmImportacaoXML() override;

    // Creation, in its order: INI values, DADOSSIS values, company-type warning, work tables
    // re-created, user, close flag, PIS/COFINS rates, INTE_CT and the branch field.
    void FormCreate();

    // The wait window while a large document loads (null otherwise).
    toolkit::TfrmUtiAguarde* aguarde() const;

    // The file button: choose an XML file and load it.
    void btnXMLClick();
    // Loads the document the file label names (the loader, carregaxml), refreshing the grids.
    // Throws what the loader throws.
    void carregaxml();
    // Loads `path` as the file button does after the user chose it (the program's --load).
    void abreArquivo(const QString& path);

    // The authorisation status of the loaded document (protocol, key, signature) in the line under
    // the file label. "Impor&tar" calls confirmaSituacao() before anything else: when the status
    // says the invoice is not valid it asks (the reasons, then "Confirma a importação?"); true when
    // the import may go on.
    void mostraSituacao();
    bool confirmaSituacao();

    void btnFecharClick();
    // Esc anywhere in the window.
    void fechaPorTeclado();
    // Supplier search and branch search (F8 or their buttons); leaving the branch field.
    void buscaFornecedor();
    void buscaFilial();
    void btnFilialExit();
    // Enter or double-click in the item grid: the current XITEM line goes to the association hook.
    void associaItem();

    // The movement type, the tax options and the hand-over (import_window_settle.cpp).
    void tipomov();                                  // the proposal (the loader calls it)
    void edtTipoMovExit();                           // leaving the movement type: aplicaTipoMov
    void edtTipoMovPropertiesButtonClick();          // F8 or its button: the movement-type list
    void associarcfoptm();                           // "&Associar \r\nCFOP TM"
    void btnRecalcularClick();                       // "&Recalcular"
    void zeraICMS();
    void zeraPIS();
    void zeraCOFINS();
    void zeraTudo();
    void btnConsumoClick();                          // "&Uso\r\nConsumo"
    void btnAssociarNCMClick();                      // "Associar\r\n &NCM"
    void edtDataExit();                              // leaving the entry date
    void btnAliqFornecedorPropertiesButtonClick();   // the supplier panel's state search
    void btnImportarClick();                         // "Impor&tar"
    void igualaCodigos();                            // "C&od \r\nForn=Cli"
    void copiaXMLBackup();                           // after a document came from the mailbox
    // "XML &Email" (import_window_email.cpp): the mailbox window, modally; when it saved an
    // attachment (the file label changed) the backup copy, the movement type cleared and the load.
    // The button shows when the program's INI says so (kSecaoEmail / kMostrarBotao = "S"); the
    // mailbox's extra CA file is kCertificadosCA of the same section.
    void eBitBtn21Click();
    static const char* const kSecaoEmail;      // "EMAIL"
    static const char* const kMostrarBotao;    // "MostrarBotao"
    static const char* const kCertificadosCA;  // "CertificadosCA"
    // The portal buttons (import_window_portal.cpp): "&Importa RFB" (btnImpSITE) the download by
    // access key, the second "&Importa RFB" (btnConsulta, shown by PORTAL/MostrarBotao = "S") the
    // consultation with captcha; both hand their document over through entregaPortal.
    void btnImpSITEClick();
    void btnConsultaClick();
    void entregaPortal(const QString& arquivo, const QString& chaveDigitada);
    // "Visualizar \r\n&DANFE": the loaded document's DANFE in its preview (import_window_danfe.cpp).
    void btnDanfeClick();
    // "Notas a \r\nim&portar" (import_window_inbox.cpp): the inbox of waiting invoices (its standard
    // folders: the archive folder's "entrada", Downloads, the file dialog's folder), with
    // `arquivos` (files dropped on the window) besides; the file picked there is loaded as
    // "Arquivo XML" loads it. One XML file dropped on the window is loaded at once.
    void btnNotasClick();
    void abreNotas(const QStringList& arquivos = {});
    std::vector<std::filesystem::path> pastasNotas() const;
    // The line of XITEM record `recno` whose item code is `coditem` is only proposed by its
    // barcode (no item code yet, exactly one active item carrying its GTIN).
    bool propostaGtin(uint32_t recno, const QString& coditem) const;

    // Window values other windows read.
    QString arquivoLabel() const;          // the file label's caption ("Arquivo:" or "Arquivo: " + path)
    QString ChaveRFB;                      // access key given by a portal window
    QString dirXmlEnt;                     // INI AMBIENTE DIRXMLENT (archive folder name)
    QString cadForMaiusculo;               // INI GERAL CadForMaiusculo
    int tamItem = 0;                       // DADOSSIS tam_item
    QString tpEmpresa;                     // DADOSSIS tp_empresa
    double alePis = 0, aleCofins = 0;      // DADOSSIS ale_pis, ale_cofins (company types 1 to 3)
    bool alePisLida = false;               // whether the rates were read
    bool consumo = false;                  // consumption flag ("&Uso\r\nConsumo")
    QString cstPisTM, cstCofinsTM;         // the applied movement type's PIS and COFINS CSTs
    QString ultimoEscolhido;               // the file last chosen in the open dialog
    QString recebido;                      // the document "XML &Email" saved last ("" when none)
    bool fechar() const { return fechar_; }
    // True when creation found the work tables in use by another run: the program ends at once,
    // without showing the window and without touching them.
    bool encerrar() const { return encerrar_; }

    ImportWork& work() { return *work_; }
    // The rows the item and header grids show (null before the first refresh).
    const WorkTableRows* linhasItens() const;
    const WorkTableRows* linhasDados() const;

    // Seams: the file dialog (initial folder, filter) returning the chosen path or "" when
    // cancelled; what Enter on an item line opens (the association window; the XITEM row is in
    // edit state when it is called).
    std::function<QString(const QString& initialDir, const QString& filter)> escolheArquivo;
    std::function<void(store::Table& itens)> associacao;
    // What "Visualizar \r\n&DANFE" does with the preview it made (shows it modally).
    std::function<void(TfrmDanfe& preview)> mostraDanfe;
    // How "XML &Email" shows the mailbox window it made (modally; tests drive it instead).
    std::function<void(mail::TfrmEmail& frm)> mostraEmail;
    // How the portal buttons show the windows they made (modally; tests drive them instead).
    std::function<void(portal::TfrmImportacaoSITE& frm)> mostraSite;
    std::function<void(portal::TfrmPrincipal& frm)> mostraConsulta;
    // How the inbox window is shown (modally; tests drive it instead).
    std::function<void(TfrmNotasImportar& frm)> mostraNotas;

    // Controls (names as the ERP's form has them).
    toolkit::TeBitBtn2* btnXML;
    QLabel* cxLabel2;
    QLabel* lblSituacao;             // under the file label: green, amber or red
    QGroupBox* gbAproveitar;
    QCheckBox* cbICMS;
    QCheckBox* cbPIS;
    QCheckBox* cbCOFINS;
    QCheckBox* cbMovEst;
    toolkit::TeBitBtn2* btnRecalcular;
    toolkit::TeBitBtn2* btnImpSITE;
    toolkit::TeBitBtn2* btnAssociarCFOPTM;
    toolkit::TeBitBtn2* btnDanfe;    // "Visualizar \r\n&DANFE", enabled with the load list
    toolkit::TeBitBtn2* btnNotas;    // "Notas a \r\nim&portar", always enabled
    toolkit::TeBitBtn2* eBitBtn21;
    toolkit::TeBitBtn2* btnConsulta;
    QLineEdit* edtDataEmi;
    QDateEdit* edtData;
    QLineEdit* btnCodFor;
    QLineEdit* edtFor;
    QLineEdit* edtCidade;
    QLineEdit* edtEstado;
    QLineEdit* edtTipoMov;
    QLineEdit* edtDescTM;
    QLineEdit* edtCFOPTM;
    QLineEdit* btnFilial;
    toolkit::TeBitBtn2* btnImportar;
    toolkit::TeBitBtn2* btncod;
    toolkit::TeBitBtn2* btnConsumo;
    toolkit::TeBitBtn2* btnAssociarNCM;
    toolkit::TeBitBtn2* btnFechar;
    QTabWidget* PageControl;
    toolkit::DataGrid* cxGrid1;      // "Produtos": XITEM
    toolkit::DataGrid* cxGrid2;      // "Dados": XDADOS
    QWidget* tabForneced;            // "Informe a Alíquota/Estado Fornecedor:"
    QLineEdit* btnAliqFornecedor;
    toolkit::TeBitBtn2* btnConfirmar;
    // "Valores": the twelve editors over the current XDADOS row, by field.
    std::vector<std::pair<std::string, QLineEdit*>> valores;

    // The controls a load enables ("Cod. Forn." and btnConsulta start enabled).
    std::vector<QWidget*> listaCarga() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Every close request that is not one of the window's own exits (the close box, the system
    // menu, the desktop ending) asks as Esc does. Any exit but a hand-over leaves both work tables
    // empty for the ERP.
    void closeEvent(QCloseEvent* event) override;
    // XML files dropped on the window (import_window_inbox.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // LoaderHost: what the loader reads from and writes into the window.
    std::string xmlPath() const override;
    std::string chaveRFB() const override;
    void setEmissionDate(const std::string& date) override;
    void setEntryDate(const std::string& date) override;
    std::string entryDate() const override;
    std::string supplierCode() const override;
    void showSupplier(const std::string& code, const std::string& name, const std::string& city,
                      const std::string& state) override;
    void showSupplierPanel() override;
    std::string movementType() const override;
    void proposeMovementType() override;
    void loadProgress(int done, int total) override;
    void showItems() override;
    void closeWindow() override;

    void criaControles();
    // The item grid's "GTIN" column and the proposed lines' colour (import_window_inbox.cpp).
    void preparaGtin();
    void defineOrdemTab();
    void habilitaCarga(bool on);
    // The grids read the work tables again; `outraNota` (another invoice loaded, emptied or closed)
    // clears their filter rows and order.
    void atualizaGrades(bool outraNota = false);
    void atualizaValores();
    void fechaDatasets();
    // Empties XDADOS and XITEM; on failure shows why, clears the close flag and returns false.
    bool esvaziaTabelas();
    // Esc's rules: no document sets the close flag; with one, "Deseja realmente fechar?" decides it
    // (an empty movement type becomes "0010") and Yes empties both tables. Returns the close flag.
    bool perguntaSaida();
    // One of the window's own exits, decided already: closes the window.
    void fechaJanela();
    void renovaConexao();
    void btnConfirmarClick();
    // Connects the controls of the movement type, the tax options and the import.
    void conectaOpcoes();
    // The XITEM record of the line the item grid stands on (0 when none).
    uint32_t linhaAtual() const;
    // The first row of `sql` on the shared query, column `field` as text ("" when no row).
    // ITEM's DESCRICAO of an item code ("" when none), on a query of the window's own.
    QString descricaoItem(const QString& coditem);

    ImportWindowContext ctx_;
    std::unique_ptr<store::sql::Query> lookupQuery_;
    std::unique_ptr<ImportWork> work_;
    std::vector<RowColumn> colunasItens_, colunasDados_;
    QString pastaInicial_;            // the file dialog's initial folder
    bool fechar_ = false;             // the close flag
    bool closing_ = false;            // the window is closing (a load closed it)
    bool verificandoFilial_ = false;  // the branch check is running
    bool aplicandoTipoMov_ = false;   // the movement type is being applied
    bool fecharAposCarga_ = false;    // the proposal asked for the window to close after the load
    bool saidaDecidida_ = false;      // the close request comes from one of the window's own exits
    bool encerrar_ = false;           // the work tables are another run's: end without a word more
    QPointer<toolkit::TfrmUtiAguarde> aguarde_;   // the wait window of a large document's load
};

} // namespace korvan::window
