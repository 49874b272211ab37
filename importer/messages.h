#pragma once
// Messages: how the import work speaks to whoever runs it. Every headless class (the loader and its
// helpers, supplier, movement type, invoice options, hand-over, association and registration work,
// the PIS/COFINS code table) reaches one through CompanyAccess::messages() or is given one; none
// opens a dialog itself. The import window provides one over the toolkit's dialog routine
// (importer/window/dialog_messages.h), the unattended mode prints them (PrintedMessages below).
//
//     company.messages().warn("Favor associar todos os produtos");
//     if (!company.messages().ask("Deseja associar o CFOP do tipo de movimento ao dos produtos?")) return;
//
// Plain C++: texts are UTF-8 and keep the caller's "\r" and "\n".
#include <cstdio>
#include <string>
#include <vector>

namespace korvan::importer {

enum class MessageKind { Information, Warning, Error };

// The answer a question gives when Enter is pressed (its default button): No for a question whose
// Yes does harm.
enum class DefaultAnswer { Yes, No };

struct Message {
    MessageKind kind = MessageKind::Information;
    std::string text;
    std::string caption;   // empty: the kind's own ("Informação", "Atenção", "Erro")
};

class Messages {
public:
    virtual ~Messages() = default;

    // Shows a message the user acknowledges.
    virtual void show(const Message& message) = 0;
    // Asks a Yes/No question; true only for Yes (Esc and the close box give No). Enter gives
    // `byDefault`.
    virtual bool ask(const std::string& text, DefaultAnswer byDefault) = 0;
    bool ask(const std::string& text) { return ask(text, DefaultAnswer::Yes); }
    // A question whose answer was settled beforehand (an option of the unattended mode): nobody is
    // asked; the question is shown with its answer, which is returned.
    virtual bool answered(const std::string& text, bool answer);

    void inform(const std::string& text) { show({MessageKind::Information, text, {}}); }
    void warn(const std::string& text) { show({MessageKind::Warning, text, {}}); }
    void fail(const std::string& text) { show({MessageKind::Error, text, {}}); }

    // Messages written to standard error, every question answered No: for programs that set none
    // (benchmarks, fuzz targets).
    static Messages& standardError();
};

// The caption of a kind: "Informação", "Atenção", "Erro"; a question's is "Confirmação".
std::string messageCaption(MessageKind kind);
extern const char* const kQuestionCaption;

// Unattended mode: every message written to `out` as its caption and text (line breaks "\r\n",
// "\n\r" and "\r" as "\n"); a question gets the fixed answer, written after it. failed() once an
// error was shown.
//
//     Erro: Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado.
//     Confirmação: Deseja realmente fechar?
//     Resposta: Sim
class PrintedMessages : public Messages {
public:
    explicit PrintedMessages(bool answerYes, std::FILE* out = stderr) : answerYes_(answerYes), out_(out) {}

    using Messages::ask;
    void show(const Message& message) override;
    bool ask(const std::string& text, DefaultAnswer byDefault) override;
    bool answered(const std::string& text, bool answer) override;

    // Writes one dialog as above: `answer` "Sim" or "Não" when it was a question, else empty.
    // An error marks the run failed.
    void print(const std::string& caption, const std::string& text, const std::string& answer, bool error);

    bool answerYes() const { return answerYes_; }
    bool failed() const { return failed_; }

private:
    bool answerYes_;
    std::FILE* out_;
    bool failed_ = false;
};

// Messages kept in memory, every question answered `answer`: for runs nobody watches (benchmarks,
// fuzz targets) and for checks of what was said.
class RecordedMessages : public Messages {
public:
    explicit RecordedMessages(bool answer = false) : answer(answer) {}

    using Messages::ask;
    void show(const Message& message) override { shown.push_back(message); }
    bool ask(const std::string& text, DefaultAnswer) override
    {
        questions.push_back(text);
        return answer;
    }
    bool answered(const std::string& text, bool given) override
    {
        questions.push_back(text);
        return given;
    }
    void clear()
    {
        shown.clear();
        questions.clear();
    }

    bool answer;
    std::vector<Message> shown;
    std::vector<std::string> questions;
};

} // namespace korvan::importer
