#include "views/accessible_text.h"

namespace accessible_text {

namespace {
Listener listener = nullptr;
} // namespace

void setListener(Listener l)
{
    listener = l;
}

void report(QAccessibleEvent *event)
{
    if (listener)
        listener(event);
    QAccessible::updateAccessibility(event);
}

void changed(QObject *object, const QString &before, const QString &after, bool nameIsText)
{
    if (before == after)
        return;
    QAccessibleTextUpdateEvent update(object, 0, before, after);
    report(&update);
    if (nameIsText) {
        QAccessibleEvent name(object, QAccessible::NameChanged);
        report(&name);
    }
}

} // namespace accessible_text
