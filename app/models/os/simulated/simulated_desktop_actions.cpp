#include "models/os/desktop_actions_platform.h"

#ifndef Q_OS_WIN

#include "models/os/host_paths.h"
#include "models/os/simulated/simulated_machine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

// The simulated desktop opens nothing: it checks what the Windows shell would check on the
// simulated drive tree and records each action that Windows would carry out in winsim's
// journal, where tests and the winsim tools read it.
namespace os::desktop_platform {
namespace {

// Windows' own codes for a missing file or folder.
const QString fileNotFound = QStringLiteral("2");
const QString pathNotFound = QStringLiteral("3");
const QString fileNotFoundHresult = QStringLiteral("0x80070002");

void appendToJournal(const char *action, const QStringList &argv)
{
    winsim::Json line;
    line["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    line["persona"] = "desktop";
    line["action"] = action;
    line["argv"] = winsim::Json::array();
    for (const QString &arg : argv)
        line["argv"].push_back(winsim::jsonText(arg));
    try {
        simulated::machine().appendJournal(line);
    } catch (const std::exception &) {
        // The action itself was carried out; only its record is missing.
    }
}

// What the shell finds at a Windows path of the simulated drive tree; an empty info when
// the path lies outside it (network paths, other drives).
QFileInfo lookUp(const QString &path)
{
    const QString host = toHostPath(path);
    return host.isEmpty() ? QFileInfo() : QFileInfo(host);
}

QString missingCode(const QString &path)
{
    const QString host = toHostPath(path);
    if (!host.isEmpty() && QFileInfo(host).absoluteDir().exists())
        return fileNotFound;
    return pathNotFound;
}

QString systemFile(const QString &fileName)
{
    return systemFolder() + u'\\' + fileName;
}

} // namespace

QString systemFolder()
{
    return QStringLiteral("C:\\Windows\\System32");
}

CallResult selectInExplorer(const QString &path)
{
    if (!lookUp(path).exists())
        return CallResult::failed(fileNotFoundHresult);
    appendToJournal("openPathInExplorer", {path});
    return {};
}

CallResult exploreFolder(const QString &path)
{
    const QFileInfo info = lookUp(path);
    if (!info.exists())
        return CallResult::failed(missingCode(path));
    if (!info.isDir())
        return {CallResult::Status::notAFolder, {}};
    appendToJournal("openFolderInExplorer", {path});
    return {};
}

CallResult showFileProperties(const QString &path)
{
    if (!lookUp(path).exists())
        return CallResult::failed(fileNotFound);
    appendToJournal("showFileProperties", {path});
    return {};
}

CallResult openMmcSnapIn(const QString &snapInFileName)
{
    appendToJournal("openMmcSnapIn", {systemFile(QStringLiteral("mmc.exe")), systemFile(snapInFileName)});
    return {};
}

CallResult openTaskManager()
{
    appendToJournal("openTaskManager", {systemFile(QStringLiteral("taskmgr.exe"))});
    return {};
}

CallResult openUrl(const QString &url)
{
    appendToJournal("openUrl", {url});
    return {};
}

} // namespace os::desktop_platform

#endif
