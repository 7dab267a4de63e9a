#pragma once

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

#include "models/base/source_type_enum.h"

class EnvironmentVariableEntity;
class ScheduledTaskEntity;
class ServiceEntity;
class StartupEntity;

// The uniform, read-only view of one stored item for the combined table and the inspector.
// Every text is set (empty, never missing).
class EverythingRow {
public:
    SourceTypeEnum source = SourceTypeEnum::service;
    QString name;
    QString detail; // path, command or value
    QString status;
    QString notes;
    QString firstDetected; // the stored ISO-8601 text, which also sorts
    QString selectionKey;
    QString secondaryStatus; // services only
    QString publisher;       // publisher (startup) or account (services)
    QString searchText;      // one more text the search looks at

    // Each throws std::invalid_argument for a null item.
    static EverythingRow fromService(const std::shared_ptr<ServiceEntity> &item);
    static EverythingRow fromScheduledTask(const std::shared_ptr<ScheduledTaskEntity> &item);
    static EverythingRow fromStartup(const std::shared_ptr<StartupEntity> &item);
    static EverythingRow fromEnvironment(const std::shared_ptr<EnvironmentVariableEntity> &item);

    // The text by which pages find an item again; compared exactly.
    static QString selectionKeyForService(const ServiceEntity &item);
    static QString selectionKeyForScheduledTask(const ScheduledTaskEntity &item);
    static QString selectionKeyForStartup(const StartupEntity &item);
    static QString selectionKeyForEnvironment(const EnvironmentVariableEntity &item);

    // "status • secondary" when both are set and differ ignoring case, else the status.
    QString statusLine() const;
    bool isActiveStatus() const;
    // query is already upper-cased; the empty query matches every row.
    bool matches(const QString &query) const;
    // Equal in everything the table shows (publisher and searchText are not compared).
    bool sameContentAs(const EverythingRow &other) const;

    // The rows of the given kinds that match the search ("*" and blanks match everything),
    // in their order.
    static std::vector<EverythingRow> filter(const QSet<SourceTypeEnum> &kinds, const QString &search,
                                             const std::vector<EverythingRow> &rows);
};
