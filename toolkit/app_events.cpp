/*
 * Keeps one program-wide set of four hook functions and feeds them from a single event filter on
 * the application object. setApplicationHandlers stores the set and, when any hook is present,
 * makes sure a Dispatcher exists. The Dispatcher filters widget events and listens to the event
 * loop's aboutToBlock signal for the idle hook. Every event reads the current set afresh, so a
 * replaced set takes effect at once without reinstalling anything.
 */
#include "toolkit/app_events.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace korvan::toolkit {

namespace {

ApplicationHandlers& handlers()
{
    // A function-local static, so the set exists on first use whatever the order of static
    // initialisation.
    static ApplicationHandlers h;
    return h;
}

bool isMessage(QEvent::Type t)
{
    switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return true;
    default:
        return false;
    }
}

// Feeds the hooks from the application's event stream; one per application object.
class Dispatcher : public QObject {
public:
    explicit Dispatcher(QCoreApplication* app) : QObject(app)
    {
        app->installEventFilter(this);
        // When no event dispatcher exists yet at construction, the idle hook is never connected
        // for this application object.
        if (auto* loop = QAbstractEventDispatcher::instance())
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [] {
                if (auto idle = handlers().onIdle)
                    idle();
            });
    }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Non-widget receivers pass on untouched; the static_cast below relies on this check.
        if (!receiver->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(receiver);
        const auto type = event->type();
        if (isMessage(type)) {
            // A copy: the handler may replace the set while it runs.
            if (auto message = handlers().onMessage)
                return message(receiver, event);
        } else if (type == QEvent::ToolTip) {
            if (auto hint = handlers().onHint)
                hint(widget, widget->toolTip());
        } else if (type == QEvent::WhatsThis) {
            if (auto help = handlers().onHelp)
                return help(widget);
        }
        return false;
    }
};

void ensureDispatcher()
{
    static QPointer<Dispatcher> dispatcher;
    auto* app = QCoreApplication::instance();
    // A new Dispatcher is made only when none exists or the application object changed. It is
    // parented to the application, so the QPointer goes null when that application is destroyed.
    if (app && (!dispatcher || dispatcher->parent() != app))
        dispatcher = new Dispatcher(app);
}

} // namespace

ApplicationHandlers applicationHandlers() { return handlers(); }

void setApplicationHandlers(ApplicationHandlers h)
{
    handlers() = std::move(h);
    // An empty set leaves any existing Dispatcher in place; it then finds no hooks and passes
    // every event on.
    if (!handlers().empty())
        ensureDispatcher();
}

} // namespace korvan::toolkit
