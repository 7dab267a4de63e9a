#pragma once

#include <QString>

namespace os {

// The program keeps Windows paths ("C:\Users\..."). Only the file-system boundary turns
// them into paths of the machine it runs on: on Windows the identity, elsewhere a path
// under the simulated machine's root, where "C:\" is the folder drive_c.

// The simulated machine's root: $QUORVANE_SIM_ROOT, else the demo machine of the build.
QString simulatedRoot();

// Windows path to a host path. Existing components are matched without regard to case,
// so "C:\WINDOWS\system32" and "C:\Windows\System32" name one folder. Repeated
// separators collapse. A path that is not absolute on a drive comes back empty.
QString toHostPath(const QString &windowsPath);

// Host path under the simulated root back to its Windows form; empty when outside.
QString toWindowsPath(const QString &hostPath);

// Joins Windows path segments with single backslashes.
QString joinWindowsPath(std::initializer_list<QString> segments);

} // namespace os
