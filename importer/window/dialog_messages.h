#pragma once
// The import work's messages shown by the toolkit's dialog routine: what the windows give the
// headless classes, so a window run's messages are modal dialogs (and a test's ScriptedDialogs
// answers them).
#include "importer/messages.h"

namespace korvan::window {

class DialogMessages : public importer::Messages {
public:
    using importer::Messages::ask;
    void show(const importer::Message& message) override;
    bool ask(const std::string& text, importer::DefaultAnswer byDefault) override;

    // One for the whole process (it keeps no state).
    static DialogMessages& instance();
};

} // namespace korvan::window
