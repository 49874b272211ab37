// Enter-key navigation on real widgets: Enter, Up and Down on listed and unlisted controls,
// automatic skip, the focus colour, and the application handlers it chains and gives back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "toolkit/app_events.h"
#include "toolkit/buttons.h"
#include "toolkit/data_grid.h"
#include "toolkit/db_combo_box.h"
#include "toolkit/enter.h"

using namespace korvan::toolkit;

namespace {

// A window in tab order: edit1, edit2, combo, button, memo, edit3.
class Form : public ::testing::Test {
protected:
    // Widgets enter the layout in the listed order, which gives the tab order Enter follows.
    // StrongFocus lets each take keyboard focus. The combo starts on index 1 so that a passed-on
    // Up or Down shows in its index. Keys are sent only once the window is active.
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        edit1 = new QLineEdit;
        edit2 = new QLineEdit;
        combo = new QComboBox;
        combo->addItems({"A", "B", "C"});
        combo->setCurrentIndex(1);
        button = new QPushButton(QStringLiteral("&Ok"));
        memo = new QPlainTextEdit;
        edit3 = new QLineEdit;
        for (QWidget* w : std::initializer_list<QWidget*>{edit1, edit2, combo, button, memo, edit3}) {
            w->setFocusPolicy(Qt::StrongFocus);
            layout->addWidget(w);
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void focus(QWidget* w)
    {
        w->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w);
    }

    QDialog window;
    QLineEdit* edit1;
    QLineEdit* edit2;
    QComboBox* combo;
    QPushButton* button;
    QPlainTextEdit* memo;
    QLineEdit* edit3;
};

struct KeyCase {
    const char* what;
    int from;   // index into the controls
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int to;
};

TEST_F(Form, KeysMoveTheFocusOnListedControls)
{
    TMREnter enter;
    enter.applyDataModuleSettings();
    QWidget* controls[] = {edit1, edit2, combo, button, memo, edit3};
    // Enter, keypad Enter and Down move forward; Shift+Enter and Up move back. Up in edit3 reaches
    // memo because the control the key was pressed in decides, not the one it lands on. Backspace
    // is never translated.
    const KeyCase cases[] = {
        {"Enter in an edit", 0, Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter", 0, Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Shift+Enter goes back", 1, Qt::Key_Return, Qt::ShiftModifier, 0},
        {"Down in an edit", 0, Qt::Key_Down, Qt::NoModifier, 1},
        {"Up in an edit", 1, Qt::Key_Up, Qt::NoModifier, 0},
        {"Enter in a combo box", 2, Qt::Key_Return, Qt::NoModifier, 3},
        {"Up in the last edit", 5, Qt::Key_Up, Qt::NoModifier, 4},
        {"Backspace stays", 1, Qt::Key_Backspace, Qt::NoModifier, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        focus(controls[c.from]);
        QTest::keyClick(controls[c.from], c.key, c.mods);
        EXPECT_EQ(QApplication::focusWidget(), controls[c.to]);
    }
}

TEST_F(Form, UpMovesBackAndTheKeyGoesOnToTheControlItWasPressedIn)
{
    TMREnter enter;
    enter.applyDataModuleSettings();
    focus(combo);
    // Up both moves the focus back and still reaches the combo box, which steps from index 1 to 0.
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), edit2);
    EXPECT_EQ(combo->currentIndex(), 0);   // the combo box still got its Up

    enter.setKeyBoardArrows(false);   // then Up is only the control's own key
    focus(combo);
    // With arrows off, Down is only the combo's key: the focus stays and the index goes from 0,
    // left by the Up above, to 1.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), combo);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(Form, UnlistedControlsKeepTheirOwnMeaning)
{
    TMREnter enter;
    enter.applyDataModuleSettings();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // An unlisted autoDefault button handles Return itself, giving one click and no move. The
    // unlisted memo takes Return as a new line and Up as its own key, so its text is "a\n" and the
    // focus stays.
    button->setAutoDefault(true);
    focus(button);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), button);
    EXPECT_EQ(clicks, 1);

    focus(memo);
    QTest::keyClicks(memo, QStringLiteral("a"));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\n"));
}

