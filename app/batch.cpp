#include "app/batch.h"

namespace korvan::app {

using toolkit::ModalResult;

QString batchText(const toolkit::ScriptedDialogs::Shown& shown)
{
    QString text = shown.text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString out = shown.caption() + QStringLiteral(": ") + text;
    if (shown.request.buttons.size() > 1) {
        QString answer = toolkit::buttonCaption(shown.answer);
        answer.remove(QLatin1Char('&'));
        out += QStringLiteral("\nResposta: ") + answer;
    }
    return out;
}

BatchDialogs::BatchDialogs(bool answerYes, std::FILE* out)
{
    script_.setFallback(answerYes ? ModalResult::Yes : ModalResult::No);
    script_.setEcho([this, out](const toolkit::ScriptedDialogs::Shown& shown) {
        if (shown.request.type == toolkit::DialogType::Error) failed_ = true;
        const QByteArray line = batchText(shown).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
        std::fflush(out);
    });
}

} // namespace korvan::app
