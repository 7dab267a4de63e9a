#pragma once

#include <QObject>

// What a store says about its list as it changes, so that a page can follow the rows without
// asking the engine. Positions are those of ItemStore::items() right after the change; each
// signal comes once the list holds the change, before it is saved.
class StoreChanges : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The whole list is new (a load, a baseline): read items() again.
    void reset();
    // An item now stands at position, the ones from there on moved down by one.
    void added(qsizetype position);
    // The item at position is a newer copy of the one that stood there.
    void replaced(qsizetype position);
    // The item that stood at position has gone, the ones after it moved up by one.
    void removed(qsizetype position);
};