TEST_F(Form, SwitchesTurnTheTranslationOff)
{
    TMREnter enter;
    // This test keeps the constructor's settings. With arrows off, Up and Down stay in edit2; with
    // the component disabled, Return does too.
    enter.setKeyBoardArrows(false);
    focus(edit2);
    QTest::keyClick(edit2, Qt::Key_Up);
    QTest::keyClick(edit2, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), edit2);

    enter.setEnabled(false);
    QTest::keyClick(edit2, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edit2);

    enter.setEnabled(true);
    // A list without QLineEdit leaves Return to the edit. Names are matched ignoring case, so
    // "qlineedit" lists line edits again and Return reaches combo.
    enter.setClassList({QStringLiteral("QComboBox")});   // line edits no longer listed
    QTest::keyClick(edit2, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edit2);
    enter.setClassList({QStringLiteral("qlineedit")});   // compared without regard to case
    QTest::keyClick(edit2, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), combo);
}

TEST_F(Form, AutoSkipTurnsTheKeyThatWouldFillTheEditIntoTab)
{
    edit1->setMaxLength(3);
    {
        TMREnter enter;   // constructor default: AutoSkip on
        focus(edit1);
        // AutoSkip is on here with maxLength 3. Typing "abc": a and b go in, and c would fill the
        // last place at the end, so it becomes Tab instead. The text stays "ab", the focus reaches
        // edit2, and c is not typed there.
        QTest::keyClicks(edit1, QStringLiteral("abc"));
        EXPECT_EQ(edit1->text(), QStringLiteral("ab"));   // "c" became Tab
        EXPECT_EQ(QApplication::focusWidget(), edit2);
        EXPECT_EQ(edit2->text(), QString());

        focus(edit1);
        // With the cursor at 0, x is not typed at the last position, so it goes in as usual. "ab"
        // becomes "xab", and the focus stays although the edit is now full.
        edit1->setCursorPosition(0);   // not at the last position: typed as usual
        QTest::keyClicks(edit1, QStringLiteral("x"));
        EXPECT_EQ(edit1->text(), QStringLiteral("xab"));
        EXPECT_EQ(QApplication::focusWidget(), edit1);
    }
    {
        TMREnter enter;
        enter.applyDataModuleSettings();   // AutoSkip off: typing never moves the focus
        edit1->clear();
        focus(edit1);
        // With AutoSkip off, maxLength alone drops the Y and the focus never moves.
        QTest::keyClicks(edit1, QStringLiteral("RJXY"));
        EXPECT_EQ(edit1->text(), QStringLiteral("RJX"));
        EXPECT_EQ(QApplication::focusWidget(), edit1);
    }
}

// The data module's list, in Qt classes, keeps Enter meaning "next" in the controls the form
// library's list named (grids, radio groups, tab bars, number, date and combo editors) and
// nowhere else (the string grid, the window grid, memos, buttons).
TEST(TMREnterClassList, EnterMeansNextInTheControlsTheListNames)
{
    // Each control goes into the window, followed by one last line edit, so a control that passes
    // Enter on always has a next one. An unlisted control may hand focus to its own child, such as
    // a cell editor, so that check accepts focus anywhere inside it.
    QDialog window;
    auto* layout = new QVBoxLayout(&window);
    QStandardItemModel rows(2, 2);
    auto* grid = new QTableView;
    grid->setModel(&rows);
    auto* radios = new QGroupBox;
    auto* radioLayout = new QVBoxLayout(radios);
    auto* radio = new QRadioButton(QStringLiteral("A"));
    radioLayout->addWidget(radio);
    radioLayout->addWidget(new QRadioButton(QStringLiteral("B")));
    auto* tabs = new QTabWidget;
    tabs->addTab(new QWidget, QStringLiteral("1"));
    tabs->addTab(new QWidget, QStringLiteral("2"));
    auto* combo = new TEDbComboBox;
    combo->addItems({QStringLiteral("x"), QStringLiteral("y")});
    auto* dataGrid = new DataGrid;
    auto* stringGrid = new QTableWidget(2, 2);
    auto* memo = new QPlainTextEdit;
    auto* button = new QPushButton(QStringLiteral("Ok"));
    auto* last = new QLineEdit;
    const struct {
        const char* what;
        QWidget* control;
        bool next;
    } cases[] = {
        {"data grid", grid, true},
        {"radio group", radio, true},
        {"page control", tabs->tabBar(), true},
        {"number edit", new QDoubleSpinBox, true},
        {"date edit", new QDateEdit, true},
        {"data-aware combo box", combo, true},
        {"window grid", dataGrid->view(), false},
        {"string grid", stringGrid, false},
        {"memo", memo, false},
        {"push button", button, false},
    };
    for (const auto& c : cases) {
        // The tab bar, the radio button and the window grid's view sit inside other widgets. The
        // outer widget goes into the layout, while the inner one takes the focus and the key.
        QWidget* outer = c.control == tabs->tabBar() ? tabs : c.control == radio ? radios
                         : c.control == dataGrid->view() ? dataGrid : c.control;
        layout->addWidget(outer);
        c.control->setFocusPolicy(Qt::StrongFocus);
    }
    layout->addWidget(last);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    TMREnter enter;
    enter.applyDataModuleSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        QTest::keyClick(c.control, Qt::Key_Return);
        if (c.next)
            EXPECT_NE(QApplication::focusWidget(), c.control);
        else
            EXPECT_TRUE(c.control->isAncestorOf(QApplication::focusWidget()) ||
                        QApplication::focusWidget() == c.control);
    }
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("\n"));   // Enter made a new line

    // A second component with the constructor's list, which has QTableWidget, makes Return leave
    // the string grid that the data module's list kept it in.
    TMREnter byDefault;   // the constructor's list has the string grid
    stringGrid->setFocus();
    QTest::keyClick(stringGrid, Qt::Key_Return);
    EXPECT_NE(QApplication::focusWidget(), stringGrid);
}

