#pragma once

#include <QAccessible>
#include <QList>

#include "views/accessible_text.h"

// What the program told a screen reader: the event, and the child it was about.
struct HeardEvent {
    QAccessible::Event type;
    QObject *object;
    int child;
};
inline QList<HeardEvent> *heard = nullptr;
inline void listen(QAccessibleEvent *event)
{
    if (heard)
        heard->append({event->type(), event->object(), event->child()});
}
// Listens while it lives.
struct Listening {
    Listening()
    {
        heard = &events;
        accessible_text::setListener(listen);
    }
    ~Listening()
    {
        accessible_text::setListener(nullptr);
        heard = nullptr;
    }
    bool has(QAccessible::Event type, QObject *object, int child) const
    {
        for (const HeardEvent &e : events) {
            if (e.type == type && e.object == object && e.child == child)
                return true;
        }
        return false;
    }
    QList<HeardEvent> events;
};
