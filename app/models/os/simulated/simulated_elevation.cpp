#include "models/os/elevation_util.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "models/os/simulated/simulated_machine.h"

bool ElevationUtil::isRunningAsAdministrator()
{
    // A machine whose controls cannot be read counts as one with nothing set: not elevated.
    return os::simulated::controls().elevated;
}

#endif
