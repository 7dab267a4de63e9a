/*
 * Changes, removes and annotates startup entries, feeds the page's table and opens shell views of
 * an entry's program. The changing methods return tasks of free coroutines that own copies of the
 * guarded engine pointer, the sources and the entry, so they can outlive the call that began them.
 * Changes to Windows come before the matching store write, and an exception in between leaves that
 * write undone. The shell actions share programPath, where an empty result means there is nothing
 * to open.
 */
#include "controllers/startupprograms/startup_programs_controller.h"

#include "controllers/common/central_event_processor.h"
#include "models/base/item_display_texts.h"
#include "models/base/live_change.h"
#include "models/os/desktop_actions.h"
#include "services/log.h"

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("StartupProgramsController"));
    return instance;
}

using EntryPtr = StartupProgramsController::EntryPtr;

// Reports a refusal by exception rather than by a returned text: the task yields no value, so
// awaiting it without an error means the change and the store write both went through.
QCoro::Task<> changeEnabled(QPointer<CentralEventProcessor> engine, std::shared_ptr<MonitoredSources> windows,
                            EntryPtr entry, bool enabled)
{
    // Lives until the coroutine ends, so the entry stays held through both the change in Windows
    // and the store write, and is let go on an exception too.
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingStartupEntries().hold(entry);
    const QString result = co_await windows->setStartupEnabled(*entry, enabled);
    // Logged first because the require call below throws on a refusal, which skips the rest of the
    // function.
    if (!live_change::succeeded(result))
        log().warning(QStringLiteral("Changing startup entry '") + entry->name + QStringLiteral("' failed"), result);
    live_change::require(result);
    co_await BaseController::engineOf(engine).startupStore().addUpdate(entry);
}

QCoro::Task<> removeFromWindowsAndStore(QPointer<CentralEventProcessor> engine,
                                        std::shared_ptr<MonitoredSources> windows, EntryPtr entry)
{
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingStartupEntries().hold(entry);
    // A throw here leaves the function before the delete, so the store doesn't lose an entry that
    // Windows still has.
    co_await windows->removeFromWindows(*entry);
    co_await BaseController::engineOf(engine).startupStore().deleteItem(entry);
}

QCoro::Task<> store(QPointer<CentralEventProcessor> engine, EntryPtr entry)
{
    co_await BaseController::engineOf(engine).startupStore().addUpdate(entry);
}

} // namespace

StartupProgramsController::StartupProgramsController(CentralEventProcessor &engine, QObject *parent)
    : BaseController(engine, parent)
{
    connect(&engine, &CentralEventProcessor::collectionRowsReady, this, [this](PolledSource source) {
        if (source == PolledSource::startup)
            populateTable(centralEventProcessor().startupStore().items());
    });
    reportFailedCollections(PolledSource::startup, collectionFailedText);
}

void StartupProgramsController::refreshStartup(QObject *page, TableCallback::Callback callback)
{
    // The callback is kept and the answer registered before the collection is requested, so a
    // quick end still finds the page's callback.
    _tableCallback.set(page, std::move(callback));
    answerWhenCollectionEnds(PolledSource::startup,
                             [this] { populateTable(centralEventProcessor().startupStore().items()); });
    requestReportedCollection([this] { centralEventProcessor().refreshStartupApplications(); });
}

StartupProgramsController::TableCallback::List StartupProgramsController::getVisibleEntries(const QString &search,
                                                                                            bool showFolder,
                                                                                            bool showRegistry,
                                                                                            bool showStore) const
{
    return centralEventProcessor().startupStore().getVisibleEntries(search, showFolder, showRegistry, showStore);
}

QCoro::Task<> StartupProgramsController::setEnabled(EntryPtr entry, bool enabled)
{
    return changeEnabled(guardedEngine(), windows(), std::move(entry), enabled);
}

QCoro::Task<> StartupProgramsController::removeEntry(EntryPtr entry)
{
    return removeFromWindowsAndStore(guardedEngine(), windows(), std::move(entry));
}

QCoro::Task<> StartupProgramsController::setUserNotes(EntryPtr entry, QString text)
{
    // Written while the pointer is still valid, since the next line moves it away. The store task
    // then saves an entity that already carries the note.
    entry->userNote = std::move(text);
    return store(guardedEngine(), std::move(entry));
}

QCoro::Task<> StartupProgramsController::setAlwaysIgnore(EntryPtr entry, bool flag)
{
    entry->alwaysIgnore = flag;
    return store(guardedEngine(), std::move(entry));
}

// An empty string stands for "no executable found", which openInExplorer, showProperties and
// canShowProperties test for. The path isn't checked for existence here.
QString StartupProgramsController::programPath(const StartupEntity &entry)
{
    return item_texts::executablePathFromCommand(launchText(entry)).value_or(QString());
}

// Being a coroutine, it delivers the missing-path error through its task, so callers handle it
// where they await.
QCoro::Task<> StartupProgramsController::openInExplorer(EntryPtr entry)
{
    const QString path = programPath(*entry);
    if (path.isEmpty())
        throw os::DesktopActionError(noPathText);
    os::DesktopActions::openPathInExplorer(path);
    co_return;
}

QCoro::Task<> StartupProgramsController::showProperties(EntryPtr entry)
{
    const QString path = programPath(*entry);
    if (path.isEmpty())
        throw os::DesktopActionError(noPathText);
    os::DesktopActions::showFileProperties(path);
    co_return;
}

// Builds plain query text: spaces become "+", but nothing else is escaped here. The comparison
// with "Path" is case-sensitive, and any other value searches by name.
QString StartupProgramsController::searchQuery(const StartupEntity &entry, const QString &by)
{
    QString term;
    if (by == QLatin1String("Path")) {
        // The literal below is two backslashes once compiled. A stored path C:\\Apps\\My Tool.exe,
        // with its backslashes really doubled, becomes C:/Apps/My Tool.exe, and the finished query
        // is Startup+Application+C:/Apps/My+Tool.exe.
        term = entry.applicationPathName;
        // Doubled backslashes are an escaped form some entries keep; single ones are the path.
        term.replace(QStringLiteral("\\\\"), QStringLiteral("/"));
    } else {
        term = entry.name;
    }
    QString query = QStringLiteral("Startup Application+") + term;
    // Runs over the whole query, so the space inside the fixed prefix is replaced along with those
    // in the term.
    query.replace(QLatin1Char(' '), QLatin1Char('+'));
    return query;
}

QCoro::Task<> StartupProgramsController::searchOnline(EntryPtr entry, QString by)
{
    os::WebCommands::searchOnline(searchQuery(*entry, by));
    co_return;
}

QCoro::Task<> StartupProgramsController::openTaskManager()
{
    os::DesktopActions::openTaskManager();
    co_return;
}
