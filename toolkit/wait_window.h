#pragma once
// TfrmUtiAguarde: the animated wait window shown during long operations. Its three caption timers
// cycle "Aguarde - processando." / ".." / "..." and two more move a progress bar and a (hidden)
// pie gauge. The timers run from the event loop: they advance only while the caller lets events
// run (its own processEvents, or a modal loop).
//
//     aguarde_ = new TfrmUtiAguarde(this);   // a member of the window that shows it
//     aguarde_->show();
//     ... work, calling QCoreApplication::processEvents() now and then ...
//     aguarde_->close();   // stops the timers
//
// A caller that writes its own text into lblCarregando first calls pararTimers().
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace korvan::toolkit {

class Timer;

// A round gauge filled like a pie from 0 to 100.
class PieGauge : public QWidget {
    Q_OBJECT
public:
    explicit PieGauge(QWidget* parent = nullptr);
    int progress() const { return progress_; }
    void setProgress(int p);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int progress_ = 0;
};

class TfrmUtiAguarde : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUtiAguarde(QWidget* parent = nullptr);
    ~TfrmUtiAguarde() override;

    // Stops all five timers.
    void pararTimers();
    // Closing the window (close, accept, reject, Esc) stops the timers; hiding it does not, so a
    // window hidden and shown again goes on animating.
    void done(int result) override;

    QLabel* lbTitulo;
    QLabel* lblCarregando;
    QProgressBar* ProgressBar1;
    QLabel* lblVersao;
    PieGauge* Gauge1;
    QLabel* lblSeg;
    QLabel* lblZero;
    Timer* Timerlbl1;
    Timer* Timerlbl2;
    Timer* Timerlbl3;
    Timer* Timer1;
    Timer* Timer2;
    bool b = true;   // the gauge's direction: true while it fills

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;

private:
    void Timerlbl1Timer();
    void Timerlbl2Timer();
    void Timerlbl3Timer();
    void Timer1Timer();
    void Timer2Timer();
    void showCaption(const QString& text);
};

} // namespace korvan::toolkit
