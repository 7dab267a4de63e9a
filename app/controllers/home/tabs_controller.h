#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "models/base/source_type_enum.h"

// A request that a page show one item: the item's kind and its selection key.
struct PendingOpenItem {
    SourceTypeEnum sourceType = SourceTypeEnum::service;
    QString entityKey;
};

// The main window's selected page and the one pending request to open an item on its page.
// The main instance makes one for the whole run and hands it to the rail and the pages.
class TabsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE selectIndex NOTIFY selectedIndexChanged)

public:
    enum Page : int {
        everything = 0,
        startupApps = 1,
        scheduledTasks = 2,
        services = 3,
        environment = 4,
        settings = 5
    };

    using QObject::QObject;

    int selectedIndex() const { return _selectedIndex; }
    // Observers hear only of a change; selecting the same index again says nothing.
    void selectIndex(int index);
    static int pageIndexOf(SourceTypeEnum sourceType);
    void goToSource(SourceTypeEnum sourceType);

    // A non-empty key replaces any earlier request; the page of the kind is selected either way.
    void requestOpenItem(SourceTypeEnum sourceType, const QString &entityKey);
    // The pending key when it is for this kind (the request is then used up); otherwise
    // nothing, and a request for another kind stays for its page.
    std::optional<QString> takePendingEntityKey(SourceTypeEnum sourceType);
    const std::optional<PendingOpenItem> &pendingOpenItem() const { return _pending; }

Q_SIGNALS:
    void selectedIndexChanged(int index);

private:
    int _selectedIndex = everything;
    std::optional<PendingOpenItem> _pending;
};
