// The import window's status line: whether the loaded document is an authorised invoice, and the
// question "Impor&tar" asks when it is not; the load's progress in the wait window.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "importer/authorization.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"
#include "toolkit/wait_window.h"

namespace korvan::window {

void TfrmImportacaoXML::mostraSituacao()
{
    const importer::AuthorizationStatus* s = work_->situacao();
    if (!s) {
        lblSituacao->clear();
        lblSituacao->setToolTip({});
        return;
    }
    using Color = importer::AuthorizationStatus::Color;
    const char* cor = s->color() == Color::Green ? "#007a00" : s->color() == Color::Amber ? "#b36b00" : "#c00000";
    lblSituacao->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: bold; }").arg(QLatin1String(cor)));
    lblSituacao->setText(QString::fromStdString(s->text()));
    QStringList problemas;
    for (const std::string& p : s->problems()) problemas << QString::fromStdString(p);
    lblSituacao->setToolTip(problemas.join(QLatin1Char('\n')));
}

bool TfrmImportacaoXML::confirmaSituacao()
{
    return work_->confirmaSituacao();
}

toolkit::TfrmUtiAguarde* TfrmImportacaoXML::aguarde() const { return aguarde_; }

void TfrmImportacaoXML::loadProgress(int done, int total)
{
    // Only under the wait window a large document opens; every 20 lines and the last.
    toolkit::TfrmUtiAguarde* aguarde = aguarde_;
    if (!aguarde || !aguarde->isVisible() || (done % 20 != 0 && done != total)) return;
    if (done == 0) {
        aguarde->pararTimers();
        aguarde->ProgressBar1->setRange(0, std::max(total, 1));
    }
    aguarde->lblCarregando->setText(QStringLiteral("Carregando itens: %1 de %2").arg(done).arg(total));
    aguarde->ProgressBar1->setValue(done);
    // The wait window repaints; the user's clicks and keys wait for the end of the load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace korvan::window
