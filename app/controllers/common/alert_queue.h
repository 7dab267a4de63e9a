#pragma once

#include <QSet>
#include <QString>

#include <deque>
#include <optional>

#include "models/common/notification_item.h"

// The de-duplication key of an alert record: source, event and the item's identity, so the
// same change reported again while its alert waits or is on show is dropped.
QString notificationQueueKey(const NotificationItem &notification);

// One alert as it moves through the queue and the alert window.
struct QueuedAlert {
    QString key;
    NotificationItem notification;
    // Windows that failed to show it so far; an alert that keeps failing is given up.
    int failedOpenings = 0;
};

// First in, first out; a key is queued at most once.
class AlertQueue {
public:
    // False when the key is already queued (the caller also checks the alert on show).
    bool enqueue(QueuedAlert alert);
    // An alert handed to a window that never showed it goes back ahead of the others.
    void pushFront(QueuedAlert alert);
    std::optional<QueuedAlert> takeFirst();
    // Drops the queued alert with this key; true when there was one.
    bool remove(const QString &key);

    bool contains(const QString &key) const { return _keys.contains(key); }
    bool isEmpty() const { return _alerts.empty(); }
    qsizetype size() const { return qsizetype(_alerts.size()); }
    const std::deque<QueuedAlert> &alerts() const { return _alerts; }

private:
    std::deque<QueuedAlert> _alerts;
    QSet<QString> _keys;
};
