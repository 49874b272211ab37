#pragma once
// Unattended load: ImportacaoXML <company> <header table> <item table> [user] --batch --load FILE
// [--answer yes|no] loads FILE into the work tables without a window (importer/batch_load.h),
// prints the header and item lines on standard output and ends with 0 when the load completed,
// 1 when it failed.
#include <QString>
#include <QStringList>

#include <optional>

#include "importer/batch_settle.h"
#include "importer/messages.h"

namespace korvan::app {

class TDM1;
struct CommandLine;

// Removes "--load FILE" (or "--load=FILE") from `arguments` and returns FILE; nullopt without one.
std::optional<QString> takeLoadOption(QStringList& arguments);

// Loads `file` for the company the data module was started for and settles it as `lote` says (the
// archive folder from the system INI), speaking through `messages`; the exit code.
int runBatchLoad(TDM1& dm, const CommandLine& commandLine, const QString& file, importer::Messages& messages,
                 const importer::OpcoesLote& lote = {});

} // namespace korvan::app
