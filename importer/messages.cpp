/*
 * Implements the shared parts of Messages and the printing done by PrintedMessages. The base class
 * shows a settled question as an information message that names its answer. A printed dialog is
 * its caption, its text with line breaks unified, and an answer line when it was a question.
 */
#include "importer/messages.h"

namespace korvan::importer {

const char* const kQuestionCaption = "Confirmação";

namespace {

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes past the inserted text, so the replacement itself is not searched again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// "\r\n", then "\n\r", then a lone "\r" as "\n".
std::string lineBreaks(std::string text)
{
    // Pairs go first: "a\r\nb" gives "a\nb", while replacing a lone "\r" first would give
    // "a\n\nb".
    replaceAll(text, "\r\n", "\n");
    replaceAll(text, "\n\r", "\n");
    replaceAll(text, "\r", "\n");
    return text;
}

} // namespace

std::string messageCaption(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Information: return "Informação";
    case MessageKind::Warning: return "Atenção";
    case MessageKind::Error: return "Erro";
    }
    // Reached only for a value outside the three enumerators, which gets an empty caption.
    return {};
}

bool Messages::answered(const std::string& text, bool answer)
{
    inform(text + "\r" + "Resposta: " + (answer ? "Sim" : "Não"));
    return answer;
}

Messages& Messages::standardError()
{
    static PrintedMessages messages(false, stderr);
    return messages;
}

void PrintedMessages::print(const std::string& caption, const std::string& text, const std::string& answer, bool error)
{
    // Once set, failed_ is not cleared by this class.
    if (error) failed_ = true;
    std::string line = caption + ": " + lineBreaks(text);
    if (!answer.empty()) line += "\nResposta: " + answer;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

void PrintedMessages::show(const Message& m)
{
    print(m.caption.empty() ? messageCaption(m.kind) : m.caption, m.text, {}, m.kind == MessageKind::Error);
}

// The fixed answer, whatever Enter would give.
bool PrintedMessages::ask(const std::string& text, DefaultAnswer)
{
    print(kQuestionCaption, text, answerYes_ ? "Sim" : "Não", false);
    return answerYes_;
}

bool PrintedMessages::answered(const std::string& text, bool answer)
{
    print(kQuestionCaption, text, answer ? "Sim" : "Não", false);
    return answer;
}

} // namespace korvan::importer