TEST(TMREnterClassList, FormLibraryClassesAndTheirQtCounterparts)
{
    const struct {
        const char* formClass;
        QStringList qt;
    } cases[] = {
        {"TcxCustomInnerTextEdit", {"QLineEdit"}},          // a cell editor of a grid
        {"TcxCustomComboBoxInnerEdit", {"QComboBox"}},      // the combo box holds the focus
        {"tcxcustomdropdowninneredit", {"QComboBox"}},      // without regard to case
        {"TDBGrid", {"QTableView"}},
        {"TStringGrid", {"QTableWidget"}},
        {"TcxDBRadioGroupButton", {"QRadioButton"}},
        {"TeDBComboBox", {"TEDbComboBox"}},
        {"TDBBitBtn", {}},                                  // no data-aware buttons in Qt
        {"TMemo", {}},                                      // never listed
    };
    for (const auto& c : cases)
        EXPECT_EQ(TMREnter::counterpartsOf(QString::fromLatin1(c.formClass)), c.qt) << c.formClass;
    const QStringList dm = TMREnter::dataModuleClassList();
    for (const char* notListed : {"QPushButton", "QPlainTextEdit", "QTableWidget", "DataGridView", "QListWidget"})
        EXPECT_FALSE(dm.contains(QString::fromLatin1(notListed))) << notListed;
}

