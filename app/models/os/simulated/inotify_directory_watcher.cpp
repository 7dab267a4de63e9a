#include "models/os/simulated/inotify_directory_watcher.h"

#ifndef Q_OS_WIN

#include "services/log.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

namespace {

constexpr quint32 watchMask = IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

const QString &keyOf(const QString &path)
{
    return path;
}

const QString &keyOf(const std::pair<const QString, int> &entry)
{
    return entry.first;
}

// The entries below a folder in a sorted container of paths: one contiguous range.
template <typename Container> auto subtree(Container &c, const QString &folder)
{
    const QString prefix = folder + QLatin1Char('/');
    const auto first = c.lower_bound(prefix);
    auto last = first;
    while (last != c.end() && keyOf(*last).startsWith(prefix))
        ++last;
    return std::pair{first, last};
}

bool isRealDirectory(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

InotifyDirectoryWatcher::InotifyDirectoryWatcher(QObject *parent) : DirectoryWatcher(parent)
{
}

InotifyDirectoryWatcher::~InotifyDirectoryWatcher()
{
    stop();
}

bool InotifyDirectoryWatcher::start(const QString &hostFolder, QString *error)
{
    stop();
    _fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0) {
        if (error)
            *error = QStringLiteral("inotify_init1: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    _root = QDir::cleanPath(hostFolder);
    // Probed first so that a missing folder is reported with its own reason.
    if (::inotify_add_watch(_fd, QFile::encodeName(_root).constData(), watchMask & ~IN_DONT_FOLLOW) < 0) {
        const int err = errno;
        if (error)
            *error = QStringLiteral("Cannot watch ") + _root + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(err));
        stop();
        return false;
    }
    Changes ignored;
    addTree(_root, false, ignored);
    _notifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &InotifyDirectoryWatcher::readEvents);
    return true;
}

void InotifyDirectoryWatcher::stop()
{
    if (_notifier) {
        _notifier->setEnabled(false);
        delete _notifier;
        _notifier = nullptr;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    _pathByWatch.clear();
    _watchByPath.clear();
    _files.clear();
}

void InotifyDirectoryWatcher::deliverQueued()
{
    readEvents();
}

void InotifyDirectoryWatcher::readEvents()
{
    // Aligned as the kernel's records are.
    alignas(inotify_event) char buffer[64 * 1024];
    while (_fd >= 0) {
        const ssize_t n = ::read(_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        Changes out;
        for (ssize_t offset = 0; offset < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            handleEvent(event->wd, event->mask, name, out);
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
        deliver(out);
    }
}

void InotifyDirectoryWatcher::deliver(const Changes &changes)
{
    // A receiver may stop or delete the watcher; nothing is reported after that.
    QPointer<InotifyDirectoryWatcher> self(this);
    for (const DirectoryChange &change : changes) {
        if (!self || _fd < 0)
            return;
        Q_EMIT changed(change);
    }
}

void InotifyDirectoryWatcher::handleEvent(int wd, quint32 mask, const QString &name, Changes &out)
{
    if (mask & IN_Q_OVERFLOW) {
        Log(QStringLiteral("DirectoryWatcher")).warning(QStringLiteral("Change notifications lost under ") + _root);
        resynchronise(out);
        out.push_back({DirectoryChange::Kind::Overflow, {}});
        return;
    }
    const auto found = _pathByWatch.find(wd);
    if (found == _pathByWatch.end())
        return; // a watch already forgotten (its folder left the tree)
    const QString folder = found->second;

    if (mask & IN_IGNORED) {
        forgetWatch(wd);
        return;
    }
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A subfolder's departure is handled through its parent; only the root matters here.
        if (folder == _root)
            Log(QStringLiteral("DirectoryWatcher"))
                .warning(QStringLiteral("The watched folder was removed or moved: ") + _root);
        return;
    }
    if (name.isEmpty())
        return;
    const QString path = folder + QLatin1Char('/') + name;

    if (mask & IN_ISDIR) {
        if (mask & (IN_CREATE | IN_MOVED_TO))
            addTree(path, true, out);
        else if (mask & (IN_DELETE | IN_MOVED_FROM))
            removeTree(path, out);
        return;
    }
    if (mask & IN_CREATE) {
        // Already reported when the scan of a new folder found it.
        if (_files.insert(path).second)
            out.push_back({DirectoryChange::Kind::Added, path});
    } else if (mask & IN_MOVED_TO) {
        _files.insert(path);
        out.push_back({DirectoryChange::Kind::Added, path});
    } else if (mask & IN_MODIFY) {
        _files.insert(path);
        out.push_back({DirectoryChange::Kind::Modified, path});
    } else if (mask & (IN_DELETE | IN_MOVED_FROM)) {
        _files.erase(path);
        out.push_back({DirectoryChange::Kind::Removed, path});
    }
}

void InotifyDirectoryWatcher::addTree(const QString &path, bool report, Changes &out, std::set<QString> *visited)
{
    const QByteArray encoded = QFile::encodeName(path);
    // The root may be reached through a link; links inside the tree are not followed.
    const quint32 mask = path == _root ? watchMask & ~IN_DONT_FOLLOW : watchMask;
    const int wd = ::inotify_add_watch(_fd, encoded.constData(), mask);
    if (wd < 0) {
        // ENOENT and ENOTDIR: the folder left again before it could be watched.
        if (errno != ENOENT && errno != ENOTDIR)
            Log(QStringLiteral("DirectoryWatcher"))
                .warning(QStringLiteral("Cannot watch ") + path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The same folder seen again (its creation event after its parent's scan) keeps its watch.
    const auto previous = _pathByWatch.find(wd);
    if (previous != _pathByWatch.end() && previous->second != path)
        _watchByPath.erase(previous->second);
    _pathByWatch[wd] = path;
    _watchByPath[path] = wd;
    if (visited)
        visited->insert(path);

    // Files made before the watch existed would otherwise never be reported.
    DIR *dir = ::opendir(encoded.constData());
    if (!dir)
        return;
    std::vector<QString> subfolders;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString child = path + QLatin1Char('/') + QFile::decodeName(entry->d_name);
        const bool isDir = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isRealDirectory(child));
        if (isDir) {
            subfolders.push_back(child);
        } else if (_files.insert(child).second && report) {
            out.push_back({DirectoryChange::Kind::Added, child});
        }
    }
    ::closedir(dir);
    for (const QString &sub : subfolders)
        addTree(sub, report, out, visited);
}

void InotifyDirectoryWatcher::removeTree(const QString &path, Changes &out)
{
    const auto [firstFile, lastFile] = subtree(_files, path);
    for (auto it = firstFile; it != lastFile; ++it)
        out.push_back({DirectoryChange::Kind::Removed, *it});
    _files.erase(firstFile, lastFile);

    std::vector<int> watches;
    if (const auto self = _watchByPath.find(path); self != _watchByPath.end())
        watches.push_back(self->second);
    const auto [firstDir, lastDir] = subtree(_watchByPath, path);
    for (auto it = firstDir; it != lastDir; ++it)
        watches.push_back(it->second);
    for (int wd : watches) {
        // A folder moved out is still there and still watched: end the watch explicitly.
        ::inotify_rm_watch(_fd, wd);
        forgetWatch(wd);
    }
}

void InotifyDirectoryWatcher::forgetWatch(int wd)
{
    const auto found = _pathByWatch.find(wd);
    if (found == _pathByWatch.end())
        return;
    const auto byPath = _watchByPath.find(found->second);
    if (byPath != _watchByPath.end() && byPath->second == wd)
        _watchByPath.erase(byPath);
    _pathByWatch.erase(found);
}

void InotifyDirectoryWatcher::resynchronise(Changes &out)
{
    const std::set<QString> before = std::move(_files);
    _files.clear();
    std::set<QString> visited;
    Changes ignored;
    addTree(_root, false, ignored, &visited);

    std::vector<int> gone;
    for (const auto &[path, wd] : _watchByPath) {
        if (!visited.contains(path))
            gone.push_back(wd);
    }
    for (int wd : gone) {
        ::inotify_rm_watch(_fd, wd);
        forgetWatch(wd);
    }
    for (const QString &path : before) {
        if (!_files.contains(path))
            out.push_back({DirectoryChange::Kind::Removed, path});
    }
    for (const QString &path : _files) {
        if (!before.contains(path))
            out.push_back({DirectoryChange::Kind::Added, path});
    }
}

std::unique_ptr<DirectoryWatcher> createDirectoryWatcher()
{
    return std::make_unique<InotifyDirectoryWatcher>();
}

} // namespace os

#endif
