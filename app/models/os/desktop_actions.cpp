#include "models/os/desktop_actions.h"

#include "models/os/desktop_actions_platform.h"
#include "models/os/windows_environment.h"
#include "models/settings/build_config.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace os {
namespace {

using desktop_platform::CallResult;

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool isPlainFileName(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        if (isControl(c) || c == u'"' || c == u'\\' || c == u'/' || c == u':')
            return false;
    }
    return true;
}

// The texts of one shell action that takes a path.
struct PathTexts {
    const char *empty;
    const char *refused;
    const char *notAbsolute; // null: the action takes relative paths too
    const char *failed;
};

constexpr PathTexts selectTexts{"No path available", "Path contains a double quote or a control character",
                                "Path must be absolute: ", "Windows could not open the file location (code "};
constexpr PathTexts folderTexts{"No folder path available",
                                "Folder path contains a double quote or a control character",
                                "Folder path must be absolute: ", "Windows could not open the folder (code "};
constexpr PathTexts propertiesTexts{"No path available", "Path contains a double quote or a control character", nullptr,
                                    "Windows could not open file properties (code "};

QString checkedPath(const QString &input, const PathTexts &texts)
{
    const QString path = normaliseShellPath(input);
    if (path.isEmpty())
        throw DesktopActionError(QString::fromLatin1(texts.empty));
    if (!isShellSafePath(path))
        throw DesktopActionError(QString::fromLatin1(texts.refused));
    if (texts.notAbsolute && !isAbsoluteShellPath(path))
        throw DesktopActionError(QString::fromLatin1(texts.notAbsolute) + path);
    return path;
}

void throwUnlessDone(const CallResult &result, const PathTexts &texts, const QString &path)
{
    switch (result.status) {
    case CallResult::Status::done:
        return;
    case CallResult::Status::refusedPath:
        throw DesktopActionError(QString::fromLatin1(texts.refused));
    case CallResult::Status::notAFolder:
        throw DesktopActionError(QStringLiteral("Not a folder: ") + path);
    case CallResult::Status::failed:
        break;
    }
    throw DesktopActionError(QString::fromLatin1(texts.failed) + result.code + u')');
}

void throwUnlessStarted(const CallResult &result, const QString &what)
{
    if (!result.ok())
        throw DesktopActionError(QStringLiteral("Windows could not start ") + what + QStringLiteral(" (code ") +
                                 result.code + u')');
}

QString siteAddress(QStringView path, QStringView fragment)
{
    QString address = QStringLiteral("https://") + QLatin1String(BuildConfig::updateSiteHost);
    address += path;
    if (!fragment.isEmpty()) {
        address += u'#';
        address += fragment;
    }
    return address;
}

} // namespace

