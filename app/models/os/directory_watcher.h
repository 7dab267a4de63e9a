#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

namespace os {

// One change the platform reported under a watched folder. Paths are host paths.
struct DirectoryChange {
    enum class Kind {
        Added,
        Modified,
        Removed,
        // The platform dropped notifications: some changes were lost and only a rescan can
        // tell what happened. The path is empty.
        Overflow,
    };
    Kind kind = Kind::Modified;
    QString path;

    bool operator==(const DirectoryChange &) const = default;
};

// Watches a folder and all its subfolders and reports every file (never a folder) that is
// added, modified or removed, on the thread that owns the watcher. A folder that appears
// inside the tree (created or moved in) reports each file it holds as added; a folder that
// leaves it reports each of its files as removed. After an Overflow the watcher has caught
// up with the tree again: files it has missed arriving or leaving are reported as such, but
// modifications in between are unknown to it.
class DirectoryWatcher : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DirectoryWatcher() override = default;

    // Begins watching; false (with the reason in error) when the folder cannot be watched.
    virtual bool start(const QString &hostFolder, QString *error = nullptr) = 0;
    // No change is reported after this returns.
    virtual void stop() = 0;
    // Hands on at once what the platform has already queued, where delivery otherwise
    // waits for the event loop; a no-op where it cannot be done synchronously.
    virtual void deliverQueued() {}

Q_SIGNALS:
    void changed(const os::DirectoryChange &change);
};

// The platform's watcher: ReadDirectoryChangesW on Windows, inotify elsewhere.
std::unique_ptr<DirectoryWatcher> createDirectoryWatcher();

} // namespace os

Q_DECLARE_METATYPE(os::DirectoryChange)
