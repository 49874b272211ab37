/*
 * Builds dialog requests from button flags and routes each one through a process-wide handler.
 * With no handler installed, a Qt message dialog is shown, or, without a QApplication, one line is
 * written to standard error. makeDialogRequest orders the buttons by kButtonOrder, fills in
 * Portuguese captions and fixes the default button; messageDialogPt and confirmDialog pass the
 * request to runDialog. The handler lives in a function-local static that setDialogHandler swaps.
 * ScriptedDialogs installs itself on construction and puts back the handler it replaced on
 * destruction, so nested instances restore correctly only when destroyed in reverse order of
 * creation.
 */
#include "toolkit/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace korvan::toolkit {

namespace {

DialogHandler& currentHandler()
{
    // A function-local static is built on first use, so the handler exists whichever caller
    // reaches it first.
    static DialogHandler handler;
    return handler;
}

// Buttons in the order a dialog shows them, with the result each gives.
constexpr struct {
    // makeDialogRequest walks this array, so its order is the order the buttons appear on screen,
    // and each flag maps to its modal result here.
    DialogButton button;
    ModalResult result;
} kButtonOrder[] = {
    {DialogButton::Yes, ModalResult::Yes},         {DialogButton::No, ModalResult::No},
    {DialogButton::Ok, ModalResult::Ok},           {DialogButton::Cancel, ModalResult::Cancel},
    {DialogButton::Abort, ModalResult::Abort},     {DialogButton::Retry, ModalResult::Retry},
    {DialogButton::Ignore, ModalResult::Ignore},   {DialogButton::All, ModalResult::All},
    {DialogButton::NoToAll, ModalResult::NoToAll}, {DialogButton::YesToAll, ModalResult::YesToAll},
};

// The default button unless the caller names one: Ok, else Yes, else the first.
ModalResult usualDefault(const std::vector<ModalResult>& buttons)
{
    // Example: Yes|No gives Yes; Ok|Cancel gives Ok; Abort|Retry|Ignore gives Abort, the first; an
    // empty list gives None.
    for (ModalResult r : {ModalResult::Ok, ModalResult::Yes})
        if (std::find(buttons.begin(), buttons.end(), r) != buttons.end())
            return r;
    return buttons.empty() ? ModalResult::None : buttons.front();
}

// The "para todos" buttons are widened to this (their texts are the longest).
constexpr int kWideButtonWidth = 100;

// Width the text label gets: its longest line (so a path or a usage line stays on one line), at
// least a small box, at most most of the screen (longer lines then wrap at word boundaries).
int textWidth(const QLabel& label, const QString& text)
{
    const QFontMetrics fm = label.fontMetrics();
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    // Without a screen the limit is 900 pixels. A narrow screen still gets a limit of at least
    // 240, which keeps the clamp's lower bound no greater than its upper bound.
    int limit = 900;
    if (const QScreen* screen = label.screen()) limit = std::max(240, screen->availableGeometry().width() * 3 / 4);
    // Example: on a screen 1920 pixels wide the limit is 1440. A 2000-pixel line is clamped to
    // 1440 and wraps, while a 100-pixel line is widened to 240.
    return std::clamp(widest + 2, 240, limit);
}

// The message dialog widget: icon, text, one row of push buttons in the requested order.
class MessageDialog : public QDialog {
public:
    MessageDialog(const DialogRequest& request, QWidget* parent)
        // A title and a close box, no minimise or maximise buttons.
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
          escape_(request.escapeResult())
    {
        setWindowTitle(request.caption);
        setObjectName(QStringLiteral("messageDialogPt"));
        auto* body = new QHBoxLayout;
        // SP_CustomBase serves as "no icon": the Custom type leaves it unchanged, and the dialog
        // then shows text only.
        QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
        switch (request.type) {
        case DialogType::Warning: icon = QStyle::SP_MessageBoxWarning; break;
        case DialogType::Error: icon = QStyle::SP_MessageBoxCritical; break;
        case DialogType::Information: icon = QStyle::SP_MessageBoxInformation; break;
        case DialogType::Confirmation: icon = QStyle::SP_MessageBoxQuestion; break;
        case DialogType::Custom: break;
        }
        if (icon != QStyle::SP_CustomBase) {
            auto* iconLabel = new QLabel;
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            iconLabel->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(size, size));
            iconLabel->setAlignment(Qt::AlignTop);
            body->addWidget(iconLabel);
        }
        // Line breaks are normalised only for display; the request keeps the caller's text.
        const QString shownText = displayLineBreaks(request.text);
        auto* text = new QLabel(shownText);
        text->setObjectName(QStringLiteral("text"));
        // Plain text, so a message containing '<' or '&' is shown literally instead of being read
        // as rich text.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        // A fixed width combined with word wrap makes the label grow in height instead of widening
        // the dialog.
        text->setFixedWidth(textWidth(*text, shownText));
        body->addWidget(text, 1);

