/*
 * Runs a callable and turns any exception it throws into an error dialog with its text, returning
 * false instead of letting the exception escape.
 */
#include "toolkit/guard.h"

#include <exception>

#include "toolkit/dialogs.h"

namespace korvan::toolkit {

bool guard(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        messageDialogPt(QString::fromUtf8(e.what()), DialogType::Error);
    } catch (...) {
        messageDialogPt(QStringLiteral("Erro inesperado"), DialogType::Error);
    }
    return false;
}

} // namespace korvan::toolkit
