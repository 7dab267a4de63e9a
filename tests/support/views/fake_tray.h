#pragma once

#include <QList>
#include <QString>

#include <stdexcept>

#include "views/app_tray_controller.h"

// A notification area that records what the tray controller sets and fails on demand.
class FakeTray : public TrayFacility {
public:
    void addListener(TrayListener *l) override { listener = l; }
    void removeListener(TrayListener *l) override
    {
        if (listener == l)
            listener = nullptr;
    }
    void setIcon(const QString &path) override
    {
        if (failIcon)
            throw std::runtime_error("no notification area");
        icon = path;
    }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setContextMenu(const QList<TrayMenuEntry> &entries) override { menu = entries; }
    void popUpContextMenu() override { ++popUps; }
    void destroy() override
    {
        ++destroyed;
        if (failDestroy)
            throw std::runtime_error("gone already");
    }
    int nextMenuId() override { return ++lastId; }

    int idOf(const QString &key) const
    {
        for (const TrayMenuEntry &entry : menu) {
            if (entry.key == key)
                return entry.id;
        }
        return -1;
    }
    bool toggleChecked() const
    {
        for (const TrayMenuEntry &entry : menu) {
            if (entry.key == QLatin1String("toggle_monitoring"))
                return entry.checked;
        }
        return false;
    }
    // A click on the entry with this key, as the desktop reports it. A check-box entry ticks or
    // unticks itself first, as a desktop menu does before it reports the click.
    void click(const QString &key)
    {
        for (TrayMenuEntry &entry : menu) {
            if (entry.key == key && entry.kind == TrayMenuEntry::Kind::checkBox)
                entry.checked = !entry.checked;
        }
        if (listener)
            listener->onTrayMenuItemClick(idOf(key));
    }

    TrayListener *listener = nullptr;
    QString icon, toolTip;
    QList<TrayMenuEntry> menu;
    int popUps = 0, destroyed = 0, lastId = 0;
    bool failIcon = false, failDestroy = false;
};
