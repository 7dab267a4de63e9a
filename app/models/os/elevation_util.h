#pragma once

// Whether this process runs with administrator rights.
class ElevationUtil {
public:
    // Windows: the process token's elevation. Simulated: the machine's "elevated" control. Any
    // failure to ask is logged and answers false.
    static bool isRunningAsAdministrator();
};
