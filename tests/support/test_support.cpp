#include "support/test_support.h"

#include "models/os/windows_environment.h"

ScopedSimRoot::ScopedSimRoot()
{
    _hadPrevious = qEnvironmentVariableIsSet("QUORVANE_SIM_ROOT");
    _previous = qgetenv("QUORVANE_SIM_ROOT");
    qputenv("QUORVANE_SIM_ROOT", _dir.path().toLocal8Bit());
    os::resetSimulatedVariables();
}

ScopedSimRoot::~ScopedSimRoot()
{
    os::resetSimulatedVariables();
    if (_hadPrevious)
        qputenv("QUORVANE_SIM_ROOT", _previous);
    else
        qunsetenv("QUORVANE_SIM_ROOT");
}
