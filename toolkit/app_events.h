#pragma once
// The application's four event hooks (message, idle, hint, help): one of each for the whole
// program, like a handler slot that a component takes over and gives back. A component that wants
// them saves the current set, installs its own (which call the saved ones) and restores the saved
// set when it goes away; TMREnter does so.
//
// One event filter on the application feeds the hooks:
// - message: every key, mouse and focus event of a widget, before the widget sees it; returning
//   true stops the event there;
// - idle: each time the event loop has nothing left to do and is about to wait;
// - hint: a widget is about to show its hint (tool tip);
// - help: help was asked for a widget ("What's this?"); returning true means handled.
#include <QString>

#include <functional>

class QEvent;
class QObject;
class QWidget;

namespace korvan::toolkit {

struct ApplicationHandlers {
    std::function<bool(QObject* receiver, QEvent* event)> onMessage;
    std::function<void()> onIdle;
    std::function<void(QWidget* control, const QString& hint)> onHint;
    std::function<bool(QWidget* control)> onHelp;

    bool empty() const { return !onMessage && !onIdle && !onHint && !onHelp; }
};

// The handlers installed now (all empty when nobody installed any).
ApplicationHandlers applicationHandlers();
// Replaces the whole set. Needs a QCoreApplication for the hooks to be fed.
void setApplicationHandlers(ApplicationHandlers handlers);

} // namespace korvan::toolkit
