#pragma once
// What the association and registration windows share: a modal dialog whose failures are shown
// in an error box, whose fields run their exit handlers when the user leaves them (not when a
// message box or a search takes the focus), and which Esc closes.
#include <QDialog>

#include <functional>

namespace korvan::catalog {

class JanelaCatalogo : public QDialog {
    Q_OBJECT
public:
    explicit JanelaCatalogo(QWidget* parent);

protected:
    // Runs `f`; a failure is shown with its text in an error box (toolkit::guard). False when it failed.
    static bool executa(const std::function<void()>& f);
    // Whether `event` is the user leaving a field of a window that is not closing.
    bool saidaDeCampo(const QEvent* event) const;
    // Closes the window: accepted, or rejected (Esc, cancel).
    void fecha(bool aceita);
    void keyPressEvent(QKeyEvent* event) override;

    bool fechando_ = false;
};

} // namespace korvan::catalog
