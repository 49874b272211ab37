/*
 * Shows a centred message window with a running seconds count that closes itself with Ok once the
 * count passes Limite, unless Ok or Cancel ends it first. The timer starts in the constructor, so
 * timedMessage sets Limite and the texts before exec() lets the first tick run. Each tick updates
 * the count label and checks the limit.
 */
#include "toolkit/message_time.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

#include <memory>

#include "toolkit/buttons.h"
#include "toolkit/dialogs.h"
#include "toolkit/text.h"
#include "toolkit/timer.h"

namespace korvan::toolkit {

// These hints give a title bar with no close box, so the window ends through its buttons, Esc or
// the timer.
TfrmeMessageTime::TfrmeMessageTime(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmeMessageTime"));
    setWindowTitle(QStringLiteral("Atenção"));
    setFixedSize(436, 216);

    Label1 = new QLabel(this);
    Label1->setGeometry(16, 12, 404, 72);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    Label3 = new QLabel(this);
    Label3->setGeometry(16, 88, 404, 20);
    Label3->setAlignment(Qt::AlignCenter);

    Label2 = new QLabel(QStringLiteral("00 segundos"), this);
    Label2->setGeometry(16, 112, 404, 20);
    Label2->setAlignment(Qt::AlignCenter);

    pnlBotoes = new QWidget(this);
    pnlBotoes->setGeometry(0, 140, 436, 76);

    eBitBtn1 = new TeBitBtn(pnlBotoes);
    eBitBtn1->setKindPersonalizado(eConfirmar);
    eBitBtn1->move(124, 18);
    eBitBtn1->setDefault(true);
    connect(eBitBtn1, &QPushButton::clicked, this, [this] { done(int(ModalResult::Ok)); });

    eBitBtn2 = new TeBitBtn(pnlBotoes);
    eBitBtn2->setCaption(QStringLiteral("   &Cancelar"));
    eBitBtn2->setHint(QStringLiteral("Cancela o registro atual. Abandona as Mudanças"));
    eBitBtn2->setModalResult(ModalResult::Cancel);
    eBitBtn2->setButtonSize(QSize(84, 40));
    eBitBtn2->move(228, 18);

    Timer1 = new Timer(1000, this);
    connect(Timer1, &Timer::timeout, this, &TfrmeMessageTime::Timer1Timer);
    Timer1->setEnabled(true);

    // Centred on the primary screen's free area; with no screen the window keeps Qt's placement.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

TfrmeMessageTime::~TfrmeMessageTime() = default;

void TfrmeMessageTime::semCancelar()
{
    eBitBtn2->hide();
    eBitBtn1->move(176, 18);
}

void TfrmeMessageTime::reject()
{
    // Esc means Cancel only while Cancel is offered.
    if (!eBitBtn2->isHidden())
        done(int(ModalResult::Cancel));
}

void TfrmeMessageTime::Timer1Timer()
{
    ++contador_;
    Label2->setText(QString::fromStdString(padZeros(2, 0, contador_) + " (" + padZeros(2, 0, Limite) +
                                           ") segundos"));
    // The window closes one tick after the limit is shown. With Limite 5 the label reads 05 (05)
    // at the fifth tick, and the sixth tick shows 06 (05) and ends the dialog with Ok.
    if (contador_ > Limite) {
        Timer1->setEnabled(false);
        done(int(ModalResult::Ok));
    }
}

ModalResult timedMessage(int limite, const QString& mensagem, const QString& segundaLinha,
                         bool mostrarCancelar)
{
    // The window has no parent, so the unique_ptr deletes it when the function returns. By then
    // exec() has returned the value given to done(), which is cast back to a ModalResult.
    auto form = std::make_unique<TfrmeMessageTime>();
    form->Label1->setText(displayLineBreaks(mensagem));
    form->Label3->setText(segundaLinha);
    form->Limite = limite;
    if (!mostrarCancelar)
        form->semCancelar();
    return static_cast<ModalResult>(form->exec());
}

} // namespace korvan::toolkit
