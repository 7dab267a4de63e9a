#pragma once

#include <QString>

#include <vector>

// One row of the built-in service table. The vendor is "Microsoft" for every row.
struct WindowsService {
    QString name;
    QString vendor;
};

// The services that come with Windows (and a few widely installed drivers and Microsoft
// programs), which the services page can hide. A row ending in "_" is the stem of a per-user
// service and matches every name that starts with it; any other row matches the whole name
// only, so a short row such as "pla" does not claim "platformHelper". Case is significant.
class WindowsServiceList {
public:
    WindowsServiceList() = delete;

    // The table in its fixed order, built on first use.
    static const std::vector<WindowsService> &services();
    static bool isMicrosoft(const QString &serviceName);
};
