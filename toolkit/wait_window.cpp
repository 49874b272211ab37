/*
 * Builds the wait dialog's fixed layout of labels, a progress bar and a hidden pie gauge, and
 * drives them from five Timer objects the dialog owns. Three timers pass the caption around a
 * ring, one swings the gauge between 0 and 100, and one fills the bar. All five start in the
 * constructor; showing resets the bar and centres the window, and closing by either path stops
 * every timer.
 */
#include "toolkit/wait_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "toolkit/timer.h"
#include "toolkit/version.h"

namespace korvan::toolkit {


namespace {

void centreOnDesktop(QWidget* w)
{
    // With no primary screen the window keeps its position; otherwise its centre goes to the
    // centre of the screen's available area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

} // namespace

PieGauge::PieGauge(QWidget* parent) : QWidget(parent) {}

void PieGauge::setProgress(int p)
{
    progress_ = qBound(0, p, 100);
    update();
}

void PieGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height()) - 2;
    const QRectF r((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(r);
    p.setBrush(palette().color(QPalette::Highlight));
    // Qt angles are in sixteenths of a degree: the pie starts at twelve o'clock and a negative
    // span runs clockwise, so progress 25 gives -1440, a quarter turn.
    p.drawPie(r, 90 * 16, -progress_ * 360 * 16 / 100);
}

TfrmUtiAguarde::TfrmUtiAguarde(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmUtiAguarde"));
    setFixedSize(380, 150);
    setCursor(Qt::WaitCursor);

    lbTitulo = new QLabel(QStringLiteral("KORVAN - Windows"), this);
    lbTitulo->setGeometry(16, 10, 348, 20);
    lbTitulo->setAlignment(Qt::AlignCenter);

    lblCarregando = new QLabel(QStringLiteral("Aguarde - carregando "), this);
    lblCarregando->setGeometry(16, 40, 290, 20);
    QFont bold = lblCarregando->font();
    bold.setBold(true);
    lblCarregando->setFont(bold);

    lblZero = new QLabel(QStringLiteral("0"), this);
    lblZero->setGeometry(306, 40, 24, 20);
    lblZero->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblSeg = new QLabel(QStringLiteral("seg"), this);
    lblSeg->setGeometry(334, 40, 30, 20);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(16, 70, 348, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Gauge1 = new PieGauge(this);
    Gauge1->setGeometry(330, 96, 34, 34);
    Gauge1->hide();

    lblVersao = new QLabel(this);
    lblVersao->setGeometry(16, 104, 300, 20);

    Timerlbl1 = new Timer(1000, this);
    Timerlbl2 = new Timer(2000, this);
    Timerlbl3 = new Timer(3000, this);
    Timer1 = new Timer(500, this);
    Timer2 = new Timer(1000, this);
    connect(Timerlbl1, &Timer::timeout, this, &TfrmUtiAguarde::Timerlbl1Timer);
    connect(Timerlbl2, &Timer::timeout, this, &TfrmUtiAguarde::Timerlbl2Timer);
    connect(Timerlbl3, &Timer::timeout, this, &TfrmUtiAguarde::Timerlbl3Timer);
    connect(Timer1, &Timer::timeout, this, &TfrmUtiAguarde::Timer1Timer);
    connect(Timer2, &Timer::timeout, this, &TfrmUtiAguarde::Timer2Timer);
    // The timers start here, before any show, and keep running while the dialog is hidden; being
    // children of the dialog, they are deleted with it.
    for (Timer* t : {Timerlbl1, Timerlbl2, Timerlbl3, Timer1, Timer2})
        t->setEnabled(true);
}

TfrmUtiAguarde::~TfrmUtiAguarde() = default;

void TfrmUtiAguarde::pararTimers()
{
    for (Timer* t : {Timerlbl1, Timerlbl2, Timerlbl3, Timer1, Timer2})
        t->setEnabled(false);
}

void TfrmUtiAguarde::showEvent(QShowEvent* event)
{
    // Each show turns the gauge's direction back to filling and empties the bar; the gauge's own
    // value is kept.
    b = true;
    ProgressBar1->setValue(0);
    centreOnDesktop(this);
    QDialog::showEvent(event);
}

void TfrmUtiAguarde::paintEvent(QPaintEvent* event)
{
    const QString versao = QGuiApplication::applicationDisplayName() + QStringLiteral(" - ") +
                           QString::fromStdString(VersaoPrograma());
    // Comparing first leaves the label untouched on every repaint after the first, instead of
    // setting its text during each paint.
    if (lblVersao->text() != versao)
        lblVersao->setText(versao);
    QDialog::paintEvent(event);
}

void TfrmUtiAguarde::closeEvent(QCloseEvent* event)
{
    pararTimers();
    QDialog::closeEvent(event);
}

void TfrmUtiAguarde::done(int result)
{
    // QDialog closes through done() without a close event (accept, reject, Esc).
    pararTimers();
    QDialog::done(result);
}

void TfrmUtiAguarde::showCaption(const QString& text)
{
    // Pending events run before the caption changes, and repaint() draws the label at once rather
    // than waiting for the event loop.
    QCoreApplication::processEvents();
    lblCarregando->setText(text);
    lblCarregando->repaint();
    update();
}

void TfrmUtiAguarde::Timerlbl1Timer()
{
    showCaption(QStringLiteral("Aguarde - processando."));
    // Each caption handler turns the next timer on before turning itself off, so the captions
    // follow one another in a ring: one dot, then two, then three.
    Timerlbl2->setEnabled(true);
    Timerlbl1->setEnabled(false);
}

void TfrmUtiAguarde::Timerlbl2Timer()
{
    showCaption(QStringLiteral("Aguarde - processando.."));
    Timerlbl3->setEnabled(true);
    Timerlbl2->setEnabled(false);
}

void TfrmUtiAguarde::Timerlbl3Timer()
{
    showCaption(QStringLiteral("Aguarde - processando..."));
    Timerlbl1->setEnabled(true);
    Timerlbl3->setEnabled(false);
}

void TfrmUtiAguarde::Timer1Timer()
{
    // The gauge moves 10 per tick in the direction b gives and turns at the ends: rising from 90
    // it reaches 100 and b becomes false, so the next tick gives 90.
    int p = Gauge1->progress() + (b ? 10 : -10);
    p = qBound(0, p, 100);
    if (p >= 100)
        b = false;
    else if (p <= 0)
        b = true;
    Gauge1->setProgress(p);
    Gauge1->repaint();
    QCoreApplication::processEvents();
}

void TfrmUtiAguarde::Timer2Timer()
{
    // Ten points per one-second tick, capped at the maximum: the bar is full ten ticks after
    // showing and then stays full.
    ProgressBar1->setValue(qMin(ProgressBar1->value() + 10, ProgressBar1->maximum()));
    ProgressBar1->repaint();
    QCoreApplication::processEvents();
}

} // namespace korvan::toolkit
