#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "machine/machine.h"

// The simulated machine the program runs on, read and written through winsim's own machine
// library, so the program's in-process stand-ins and the stand-in programs it starts read the
// same state in the same way.
namespace os::simulated {

// The machine at simulatedRoot().
winsim::Machine machine();

// The machine's controls and registry as they stand. A state file that cannot be read (a
// machine being laid out, a file broken by hand) counts as one that holds nothing, so the
// program goes on as on a machine with nothing set.
winsim::Controls controls();
winsim::Registry registry();

} // namespace os::simulated

#endif
