#pragma once

#include <QStringList>

// Whether the main window starts shown: "--show=false" hides it, "--show=true" shows it, the
// last of them wins (compared trimmed and without case); shown by default.
class LaunchVisibility {
public:
    static bool shouldShowWindow(const QStringList &arguments);
};
