#pragma once
// openForm: opens a window of class F, created without owner window (the application owns it).
// Modal: shows it modally and deletes it afterwards, whatever happens; the reference is null
// again then, and the window's result is returned. Not modal: disables the given menu action
// (when one is given), maximises the window when asked, shows it and returns 0; the reference
// keeps the window until it is destroyed.
//
//     QPointer<TfrmCadContasEmail> frm;
//     openForm(frm, nullptr, /*modal*/ true, /*maximizado*/ false);
#include <QAction>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace korvan::toolkit {

// Shows `w` modally (a dialog's own loop, or an application-modal loop for a plain window) until
// it is closed; returns the dialog's result (0 for a plain window).
int execModal(QWidget* w);

template <class F>
int openForm(QPointer<F>& reference, QAction* menuItem, bool modal, bool maximizado)
{
    if (modal) {
        std::unique_ptr<F> form(new F());
        reference = form.get();
        return execModal(form.get());   // the window goes with `form`, also on an exception
    }
    F* form = new F();
    reference = form;
    if (menuItem)
        menuItem->setEnabled(false);
    if (maximizado)
        form->showMaximized();
    else
        form->show();
    return 0;
}

} // namespace korvan::toolkit
