#include "app/import_context.h"

#include "app/data_module.h"
#include "company/paths.h"

namespace korvan::app {

window::ImportWindowContext importContext(TDM1& dm)
{
    window::ImportWindowContext c;
    c.company = &dm.company();
    c.programFolder = company::programFolder();
    c.programIniPath = company::programIniPath();
    c.headerTable = dm.ParamStr(2);
    c.itemTable = dm.ParamStr(3);
    c.user = dm.ParamStr(4);
    return c;
}

} // namespace korvan::app