TEST_F(Form, FocusedEditIsColouredAndWhiteAfterLeaving)
{
    TMREnter enter;
    enter.applyDataModuleSettings();
    const QColor pale = colorFromTColor(15531775);
    // edit2 starts light grey, so after it loses focus the test can tell white from a restored
    // palette.
    QPalette grey = edit2->palette();
    grey.setColor(QPalette::Base, Qt::lightGray);
    edit2->setPalette(grey);

    focus(edit1);
    QTest::keyClick(edit1, Qt::Key_Shift);   // any message paints
    EXPECT_EQ(edit1->palette().color(QPalette::Base), pale);
    EXPECT_EQ(enter.trackedEdit(), edit1);

    QTest::keyClick(edit1, Qt::Key_Return);
    // Return moves to edit2: edit1 goes back to white and edit2 takes the focus colour.
    EXPECT_EQ(edit1->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(edit2->palette().color(QPalette::Base), pale);

    // Moving to a button, which is not an edit, turns edit2 white rather than grey and leaves
    // nothing tracked.
    focus(button);
    QTest::keyClick(button, Qt::Key_Shift);
    EXPECT_EQ(edit2->palette().color(QPalette::Base), QColor(Qt::white));   // grey before, white now
    EXPECT_EQ(enter.trackedEdit(), nullptr);

    enter.setFocusEnabled(false);
    focus(edit3);
    QTest::keyClick(edit3, Qt::Key_Shift);
    EXPECT_NE(edit3->palette().color(QPalette::Base), pale);
}

// The constructor sets AutoSkip on, a yellow focus colour and a list that includes QTableWidget.
// The data module turns AutoSkip off, uses a pale colour, drops QTableWidget and lists
// TEDbComboBox. The other three switches stay on.
TEST(TMREnterDefaults, ConstructorAndDataModuleSettings)
{
    TMREnter enter;
    EXPECT_TRUE(enter.AutoSkip());
    EXPECT_EQ(enter.FocusColor(), QColor(255, 255, 0));
    EXPECT_TRUE(enter.ClassList().contains(QStringLiteral("QTableWidget")));
    enter.applyDataModuleSettings();
    EXPECT_FALSE(enter.AutoSkip());
    EXPECT_TRUE(enter.Enabled() && enter.KeyBoardArrows() && enter.FocusEnabled());
    EXPECT_EQ(enter.FocusColor(), colorFromTColor(15531775));
    EXPECT_EQ(enter.FocusColor(), QColor(255, 254, 236));   // 15531775 = 0xECFEFF, a pale yellow
    EXPECT_FALSE(enter.ClassList().contains(QStringLiteral("QTableWidget")));
    EXPECT_TRUE(enter.ClassList().contains(QStringLiteral("TEDbComboBox"), Qt::CaseInsensitive));
}

// ---- application handlers ----------------------------------------------------------------------

TEST_F(Form, ChainsToEarlierHandlersAndGivesThemBack)
{
    // Each handler logs the line edits that key presses were addressed to.
    QList<QObject*> earlierSaw, ownSaw;
    int earlierIdle = 0;
    // Each handler records key presses addressed to line edits and returns false, so no event is
    // consumed and each one goes on to the next handler and the widget.
    auto logTo = [](QList<QObject*>& log) {
        return [&log](QObject* r, QEvent* e) {
            if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(r))
                log << r;
            return false;
        };
    };
    ApplicationHandlers earlier;
    earlier.onMessage = logTo(earlierSaw);
    earlier.onIdle = [&] { ++earlierIdle; };
    // The earlier handlers exist before TMREnter, so it must chain to them. Both logs see edit1's
    // Return, the focus still moves, and the earlier idle handler runs while the loop waits 20 ms.
    setApplicationHandlers(earlier);

    auto enter = std::make_unique<TMREnter>();
    enter->setOnMessage(logTo(ownSaw));
    focus(edit1);
    QTest::keyClick(edit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edit2);   // translated, and still passed along
    EXPECT_EQ(earlierSaw, QList<QObject*>{edit1});
    EXPECT_EQ(ownSaw, QList<QObject*>{edit1});
    QEventLoop loop;   // the event loop waits: idle
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GT(earlierIdle, 0);

    // Destroying the component gives the earlier handlers back: they see edit2's Return, which no
    // longer moves the focus.
    enter.reset();
    QTest::keyClick(edit2, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edit2);   // no translation any more
    EXPECT_EQ(earlierSaw, (QList<QObject*>{edit1, edit2}));
    EXPECT_EQ(ownSaw, QList<QObject*>{edit1});
    // Clearing leaves later tests with no handlers, which RestoresNothingWhenThereWasNothing
    // asserts first.
    setApplicationHandlers({});
}

// ---- Enter on buttons, and Qt's own windows --------------------------------------------------

