#pragma once

#include "models/base/event_message.h"
#include "models/os/directory_watcher.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Watches one Windows folder and its subfolders through the platform watcher and turns
// what it reports into EventMessage values carrying Windows paths.
class DirectoryWatchService : public QObject {
    Q_OBJECT

public:
    // Starts watching at once. A folder that cannot be watched is logged; the service then
    // simply reports nothing. A watcher may be handed in (tests); otherwise the platform's.
    explicit DirectoryWatchService(const QString &folder, std::unique_ptr<os::DirectoryWatcher> watcher = nullptr,
                                   QObject *parent = nullptr);
    ~DirectoryWatchService() override;

    const QString &folder() const { return _folder; }
    bool isWatching() const { return _watching; }

    // Every file now under the folder, Windows paths, sorted.
    QStringList files() const;

    // Hands on whatever the platform has already queued (see DirectoryWatcher).
    void deliverQueued();

    // Ends the watch; nothing is emitted afterwards.
    void shutdown();

    static EventType eventTypeFor(os::DirectoryChange::Kind kind);

Q_SIGNALS:
    void eventReceived(const EventMessage &event);
    // The platform lost notifications: changes may have been missed (see DirectoryWatcher).
    void overflowed();

private:
    void onChange(const os::DirectoryChange &change);

    QString _folder;
    QString _hostFolder;
    std::unique_ptr<os::DirectoryWatcher> _watchSubscription;
    bool _watching = false;
};