        auto* row = new QHBoxLayout;
        row->addStretch();
        // When the request's default is None or not one of its buttons, the usual rule picks one.
        const ModalResult preferred = request.offers(request.defaultButton) ? request.defaultButton
                                                                              : usualDefault(request.buttons);
        QPushButton* focused = nullptr;
        for (size_t i = 0; i < request.buttons.size(); ++i) {
            const ModalResult result = request.buttons[i];
            // QStringList::value gives an empty string when buttonTexts is shorter than buttons,
            // so the button gets blank text instead of an out-of-range read.
            auto* button = new QPushButton(request.buttonTexts.value(int(i)));
            button->setObjectName(QStringLiteral("button%1").arg(int(result)));
            button->setProperty("modalResult", int(result));
            if (result == ModalResult::NoToAll || result == ModalResult::YesToAll)
                button->setMinimumWidth(kWideButtonWidth);
            // With auto-default off, moving focus with Tab does not change which button Enter
            // presses; only the preferred button is default.
            button->setAutoDefault(false);
            button->setDefault(result == preferred);
            if (result == preferred) focused = button;
            // done() ends exec() with the result's integer, which showDialogWidget casts back to
            // ModalResult.
            connect(button, &QPushButton::clicked, this, [this, result] { done(int(result)); });
            row->addWidget(button);
        }
        row->addStretch();

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(body);
        layout->addLayout(row);
        // SetFixedSize pins the dialog to its layout's size hint, so the dialog cannot be resized.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        if (focused) focused->setFocus();   // the dialog opens on its default button
    }

    void reject() override { done(int(escape_)); }   // Esc and the close box

private:
    ModalResult escape_;
};

ModalResult writeToStandardError(const DialogRequest& request)
{
    // Without a GUI, a question ends as if Esc were pressed: Yes|No gives No, so confirmDialog
    // returns false.
    const ModalResult r = request.escapeResult();
    std::fprintf(stderr, "%s: %s\n", request.caption.toLocal8Bit().constData(),
                 request.text.toLocal8Bit().constData());
    return r;
}

} // namespace

