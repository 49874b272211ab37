// The import window's status line: whether the loaded document is an authorised invoice, and the
// question "Impor&tar" asks when it is not.
#include <QLabel>

#include "importer/authorization.h"
#include "importer/window/import_window.h"
#include "importer/window/import_work.h"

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
    const importer::AuthorizationStatus* s = work_->situacao();
    return !s || importer::confirmImport(*s);
}

} // namespace korvan::window
