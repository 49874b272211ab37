/*
 * Turns each shown dialog into printed text. batchText joins the caption, the text with its line
 * breaks made "\n" and, for a question, an answer line. BatchDialogs sets the scripted fallback to
 * Yes or No from answerYes and echoes every dialog into the PrintedMessages it shares with the
 * import work.
 */
#include "app/batch.h"

namespace korvan::app {

using toolkit::ModalResult;

namespace {

// The answer as printed after a question ("Sim", "Não"); empty for a message with one button.
QString answerText(const toolkit::ScriptedDialogs::Shown& shown)
{
    // A message with zero or one button is not a question, so nothing is printed after it.
    if (shown.request.buttons.size() <= 1) return {};
    QString answer = toolkit::buttonCaption(shown.answer);
    answer.remove(QLatin1Char('&'));
    return answer;
}

} // namespace

QString batchText(const toolkit::ScriptedDialogs::Shown& shown)
{
    QString text = shown.text();
    // The order matters: "\r\n" and "\n\r" become one break first, because replacing lone '\r'
    // first would turn "\r\n" into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out = shown.caption() + QStringLiteral(": ") + text;
    const QString answer = answerText(shown);
    if (!answer.isEmpty()) out += QStringLiteral("\nResposta: ") + answer;
    return out;
}

BatchDialogs::BatchDialogs(bool answerYes, std::FILE* out) : messages_(answerYes, out)
{
    script_.setFallback(answerYes ? ModalResult::Yes : ModalResult::No);
    script_.setEcho([this](const toolkit::ScriptedDialogs::Shown& shown) {
        messages_.print(shown.caption().toStdString(), shown.text().toStdString(), answerText(shown).toStdString(),
                        shown.request.type == toolkit::DialogType::Error);
    });
}

} // namespace korvan::app
