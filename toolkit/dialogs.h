#pragma once
// The one routine through which every message box and question of the program goes.
//
// messageDialogPt shows a modal message dialog with Portuguese caption and button texts and
// returns the button pressed. A process-wide dialog handler can take the place of the widget:
// tests and the unattended mode install one to answer from a script and to read what was shown.
//
//     ScriptedDialogs script;              // installed until it goes out of scope
//     script.answer(ModalResult::Yes);     // the next question gets Yes
//     importer.run();
//     EXPECT_EQ(script.shown().at(0).text, "Confirma a exclusão deste registro");
#include <QFlags>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

#include "toolkit/modal_result.h"

namespace korvan::toolkit {

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

// Push buttons a dialog may offer; they appear in this order.
enum class DialogButton : unsigned {
    Yes = 1u << 0,
    No = 1u << 1,
    Ok = 1u << 2,
    Cancel = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    All = 1u << 7,
    NoToAll = 1u << 8,
    YesToAll = 1u << 9,
};
Q_DECLARE_FLAGS(DialogButtons, DialogButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(DialogButtons)

// What one dialog asks: everything a handler needs to show it or to answer it.
struct DialogRequest {
    DialogType type = DialogType::Information;
    QString caption;                     // "Atenção", "Erro", ... (dialogCaption)
    QString text;                        // the message as the caller gave it ("\r", "\n" kept)
    std::vector<ModalResult> buttons;    // in display order; never empty
    QStringList buttonTexts;             // "&Sim", "&Não", ... one per button
    ModalResult defaultButton = ModalResult::None;   // the button Enter presses, focused at the start


    bool offers(ModalResult r) const;
    // The answer Esc or the close box gives: Cancel, else No, else Ok, else the last button.
    ModalResult escapeResult() const;
};

// A handler shows (or answers) a dialog and returns the chosen button's result.
using DialogHandler = std::function<ModalResult(const DialogRequest&)>;

// Installs `handler` for the whole process and returns the one it replaces. An empty handler
// restores the default, which shows a modal widget (or, without a QApplication, writes the
// dialog to standard error and returns its escape result).
DialogHandler setDialogHandler(DialogHandler handler);

// The window caption for a dialog type: warning "Atenção", error "Erro", information
// "Informação", confirmation "Confirmação", custom "Personalisada".
QString dialogCaption(DialogType type);
// The caption of a push button by its modal result ("&Ok", "&Sim", "Não para todos", ...; None
// gives "Nenhum").
QString buttonCaption(ModalResult result);
// The request messageDialogPt passes to the handler. The default button is `defaultButton` when
// given (a button the dialog offers, else std::logic_error), otherwise Ok, else Yes, else the first.
DialogRequest makeDialogRequest(const QString& message, DialogType type, DialogButtons buttons,
                                ModalResult defaultButton = ModalResult::None);

// Shows `message` in a modal dialog of `type` with `buttons` (OK alone when empty), on top of all
// windows, and returns the modal result of the button pressed.
ModalResult messageDialogPt(const QString& message, DialogType type, DialogButtons buttons = {});
// The same under a caption of the caller's ("Korvan7 Informa !") instead of the type's.
ModalResult messageDialogPt(const QString& message, DialogType type, DialogButtons buttons, const QString& caption);
// A confirmation with Yes and No; true only when Yes was pressed (Esc and the close box: false).
// `defaultButton` is the one Enter presses: No for a question whose Yes does harm.
bool confirmDialog(const QString& message, ModalResult defaultButton = ModalResult::Yes);

// A message text with its "\r", "\n\r" and "\r\n" line breaks turned into "\n", for a label.
QString displayLineBreaks(QString text);

// The default widget dialog, for a handler that wants to show some dialogs and script others.
ModalResult showDialogWidget(const DialogRequest& request);

// A scripted dialog handler, installed for its lifetime (the previous one comes back after it).
// Each dialog takes the next queued answer; with the queue empty it gets the fallback answer when
// one is set and offered, otherwise its escape result. Every dialog is logged with its answer.
// A queued answer that the dialog does not offer is a script error: std::logic_error is thrown.
class ScriptedDialogs {
public:
    struct Shown {
        DialogRequest request;
        ModalResult answer;
        DialogType type() const { return request.type; }
        const QString& caption() const { return request.caption; }
        const QString& text() const { return request.text; }
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queues answers for the next dialogs, in order.
    void answer(ModalResult r) { answers_.push_back(r); }
    void answer(std::initializer_list<ModalResult> rs) { answers_.insert(answers_.end(), rs); }
    // Queues Enter: the next dialog gets its default button.
    void pressEnter() { answers_.push_back(kEnter); }
    // The answer for dialogs that find the queue empty, when they offer it (batch mode: Yes or No).
    void setFallback(ModalResult r) { fallback_ = r; }
    // Called after each dialog is answered (batch mode prints it).
    void setEcho(std::function<void(const Shown&)> echo) { echo_ = std::move(echo); }

    const std::vector<Shown>& shown() const { return shown_; }
    const Shown* last() const { return shown_.empty() ? nullptr : &shown_.back(); }
    size_t pendingAnswers() const { return answers_.size(); }
    void clear() { shown_.clear(); answers_.clear(); }

private:
    static constexpr ModalResult kEnter = ModalResult::None;   // never a button: stands for Enter
    ModalResult handle(const DialogRequest& request);

    std::deque<ModalResult> answers_;      // queued script, consumed front first
    ModalResult fallback_ = ModalResult::None;   // None: use the escape result
    std::vector<Shown> shown_;             // log of every dialog, oldest first
    std::function<void(const Shown&)> echo_;
    DialogHandler previous_;               // restored by the destructor
};

} // namespace korvan::toolkit