QString displayLineBreaks(QString text)
{
    // "\r\n" is replaced first so it becomes one break: "a\r\nb" gives "a\nb". If the lone "\r"
    // replacement ran first, the result would be "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool DialogRequest::offers(ModalResult r) const
{
    return std::find(buttons.begin(), buttons.end(), r) != buttons.end();
}

ModalResult DialogRequest::escapeResult() const
{
    for (ModalResult r : {ModalResult::Cancel, ModalResult::No, ModalResult::Ok})
        if (offers(r))
            return r;
    // Example: Yes|No gives No; Abort|Retry|Ignore gives Ignore, the last; an empty list gives
    // Cancel.
    return buttons.empty() ? ModalResult::Cancel : buttons.back();
}

DialogHandler setDialogHandler(DialogHandler handler)
{
    // The old handler is moved out before the new one goes in, so the caller receives it and can
    // restore it later.
    DialogHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

QString dialogCaption(DialogType type)
{
    switch (type) {
    case DialogType::Warning: return QStringLiteral("Atenção");
    case DialogType::Error: return QStringLiteral("Erro");
    case DialogType::Information: return QStringLiteral("Informação");
    case DialogType::Confirmation: return QStringLiteral("Confirmação");
    case DialogType::Custom: return QStringLiteral("Personalisada");
    }
    return {};
}

QString buttonCaption(ModalResult result)
{
    switch (result) {
    case ModalResult::None: return QStringLiteral("Nenhum");
    case ModalResult::Ok: return QStringLiteral("&Ok");
    case ModalResult::Cancel: return QStringLiteral("&Cancelar");
    case ModalResult::Abort: return QStringLiteral("&Abortar");
    case ModalResult::Retry: return QStringLiteral("&Repetir");
    case ModalResult::Ignore: return QStringLiteral("&Ignorar");
    case ModalResult::Yes: return QStringLiteral("&Sim");
    case ModalResult::No: return QStringLiteral("&Não");
    case ModalResult::All: return QStringLiteral("&Todos");
    case ModalResult::NoToAll: return QStringLiteral("Não para todos");
    case ModalResult::YesToAll: return QStringLiteral("Sim para todos");
    }
    return {};
}

DialogRequest makeDialogRequest(const QString& message, DialogType type, DialogButtons buttons, ModalResult defaultButton)
{
    DialogRequest request;
    request.type = type;
    request.caption = dialogCaption(type);
    request.text = message;
    // When no buttons are requested, Ok alone is used, so the button list is never empty.
    if (!buttons)
        buttons = DialogButton::Ok;
    for (const auto& b : kButtonOrder) {
        if (buttons.testFlag(b.button)) {
            request.buttons.push_back(b.result);
            request.buttonTexts << buttonCaption(b.result);
        }
    }
    // None means "pick the usual default"; any other value must be one of the built buttons.
    // Example: Yes|No with Ok as the default throws logic_error.
    if (defaultButton != ModalResult::None && !request.offers(defaultButton))
        throw std::logic_error("default button " + std::to_string(int(defaultButton)) +
                               " is not a button of the dialog \"" + message.toStdString() + "\"");
    request.defaultButton = defaultButton != ModalResult::None ? defaultButton : usualDefault(request.buttons);
    return request;
}

ModalResult showDialogWidget(const DialogRequest& request)
{
    // Widgets need a QApplication; a plain QCoreApplication or no application at all takes the
    // standard-error path.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return writeToStandardError(request);
    // Bring the program back to the front first: a minimised main window would hide the question.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isMinimized())
            w->showNormal();
    // The dialog is parented to the active window, which may be null. exec() runs a local event
    // loop until a button, Esc or the close box calls done.
    MessageDialog dialog(request, QApplication::activeWindow());
    dialog.raise();
    dialog.activateWindow();
    const int result = dialog.exec();
    return static_cast<ModalResult>(result);
}

ModalResult messageDialogPt(const QString& message, DialogType type, DialogButtons buttons)
{
    return messageDialogPt(message, type, buttons, dialogCaption(type));
}

namespace {

ModalResult runDialog(const DialogRequest& request)
{
    // Copied: a handler may install another one while it runs.
    const DialogHandler handler = currentHandler();
    // An empty std::function tests false, so with no handler installed the widget is shown.
    return handler ? handler(request) : showDialogWidget(request);
}

} // namespace

ModalResult messageDialogPt(const QString& message, DialogType type, DialogButtons buttons, const QString& caption)
{
    DialogRequest request = makeDialogRequest(message, type, buttons);
    // Only the caption is replaced after the request is built; the button texts and the default
    // are unaffected.
    request.caption = caption;
    return runDialog(request);
}

bool confirmDialog(const QString& message, ModalResult defaultButton)
{
    // Only Yes counts: No, Esc and a scripted escape answer all give false.
    return runDialog(makeDialogRequest(message, DialogType::Confirmation, DialogButton::Yes | DialogButton::No,
                                       defaultButton)) == ModalResult::Yes;
}

ScriptedDialogs::ScriptedDialogs()
    : previous_(setDialogHandler([this](const DialogRequest& r) { return handle(r); }))
{
}

// Restores whatever was installed before this instance, including the empty default.
ScriptedDialogs::~ScriptedDialogs() { setDialogHandler(std::move(previous_)); }

ModalResult ScriptedDialogs::handle(const DialogRequest& request)
{
    ModalResult answer = request.escapeResult();
    if (!answers_.empty()) {
        // kEnter (None) in the queue is turned into the request's default button when the dialog
        // is answered.
        answer = answers_.front() == kEnter ? request.defaultButton : answers_.front();
        answers_.pop_front();
        // The answer is removed from the queue before the check, so after a throw the next dialog
        // takes the following answer. An Enter on a request whose default is None also throws.
        if (!request.offers(answer))
            throw std::logic_error("scripted answer " + std::to_string(int(answer)) +
                                   " is not a button of the dialog \"" +
                                   request.text.toStdString() + "\"");
    } else if (fallback_ != ModalResult::None && request.offers(fallback_)) {
        // A fallback the dialog does not offer is ignored, and the escape result stays: with a
        // fallback of Yes, an Ok-only message gets Ok.
        answer = fallback_;
    }
    // Every dialog is logged, including fallback and escape answers, before the echo sees it.
    shown_.push_back({request, answer});
    if (echo_)
        echo_(shown_.back());
    return answer;
}

} // namespace korvan::toolkit
