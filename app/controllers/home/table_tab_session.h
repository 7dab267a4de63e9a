#pragma once

#include <QString>

#include <map>
#include <optional>

// What a list page looks like when the user comes back to it: kept in memory for the whole
// run, never saved. The pages read and write the fields directly.
struct TableTabSession {
    QString searchText;
    std::optional<int> sortColumn;
    bool ascending = true;
    double scrollOffset = 0;
    QString folderPath = QStringLiteral("/");
    std::map<QString, bool> flags;

    // The stored flag, or defaultValue while it was never set.
    bool flag(const QString &name, bool defaultValue = true) const
    {
        const auto it = flags.find(name);
        return it == flags.end() ? defaultValue : it->second;
    }
    void setFlag(const QString &name, bool value) { flags[name] = value; }
};

// The view state of each list page, made by the main instance and handed to the pages.
struct MonitoringTabSessions {
    TableTabSession everything;
    TableTabSession environment;
    TableTabSession scheduledTasks;
    TableTabSession services;
    TableTabSession startup;
};
