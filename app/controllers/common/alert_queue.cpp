#include "controllers/common/alert_queue.h"

#include <algorithm>
#include <span>

namespace {

// head[0]|...|head[n-1]|tail[0]|...|tail[m-1], the bar after the head there even when the
// tail is empty, allocated once: a collection can queue thousands of alerts, and joining
// pairwise allocated and copied the key over again at each bar.
QString barJoined(std::initializer_list<QStringView> head, std::span<const QString> tail)
{
    const QChar bar = QLatin1Char('|');
    qsizetype size = qsizetype(head.size()) + std::max<qsizetype>(qsizetype(tail.size()) - 1, 0);
    for (const QStringView text : head)
        size += text.size();
    for (const QString &text : tail)
        size += text.size();
    QString key;
    key.reserve(size);
    for (const QStringView text : head)
        key.append(text).append(bar);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (i > 0)
            key.append(bar);
        key.append(tail[i]);
    }
    return key;
}

} // namespace

QString notificationQueueKey(const NotificationItem &notification)
{
    const QString event = event_type::plainText(notification.eventType);
    if (const BaseAppItem *item = notification.sourceItem.get()) {
        if (const auto identity = item->queueIdentity())
            return barJoined({identity->kindTag, event},
                             {identity->parts.constData(), std::size_t(identity->parts.size())});
    }
    return barJoined({source_type::plainText(notification.sourceType), event, notification.notificationName},
                     {&notification.notificationDetail, 1});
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
