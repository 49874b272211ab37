/*
 * The dialog keeps a closing flag so that focus lost while it closes does not run field exit
 * handlers, and Esc closes it through the same path as cancel.
 */
#include "catalog/janela.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "toolkit/guard.h"

namespace korvan::catalog {

JanelaCatalogo::JanelaCatalogo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
}

bool JanelaCatalogo::executa(const std::function<void()>& f) { return toolkit::guard(f); }

bool JanelaCatalogo::saidaDeCampo(const QEvent* event) const
{
    if (event->type() != QEvent::FocusOut || fechando_) return false;
    const auto motivo = static_cast<const QFocusEvent*>(event)->reason();
    // Focus taken by another window becoming active or by a popup is not the user leaving the
    // field.
    return motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason;
}

void JanelaCatalogo::fecha(bool aceita)
{
    // Set before accept/reject so any FocusOut that closing causes is ignored by saidaDeCampo.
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
