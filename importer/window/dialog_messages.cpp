/*
 * Routes the import work's messages to the toolkit's modal dialogs. show maps the message kind to
 * a dialog type and passes a caption only when one is set; ask turns the default answer into the
 * dialog's default button.
 */
#include "importer/window/dialog_messages.h"

#include <QString>

#include "toolkit/dialogs.h"

namespace korvan::window {

namespace {

toolkit::DialogType dialogType(importer::MessageKind kind)
{
    switch (kind) {
    case importer::MessageKind::Information: return toolkit::DialogType::Information;
    case importer::MessageKind::Warning: return toolkit::DialogType::Warning;
    case importer::MessageKind::Error: return toolkit::DialogType::Error;
    }
    // Reached only for a kind value outside the three listed cases, which then shows as
    // information.
    return toolkit::DialogType::Information;
}

} // namespace

void DialogMessages::show(const importer::Message& m)
{
    const QString text = QString::fromStdString(m.text);
    if (m.caption.empty())
        toolkit::messageDialogPt(text, dialogType(m.kind));
    else
        toolkit::messageDialogPt(text, dialogType(m.kind), {}, QString::fromStdString(m.caption));
}

bool DialogMessages::ask(const std::string& text, importer::DefaultAnswer byDefault)
{
    // Only DefaultAnswer::No makes No the default button; any other value makes it Yes.
    return toolkit::confirmDialog(QString::fromStdString(text), byDefault == importer::DefaultAnswer::No
                                                                    ? toolkit::ModalResult::No
                                                                    : toolkit::ModalResult::Yes);
}

DialogMessages& DialogMessages::instance()
{
    // A function-local static, built on the first call and shared by every later caller.
    static DialogMessages messages;
    return messages;
}

} // namespace korvan::window
