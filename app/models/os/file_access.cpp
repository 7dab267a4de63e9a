#include "models/os/file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "models/os/host_paths.h"
#include "services/log.h"

namespace os {

namespace {

bool isDrivePath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:([\\/]|$))"));
    return drive.match(path).hasMatch();
}

QString childPath(const QString &parent, const QString &name)
{
    const QChar separator = isDrivePath(parent) ? QLatin1Char('\\') : QLatin1Char('/');
    if (parent.endsWith(separator))
        return parent + name;
    return parent + separator + name;
}

// Windows says "Access is denied.", Linux "Permission denied"; both are the same outcome.
FileOutcome failure(const QString &systemText)
{
    const QString lower = systemText.toLower();
    if (lower.contains(QLatin1String("access is denied")) || lower.contains(QLatin1String("permission denied")))
        return {FileStatus::accessDenied, accessDeniedText};
    return {FileStatus::failed, systemText};
}

FileOutcome denied()
{
    return {FileStatus::accessDenied, accessDeniedText};
}

} // namespace

QString fileSystemPath(const QString &path)
{
    return isDrivePath(path) ? toHostPath(path) : path;
}

bool isVisibleFile(const QString &path)
{
    const QFileInfo info(fileSystemPath(path));
    return info.exists() && !info.isDir() && !isAccessDenied(path);
}

bool isDirectory(const QString &path)
{
    return QFileInfo(fileSystemPath(path)).isDir();
}

FileRead readFile(const QString &path)
{
    FileRead read;
    const QString host = fileSystemPath(path);
    const QFileInfo info(host);
    if (host.isEmpty() || !info.exists()) {
        read.status = FileStatus::notFound;
        read.error = QStringLiteral("The system cannot find the file specified.");
        return read;
    }
    if (isAccessDenied(path)) {
        static_cast<FileOutcome &>(read) = denied();
        return read;
    }
    QFile file(host);
    if (!file.open(QIODevice::ReadOnly)) {
        static_cast<FileOutcome &>(read) = failure(file.errorString());
        return read;
    }
    read.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        read.bytes.clear();
        static_cast<FileOutcome &>(read) = failure(file.errorString());
    }
    return read;
}

DirectoryListing listDirectory(const QString &path)
{
    DirectoryListing listing;
    const QString host = fileSystemPath(path);
    const QFileInfo info(host);
    if (host.isEmpty() || !info.isDir()) {
        listing.status = FileStatus::notFound;
        listing.error = QStringLiteral("The system cannot find the path specified.");
        return listing;
    }
    if (isAccessDenied(path) || !info.isReadable()) {
        static_cast<FileOutcome &>(listing) = denied();
        return listing;
    }
    const QDir dir(host);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString child = childPath(path, entry.fileName());
        listing.entries << child;
        if (entry.isDir())
            listing.folders << child;
    }
    return listing;
}

FileOutcome copyFile(const QString &source, const QString &target)
{
    const FileRead read = readFile(source);
    if (!read.ok())
        return read;
    return writeFile(target, read.bytes);
}

FileOutcome writeFile(const QString &path, const QByteArray &bytes)
{
    if (isAccessDenied(path))
        return denied();
    const QString host = fileSystemPath(path);
    if (host.isEmpty())
        return {FileStatus::failed, QStringLiteral("not a local path: ") + path};
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failure(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failure(file.errorString());
    return {};
}

FileOutcome makeDirectories(const QString &path)
{
    if (isAccessDenied(path))
        return denied();
    const QString host = fileSystemPath(path);
    if (host.isEmpty())
        return {FileStatus::failed, QStringLiteral("not a local path: ") + path};
    if (!QDir().mkpath(host))
        return {FileStatus::failed, QStringLiteral("The folder cannot be created: ") + path};
    return {};
}

namespace {

void gatherFolders(const QString &folder, QStringList &folders)
{
    const DirectoryListing listing = listDirectory(folder);
    for (const QString &sub : listing.folders) {
        folders << sub;
        gatherFolders(sub, folders);
    }
}

} // namespace

QStringList allAccessibleFiles(const QString &folder)
{
    static const Log log(QStringLiteral("OsCommands"));
    QStringList folders;
    gatherFolders(folder, folders);
    folders << folder;

    QStringList files;
    for (const QString &each : folders) {
        const DirectoryListing listing = listDirectory(each);
        if (listing.status == FileStatus::notFound)
            continue;
        if (!listing.ok()) {
            log.e(QStringLiteral("Error accessing directory: ") + each, listing.error);
            continue;
        }
        const QSet<QString> subfolders(listing.folders.begin(), listing.folders.end());
        for (const QString &entry : listing.entries) {
            if (!subfolders.contains(entry))
                files << entry;
        }
    }
    return files;
}

} // namespace os
