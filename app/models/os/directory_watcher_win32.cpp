#include "models/os/directory_watcher.h"

#ifdef Q_OS_WIN

#include "models/os/windows/win32_directory_watch.h"

#include <QDir>
#include <QMetaObject>

namespace os {

namespace {

// Carries the watch thread's reports onto the owner's event loop. Reports still queued
// when the adapter goes are dropped with it (the adapter is their context object).
class Win32DirectoryWatcher : public DirectoryWatcher {
public:
    ~Win32DirectoryWatcher() override { stop(); }

    bool start(const QString &hostFolder, QString *error) override
    {
        stop();
        _running = true;
        std::wstring reason;
        const bool started = _watch.start(
            QDir::toNativeSeparators(hostFolder).toStdWString(),
            [this](const win32::DirectoryChangeEvent &event) {
                const DirectoryChange change{kindOf(event.kind), QString::fromStdWString(event.path)};
                QMetaObject::invokeMethod(
                    this,
                    [this, change] {
                        if (_running)
                            Q_EMIT changed(change);
                    },
                    Qt::QueuedConnection);
            },
            &reason);
        if (!started) {
            _running = false;
            if (error)
                *error = QString::fromStdWString(reason);
        }
        return started;
    }

    void stop() override
    {
        _running = false;
        _watch.stop();
    }

private:
    static DirectoryChange::Kind kindOf(win32::DirectoryChangeEvent::Kind kind)
    {
        switch (kind) {
        case win32::DirectoryChangeEvent::Kind::Added:
            return DirectoryChange::Kind::Added;
        case win32::DirectoryChangeEvent::Kind::Modified:
            return DirectoryChange::Kind::Modified;
        case win32::DirectoryChangeEvent::Kind::Removed:
            return DirectoryChange::Kind::Removed;
        case win32::DirectoryChangeEvent::Kind::Overflow:
            break;
        }
        return DirectoryChange::Kind::Overflow;
    }

    win32::DirectoryWatch _watch;
    bool _running = false; // read only on the owner's thread
};

} // namespace

std::unique_ptr<DirectoryWatcher> createDirectoryWatcher()
{
    return std::make_unique<Win32DirectoryWatcher>();
}

} // namespace os

#endif
