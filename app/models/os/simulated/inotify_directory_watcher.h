#pragma once

#include "models/os/directory_watcher.h"

#include <QString>

#include <map>
#include <set>
#include <vector>

class QSocketNotifier;

namespace os {

// The recursive watcher over inotify. inotify watches one folder at a time, so every
// subfolder gets its own watch as it appears, and the watcher keeps the tree's files to
// report the contents of a folder that is moved out. Notifications are read on the event
// loop through a socket notifier.
class InotifyDirectoryWatcher : public DirectoryWatcher {
    Q_OBJECT

public:
    explicit InotifyDirectoryWatcher(QObject *parent = nullptr);
    ~InotifyDirectoryWatcher() override;

    bool start(const QString &hostFolder, QString *error = nullptr) override;
    void stop() override;
    void deliverQueued() override;

private:
    using Changes = std::vector<DirectoryChange>;

    void readEvents();
    void handleEvent(int wd, quint32 mask, const QString &name, Changes &out);
    // Watches the folder and every folder below it; files not yet known are added to the
    // tree and, when report is set, reported as added. Visited folders go into visited.
    void addTree(const QString &path, bool report, Changes &out, std::set<QString> *visited = nullptr);
    // Forgets the folder's watches and reports each file it held as removed.
    void removeTree(const QString &path, Changes &out);
    // After lost notifications: walks the tree again and reports the difference.
    void resynchronise(Changes &out);
    void forgetWatch(int wd);
    void deliver(const Changes &changes);

    int _fd = -1;
    QSocketNotifier *_notifier = nullptr;
    QString _root;
    std::map<int, QString> _pathByWatch;
    std::map<QString, int> _watchByPath;
    std::set<QString> _files;
};

} // namespace os
