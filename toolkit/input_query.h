#pragma once
// inputQuery: a small modal box that asks the user for one text (caption, prompt, an edit with
// the proposed text, "&Ok" and "&Cancelar"). Like the message dialogs, a process-wide handler can
// take the widget's place: tests install ScriptedInputs to answer from a script.
//
//     QString codigo;
//     if (inputQuery("Pesquisa por codigo", "Digite o código a pesquisar:", codigo)) ...
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace korvan::toolkit {

// Returns the text typed, or nothing when the user cancelled.
using InputHandler = std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                                          const QString& value)>;
// Installs `handler` for the whole process; an empty one restores the widget. Returns the old one.
InputHandler setInputHandler(InputHandler handler);

// Asks; true and `value` replaced when the user pressed OK.
bool inputQuery(const QString& caption, const QString& prompt, QString& value);

// Answers input boxes from a queue while it lives (Cancel when the queue is empty).
class ScriptedInputs {
public:
    struct Asked {
        QString caption, prompt;
    };
    ScriptedInputs();
    ~ScriptedInputs();
    ScriptedInputs(const ScriptedInputs&) = delete;
    ScriptedInputs& operator=(const ScriptedInputs&) = delete;

    void answer(const QString& text) { answers_.push_back(text); }
    void cancel() { answers_.push_back(std::nullopt); }
    const std::vector<Asked>& asked() const { return asked_; }

private:
    std::deque<std::optional<QString>> answers_;
    std::vector<Asked> asked_;
    InputHandler previous_;
};

} // namespace korvan::toolkit
