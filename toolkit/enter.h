#pragma once
// TMREnter: Enter-key navigation for the whole application. One instance, owned by the data
// module, acts on every window: on controls whose class is listed, Enter (and, with
// KeyBoardArrows, Down) moves the focus to the next control; Up moves it to the previous one and
// then goes on to the control it was pressed in; with AutoSkip the key that would fill an edit to
// its maximum length becomes Tab (it moves the focus on instead of being typed); and the
// edit that has the focus is painted in FocusColor (white again once the focus leaves).
//
// Enter on a push button in focus presses it, as Windows does (wherever it stands: the main
// window's buttons are not a dialog's default buttons). Keys in Qt's own dialogs and popups are
// left alone (leftToQt).
//
// It takes over the application's message, idle, hint and help hooks (app_events.h), calls the
// ones it found after its own work, and gives them back when destroyed.
//
//     mrntr1 = std::make_unique<TMREnter>();   // in the data module
//     mrntr1->applyDataModuleSettings();
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "toolkit/app_events.h"

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QWidget;

namespace korvan::toolkit {

// A colour given as the ERP's integer colour value (0x00BBGGRR): 15531775 (0xECFEFF) is
// RGB(255, 254, 236), the pale yellow of focused edits.
inline QColor colorFromTColor(unsigned value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

class TMREnter : public QObject {
    Q_OBJECT
public:
    // Sets the defaults (everything on, AutoSkip included, yellow focus colour, the default class
    // list) and installs the component as the application's handlers.
    explicit TMREnter(QObject* parent = nullptr);
    // Gives the application back the handlers found at construction (also when there were none).
    ~TMREnter() override;
    TMREnter(const TMREnter&) = delete;
    TMREnter& operator=(const TMREnter&) = delete;

    // The data module's settings: enabled, arrows on, focus colouring on with 15531775, no
    // automatic skip, the data module's class list.
    void applyDataModuleSettings();

    bool Enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool AutoSkip() const { return autoSkip_; }
    void setAutoSkip(bool on) { autoSkip_ = on; }
    bool KeyBoardArrows() const { return keyBoardArrows_; }
    void setKeyBoardArrows(bool on) { keyBoardArrows_ = on; }
    QColor FocusColor() const { return focusColor_; }
    void setFocusColor(const QColor& c) { focusColor_ = c; }
    bool FocusEnabled() const { return focusEnabled_; }
    void setFocusEnabled(bool on) { focusEnabled_ = on; }
    // Class names of the controls on which keys are translated, compared without regard to case
    // with the focused control's class name (without namespace: "QLineEdit", "TEDbComboBox").
    const QStringList& ClassList() const { return classList_; }
    void setClassList(const QStringList& list) { classList_ = list; }
    QString About() const { return about_; }
    void setAbout(const QString& about) { about_ = about; }

    // The owner's own handlers, called after the component's work.
    void setOnMessage(std::function<bool(QObject*, QEvent*)> f) { onMessage_ = std::move(f); }
    void setOnIdle(std::function<void()> f) { onIdle_ = std::move(f); }
    void setOnHint(std::function<void(QWidget*, const QString&)> f) { onHint_ = std::move(f); }
    void setOnHelp(std::function<bool(QWidget*)> f) { onHelp_ = std::move(f); }

    // The edit last painted with the focus colour (null when none).
    QWidget* trackedEdit() const { return tracked_; }

    // The constructor's list and the data module's list (the default without the string grid, plus
    // radio groups, page controls, combo boxes and the further editors), in Qt class names: each
    // class of the form library the lists were first written for is replaced by the Qt classes
    // that play its part (counterpartsOf). Memos (QPlainTextEdit), push buttons (Enter presses
    // them) and the window grid (DataGrid) are in neither list, so Enter keeps its own meaning there.
    static QStringList defaultClassList();
    static QStringList dataModuleClassList();
    // The Qt classes standing for a form-library class ("TcxCustomInnerTextEdit" gives QLineEdit,
    // "TDBGrid" QTableView, "TRadioGroup" QRadioButton); empty when Qt has none.
    static QStringList counterpartsOf(const QString& formClass);

    // Whether `w` is a text-edit control (line edits, date and number editors, multi-line edits).
    static bool isEdit(const QWidget* w);
    // The class name the list is matched against: the meta-object's, without namespace.
    static QString className(const QObject* o);
    // Whether keys in `control` are left as Qt handles them: Qt's own dialogs (file, colour,
    // font, message, input, print, progress dialogs, wizards), popups (menus, open lists, a date
    // edit's calendar) and the inner parts of a calendar.
    static bool leftToQt(const QWidget* control);

private:
    bool message(QObject* receiver, QEvent* event);
    void paintFocus();
    bool translateKey(QWidget* focused, QEvent* event);
    bool pressButton(QAbstractButton* button, QKeyEvent* key);
    bool help(QWidget* control);

    bool enabled_ = true;
    bool autoSkip_ = true;
    bool keyBoardArrows_ = true;
    QColor focusColor_{255, 255, 0};
    bool focusEnabled_ = true;
    QStringList classList_;
    QString about_;

    QPointer<QWidget> tracked_;          // edit painted with the focus colour
    ApplicationHandlers previous_;       // what was installed before us; chained and restored
    std::function<bool(QObject*, QEvent*)> onMessage_;
    std::function<void()> onIdle_;
    std::function<void(QWidget*, const QString&)> onHint_;
    std::function<bool(QWidget*)> onHelp_;
};

// Moves the focus from `from` to the next (or previous) control of its window in tab order that
// can take it. Returns false when there is none.
bool moveFocus(QWidget* from, bool forward);

} // namespace korvan::toolkit