// Outside a dialog a Qt button is no default button: Enter pressed it only through the component,
// and the window's own buttons press themselves.
TEST(EnterOnButtons, EnterPressesTheButtonInFocusOutsideDialogsToo)
{
    // A main window, not a dialog, and plain is not autoDefault. TeBitBtn2 handles Return and
    // keypad Enter itself, giving two clicks before any component exists.
    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* code = new QLineEdit;
    auto* plain = new QPushButton(QStringLiteral("Plain"));
    auto* importar = new TeBitBtn2;
    importar->setCaption(QStringLiteral("Impor&tar"));
    auto* disabled = new QPushButton(QStringLiteral("Off"));
    for (QWidget* w : std::initializer_list<QWidget*>{code, plain, importar, disabled})
        layout->addWidget(w);
    window.setCentralWidget(central);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_FALSE(plain->autoDefault());
    int plainClicks = 0, importClicks = 0, disabledClicks = 0;
    QObject::connect(plain, &QPushButton::clicked, [&] { ++plainClicks; });
    QObject::connect(importar, &QPushButton::clicked, [&] { ++importClicks; });
    QObject::connect(disabled, &QPushButton::clicked, [&] { ++disabledClicks; });

    // The window's own button, without the component.
    importar->setFocus();
    QTest::keyClick(importar, Qt::Key_Return);
    QTest::keyClick(importar, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(importClicks, 2);

    TMREnter enter;
    enter.applyDataModuleSettings();
    // Typed code, Enter, Enter: the second Enter presses the button the first one reached.
    code->setFocus();
    QTest::keyClicks(code, QStringLiteral("123"));
    // Return in the code edit reaches plain. Return on plain then clicks it once and the focus
    // stays.
    QTest::keyClick(code, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), plain);
    QTest::keyClick(plain, Qt::Key_Return);
    EXPECT_EQ(plainClicks, 1);
    EXPECT_EQ(QApplication::focusWidget(), plain);   // pressed, not moved on

    QTest::keyClick(plain, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), /*autorep=*/true);
    // The auto-repeated press gives no click: one normal Return plus one held takes the count from
    // 1 to 2.
    QApplication::sendEvent(plain, &held);   // a held key presses once
    EXPECT_EQ(plainClicks, 2);

    importar->setFocus();
    QTest::keyClick(importar, Qt::Key_Return);
    // Both importar and the component handle Enter, yet the count rises by exactly one, from 2 to
    // 3.
    EXPECT_EQ(importClicks, 3);   // once, though both the component and the button know Enter

    disabled->setFocus();   // a button disabled while it has the focus is not pressed
    disabled->setEnabled(false);
    QKeyEvent enterKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The event is sent straight to the disabled button and still gives no click.
    QApplication::sendEvent(disabled, &enterKey);
    EXPECT_EQ(disabledClicks, 0);
}

// Qt's file dialog keeps its Enter: typed name, Enter opens the file at once.
TEST(EnterInQtWindows, TheFileDialogOpensWithOneEnter)
{
    // The empty file gives the dialog something to select, and the non-native dialog is forced so
    // its widgets exist. leftToQt is true for the name field, so one Return accepts the file
    // rather than moving on.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("nota.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    TMREnter enter;
    enter.applyDataModuleSettings();
    QFileDialog dialog(nullptr, QStringLiteral("Abrir"), dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), name);
    EXPECT_TRUE(TMREnter::leftToQt(name));
    QTest::keyClicks(name, QStringLiteral("nota.xml"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.selectedFiles(), QStringList{file.fileName()});
}

TEST(EnterInQtWindows, QtsOwnDialogsAndPopupsAreLeftAloneOursAreNot)
{
    QColorDialog colour;
    colour.setOption(QColorDialog::DontUseNativeDialog);
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
    QMenu menu;
    auto* inMenu = new QLineEdit(&menu);
    QDialog ours;
    auto* ourEdit = new QLineEdit(&ours);
    QWidget window;
    auto* calendar = new QCalendarWidget(&window);
    // leftToQt is true inside Qt's own dialogs, popups and the calendar's table. It is false for
    // our QDialog's edit and for nullptr. The ASSERT checks that findChild found each Qt control
    // first.
    const struct {
        const char* what;
        const QWidget* control;
        bool left;
    } cases[] = {
        {"colour dialog's edit", colour.findChild<QLineEdit*>(), true},
        {"message box's button", box.button(QMessageBox::Yes), true},
        {"a popup's control", inMenu, true},
        {"a calendar's days", calendar->findChild<QTableView*>(), true},
        {"our dialog's edit", ourEdit, false},
        {"no control", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.left) ASSERT_NE(c.control, nullptr);
        EXPECT_EQ(TMREnter::leftToQt(c.control), c.left);
    }
}

TEST(TMREnterHandlers, RestoresNothingWhenThereWasNothing)
{
    // Starts with no handlers installed. TMREnter installs some, and its destruction leaves none
    // again.
    ASSERT_TRUE(applicationHandlers().empty());
    {
        TMREnter enter;
        EXPECT_FALSE(applicationHandlers().empty());
    }
    EXPECT_TRUE(applicationHandlers().empty());
}

TEST(TMREnterHandlers, HelpIsHandledByDefaultAndTheOwnersAnswerWins)
{
    TMREnter enter;
    QWidget w;
    // The component reports help as handled. Once the owner sets onHelp, the owner's answer, false
    // here, is what comes back.
    EXPECT_TRUE(applicationHandlers().onHelp(&w));
    enter.setOnHelp([](QWidget*) { return false; });
    EXPECT_FALSE(applicationHandlers().onHelp(&w));
}

} // namespace
