#pragma once
// Unattended mode (--batch): no dialog is shown. Every message and question is written to
// standard error as its caption and text; a question gets the answer given on the command line
// (No unless --answer yes), and the answer is written after it. A run that showed an error
// message ends with a non-zero exit code (failed()):
//
//     Erro: Parametro da FIRMA ou das tabelas não informados! Sistema sera encerrado.
//     Confirmação: Deseja realmente fechar?
//     Resposta: Sim
//
// The import work speaks through messages() (importer::PrintedMessages); the data module's own
// messages, which go through the toolkit's dialog routine, are answered by a scripted handler
// installed for the object's lifetime and printed by the same object, so one run has one output
// and one failure flag. Neither needs a QApplication.
#include <cstdio>

#include "importer/messages.h"
#include "toolkit/dialogs.h"

namespace korvan::app {

class BatchDialogs {
public:
    // Installed for the object's lifetime.
    explicit BatchDialogs(bool answerYes, std::FILE* out = stderr);

    const toolkit::ScriptedDialogs& script() const { return script_; }
    importer::PrintedMessages& messages() { return messages_; }
    // True once an error message was shown.
    bool failed() const { return messages_.failed(); }

private:
    importer::PrintedMessages messages_;
    toolkit::ScriptedDialogs script_;
};

// The lines written for one dialog (without the final line break).
QString batchText(const toolkit::ScriptedDialogs::Shown& shown);

} // namespace korvan::app
