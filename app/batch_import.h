#pragma once
// The unattended options that settle and import a loaded invoice (importer/batch_settle.h):
//
//     --tipomov CODE  --filial CODE  --data dd/mm/yyyy  --uncheck ICMS,PIS,COFINS,MOVEST
//     --consumo  --import  --reimport (a key whose XML is archived already imported again)
//
// They go with --batch --load FILE; each value option also takes the form --option=VALUE.
#include <QString>
#include <QStringList>

#include "importer/batch_settle.h"

namespace korvan::app {

struct SettleOptions {
    importer::OpcoesLote lote;
    bool given = false;   // at least one of the options was on the command line
    QString error;        // a malformed option (Portuguese)
};

// Removes the options from `arguments` and returns them.
SettleOptions takeSettleOptions(QStringList& arguments);

// The usage line of the options.
QString settleUsageText();

} // namespace korvan::app
