#include "controllers/common/alert_queue.h"

#include <algorithm>

QString notificationQueueKey(const NotificationItem &notification)
{
    const QString event = event_type::plainText(notification.eventType);
    const QChar bar = QLatin1Char('|');
    if (const BaseAppItem *item = notification.sourceItem.get()) {
        if (const auto identity = item->queueIdentity())
            return identity->kindTag + bar + event + bar + identity->parts.join(bar);
    }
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
