#include "catalog/janela.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <exception>

#include "toolkit/dialogs.h"

namespace korvan::catalog {

JanelaCatalogo::JanelaCatalogo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
}

bool JanelaCatalogo::executa(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        toolkit::messageDialogPt(QString::fromUtf8(e.what()), toolkit::DialogType::Error);
        return false;
    }
}

bool JanelaCatalogo::saidaDeCampo(const QEvent* event) const
{
    if (event->type() != QEvent::FocusOut || fechando_) return false;
    const auto motivo = static_cast<const QFocusEvent*>(event)->reason();
    return motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason;
}

void JanelaCatalogo::fecha(bool aceita)
{
    fechando_ = true;
    if (aceita)
        accept();
    else
        reject();
}

void JanelaCatalogo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        fecha(false);
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace korvan::catalog
