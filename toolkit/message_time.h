#pragma once
// TfrmeMessageTime: a message window that counts the seconds and closes itself with OK when its
// limit runs out; timedMessage shows one and returns how it ended. The data navigator retries a
// locked record with it ("... Deseja tentar novamente?", 5 seconds, OK and Cancel).
#include <QDialog>

#include "toolkit/modal_result.h"

class QLabel;
class QWidget;

namespace korvan::toolkit {

class TeBitBtn;
class Timer;

class TfrmeMessageTime : public QDialog {
    Q_OBJECT
public:
    explicit TfrmeMessageTime(QWidget* parent = nullptr);
    ~TfrmeMessageTime() override;

    QLabel* Label1;          // the message
    QLabel* Label2;          // the count: "01 (05) segundos"
    QLabel* Label3;          // a second line
    QWidget* pnlBotoes;      // the button bar
    TeBitBtn* eBitBtn1;      // OK (kind eConfirmar)
    TeBitBtn* eBitBtn2;      // Cancel
    Timer* Timer1;           // one tick a second
    int Limite = 60;         // seconds before the window closes itself with OK

    // Ticks counted since the window was created.
    int contador() const { return contador_; }
    // Hides Cancel and puts OK alone in the middle of the bar (left 176, top 18).
    void semCancelar();

protected:
    void reject() override;

private:
    void Timer1Timer();

    int contador_ = 0;
};

// Shows `mensagem` (and `segundaLinha` under it) in a TfrmeMessageTime that closes itself with OK
// after `limite` seconds; without `mostrarCancelar` only OK is offered. Returns Ok or Cancel.
ModalResult timedMessage(int limite, const QString& mensagem, const QString& segundaLinha,
                         bool mostrarCancelar);

} // namespace korvan::toolkit
