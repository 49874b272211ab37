// The wait window, the timed message and openForm, with timers on a manual clock.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <functional>

#include "toolkit/buttons.h"
#include "toolkit/message_time.h"
#include "toolkit/open_form.h"
#include "toolkit/timer.h"
#include "toolkit/version.h"
#include "toolkit/wait_window.h"
#include "qt_support.h"

using namespace korvan::toolkit;

namespace {

// ---- Timer and ManualClock ------------------------------------------------------------------

TEST(Timer, EnablingARunningTimerDoesNotRestartIt)
{
    // With a ManualClock alive, the timers below tick as clock.advance moves time, so each
    // expectation sits at an exact millisecond.
    ManualClock clock;
    Timer t(1000);
    int ticks = 0;
    QObject::connect(&t, &Timer::timeout, [&] { ++ticks; });
    t.setEnabled(true);
    clock.advance(600);
    // Enabling again at 600 ms keeps the first interval, so the tick still lands at 1000 ms, 400
    // ms later, and not at 1600 ms.
    t.setEnabled(true);
    clock.advance(400);
    EXPECT_EQ(ticks, 1);
    // Disabled at 1000 ms and enabled again at 1600 ms, after 600 idle ms, the next tick is due at
    // 2600 ms: none at 2599, the second one at 2600.
    t.setEnabled(false);
    clock.advance(600);
    t.setEnabled(true);   // a new interval from now
    clock.advance(999);
    EXPECT_EQ(ticks, 1);
    clock.advance(1);
    EXPECT_EQ(ticks, 2);
}

TEST(Timer, RunsOnTheEventLoopWithoutAManualClock)
{
    // No ManualClock here, so the 10 ms timer runs on real time; qWaitFor spins the event loop for
    // up to 2000 ms until two ticks have come.
    Timer t(10);
    int ticks = 0;
    QObject::connect(&t, &Timer::timeout, [&] { ++ticks; });
    t.setEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
}

// ---- wait window ----------------------------------------------------------------------------

TEST(TfrmUtiAguarde, CaptionCyclesWithEachTextUpForItsNextTimersInterval)
{
    // Trace of the caption: the first change comes at 1000 ms, then each text lasts as long as the
    // interval of the timer that shows the next one, so after the first round "." lasts 2 s, ".."
    // 3 s and "..." 1 s.
    ManualClock clock;
    TfrmUtiAguarde wait;
    wait.show();
    // The title label has its fixed text from the start, before any tick.
    EXPECT_EQ(wait.lbTitulo->text(), QStringLiteral("KORVAN - Windows"));
    const struct {
        int at;
        const char* text;
    } timeline[] = {
        {999, "Aguarde - carregando "},
        {1000, "Aguarde - processando."},
        {2000, "Aguarde - processando.."},
        {3000, "Aguarde - processando..."},
        {4000, "Aguarde - processando."},     // "..." stays 1 second
        {5999, "Aguarde - processando."},
        {6000, "Aguarde - processando.."},    // "." stays 2 seconds
        {8999, "Aguarde - processando.."},
        {9000, "Aguarde - processando..."},   // ".." stays 3 seconds
        {10000, "Aguarde - processando."},
    };
    for (const auto& step : timeline) {
        // The steps hold absolute times, so the clock advances by the gap from now: 0 to 999, then
        // 1 more to 1000, and so on. The times must keep rising, or the gap would be negative.
        clock.advance(int(step.at - clock.now()));
        EXPECT_EQ(wait.lblCarregando->text(), QString::fromLatin1(step.text)) << "at " << step.at << " ms";
    }
    EXPECT_EQ(wait.ProgressBar1->value(), 100);   // 10 per second, stopped at its maximum
    wait.close();
}

TEST(TfrmUtiAguarde, GaugeGoesUpAndDownProgressBarStopsAtMaximum)
{
    ManualClock clock;
    TfrmUtiAguarde wait;
    wait.show();
    clock.advance(3000);
    // The bar gains 10 each second, so 3 s give 30.
    EXPECT_EQ(wait.ProgressBar1->value(), 30);
    EXPECT_EQ(wait.Gauge1->progress(), 60);   // 6 half-second ticks of +10
    // b stays true while the gauge climbs.
    EXPECT_TRUE(wait.b);
    // Two more seconds are 4 more half-second ticks, taking the gauge from 60 to 100, where b
    // turns false and the gauge starts down.
    clock.advance(2000);
    EXPECT_EQ(wait.Gauge1->progress(), 100);
    EXPECT_FALSE(wait.b);
    // 1.5 s more is 3 half-second ticks of -10 down from 100, which gives 70.
    clock.advance(1500);
    EXPECT_EQ(wait.Gauge1->progress(), 70);
    EXPECT_FALSE(wait.Gauge1->isVisible());
}

TEST(TfrmUtiAguarde, StoppedTimersLeaveTheCallersText)
{
    ManualClock clock;
    TfrmUtiAguarde wait;
    wait.show();
    // pararTimers stops the animation, so text the caller sets afterwards survives 5 seconds of
    // clock, and the bar stays at 0.
    wait.pararTimers();
    wait.lblCarregando->setText(QStringLiteral("Recebendo mensagem 1 de 3"));
    clock.advance(5000);
    EXPECT_EQ(wait.lblCarregando->text(), QStringLiteral("Recebendo mensagem 1 de 3"));
    EXPECT_EQ(wait.ProgressBar1->value(), 0);

    // A window closed before any tick keeps its first caption, because its timers are off when the
    // clock moves.
    TfrmUtiAguarde closed;
    closed.show();
    closed.close();
    clock.advance(5000);
    EXPECT_EQ(closed.lblCarregando->text(), QStringLiteral("Aguarde - carregando "));
}

TEST(TfrmUtiAguarde, HidingKeepsTheTimersEveryWayOfClosingStopsThem)
{
    ManualClock clock;
    {
        // Hiding does not stop the timers: the tick at 1000 ms changes the caption while the
        // window is hidden, and the one at 2000 ms brings "..".
        TfrmUtiAguarde wait;
        wait.show();
        wait.hide();
        clock.advance(1000);
        wait.show();   // shown again: it goes on animating
        clock.advance(1000);
        EXPECT_EQ(wait.lblCarregando->text(), QStringLiteral("Aguarde - processando.."));
        EXPECT_EQ(wait.ProgressBar1->value(), 10);   // showing resets the bar; one tick since
    }
    // Each way of closing is tried on a fresh window; every one of the five timers must end
    // disabled, and the caption must keep its first text through 5 s of clock.
    const struct {
        const char* how;
        std::function<void(TfrmUtiAguarde&)> close;
    } closings[] = {
        {"close", [](TfrmUtiAguarde& w) { w.close(); }},
        {"reject", [](TfrmUtiAguarde& w) { w.reject(); }},
        {"accept", [](TfrmUtiAguarde& w) { w.accept(); }},
        {"Esc", [](TfrmUtiAguarde& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const auto& c : closings) {
        SCOPED_TRACE(c.how);
        TfrmUtiAguarde wait;
        wait.show();
        c.close(wait);
        EXPECT_FALSE(wait.isVisible());
        for (Timer* t : {wait.Timerlbl1, wait.Timerlbl2, wait.Timerlbl3, wait.Timer1, wait.Timer2})
            EXPECT_FALSE(t->isEnabled());
        clock.advance(5000);
        EXPECT_EQ(wait.lblCarregando->text(), QStringLiteral("Aguarde - carregando "));
    }
}

TEST(TfrmUtiAguarde, ShowsTheProgramsVersion)
{
    TfrmUtiAguarde wait;
    wait.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wait));
    wait.grab();   // paints
    // The version label joins the application display name, " - " and the text of VersaoPrograma.
    EXPECT_EQ(wait.lblVersao->text(), QApplication::applicationDisplayName() + " - " +
                                          QString::fromStdString(VersaoPrograma()));
    EXPECT_EQ(wait.cursor().shape(), Qt::WaitCursor);
}

// ---- timed message ----------------------------------------------------------------------------

using korvan::test::whenModal;

TEST(TimedMessage, CountsAndClosesItselfWithOkAtTheTickAfterTheLimit)
{
    // whenModal hands the open modal form to the callback, so the clock moves and the labels are
    // read while timedMessage is still blocked inside.
    ManualClock clock;
    QString afterOne, afterFive, message, second;
    bool openAtFive = false, openAtSix = true;
    whenModal([&](QWidget* w) {
        auto* form = qobject_cast<TfrmeMessageTime*>(w);
        ASSERT_NE(form, nullptr);
        message = form->Label1->text();
        second = form->Label3->text();
        clock.advance(1000);
        afterOne = form->Label2->text();
        clock.advance(4000);
        afterFive = form->Label2->text();
        openAtFive = form->isVisible();
        // With a limit of 5 the form is still open after five ticks and gone after the sixth, and
        // this self-close counts as Ok.
        clock.advance(1000);
        openAtSix = form->isVisible();
    });
    const ModalResult r = timedMessage(5, QStringLiteral("Outro usuário já está editando este registro.\rDeseja tentar novamente?"),
                                       QStringLiteral("Tentando"), true);
    EXPECT_EQ(r, ModalResult::Ok);
    EXPECT_EQ(afterOne, QStringLiteral("01 (05) segundos"));
    EXPECT_EQ(afterFive, QStringLiteral("05 (05) segundos"));
    EXPECT_TRUE(openAtFive);
    EXPECT_FALSE(openAtSix);
    // The "\r" in the message comes out as the line break "\n" in Label1.
    EXPECT_EQ(message, QStringLiteral("Outro usuário já está editando este registro.\nDeseja tentar novamente?"));
    EXPECT_EQ(second, QStringLiteral("Tentando"));
}

TEST(TimedMessage, CancelReturnsCancel)
{
    ManualClock clock;
    whenModal([&](QWidget* w) {
        auto* form = qobject_cast<TfrmeMessageTime*>(w);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Atenção"));
        EXPECT_EQ(form->eBitBtn1->caption(), QStringLiteral("&Confirma"));
        EXPECT_EQ(form->eBitBtn2->caption(), QStringLiteral("   &Cancelar"));
        // With a 60 second limit the 2 seconds advanced do not close the form; only the click on
        // Cancel ends it.
        clock.advance(2000);
        form->eBitBtn2->click();
    });
    EXPECT_EQ(timedMessage(60, QStringLiteral("Aguarde"), QString(), true), ModalResult::Cancel);
}

TEST(TimedMessage, WithoutCancelOnlyOkInTheMiddleOfTheBarAndEscDoesNothing)
{
    ManualClock clock;
    bool cancelVisible = true, stillOpen = false;
    QPoint okAt;
    whenModal([&](QWidget* w) {
        auto* form = qobject_cast<TfrmeMessageTime*>(w);
        // Without Cancel the cancel button is hidden and Ok sits alone at (176, 18); Esc leaves
        // the form open, so the click on Ok is what returns.
        cancelVisible = form->eBitBtn2->isVisible();
        okAt = form->eBitBtn1->pos();
        QTest::keyClick(form, Qt::Key_Escape);
        stillOpen = form->isVisible();
        form->eBitBtn1->click();
    });
    EXPECT_EQ(timedMessage(5, QStringLiteral("Registro gravado"), QString(), false), ModalResult::Ok);
    EXPECT_FALSE(cancelVisible);
    EXPECT_EQ(okAt, QPoint(176, 18));
    EXPECT_TRUE(stillOpen);
}

// ---- openForm -----------------------------------------------------------------------------------

class Janela : public QDialog {
public:
    // alive counts Janela objects built minus those destroyed, so a form that is never freed keeps
    // it above 0.
    Janela() { ++alive; }
    ~Janela() override { --alive; }
    static inline int alive = 0;
};

TEST(OpenForm, ModalIsFreedAfterwardsAndReturnsItsResult)
{
    // openForm creates the Janela into ref; the callback checks that the modal widget is that same
    // object and ends it with Ok.
    QPointer<Janela> ref;
    whenModal([&](QWidget* w) {
        EXPECT_EQ(w, ref.data());
        static_cast<QDialog*>(w)->done(int(ModalResult::Ok));
    });
    EXPECT_EQ(openForm(ref, nullptr, true, false), int(ModalResult::Ok));
    // After the modal run the form is deleted: no live Janela and the QPointer cleared.
    EXPECT_EQ(Janela::alive, 0);
    EXPECT_TRUE(ref.isNull());
}

TEST(OpenForm, ModelessDisablesTheMenuItemAndMaximises)
{
    QPointer<Janela> ref;
    QAction menu(QStringLiteral("Contas de e-mail"));
    // Modeless and maximised, openForm returns without waiting: the window stays shown, the menu
    // action is disabled, and the test deletes the window itself.
    openForm(ref, &menu, false, true);
    ASSERT_FALSE(ref.isNull());
    EXPECT_FALSE(menu.isEnabled());
    EXPECT_TRUE(ref->isVisible());
    EXPECT_TRUE(ref->windowState() & Qt::WindowMaximized);
    delete ref.data();
}

} // namespace