DesktopActionError::DesktopActionError(const QString &message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

InvalidArgumentError::InvalidArgumentError(const QString &argumentName, const QString &message)
    : DesktopActionError(message), _argumentName(argumentName)
{
}

QString expandEnvironmentReferences(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString result;
    qsizetype copied = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        const auto value = windowsVariable(match.captured(1));
        result += value ? *value : match.captured(0);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString normaliseShellPath(const QString &path)
{
    if (path.isEmpty())
        return {};
    QString text = path;
    text.replace(u'/', u'\\');
    return expandEnvironmentReferences(text.trimmed());
}

bool isAbsoluteShellPath(QStringView path)
{
    if (path.startsWith(u'\\'))
        return true;
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 0x80 && path[1] == u':' && path[2] == u'\\';
}

bool isShellSafePath(QStringView path)
{
    for (QChar c : path) {
        if (c == u'"' || isControl(c))
            return false;
    }
    return true;
}

void DesktopActions::openPathInExplorer(const QString &path)
{
    const QString checked = checkedPath(path, selectTexts);
    throwUnlessDone(desktop_platform::selectInExplorer(checked), selectTexts, checked);
}

void DesktopActions::openFolderInExplorer(const QString &folderPath)
{
    const QString checked = checkedPath(folderPath, folderTexts);
    throwUnlessDone(desktop_platform::exploreFolder(checked), folderTexts, checked);
}

void DesktopActions::showFileProperties(const QString &path)
{
    const QString checked = checkedPath(path, propertiesTexts);
    throwUnlessDone(desktop_platform::showFileProperties(checked), propertiesTexts, checked);
}

void DesktopActions::openMmcSnapIn(const QString &snapInFileName)
{
    // Only consoles of the system folder: a path from elsewhere could be any document.
    if (!isPlainFileName(snapInFileName))
        throw DesktopActionError(QStringLiteral("Not a console of the system folder: ") + snapInFileName);
    throwUnlessStarted(desktop_platform::openMmcSnapIn(snapInFileName), QStringLiteral("the console"));
}

void DesktopActions::openServicesConsole()
{
    openMmcSnapIn(QStringLiteral("services.msc"));
}

void DesktopActions::openTaskSchedulerConsole()
{
    openMmcSnapIn(QStringLiteral("taskschd.msc"));
}

void DesktopActions::openTaskManager()
{
    throwUnlessStarted(desktop_platform::openTaskManager(), QStringLiteral("Task Manager"));
}

void WebCommands::openUrl(const QString &address)
{
    const QUrl url(address);
    // QUrl lower-cases the scheme, so "HTTPS://" passes and "http://" does not.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        throw InvalidArgumentError(QStringLiteral("url"), QStringLiteral("Must be an https URL: ") + address);
    const CallResult result = desktop_platform::openUrl(url.toString(QUrl::FullyEncoded));
    if (!result.ok())
        throw DesktopActionError(QStringLiteral("The browser could not be opened (code ") + result.code + u')');
}

QString WebCommands::searchUrl(const QString &text)
{
    QString term = text;
    term.replace(u'+', u' ');
    // QUrlQuery takes "%" as the start of an escape and would pass "%41" on as "A".
    term.replace(u'%', QStringLiteral("%25"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), term);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QLatin1String(BuildConfig::webSearchHost));
    url.setPath(QStringLiteral("/search"));
    // Blanks travel as "+", as search forms send them. Every "%" of the encoded query starts a
    // triplet, and no "+" is left in the term, so this touches only the blanks.
    QString encodedQuery = query.query(QUrl::FullyEncoded);
    encodedQuery.replace(QStringLiteral("%20"), QStringLiteral("+"));
    url.setQuery(encodedQuery, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

void WebCommands::searchOnline(const QString &text)
{
    openUrl(searchUrl(text));
}

QString buildAlertGuideUrl(QStringView eventType, QStringView sourceType)
{
    QStringView source;
    if (sourceType == u"STARTUP_APPLICATION")
        source = u"startup";
    else if (sourceType == u"service")
        source = u"service";
    else if (sourceType == u"SCHEDULED_TASK")
        source = u"task";
    else if (sourceType == u"ENVIRONMENT_VARIABLE")
        source = u"environment";

    QStringView event;
    if (eventType == u"entryCreate")
        event = u"new";
    else if (eventType == u"entryModify")
        event = u"changed";
    else if (eventType == u"entryDelete")
        event = u"deleted";

    if (source.isEmpty() || event.isEmpty())
        return siteAddress(u"/guides/alerts/", {});
    return siteAddress(u"/guides/alerts/", QString(source.toString() + u'-' + event.toString()));
}

QString buildPageGuideUrl(QStringView pageTitle)
{
    if (pageTitle == u"Settings")
        return siteAddress(u"/guides/settings/", {});
    QStringView fragment;
    if (pageTitle == u"Scheduled Tasks")
        fragment = u"task";
    else if (pageTitle == u"Startup Apps")
        fragment = u"startup";
    else if (pageTitle == u"Services")
        fragment = u"service";
    else if (pageTitle == u"Environment")
        fragment = u"environment";
    return siteAddress(u"/guides/alerts/", fragment);
}

} // namespace os
