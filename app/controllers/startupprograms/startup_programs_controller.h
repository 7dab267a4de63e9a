#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "controllers/base/base_controller.h"
#include "models/startup/startup_entity.h"

// The Startup Apps page's controller: filters the engine's startup store for the page, changes
// and removes entries in Windows while they are held in the engine's pending-change list, and
// writes a successful change into the store at once, so the program's own change raises no
// alert.
class StartupProgramsController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<StartupEntity>;
    using EntryPtr = std::shared_ptr<StartupEntity>;

    // Hands the page the store's rows whenever a collection of its source completes.
    explicit StartupProgramsController(CentralEventProcessor &engine, QObject *parent = nullptr);

    // Keeps the page's callback and starts a collection; the page is handed the store's list
    // when it completes.
    void refreshStartup(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items)
    {
        refreshAnswered();
        _tableCallback.call(items);
    }

    // The store's search, without the Registry, Folder or Store entries switched off.
    TableCallback::List getVisibleEntries(const QString &search, bool showFolder, bool showRegistry,
                                          bool showStore) const;

    // Fails with LiveChangeRefused, Windows' answer (such as "Access denied") as its message.
    QCoro::Task<> setEnabled(EntryPtr entry, bool enabled);
    // Deletes the entry from Windows, then from the store; a refused removal propagates its
    // ItemNotRemovedException and leaves the store as it was.
    QCoro::Task<> removeEntry(EntryPtr entry);
    QCoro::Task<> setUserNotes(EntryPtr entry, QString text);
    QCoro::Task<> setAlwaysIgnore(EntryPtr entry, bool flag);

    // The program the entry starts: the executable in its command, else in its path.
    static QString programPath(const StartupEntity &entry);
    // The text programPath reads the executable from.
    static const QString &launchText(const StartupEntity &entry)
    {
        return entry.command.isEmpty() ? entry.applicationPathName : entry.command;
    }
    static inline const QString noPathText = QStringLiteral("No path available for this startup entry");
    // Shell actions fail with os::DesktopActionError carrying the text to show.
    QCoro::Task<> openInExplorer(EntryPtr entry);
    QCoro::Task<> showProperties(EntryPtr entry);
    bool canShowProperties(const StartupEntity &entry) const { return !programPath(entry).isEmpty(); }
    // by "Path": the entry's path with doubled backslashes as "/"; otherwise its name.
    QCoro::Task<> searchOnline(EntryPtr entry, QString by);
    // The text handed to the web search, words joined by "+".
    static QString searchQuery(const StartupEntity &entry, const QString &by);
    QCoro::Task<> openTaskManager();

    // What collectionFailed says of a failed startup collection.
    static inline const QString collectionFailedText =
        QStringLiteral("The collection of Windows startup applications failed");

private:
    TableCallback _tableCallback;
};
