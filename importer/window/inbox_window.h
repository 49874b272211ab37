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
#include <QDialog>
#include <QFileSystemWatcher>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "importer/inbox.h"

class QLabel;

namespace korvan::company {
class Company;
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
    TfrmNotasImportar(company::Company& company, const QString& programIniPath, std::vector<std::filesystem::path> padrao,
                      std::vector<std::filesystem::path> arquivos = {}, QWidget* parent = nullptr);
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
    toolkit::TeBitBtn2* btnFechar;

private:
    void observa();
    void gravaPastas(const std::vector<std::filesystem::path>& pastas);

    company::Company& company_;
    QString iniPath_;
    std::vector<std::filesystem::path> padrao_, arquivos_;
    std::unique_ptr<importer::CompanyAccess> access_;
    std::unique_ptr<importer::InboxScanner> scanner_;
    std::vector<importer::InboxRow> rows_;
    QFileSystemWatcher watcher_;
    QTimer espera_;
    QString escolhido_;
    int leituras_ = 0;
};

} // namespace korvan::window
