// The parts of the data module that belong to the running application (Enter-key navigation).
#include "app/data_module.h"

#include <QWidget>

#include "toolkit/enter.h"

namespace korvan::app {

void TDM1::EnterDeleter::operator()(toolkit::TMREnter* p) const { delete p; }

void TDM1::criaComponentesVisuais()
{
    if (mrntr1) return;
    mrntr1.reset(new toolkit::TMREnter);
    mrntr1->applyDataModuleSettings();
}

} // namespace korvan::app
