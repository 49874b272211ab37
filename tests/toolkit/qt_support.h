#pragma once
// Helpers for the toolkit's widget tests (the QApplication itself comes from qt_app.cpp).
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace korvan::test {

// Runs `act` on the modal window once it is up (call it before the call that opens the window).
inline void whenModal(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

} // namespace korvan::test
