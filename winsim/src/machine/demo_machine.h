#pragma once

#include "machine/machine.h"

namespace winsim {

// Fills an initialised machine with a realistic set of items: startup entries of all three
// kinds (Run and Run32 values with StartupApproved state bytes, startup-folder shortcuts,
// Store-app startup tasks), a few hundred services, about a hundred tasks in nested folders,
// and user and machine variables (a machine Path with %SystemRoot% references).
void buildDemoMachine(const Machine &machine);

} // namespace winsim
