#include "toolkit/enter.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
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

namespace {

// The classes of the form library the lists were written for, each with the Qt classes that play
// its part here ("" where Qt has none). The focused control is what is matched, so a compound
// editor maps to the part that takes the focus: the combo box for the inner edit of a drop-down,
// the tab bar for a page control, the radio button for a radio group.
struct Counterpart {
    const char* formClass;
    const char* qtClasses;   // blank-separated
};

const Counterpart kCounterparts[] = {
    // single-line edits: plain, masked, data-aware, edits with a button, incremental search
    {"TEdit", "QLineEdit"}, {"TMaskEdit", "QLineEdit"}, {"TDBEdit", "QLineEdit"},
    {"TDbMaskEdit", "QLineEdit"}, {"TDBCheckDocEdit", "QLineEdit"}, {"TCheckDocEdit", "QLineEdit"},
    {"TMRDBExtEdit", "QLineEdit"}, {"TwwDBEdit", "QLineEdit"}, {"TwwIncrementalSearch", "QLineEdit"},
    {"TRxDBComboEdit", "QLineEdit"}, {"TDBFind", "QLineEdit"}, {"TExEditM", "QLineEdit"},
    {"TNEdit", "QLineEdit"}, {"TeDBEdit", "QLineEdit"}, {"TeDBExEdit", "QLineEdit"}, {"TeExEdit", "QLineEdit"},
    {"TeDBEditZero", "QLineEdit"}, {"TeDBEdtExZero", "QLineEdit"}, {"TeDBExZero", "QLineEdit"},
    {"TeDBExZeroPesquisa", "QLineEdit"}, {"TDBZeroEdit", "QLineEdit"}, {"TEvZeroEdit", "QLineEdit"},
    {"TEdPesquisa", "QLineEdit"}, {"TDBEdPesquisa", "QLineEdit"}, {"TeVEditBtn", "QLineEdit"},
    {"TEvDBEditBtn", "QLineEdit"}, {"TJvDBComboEdit", "QLineEdit"}, {"TJvDBMaskEdit", "QLineEdit"},
    // the inner text edit of the grid and editor library: a cell editor or a bare edit
    {"TcxCustomInnerTextEdit", "QLineEdit"},
    // number and calculator edits
    {"TwwDBSpinEdit", "QSpinBox QDoubleSpinBox"}, {"TJvSpinEdit", "QSpinBox"},
    {"TRxDBCalcEdit", "QDoubleSpinBox"}, {"TRxCalcEdit", "QDoubleSpinBox"}, {"TCurrencyEdit", "QDoubleSpinBox"},
    {"TDBNumEdit", "QDoubleSpinBox"}, {"TRealEdit", "QDoubleSpinBox"}, {"TeDBEditNumero", "QDoubleSpinBox"},
    {"TeDBEdtExNumero", "QDoubleSpinBox"}, {"TEvDBNumEdit", "QDoubleSpinBox"}, {"TEvNumEdit", "QDoubleSpinBox"},
    {"TJvDBCalcEdit", "QDoubleSpinBox"},
    // date and time edits
    {"TDBDateEdit", "QDateEdit"}, {"TDateEdit", "QDateEdit"}, {"TeDateEdit", "QDateEdit"},
    {"TeDBDateEdit", "QDateEdit"}, {"TeDBEditData", "QDateEdit"}, {"TEvDateEdit", "QDateEdit"},
    {"TEvDBDateEdit", "QDateEdit"}, {"TJvDateEdit", "QDateEdit"}, {"TJvDBDateEdit", "QDateEdit"},
    {"TDBTimeEdit", "QTimeEdit"}, {"TDateTimePicker", "QDateTimeEdit QDateEdit QTimeEdit"},
    // rich text (a memo, QPlainTextEdit, is in neither list: Enter starts a new line there)
    {"TwwDBRitchEdit", "QTextEdit"},
    // combo and look-up boxes; the inner edit of a drop-down leaves the focus on its combo box
    {"TComboBox", "QComboBox"}, {"TDComboBox", "QComboBox"}, {"TDBComboBox", "QComboBox"},
    {"TwwDBComboBox", "QComboBox"}, {"TwwDBComboDlg", "QComboBox"}, {"TwwDBLookupCombo", "QComboBox"},
    {"TwwDBLookupComboDlg", "QComboBox"}, {"TwwKeyCombo", "QComboBox"}, {"TRxDBLookupCombo", "QComboBox"},
    {"TRxDBComboBox", "QComboBox"}, {"TRxLookupEdit", "QComboBox"}, {"TDBLookupComboBox", "QComboBox"},
    {"TcxDBLookupComboBox", "QComboBox"}, {"TcxCustomDropDownInnerEdit", "QComboBox"},
    {"TcxCustomComboBoxInnerEdit", "QComboBox"}, {"TeDBComboBox", "TEDbComboBox"},
    // a data-aware look-up list is a list view over a model; QListWidget is the plain list box,
    // which neither list names, so the arrows keep moving through its rows
    {"TRxDBLookupList", "QListView"},
    // data grids (the window grid, DataGrid, is none of these: Enter keeps its meaning there) and
    // the string grid
    {"TDBGrid", "QTableView"}, {"TwwDBGrid", "QTableView"}, {"TRxDBGrid", "QTableView"},
    {"TDrawGrid", "QTableView"}, {"TStringGrid", "QTableWidget"},
    // check boxes
    {"TDBCheckBox", "QCheckBox"}, {"TBitCheckBox", "QCheckBox"}, {"TEvCheckBox", "QCheckBox"},
    {"TEvDBCheckBox", "QCheckBox"}, {"TJvDBCheckBox", "QCheckBox"}, {"TcxCheckBox", "QCheckBox"},
    // radio buttons and radio groups (a group's focus is on one of its buttons)
    {"TDBRadioButton", "QRadioButton"}, {"TRadioButton95", "QRadioButton"}, {"TDBRadio", "QRadioButton"},
    {"TDBRadioGroup", "QRadioButton"}, {"TRadioGroup", "QRadioButton"},
    {"TcxDBRadioGroupButton", "QRadioButton"}, {"TcxCustomRadioGroupButton", "QRadioButton"},
    // page controls and tabbed notebooks (the tab bar takes the focus)
    {"TTabbedNoteBook", "QTabBar"}, {"TPageControl", "QTabBar"}, {"TcxPageControl", "QTabBar"},
    {"TJvPageControl", "QTabBar"}, {"TcxTabControl", "QTabBar"},
    // a label never has the focus; listed for completeness
    {"TDBLabel3D", "QLabel"},
    // none in Qt or in this program: data-aware buttons (a plain QPushButton is the counterpart of
    // the unlisted button classes, so Enter keeps pressing it), a page (a plain container that
    // never takes the focus), actions and ribbons
    {"TDbButton", ""}, {"TDBBitBtn", ""}, {"TTabSheet", ""}, {"TAction", ""},
    {"TRibbon", ""}, {"TRibbonPage", ""}, {"TRibbonGroup", ""},
};

// The constructor's list, in the form library's names (duplicates as they stand).
const char* const kDefaultFormClasses[] = {
    "TMaskEdit", "TEdit", "TDBEdit", "TDBCheckBox", "TTabbedNoteBook", "TDBCheckDocEdit", "TMRDBExtEdit",
    "TDBDateEdit", "TwwDBGrid", "TwwDBEdit", "TwwDBComboBox", "TwwDBSpinEdit", "TwwDBComboDlg",
    "TwwDBLookupCombo", "TwwDBLookupComboDlg", "TwwIncrementalSearch", "TwwDBRitchEdit", "TwwKeyCombo",
    "TRxDBLookupList", "TRxDBGrid", "TRxDBLookupCombo", "TRxDBCalcEdit", "TRxDBComboBox", "TRxDBComboEdit",
    "TDBDateEdit", "TRxCalcEdit", "TCurrencyEdit", "TRxLookupEdit", "TStringGrid", "TDrawGrid", "TDBGrid",
    "TeDBExZeroPesquisa", "TeDBEdtExNumero", "TeDBEditData", "TeDBEditNumero", "TeDBEditZero", "TeDBEdit",
    "TeDBEdtExZero", "TDBCheckDocEdit", "TeDBExEdit", "TeDBExZero", "TDbButton", "TDBBitBtn", "TDBRadioButton",
    "TDBLabel3D", "TDbMaskEdit", "TeDateEdit", "TeDBDateEdit", "TDBZeroEdit", "TDBTimeEdit", "TDBNumEdit",
    "TDBFind", "TDBLookupComboBox", "TDComboBox", "TDateEdit",
};

// What the data module adds to the default list (from which it drops the string grid).
const char* const kDataModuleFormClasses[] = {
    "TDBRadioGroup", "TeDBComboBox", "TPageControl", "TTabSheet", "TRealEdit", "TBitCheckBox", "TExEditM",
    "TComboBox", "TDateTimePicker", "TRadioGroup", "TeExEdit", "TEdPesquisa", "TNEdit", "TDBRadio",
    "TDBEdPesquisa", "TDBComboBox", "TRadioButton95", "TEvDBNumEdit", "TEvDateEdit", "TEvCheckBox",
    "TEvNumEdit", "TCheckDocEdit", "TEvDBDateEdit", "TEvDBCheckBox", "TeVEditBtn", "TEvDBEditBtn",
    "TEvZeroEdit", "TJvSpinEdit", "TJvDateEdit", "TcxDBLookupComboBox", "TcxCustomDropDownInnerEdit",
    "TcxCustomInnerTextEdit", "TcxDBRadioGroupButton", "TcxCustomComboBoxInnerEdit", "TJvDBComboEdit",
    "TJvDBCheckBox", "TJvDBDateEdit", "TJvDBMaskEdit", "TJvDBCalcEdit", "TcxCustomRadioGroupButton",
    "TcxPageControl", "TJvPageControl", "TcxTabControl", "TcxCheckBox", "TAction", "TRibbon", "TRibbonPage",
    "TRibbonGroup",
};

void appendCounterparts(QStringList& list, const char* formClass)
{
    for (const QString& qt : TMREnter::counterpartsOf(QString::fromLatin1(formClass)))
        if (!list.contains(qt))
            list << qt;
}

} // namespace

