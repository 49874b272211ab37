#pragma once
// TfrmNotasImportar ("Notas a importar"): the NF-e files waiting in the watched folders, one row
// each with its problems, before the first one is opened. Enter or a double click picks the row's
// file: the window closes and the import window loads it as "Arquivo XML" does.
//
//     TfrmNotasImportar frm(company, programIni, padrao, arrastados, parent);
//     toolkit::execModal(&frm);
//     if (!frm.escolhido().isEmpty()) janela.abreArquivo(frm.escolhido());
//
// The rows come from the headless scanner (importer/inbox.h); the folders are watched and the
// list is read again shortly after one of them changes. The user's folders are kept in the
// program's INI file (section importer::kInboxSection, keys Pasta1, Pasta2, ...).
//
// The national environment's DF-e distribution joins the list (portal/dfe, through its
// `SessaoDfe`): the company's DF-e record is read into the scanner's plain `InboxDfe` rows, so a
// summary without its XML shows as a row "somente resumo" and a cancellation turns its row red.
// "Consultar &SEFAZ" runs one distribution (its full invoices land in the `entrada` folder, which
// the inbox watches); the line under the grid says when the next one is allowed; the row's menu
// (right button) sends the company's manifestation: "Ciência da Operação" on a summary, the
// other three on any invoice with a key.
#include <QDialog>
#include <QFileSystemWatcher>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "importer/inbox.h"
#include "portal/dfe/manifestacao.h"

class QLabel;
class QMenu;

namespace korvan::company {
class Clock;
class Company;
}

namespace korvan::portal::dfe {
class SessaoDfe;
}

namespace korvan::importer {
class CompanyAccess;
}

namespace korvan::toolkit {
class DataGrid;
class TeBitBtn2;
} // namespace korvan::toolkit

namespace korvan::window {

class TfrmNotasImportar : public QDialog {
    Q_OBJECT
public:
    // `padrao`: the standard folders (archive's "entrada", Downloads, the file dialog's folder);
    // `arquivos`: files dropped on the import window, listed besides the folders' files.
    // `clock` (the time the next DF-e query is compared with, the events' time) must outlive it.
    TfrmNotasImportar(company::Company& company, const QString& programIniPath, std::vector<std::filesystem::path> padrao,
                      std::vector<std::filesystem::path> arquivos = {}, QWidget* parent = nullptr,
                      const company::Clock* clock = nullptr);
    ~TfrmNotasImportar() override;

    // The folders watched, standard ones first.
    std::vector<std::filesystem::path> pastas() const;
    // The user's folders as the INI keeps them.
    std::vector<std::filesystem::path> pastasDoUsuario() const;
    void adicionaPasta(const std::filesystem::path& pasta);
    void removePasta(const std::filesystem::path& pasta);

    // Reads the folders again (the watcher calls it; "&Atualizar" too).
    void atualiza();
    // Picks the focused row's file (Enter, a double click, "&Abrir"); a row that cannot be read
    // is refused with its reason.
    void abre();
    // "E&xportar": the grid's rows to a file the seam names.
    void exporta();

    // "Consultar &SEFAZ": one DF-e distribution, then the rows read again.
    void consultaSefaz();
    // "&Certificado": the company's A1 file chosen.
    void escolheCertificado();
    // The row's menu for the focused row: the four events, each enabled when it applies.
    std::unique_ptr<QMenu> menuLinha();
    // Sends event `tipo` on the focused row's invoice (the menu's actions); the rows read again.
    void manifesta(portal::dfe::TipoManifestacao tipo);
    // The DF-e line under the grid (certificate, what the last query brought, the next allowed).
    QString situacaoSefaz() const;
    portal::dfe::SessaoDfe& sefaz() { return *sefaz_; }

    const std::vector<importer::InboxRow>& linhas() const { return rows_; }
    // The row the grid stands on (null when none).
    const importer::InboxRow* linhaAtual() const;
    // The file picked ("" until one is).
    QString escolhido() const { return escolhido_; }
    int leituras() const { return leituras_; }    // scans so far

    // Seams: the folder dialog ("" when cancelled) and the export's file dialog.
    std::function<QString(const QString& inicial)> escolhePasta;
    std::function<QString()> escolheExportacao;

    toolkit::DataGrid* grade;
    QLabel* lblPastas;
    toolkit::TeBitBtn2* btnAbrir;
    toolkit::TeBitBtn2* btnAdicionar;
    toolkit::TeBitBtn2* btnRemover;
    toolkit::TeBitBtn2* btnAtualizar;
    toolkit::TeBitBtn2* btnExportar;
    toolkit::TeBitBtn2* btnConsultar;
    toolkit::TeBitBtn2* btnCertificado;
    toolkit::TeBitBtn2* btnFechar;
    QLabel* lblSefaz;

private:
    void observa();
    void gravaPastas(const std::vector<std::filesystem::path>& pastas);

    company::Company& company_;
    QString iniPath_;
    std::vector<std::filesystem::path> padrao_, arquivos_;
    std::unique_ptr<importer::CompanyAccess> access_;
    std::unique_ptr<importer::InboxScanner> scanner_;
    std::unique_ptr<portal::dfe::SessaoDfe> sefaz_;
    QString sefazIndisponivel_;   // why the company cannot ask the DF-e services ("" when it can)
    std::vector<importer::InboxRow> rows_;
    QFileSystemWatcher watcher_;
    QTimer espera_;
    QString escolhido_;
    int leituras_ = 0;
};

} // namespace korvan::window
