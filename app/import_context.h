#pragma once
// The import window's view of the data module: company folders and INI files, the work-table
// names and user of the command line, the shared query, and the data module's services.
#include "importer/window/window_context.h"

namespace korvan::app {

class TDM1;

// `dm` must outlive the window the context is given to.
window::ImportWindowContext importContext(TDM1& dm);

} // namespace korvan::app