QStringList TMREnter::counterpartsOf(const QString& formClass)
{
    for (const Counterpart& c : kCounterparts)
        if (formClass.compare(QLatin1String(c.formClass), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c.qtClasses).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

QStringList TMREnter::defaultClassList()
{
    QStringList list;
    for (const char* c : kDefaultFormClasses)
        appendCounterparts(list, c);
    return list;
}

QStringList TMREnter::dataModuleClassList()
{
    QStringList list;
    for (const char* c : kDefaultFormClasses)
        if (qstrcmp(c, "TStringGrid") != 0)
            appendCounterparts(list, c);
    for (const char* c : kDataModuleFormClasses)
        appendCounterparts(list, c);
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

namespace {

// Qt's own dialogs, whose keys Qt has already settled (Enter opens the file, picks the colour...).
const char* const kQtDialogs[] = {
    "QFileDialog", "QColorDialog", "QFontDialog", "QMessageBox", "QInputDialog", "QProgressDialog",
    "QErrorMessage", "QWizard", "QAbstractPrintDialog", "QPageSetupDialog", "QPrintPreviewDialog",
};
// Qt's compound controls whose inner parts have Enter and the arrows of their own.
const char* const kQtCompounds[] = {"QCalendarWidget"};

bool isPushButton(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) && !qobject_cast<const QCheckBox*>(w) &&
           !qobject_cast<const QRadioButton*>(w);
}

} // namespace

bool TMREnter::leftToQt(const QWidget* control)
{
    if (!control)
        return false;
    const QWidget* window = control->window();
    // Menus, a combo box's open list, a date edit's calendar, a completer's list.
    if (window->windowType() == Qt::Popup)
        return true;
    for (const char* name : kQtDialogs)
        if (window->inherits(name))
            return true;
    for (const QWidget* w = control; w && w != window; w = w->parentWidget())
        for (const char* name : kQtCompounds)
            if (w->inherits(name))
                return true;
    return false;
}

bool TMREnter::message(QObject* receiver, QEvent* event)
{
    if (focusEnabled_)
        paintFocus();
    bool handled = false;
    QWidget* focused = QApplication::focusWidget();
    if (enabled_ && focused && receiver == focused && event->type() == QEvent::KeyPress && !leftToQt(focused)) {
        if (isPushButton(focused))
            handled = pressButton(static_cast<QAbstractButton*>(focused), static_cast<QKeyEvent*>(event));
        else if (classList_.contains(className(focused), Qt::CaseInsensitive))
            handled = translateKey(focused, event);
    }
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

bool TMREnter::pressButton(QAbstractButton* button, QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter presses the button in focus, as Space does (held down, it presses it once).
    if (!key->isAutoRepeat() && button->isEnabled())
        button->click();
    return true;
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
        // The focus goes back and the key itself goes on to the control it was pressed in.
        if (keyBoardArrows_)
            moveFocus(focused, false);
        return false;
    case Qt::Key_Down:
        if (!keyBoardArrows_)
            return false;
        moveFocus(focused, true);
        return true;
    default:
        break;
    }
    // A key that would fill the edit becomes Tab: the focus moves on and the key is not typed.
    auto* edit = qobject_cast<QLineEdit*>(focused);
    if (!autoSkip_ || !edit || !isPrintable(key) || edit->isReadOnly())
        return false;
    const int max = edit->maxLength();
    if (max <= 0 || edit->cursorPosition() != max - 1 || edit->hasSelectedText())
        return false;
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
