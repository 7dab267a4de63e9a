#include "controllers/common/alert_queue.h"

#include <algorithm>

#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

QString notificationQueueKey(const NotificationItem &notification)
{
    const QString event = event_type::plainText(notification.eventType);
    const BaseAppItem *item = notification.sourceItem.get();
    const QChar bar = QLatin1Char('|');
    if (auto *entry = dynamic_cast<const StartupEntity *>(item))
        return QStringLiteral("startup|") + event + bar + entry->identity;
    if (auto *service = dynamic_cast<const ServiceEntity *>(item))
        return QStringLiteral("service|") + event + bar + service->name;
    if (auto *task = dynamic_cast<const ScheduledTaskEntity *>(item))
        return QStringLiteral("task|") + event + bar + task->uri + bar + task->fullPath;
    if (auto *variable = dynamic_cast<const EnvironmentVariableEntity *>(item))
        return QStringLiteral("env|") + event + bar + variable->userMachineType + bar + variable->name;
    return source_type::plainText(notification.sourceType) + bar + event + bar + notification.notificationName + bar +
           notification.notificationDetail;
}

bool AlertQueue::enqueue(QueuedAlert alert)
{
    if (_keys.contains(alert.key))
        return false;
    _keys.insert(alert.key);
    _alerts.push_back(std::move(alert));
    return true;
}

void AlertQueue::pushFront(QueuedAlert alert)
{
    if (_keys.contains(alert.key))
        remove(alert.key);
    _keys.insert(alert.key);
    _alerts.push_front(std::move(alert));
}

std::optional<QueuedAlert> AlertQueue::takeFirst()
{
    if (_alerts.empty())
        return std::nullopt;
    QueuedAlert first = std::move(_alerts.front());
    _alerts.pop_front();
    _keys.remove(first.key);
    return first;
}

bool AlertQueue::remove(const QString &key)
{
    if (!_keys.remove(key))
        return false;
    std::erase_if(_alerts, [&key](const QueuedAlert &alert) { return alert.key == key; });
    return true;
}
