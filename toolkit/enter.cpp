#include "toolkit/enter.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace korvan::toolkit {

namespace {

const QColor kWhite(255, 255, 255);

void setEditColor(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    if (p.color(QPalette::Base) == c)
        return;
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

bool isPrintable(const QKeyEvent* k)
{
    const QString t = k->text();
    return !t.isEmpty() && t.at(0).isPrint() && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

QStringList TMREnter::defaultClassList()
{
    // Our controls by role: line edits (plain, masked and data-aware), check boxes, tabbed
    // notebooks, date, time and number editors, combo and look-up boxes, the string grid, radio
    // buttons, and the firm's own editors.
    return {
        QStringLiteral("QLineEdit"),      QStringLiteral("QCheckBox"),    QStringLiteral("QTabBar"),
        QStringLiteral("QDateEdit"),      QStringLiteral("QTimeEdit"),    QStringLiteral("QDateTimeEdit"),
        QStringLiteral("QSpinBox"),       QStringLiteral("QDoubleSpinBox"), QStringLiteral("QComboBox"),
        QStringLiteral("QFontComboBox"),  QStringLiteral("QTableWidget"), QStringLiteral("QRadioButton"),
        QStringLiteral("TEDbComboBox"),   QStringLiteral("TeDBEdit"),     QStringLiteral("TeDBEditData"),
        QStringLiteral("TeDBEditNumero"), QStringLiteral("TeDBEditZero"), QStringLiteral("TeDBExEdit"),
        QStringLiteral("TeDBExZero"),     QStringLiteral("TeDBEdtExZero"), QStringLiteral("TeDBEdtExNumero"),
        QStringLiteral("TeDBExZeroPesquisa"), QStringLiteral("TeDateEdit"), QStringLiteral("TeDBDateEdit"),
    };
}

QStringList TMREnter::dataModuleClassList()
{
    // The data module leaves the string grid out (Enter keeps its meaning in grids) and adds page
    // controls and the further editors of the firm.
    QStringList list = defaultClassList();
    list.removeAll(QStringLiteral("QTableWidget"));
    list << QStringLiteral("QTabWidget") << QStringLiteral("TeDBComboBox") << QStringLiteral("TeExEdit")
         << QStringLiteral("TEdPesquisa") << QStringLiteral("TDBEdPesquisa") << QStringLiteral("TeVEditBtn")
         << QStringLiteral("TEvDBEditBtn");
    return list;
}

bool TMREnter::isEdit(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

QString TMREnter::className(const QObject* o)
{
    QString name = QString::fromLatin1(o->metaObject()->className());
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

TMREnter::TMREnter(QObject* parent) : QObject(parent), classList_(defaultClassList())
{
    previous_ = applicationHandlers();
    ApplicationHandlers mine;
    mine.onMessage = [this](QObject* r, QEvent* e) { return message(r, e); };
    mine.onIdle = [this] {
        if (previous_.onIdle)
            previous_.onIdle();
        if (onIdle_)
            onIdle_();
    };
    mine.onHint = [this](QWidget* w, const QString& hint) {
        if (previous_.onHint)
            previous_.onHint(w, hint);
        if (onHint_)
            onHint_(w, hint);
    };
    mine.onHelp = [this](QWidget* w) { return help(w); };
    setApplicationHandlers(std::move(mine));
}

TMREnter::~TMREnter() { setApplicationHandlers(previous_); }

void TMREnter::applyDataModuleSettings()
{
    enabled_ = true;
    autoSkip_ = false;
    keyBoardArrows_ = true;
    focusColor_ = colorFromTColor(15531775);
    focusEnabled_ = true;
    classList_ = dataModuleClassList();
}

bool TMREnter::help(QWidget* control)
{
    if (QCoreApplication::closingDown())
        return true;
    bool handled = previous_.onHelp ? previous_.onHelp(control) : true;
    if (onHelp_)
        handled = onHelp_(control);
    return handled;
}

bool TMREnter::message(QObject* receiver, QEvent* event)
{
    if (focusEnabled_)
        paintFocus();
    bool handled = false;
    QWidget* focused = QApplication::focusWidget();
    if (enabled_ && focused && receiver == focused && event->type() == QEvent::KeyPress &&
        classList_.contains(className(focused), Qt::CaseInsensitive))
        handled = translateKey(focused, event);
    if (previous_.onMessage && previous_.onMessage(receiver, event))
        handled = true;
    if (onMessage_ && onMessage_(receiver, event))
        handled = true;
    return handled;
}

void TMREnter::paintFocus()
{
    QWidget* focused = QApplication::focusWidget();
    if (!tracked_ && isEdit(focused))
        tracked_ = focused;
    if (tracked_ && tracked_ != focused) {
        // Painted white on leaving, whatever colour it had before.
        setEditColor(tracked_, kWhite);
        tracked_ = isEdit(focused) ? focused : nullptr;
    }
    if (tracked_ && tracked_ == focused)
        setEditColor(tracked_, focusColor_);
}

bool TMREnter::translateKey(QWidget* focused, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Backspace:
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter works as Tab (Shift+Enter as Shift+Tab).
        moveFocus(focused, !(key->modifiers() & Qt::ShiftModifier));
        return true;
    case Qt::Key_Up:
        if (!keyBoardArrows_)
            return false;
        // The key is not passed on: it would step a combo box or a date the user is leaving.
        moveFocus(focused, false);
        return true;
    case Qt::Key_Down:
        if (!keyBoardArrows_)
            return false;
        moveFocus(focused, true);
        return true;
    default:
        break;
    }
    auto* edit = qobject_cast<QLineEdit*>(focused);
    if (!autoSkip_ || !edit || !isPrintable(key) || edit->isReadOnly())
        return false;
    const int max = edit->maxLength();
    if (max <= 0 || edit->cursorPosition() != max - 1 || edit->hasSelectedText())
        return false;
    // The character that fills the edit is typed first; then the focus moves on.
    static bool delivering = false;
    if (delivering)
        return false;
    delivering = true;
    QCoreApplication::sendEvent(edit, key);
    delivering = false;
    if (edit->text().size() >= max && edit->cursorPosition() >= max)
        moveFocus(edit, true);
    return true;
}

bool moveFocus(QWidget* from, bool forward)
{
    if (!from)
        return false;
    QWidget* window = from->window();
    for (QWidget* w = from;;) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == from)
            return false;
        if (w->window() == window && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
            w->isVisibleTo(window) && w->isEnabled()) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
}

} // namespace korvan::toolkit
