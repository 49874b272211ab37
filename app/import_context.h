#pragma once
// The import window's view of the data module: its company, the program's folder and INI file, and
// the work-table names and user of the command line.
#include "importer/window/window_context.h"

namespace korvan::app {

class TDM1;

// `dm` must outlive the window the context is given to.
window::ImportWindowContext importContext(TDM1& dm);

} // namespace korvan::app
