/*
 * Keeps program-set texts showing from their start. showBeginning resets the cursor on each
 * unfocused text change and mirrors the text in the tooltip. ElidedEdit is read-only, uses
 * showBeginning, and adds its own painting of an over-long text cut at its end.
 */
#include "toolkit/line_edits.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace korvan::toolkit {

void showBeginning(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        // Only when unfocused, so the user's typing is not thrown back to the start.
        if (!edit->hasFocus()) edit->setCursorPosition(0);
        edit->setToolTip(text);
    });
}

ElidedEdit::ElidedEdit(QWidget* parent) : QLineEdit(parent)
{
    setReadOnly(true);
    showBeginning(this);
}

void ElidedEdit::paintEvent(QPaintEvent* event)
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    area.adjust(2, 0, -2, 0);   // the line edit's own margin
    const QString full = text();
    // When the edit is focused, uses an echo mode other than Normal, or holds text that fits, it
    // keeps the default painting.
    if (hasFocus() || echoMode() != Normal || fontMetrics().horizontalAdvance(full) <= area.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(full, Qt::ElideRight, area.width()));
}

} // namespace korvan::toolkit
