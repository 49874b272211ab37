// The import window's part of the inbox: "Notas a \r\nim&portar", XML files dropped on the window,
// and the lines proposed by their barcode in the item grid (the "GTIN" column and their colour).
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QUrl>

#include "company/company.h"
#include "company/ini_file.h"
#include "company/paths.h"
#include "importer/gtin.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "importer/window/inbox_window.h"
#include "portal/dfe/configuracao.h"
#include "toolkit/data_grid.h"
#include "toolkit/open_form.h"

namespace korvan::window {

namespace fs = std::filesystem;

namespace {

// The XML files among the local files of a drag.
QStringList arquivosXml(const QMimeData* mime)
{
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QLatin1String(".xml"), Qt::CaseInsensitive) &&
            QFileInfo(url.toLocalFile()).isFile())
            out << url.toLocalFile();
    return out;
}

// A proposed line's colour: apart from the alternating colours of the other lines.
const QColor kCorProposta(0xff, 0xf2, 0xa8);

} // namespace

std::vector<fs::path> TfrmImportacaoXML::pastasNotas() const
{
    std::vector<fs::path> out;
    // The archive folder's "entrada" (the one the DF-e distribution saves into).
    out.push_back(portal::dfe::pastaEntrada(*ctx_.company));
    // The desktop's downloads.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty()) out.emplace_back(downloads.toStdString());
    // The folder the file dialog opens at (the INI keeps the file loaded last: its folder), else
    // the folder of the file chosen last.
    const QString caminho =
        company::IniFile(ctx_.programIniPath).readString(QStringLiteral("DIRETORIO"), QStringLiteral("CAMINHO")).trimmed();
    if (!caminho.isEmpty()) out.emplace_back((QFileInfo(caminho).isDir() ? caminho : QFileInfo(caminho).absolutePath()).toStdString());
    else if (!ultimoEscolhido.isEmpty()) out.emplace_back(QFileInfo(ultimoEscolhido).absolutePath().toStdString());
    return out;
}

void TfrmImportacaoXML::btnNotasClick() { abreNotas(); }

void TfrmImportacaoXML::abreNotas(const QStringList& arquivos)
{
    std::vector<fs::path> extras;
    for (const QString& a : arquivos) extras.emplace_back(a.toStdString());
    QString escolhido;
    {
        TfrmNotasImportar frm(*ctx_.company, ctx_.programIniPath, pastasNotas(), std::move(extras), this);
        if (mostraNotas) mostraNotas(frm);
        else toolkit::execModal(&frm);
        escolhido = frm.escolhido();
    }
    if (escolhido.isEmpty()) return;
    ultimoEscolhido = escolhido;
    abreArquivo(escolhido);
}

void TfrmImportacaoXML::dragEnterEvent(QDragEnterEvent* event)
{
    if (!arquivosXml(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmImportacaoXML::dropEvent(QDropEvent* event)
{
    const QStringList arquivos = arquivosXml(event->mimeData());
    if (arquivos.isEmpty()) return;
    event->acceptProposedAction();
    if (arquivos.size() == 1) {
        ultimoEscolhido = arquivos.front();
        abreArquivo(arquivos.front());
    } else {
        abreNotas(arquivos);
    }
}

bool TfrmImportacaoXML::propostaGtin(uint32_t recno, const QString& coditem) const
{
    if (!coditem.trimmed().isEmpty()) return false;
    const importer::GtinMatch* m = work_->gtinDaLinha(recno);
    return m && m->proposed();
}

void TfrmImportacaoXML::preparaGtin()
{
    // "GTIN" after the ERP item's description: the proposed item, or how many items carry the
    // line's GTIN (the association window lists them).
    RowColumn gtin{"GTIN"};
    gtin.keyField = "CODITEM";
    gtin.recordLookup = [this](uint32_t recno, const QString& coditem) -> QString {
        if (!coditem.trimmed().isEmpty()) return {};
        const importer::GtinMatch* m = work_->gtinDaLinha(recno);
        if (!m) return {};
        if (m->proposed()) {
            const QString codigo = QString::fromStdString(m->items.front()).trimmed();
            const QString descricao = descricaoItem(QString::fromStdString(m->items.front()));
            return QStringLiteral("GTIN: ") + codigo + (descricao.isEmpty() ? QString() : QStringLiteral(" - ") + descricao);
        }
        return QStringLiteral("GTIN: %1 itens").arg(m->items.size());
    };
    colunasItens_.push_back(std::move(gtin));

    // The grid's columns again, with "GTIN" third.
    const std::vector<toolkit::DataGridModel::Column> antes = cxGrid1->model()->columns();
    cxGrid1->clearColumns();
    for (size_t i = 0; i < antes.size(); ++i) {
        cxGrid1->addColumn(antes[i].caption, antes[i].field, antes[i].width);
        if (antes[i].field == "DESCPROD") cxGrid1->addColumn(QStringLiteral("GTIN"), "GTIN", 200);
    }
    cxGrid1->setRowTint([this](int row) -> QColor {
        const WorkTableRows* linhas = linhasItens();
        if (!linhas || work_->gtin().empty()) return {};
        int coluna = -1;
        for (size_t i = 0; i < colunasItens_.size(); ++i)
            if (colunasItens_[i].field == "CODITEM" && !colunasItens_[i].lookup) coluna = int(i);
        return coluna >= 0 && propostaGtin(linhas->recnoAt(row), linhas->text(row, coluna)) ? kCorProposta : QColor();
    });
}

} // namespace korvan::window
