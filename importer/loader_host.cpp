/*
 * Free functions that show a text in the toolkit's Portuguese message dialog as an information,
 * warning or error, or ask a Yes/No question.
 */
#include "importer/loader_host.h"

#include "toolkit/dialogs.h"

namespace korvan::importer {

using toolkit::DialogType;

void inform(const std::string& text) { toolkit::messageDialogPt(QString::fromStdString(text), DialogType::Information); }
void warn(const std::string& text) { toolkit::messageDialogPt(QString::fromStdString(text), DialogType::Warning); }
void fail(const std::string& text) { toolkit::messageDialogPt(QString::fromStdString(text), DialogType::Error); }
// Returns the toolkit confirmation dialog's result unchanged.
bool ask(const std::string& text) { return toolkit::confirmDialog(QString::fromStdString(text)); }

} // namespace korvan::importer
