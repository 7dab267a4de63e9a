#pragma once

#include <QString>
#include <QStringView>
#include <stdexcept>

namespace os {

// A desktop action that did not happen; the message is what the caller shows.
class DesktopActionError : public std::runtime_error {
public:
    explicit DesktopActionError(const QString &message);
    const QString &message() const { return _message; }

private:
    QString _message;
};

// An argument the action refuses outright (an address that is not https).
class InvalidArgumentError : public DesktopActionError {
public:
    InvalidArgumentError(const QString &argumentName, const QString &message);
    const QString &argumentName() const { return _argumentName; }

private:
    QString _argumentName;
};

// Replaces each %NAME% whose variable is set (names without regard to case) by its value;
// references to unset variables stay as written.
QString expandEnvironmentReferences(const QString &text);

// The form a path takes before it is handed to the shell: "/" as "\", trimmed, %NAME%
// expanded. Empty when nothing is left.
QString normaliseShellPath(const QString &path);

// "\..." (which includes network paths) or "X:\...".
bool isAbsoluteShellPath(QStringView path);

// A path must reach the shell as one operand: a double quote would end it early and no
// file name holds a control character.
bool isShellSafePath(QStringView path);

// The shell actions offered on an item. Each either happens or throws DesktopActionError with
// the text to show. On Windows they call the shell; elsewhere the simulated machine checks
// what Windows would check and records the action in its journal.
class DesktopActions {
public:
    // Explorer on the item's folder with the item selected.
    static void openPathInExplorer(const QString &path);
    // Explorer on a folder, which must exist and be a folder.
    static void openFolderInExplorer(const QString &folderPath);
    // The shell's properties dialog of a file.
    static void showFileProperties(const QString &path);
    // A management console of the system folder in mmc.exe ("services.msc").
    static void openMmcSnapIn(const QString &snapInFileName);
    static void openServicesConsole();
    static void openTaskSchedulerConsole();
    static void openTaskManager();
};

// The default browser. Only https addresses are opened.
class WebCommands {
public:
    // Throws InvalidArgumentError naming "url" unless the address parses with the scheme
    // https and a host; DesktopActionError when the browser cannot be opened.
    static void openUrl(const QString &address);
    // The web-search page for the text, every "+" in it read as a blank. The text goes to a
    // public site: callers pass names and paths, never a variable's value.
    static void searchOnline(const QString &text);
    // The address searchOnline opens.
    static QString searchUrl(const QString &text);
};

// Online guide pages on the program's web site. The kinds are given by their JSON texts
// ("STARTUP_APPLICATION", "entryCreate", ...); an unknown or empty text links to the page
// without a fragment.
QString buildAlertGuideUrl(QStringView eventType, QStringView sourceType);
QString buildPageGuideUrl(QStringView pageTitle);

} // namespace os
