#include "models/os/system_theme.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QFile>

#include <sys/stat.h>

#include <mutex>

#include "models/os/simulated/simulated_machine.h"

namespace os {
namespace {

// What identifies one version of the registry file: winsim replaces the file by a rename at
// every write, so a new version has a new inode, and a change in place a new time or size.
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileVersion &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileVersion versionOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool readPrefersDark()
{
    const winsim::Registry registry = simulated::registry();
    const winsim::RegistryKey *key =
        registry.key(QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"));
    const winsim::RegistryValue *value = key ? key->value(QStringLiteral("AppsUseLightTheme")) : nullptr;
    // Windows reads the value as a DWORD; any other kind is unreadable and counts as light.
    return value && value->kind == winsim::ValueKind::DWord && value->number == 0;
}

} // namespace

bool systemPrefersDark()
{
    // Asked every few seconds on the GUI thread, while the registry file may hold a hundred
    // thousand values: it is read again only when it is another file than last time.
    static std::mutex mutex;
    static QString lastPath;
    static FileVersion lastVersion;
    static bool lastAnswer = false;
    const QString path = simulated::machine().statePath(QStringLiteral("registry.json"));
    const std::lock_guard lock(mutex);
    const FileVersion version = versionOf(path);
    if (path == lastPath && version.exists && version == lastVersion)
        return lastAnswer;
    lastAnswer = readPrefersDark();
    lastPath = path;
    lastVersion = version;
    return lastAnswer;
}

} // namespace os

#endif
