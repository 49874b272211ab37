/*
 * Runs a window modally: a QDialog through its own exec(), and any other widget through an
 * application-modal local event loop that an event filter ends when the widget is hidden.
 */
#include "toolkit/open_form.h"

#include <QDialog>
#include <QEvent>
#include <QEventLoop>

namespace korvan::toolkit {

namespace {

// Ends a local event loop when the watched window is hidden or closed.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* w, QEventLoop* loop) : loop_(loop) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            loop_->quit();
        return false;
    }

private:
    QEventLoop* loop_;
};

} // namespace

int execModal(QWidget* w)
{
    if (auto* dialog = qobject_cast<QDialog*>(w))
        return dialog->exec();
    // Delete-on-close is switched off so the widget outlives the loop; whoever called this deletes
    // it.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(w, &loop);
    w->show();
    // A widget already hidden again would leave the loop waiting for a Hide that never comes.
    if (w->isVisible())
        loop.exec(QEventLoop::DialogExec);
    return 0;
}

} // namespace korvan::toolkit
