#include "models/os/directory_watch_service.h"

#include "models/os/host_paths.h"
#include "services/log.h"

#include <QDirIterator>

#include <algorithm>

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("DirectoryWatchService"));
    return instance;
}

} // namespace

DirectoryWatchService::DirectoryWatchService(const QString &folder, std::unique_ptr<os::DirectoryWatcher> watcher,
                                             QObject *parent)
    : QObject(parent), _folder(folder), _hostFolder(os::toHostPath(folder)),
      _watchSubscription(watcher ? std::move(watcher) : os::createDirectoryWatcher())
{
    connect(_watchSubscription.get(), &os::DirectoryWatcher::changed, this, &DirectoryWatchService::onChange);
    QString error;
    if (_hostFolder.isEmpty()) {
        error = QStringLiteral("not a folder path");
    } else {
        _watching = _watchSubscription->start(_hostFolder, &error);
    }
    if (_watching)
        log().info(QStringLiteral("Watching ") + _folder);
    else
        log().e(QStringLiteral("Cannot watch ") + _folder, error);
}

DirectoryWatchService::~DirectoryWatchService()
{
    shutdown();
}

QStringList DirectoryWatchService::files() const
{
    QStringList out;
    if (_hostFolder.isEmpty())
        return out;
    QDirIterator it(_hostFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString windowsPath = os::toWindowsPath(it.next());
        if (!windowsPath.isEmpty())
            out.append(windowsPath);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void DirectoryWatchService::deliverQueued()
{
    if (_watching)
        _watchSubscription->deliverQueued();
}

void DirectoryWatchService::shutdown()
{
    if (!_watchSubscription)
        return;
    _watchSubscription->disconnect(this);
    _watchSubscription->stop();
    _watching = false;
}

EventType DirectoryWatchService::eventTypeFor(os::DirectoryChange::Kind kind)
{
    switch (kind) {
    case os::DirectoryChange::Kind::Added:
        return EventType::ENTRY_CREATE;
    case os::DirectoryChange::Kind::Modified:
        return EventType::ENTRY_MODIFY;
    default:
        return EventType::ENTRY_DELETE;
    }
}

void DirectoryWatchService::onChange(const os::DirectoryChange &change)
{
    if (!_watching)
        return;
    if (change.kind == os::DirectoryChange::Kind::Overflow) {
        log().warning(QStringLiteral("Changes under ") + _folder + QStringLiteral(" were lost; a rescan is needed"));
        Q_EMIT overflowed();
        return;
    }
    const QString windowsPath = os::toWindowsPath(change.path);
    if (windowsPath.isEmpty())
        return;
    Q_EMIT eventReceived(EventMessage(eventTypeFor(change.kind), windowsPath));
}
