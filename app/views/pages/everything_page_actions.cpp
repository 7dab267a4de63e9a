// The Everything page's inspector wiring, row menus and the actions behind them.
#include "views/pages/everything_page.h"

#include <utility>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "controllers/services/services_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/base/item_display_texts.h"
#include "models/base/live_change.h"
#include "models/environmentvariables/environment_store.h"
#include "models/scheduledtasks/scheduled_task_store.h"
#include "models/services/service_store.h"
#include "models/startup/startup_store.h"
#include "services/detached_task.h"
#include "services/log.h"
#include "views/page_continuation.h"
#include "views/pages/list_page.h"
#include "views/pages/environment_page.h"
#include "views/pages/services_page.h"
#include "views/pages/startup_apps_page.h"
#include "views/widgets/environment_variable_editor.h"
#include "views/widgets/item_inspector_pane.h"
#include "views/widgets/service_properties_dialog.h"

namespace {

// The function-local static is built on the first call, so no logger exists before this file first
// needs one and its construction doesn't depend on the order of other static objects.
const Log &log()
{
    static const Log instance(QStringLiteral("EverythingPage"));
    return instance;
}

// Appends the single character U+2026, given by its code so the encoding of the source file
// doesn't matter: "Delete" becomes "Delete…". The menus use it for entries that open a question or
// an editor before anything changes.
QString withEllipsis(const QString &word)
{
    return word + QChar(0x2026);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Finding the item behind a row

std::shared_ptr<ServiceEntity> EverythingPage::findService(CentralEventProcessor *engine, const QString &key)
{
    // An absent engine or an empty key ends the search here. Callers rely on this: a non-null
    // result also tells them that the engine exists, so they use engine() afterwards without
    // another check.
    if (!engine || key.isEmpty())
        return nullptr;
    // A std::exception from the store is logged and then looks like "not stored" to the caller, so
    // building a menu or running an action goes on with a null service.
    try {
        std::shared_ptr<ServiceEntity> found = engine->serviceStore().findByName(key);
        // An entity that reports itself empty counts as not found, so callers need only a null
        // check.
        return found && !found->isEmpty() ? found : nullptr;
    } catch (const std::exception &error) {
        log().e(QStringLiteral("Failed to look up a service"), error);
        return nullptr;
    }
}

// Walks the stored tasks and derives each one's selection key again until one equals the row's
// key; the first match wins. This works only while rows get their key from the same EverythingRow
// function. The cost grows with the number of tasks, for each lookup.
std::shared_ptr<ScheduledTaskEntity> EverythingPage::findTask(CentralEventProcessor *engine, const QString &key)
{
    if (!engine || key.isEmpty())
        return nullptr;
    for (const auto &task : engine->scheduledTaskStore().items()) {
        if (task && EverythingRow::selectionKeyForScheduledTask(*task) == key)
            return task;
    }
    return nullptr;
}

std::shared_ptr<EnvironmentVariableEntity> EverythingPage::findEnvironment(CentralEventProcessor *engine,
                                                                           const QString &key)
{
    if (!engine || key.isEmpty())
        return nullptr;
    for (const auto &variable : engine->environmentStore().items()) {
        // Null slots are skipped before the key is derived, since the key function takes a
        // reference.
        if (variable && EverythingRow::selectionKeyForEnvironment(*variable) == key)
            return variable;
    }
    return nullptr;
}

// Same linear search as findTask, with the startup key function; a key made for another kind must
// not be passed here, because two kinds may share a key.
std::shared_ptr<StartupEntity> EverythingPage::findStartup(CentralEventProcessor *engine, const QString &key)
{
    if (!engine || key.isEmpty())
        return nullptr;
    for (const auto &entry : engine->startupStore().items()) {
        if (entry && EverythingRow::selectionKeyForStartup(*entry) == key)
            return entry;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Menus and confirmations

QList<PromptMenuEntry> EverythingPage::menuEntries(const EverythingRow &row, CentralEventProcessor *engine)
{
    // Stays empty for a kind without a menu, which openRowMenu takes as "show nothing". The second
    // string of each entry is the value that runMenuChoice later receives, so it has to match the
    // comparisons in the handler of that kind.
    QList<PromptMenuEntry> entries;
    switch (row.source) {
    case SourceTypeEnum::service: {
        entries << PromptMenuEntry{QStringLiteral("Go to Service"), QStringLiteral("goTo"), true};
        const std::shared_ptr<ServiceEntity> service = findService(engine, row.selectionKey);
        // The pointer may be null when the store no longer has the service. The values of these
        // entries are compared in onServiceAction, where one that matches no branch does nothing.
        entries << servicesContextMenuItems(service.get());
        break;
    }
    case SourceTypeEnum::SCHEDULED_TASK: {
        entries << PromptMenuEntry{QStringLiteral("Go to Task"), QStringLiteral("goTo"), true};
        const std::shared_ptr<ScheduledTaskEntity> task = findTask(engine, row.selectionKey);
        // Turns a missing task into "can be chosen", so that the handler can report it as gone;
        // with a task present the condition alone decides. For a task in state "Disabled", Enable
        // gets true and Disable false; with no task both get true.
        const auto when = [&task](bool condition) { return !task || condition; };
        // Empty both when there is no task and when no path can be taken from its command. Only
        // the second case greys out the file path entry, because the first is overruled by the
        // helper above.
        const std::optional<QString> program =
            task ? item_texts::executablePathFromCommand(task->command) : std::nullopt;
        entries << PromptMenuEntry{QStringLiteral("Enable"), QStringLiteral("enable"),
                                   when(task && task->startupState() == QLatin1String("Disabled"))};
        entries << PromptMenuEntry{QStringLiteral("Disable"), QStringLiteral("disable"),
                                   when(task && task->startupState() == QLatin1String("Enabled"))};
        entries << PromptMenuEntry{QStringLiteral("Open task in Explorer"), QStringLiteral("explorerTask"),
                                   when(task && !task->fullPath.trimmed().isEmpty())};
        entries << PromptMenuEntry{QStringLiteral("Open file path in Explorer"), QStringLiteral("explorerFile"),
                                   when(program && !program->isEmpty())};
        entries << PromptMenuEntry{withEllipsis(QStringLiteral("Delete")), QStringLiteral("remove"), true};
        break;
    }
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        // No web search here: a variable's "path" is its value, which may be a secret.
        entries << PromptMenuEntry{QStringLiteral("Go to Environment"), QStringLiteral("goTo"), true};
        // Neither entry depends on the variable's state, so no lookup is made for the menu;
        // onEnvironmentAction looks the variable up when one is chosen.
        entries << PromptMenuEntry{withEllipsis(QStringLiteral("Edit")), QStringLiteral("edit"), true};
        entries << PromptMenuEntry{withEllipsis(QStringLiteral("Remove")), QStringLiteral("remove"), true};
        break;
    case SourceTypeEnum::STARTUP_APPLICATION: {
        entries << PromptMenuEntry{QStringLiteral("Go to Startup"), QStringLiteral("goTo"), true};
        const std::shared_ptr<StartupEntity> entry = findStartup(engine, row.selectionKey);
        const auto when = [&entry](bool condition) { return !entry || condition; };
        // Unlike for tasks, each state other than "Enabled" offers Enable, so for a stored entry
        // exactly one of Enable and Disable can be chosen.
        entries << PromptMenuEntry{QStringLiteral("Enable"), QStringLiteral("enable"),
                                   when(entry && entry->startupState() != QLatin1String("Enabled"))};
        entries << PromptMenuEntry{QStringLiteral("Disable"), QStringLiteral("disable"),
                                   when(entry && entry->startupState() == QLatin1String("Enabled"))};
        entries << PromptMenuEntry{QStringLiteral("Open file location"), QStringLiteral("explorer"), true};
        entries << PromptMenuEntry{QStringLiteral("Search online using name"), QStringLiteral("searchName"), true};
        entries << PromptMenuEntry{QStringLiteral("Search online using path"), QStringLiteral("searchPath"), true};
        // A store entry gets no Delete at all rather than a greyed one. An entry that is not found
        // still gets it, and onStartupAction tests for a store entry again before it removes
        // anything.
        if (!entry || !entry->isStoreEntry())
            entries << PromptMenuEntry{withEllipsis(QStringLiteral("Delete")), QStringLiteral("remove"), true};
        break;
    }
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return entries;
}

// The wording comes from ServicesPage, so a change made there shows in this page's question too.
PromptConfirmation EverythingPage::serviceRemoval(const ServiceEntity &service)
{
    return ServicesPage::removalConfirmation(service);
}

// The uri wins and the name stands in only when the uri is empty: a uri of "\Backup\Nightly" with
// the name "Nightly" asks about "\Backup\Nightly".
PromptConfirmation EverythingPage::taskRemoval(const ScheduledTaskEntity &task)
{
    // Named by its full path here: the table shows tasks of every folder side by side.
    const QString shown = task.uri.isEmpty() ? task.name : task.uri;
    return removalQuestion(QStringLiteral("Remove scheduled task?"),
                           QStringLiteral("This permanently deletes \"") + shown +
                               QStringLiteral("\" from Windows. Admin rights are usually required."));
}

// Takes its question from EnvironmentPage, as serviceRemoval does from ServicesPage.
PromptConfirmation EverythingPage::environmentRemoval(const EnvironmentVariableEntity &variable)
{
    return EnvironmentPage::removalConfirmation(variable);
}

PromptConfirmation EverythingPage::startupRemoval(const StartupEntity &entry)
{
    return StartupAppsPage::removalConfirmation(entry);
}

// ---------------------------------------------------------------------------------------------
// Inspector

void EverythingPage::updateInspector()
{
    // Built from nothing on each call, so callbacks of the previous selection don't carry over.
    // Without a selected row only the hide callback is set.
    ItemInspectorPane::Options options;
    options.row = selectedRow();
    if (options.row) {
        // Copied out because the callback below keeps the row after the options have been moved
        // into the pane.
        const EverythingRow row = *options.row;
        // Both service callbacks stay unset while an action runs. The pane therefore has to be
        // updated again when the busy state changes, or it would keep the callbacks of the earlier
        // state.
        if (row.source == SourceTypeEnum::service && !isBusy()) {
            // The pointer turns null when the page is destroyed, which each callback tests before
            // it calls the page.
            QPointer<EverythingPage> page(this);
            options.onDisable = [page]() -> QCoro::Task<> {
                if (page)
                    page->disableSelectedService();
                co_return;
            };
            options.onStopService = [page]() -> QCoro::Task<> {
                if (page)
                    page->stopSelectedService();
                co_return;
            };
        }
        // Opens the row captured here, whereas the disable and stop callbacks read the selection
        // at the moment they are called.
        options.onMoreActions = [this, row] { openOnItsPage(row); };
    }
    options.onHide = [this] { setInspectorVisible(false); };
    _inspector->setOptions(std::move(options));
}

// Checks kind and busy state again at call time, since the inspector's callback was made earlier.
// The selection is a position, so the action applies to the service that stands there now.
void EverythingPage::disableSelectedService()
{
    const std::optional<EverythingRow> row = selectedRow();
    if (!row || row->source != SourceTypeEnum::service || isBusy())
        return;
    const std::shared_ptr<ServiceEntity> service = findService(engine(), row->selectionKey);
    if (!service) {
        showMessage(QStringLiteral("Service not found in the store"));
        return;
    }
    // The service was found, so the engine exists. The answer goes through runServiceControl:
    // success reloads the rows, other text is shown.
    runServiceControl(engine()->getServicesController()->changeStartType(service, QStringLiteral("Disabled")));
}

// Same checks and same order as disableSelectedService; only the controller call differs.
void EverythingPage::stopSelectedService()
{
    const std::optional<EverythingRow> row = selectedRow();
    if (!row || row->source != SourceTypeEnum::service || isBusy())
        return;
    const std::shared_ptr<ServiceEntity> service = findService(engine(), row->selectionKey);
    if (!service) {
        showMessage(QStringLiteral("Service not found in the store"));
        return;
    }
    runServiceControl(engine()->getServicesController()->stopService(service));
}

// ---------------------------------------------------------------------------------------------
// Menu and dispatch

void EverythingPage::openRowMenu(int index, const QPoint &globalPosition)
{
    // No menu opens while an action runs. The index is tested against the rows as they are now:
    // with three rows, 0 to 2 pass, and a negative value is turned away before the cast to an
    // unsigned index below.
    if (isBusy() || index < 0 || index >= int(_shownRows.size()))
        return;
    selectRow(index);
    // A copy, not a reference: the user may answer the menu much later, when a reload, filter or
    // sort has replaced or moved the shown rows. The choice then still applies to the row that was
    // clicked.
    const EverythingRow row = _shownRows[std::size_t(index)];
    const QList<PromptMenuEntry> entries = menuEntries(row, engine());
    if (entries.isEmpty())
        return;
    // The continuation is guarded by the page because the answer comes later. An empty answer
    // means that nothing was chosen.
    _context.prompts->menu(this, globalPosition, entries,
                           page_continuation::guarded(this, [this, row](std::optional<QString> chosen) {
                               if (chosen)
                                   runMenuChoice(row, *chosen);
                           }));
}

// "goTo" is handled first because each kind with a menu offers it and it needs no stored item
// here. The other values go to the handler of the row's kind, since the same word, such as
// "remove" or "explorer", leads to a different controller for each.
void EverythingPage::runMenuChoice(const EverythingRow &row, const QString &value)
{
    if (value == QLatin1String("goTo")) {
        openOnItsPage(row);
        return;
    }
    switch (row.source) {
    case SourceTypeEnum::service:
        onServiceAction(row, value);
        break;
    case SourceTypeEnum::SCHEDULED_TASK:
        onTaskAction(row, value);
        break;
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        onEnvironmentAction(row, value);
        break;
    case SourceTypeEnum::STARTUP_APPLICATION:
        onStartupAction(row, value);
        break;
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
}

// Combines two reactions to one error: the log gets a fixed text with the error, the user gets the
// message with the given prefix. The prefix never reaches the log call, so an empty one changes
// only what is shown.
std::function<void(const std::exception_ptr &)> EverythingPage::loggedFailure(QString prefix)
{
    return [show = messageOnError(std::move(prefix))](const std::exception_ptr &error) {
        log().e(QStringLiteral("An action failed"), error);
        show(error);
    };
}

// Looks the service up again, because it may have left the store while the menu was open. Controls
// that change the running state go through runServiceControl, which counts as busy; the two that
// only open a window use whenDone and neither set busy nor reload the rows.
void EverythingPage::onServiceAction(const EverythingRow &row, const QString &value)
{
    const std::shared_ptr<ServiceEntity> service = findService(engine(), row.selectionKey);
    if (!service) {
        showMessage(QStringLiteral("Service not found in the store"));
        return;
    }
    ServicesController *controller = engine()->getServicesController();
    if (value == QLatin1String("start"))
        runServiceControl(controller->startService(service));
    else if (value == QLatin1String("stop"))
        runServiceControl(controller->stopService(service));
    else if (value == QLatin1String("pause"))
        runServiceControl(controller->pauseService(service));
    else if (value == QLatin1String("resume"))
        runServiceControl(controller->resumeService(service));
    else if (value == QLatin1String("restart"))
        runServiceControl(controller->restartService(service));
    else if (value == QLatin1String("explorer"))
        page_continuation::whenDone(
            this, controller->openInExplorer(service), [] {}, loggedFailure({}));
    else if (value == QLatin1String("mmc"))
        page_continuation::whenDone(
            this, controller->openServicesMmc(), [] {}, loggedFailure(QStringLiteral("Failed to open Services: ")));
    else if (value == QLatin1String("properties"))
        showServiceProperties(service);
    else if (value == QLatin1String("remove"))
        confirmAndRemove(
            serviceRemoval(*service), [controller, service] { return controller->removeService(service); },
            QStringLiteral("Failed to remove service: "));
}

void EverythingPage::onTaskAction(const EverythingRow &row, const QString &value)
{
    const std::shared_ptr<ScheduledTaskEntity> task = findTask(engine(), row.selectionKey);
    if (!task) {
        showMessage(QStringLiteral("Scheduled task not found in the store"));
        return;
    }
    // Fetched only after the task was found, which proves that the engine is there; engine() may
    // be null before that point.
    ScheduledTasksController *controller = engine()->getScheduledTasksController();
    // Both values share one call, with the comparison supplying the flag: "enable" passes true,
    // "disable" passes false.
    if (value == QLatin1String("enable") || value == QLatin1String("disable"))
        setTaskEnabled(task, value == QLatin1String("enable"));
    else if (value == QLatin1String("explorerTask"))
        page_continuation::whenDone(
            this, controller->openInExplorer(task), [] {}, loggedFailure({}));
    else if (value == QLatin1String("explorerFile"))
        page_continuation::whenDone(
            this, controller->openFilePathInExplorer(task), [] {}, loggedFailure({}));
    else if (value == QLatin1String("remove"))
        confirmAndRemove(
            taskRemoval(*task), [controller, task] { return controller->removeTask(task); },
            QStringLiteral("Failed to remove scheduled task: "));
}

// Removing runs behind a confirmation and reloads the rows when done; editing leaves both the save
// and the reload to the editor dialog's callbacks.
void EverythingPage::onEnvironmentAction(const EverythingRow &row, const QString &value)
{
    const std::shared_ptr<EnvironmentVariableEntity> variable = findEnvironment(engine(), row.selectionKey);
    if (!variable) {
        showMessage(QStringLiteral("Environment variable not found in the store"));
        return;
    }
    EnvironmentController *controller = engine()->getEnvironmentController();
    if (value == QLatin1String("edit"))
        editEnvironmentVariable(variable);
    else if (value == QLatin1String("remove"))
        confirmAndRemove(
            environmentRemoval(*variable), [controller, variable] { return controller->removeVariable(variable); },
            QStringLiteral("Failed to remove variable: "));
}

// The two search values differ only in the word handed to searchOnline: "searchName" passes
// "Name", "searchPath" passes "Path". A "remove" for a store entry matches no branch and ends
// without effect.
void EverythingPage::onStartupAction(const EverythingRow &row, const QString &value)
{
    const std::shared_ptr<StartupEntity> entry = findStartup(engine(), row.selectionKey);
    if (!entry) {
        showMessage(QStringLiteral("Startup entry not found in the store"));
        return;
    }
    StartupProgramsController *controller = engine()->getStartupProgramsController();
    if (value == QLatin1String("enable") || value == QLatin1String("disable"))
        setStartupEnabled(entry, value == QLatin1String("enable"));
    else if (value == QLatin1String("explorer"))
        page_continuation::whenDone(
            this, controller->openInExplorer(entry), [] {}, loggedFailure({}));
    else if (value == QLatin1String("searchName") || value == QLatin1String("searchPath"))
        page_continuation::whenDone(
            this,
            controller->searchOnline(entry, value == QLatin1String("searchName") ? QStringLiteral("Name")
                                                                                 : QStringLiteral("Path")),
            [] {}, loggedFailure(QStringLiteral("Failed to open browser: ")));
    else if (value == QLatin1String("remove") && !entry->isStoreEntry())
        confirmAndRemove(
            startupRemoval(*entry), [controller, entry] { return controller->removeEntry(entry); },
            QStringLiteral("Failed to remove startup entry: "));
}

// ---------------------------------------------------------------------------------------------
// Changes

void EverythingPage::addBusy()
{
    // A counter rather than a flag, so that overlapping actions work: two started actions give 2,
    // the first to end leaves 1 and the page is still busy, the second brings it to 0. Each call
    // needs one matching dropBusy.
    ++_busy;
}

void EverythingPage::dropBusy()
{
    // Never goes below zero; a negative count would make the next action's increment come out as
    // not busy.
    if (_busy > 0)
        --_busy;
}

void EverythingPage::showAnswer(const QString &answer)
{
    if (live_change::succeeded(answer))
        reloadRows();
    else
        showMessage(answer);
}

// The task is already under way when it arrives, since QCoro tasks run eagerly up to their first
// suspension. Callers must therefore make their checks before they call the controller, not count
// on this method to hold the action back.
void EverythingPage::runServiceControl(QCoro::Task<QString> action)
{
    // A thrown error also reaches the user here, not only the log.
    runBusy<QString>(
        std::move(action), [this](const QString &answer) { showAnswer(answer); }, loggedFailure({}));
}

// The controller answers with text, so a refusal arrives as an ordinary result through showAnswer
// and only a thrown error takes the failure path.
void EverythingPage::setTaskEnabled(const std::shared_ptr<ScheduledTaskEntity> &task, bool enabled)
{
    runBusy<QString>(
        engine()->getScheduledTasksController()->setEnabled(task, enabled),
        [this](const QString &answer) { showAnswer(answer); }, loggedFailure({}));
}

// This controller call gives no text: ending without an exception is the success, so the rows are
// reloaded directly instead of through showAnswer.
void EverythingPage::setStartupEnabled(const std::shared_ptr<StartupEntity> &entry, bool enabled)
{
    runBusy<void>(
        engine()->getStartupProgramsController()->setEnabled(entry, enabled), [this] { reloadRows(); },
        loggedFailure(QStringLiteral("Failed to change startup state: ")));
}

// Takes a function that makes the task, not a task, because a QCoro task would begin the removal
// before the user has answered. The callers' lambdas hold the item by shared pointer, which keeps
// it alive while the question is open, even if the store drops it.
void EverythingPage::confirmAndRemove(const PromptConfirmation &question, std::function<QCoro::Task<>()> removal,
                                      QString failurePrefix)
{
    _context.prompts->confirm(this, question,
                              page_continuation::guarded(this, [this, removal = std::move(removal),
                                                                failurePrefix](std::optional<bool> answer) {
                                  // A dismissed question (no value) and a plain "no" both end
                                  // here, before the removal has been created.
                                  if (!answer.value_or(false))
                                      return;
                                  // Calling the function here is what starts the removal. The rows
                                  // are reloaded only if it ends without an exception.
                                  runBusy<void>(
                                      removal(), [this] { reloadRows(); }, loggedFailure(failurePrefix));
                              }));
}

void EverythingPage::showServiceProperties(const std::shared_ptr<ServiceEntity> &service)
{
    // The callbacks run later and may find the page gone, so they hold this pointer instead of
    // capturing the page itself.
    QPointer<EverythingPage> page(this);
    ServicesController *controller = engine()->getServicesController();
    ServicePropertiesCallbacks callbacks;
    // The dialog owns its callbacks and may close while a change runs: each coroutine keeps copies.
    callbacks.onStartTypeChanged = [page, controller, service](const QString &startType) {
        // The inner lambda captures nothing and gets its values as parameters, because parameters
        // are copied into the coroutine's frame while captures stay in the lambda object. With
        // captures, code after the co_await could read from a destroyed callback.
        return [](QPointer<EverythingPage> page, ServicesController *controller, std::shared_ptr<ServiceEntity> service,
                  QString startType) -> QCoro::Task<properties_kit::Answer> {
            const QString type = startType;
            const QString result = co_await controller->changeStartType(service, type);
            // The page may have gone or been left during the wait, so it is tested before it is
            // touched. In that case the answer is dropped, even if it was a failure text.
            if (!page_continuation::isShown(page))
                co_return std::nullopt;
            // Runs for success and failure alike, before the answer is judged. An empty answer to
            // the dialog means there is nothing to report; other text is handed back to it.
            page->rebuild();
            if (live_change::succeeded(result))
                co_return std::nullopt;
            co_return result;
        }(page, controller, service, startType);
    };
    callbacks.onServiceControl = [page, controller, service](const QString &action) {
        return [](QPointer<EverythingPage> page, ServicesController *controller, std::shared_ptr<ServiceEntity> service,
                  QString action) -> QCoro::Task<properties_kit::Answer> {
            const QString name = action;
            if (!page)
                co_return std::nullopt;
            // Raised and drawn before the first wait, so the page shows itself as busy for the
            // whole action. The null test above has to come first, and nothing may return between
            // this line and the End object below, which does the matching drop.
            page->addBusy();
            page->rebuild();
            // Undoes addBusy on each way out of the scope: normal end, early co_return or an
            // exception from the controller. The count is dropped even when the page is not shown,
            // since a count left above zero would keep its menus closed from then on; only the
            // redraw depends on the page being shown.
            struct End {
                QPointer<EverythingPage> page;
                ~End()
                {
                    if (!page)
                        return;
                    page->dropBusy();
                    if (page_continuation::isShown(page))
                        page->rebuild();
                }
            };
            // Declared outside the inner scope because it is still read after End has run.
            QString result;
            {
                // The scope closes before the answer is returned, so the page is no longer busy
                // when the dialog continues. For a "stop" that succeeds on an idle page: the count
                // goes 0 to 1, the rows reload at 1, End brings it to 0 and rebuilds, then the
                // empty answer is returned.
                End end{page};
                if (name == QLatin1String("start"))
                    result = co_await controller->startService(service);
                else if (name == QLatin1String("stop"))
                    result = co_await controller->stopService(service);
                else if (name == QLatin1String("pause"))
                    result = co_await controller->pauseService(service);
                else if (name == QLatin1String("resume"))
                    result = co_await controller->resumeService(service);
                else
                    result = QStringLiteral("Unsupported service action: ") + name;
                // Leaving here still runs End, so the busy count is correct when the page is shown
                // again.
                if (!page_continuation::isShown(page))
                    co_return std::nullopt;
                if (live_change::succeeded(result))
                    page->reloadRows();
            }
            if (live_change::succeeded(result))
                co_return std::nullopt;
            co_return result;
        }(page, controller, service, action);
    };
    callbacks.onNotesChanged = [controller, service](const QString &note) {
        // Runs on its own: neither the dialog nor the page waits for it, and a failure ends in the
        // log under this text without a message to the user.
        detached::run(controller->setUserNotes(service, note), log(), QStringLiteral("Failed to save a service note"));
    };
    auto *dialog = new ServicePropertiesDialog(*service, std::move(callbacks));
    ModalHost::Options options;
    // Changes take effect through the callbacks while the dialog is open, so closing it loses no
    // pending result. That is also why the continuation below ignores its value.
    options.dismissible = true;
    _context.prompts->dialog(this, dialog, options, [](std::optional<QVariant>) {});
}

void EverythingPage::editEnvironmentVariable(const std::shared_ptr<EnvironmentVariableEntity> &variable)
{
    EnvironmentController *controller = engine()->getEnvironmentController();
    EnvironmentEditorCallbacks callbacks;
    // Saves while the editor is still open: an empty answer reports success, a text tells the
    // dialog what failed. As with the service callbacks, the values are passed as parameters so
    // that they live in the coroutine's frame.
    callbacks.onSave = [controller, variable](std::shared_ptr<EnvironmentVariableEntity> edited) {
        return [](EnvironmentController *controller, std::shared_ptr<EnvironmentVariableEntity> variable,
                  std::shared_ptr<EnvironmentVariableEntity> edited) -> QCoro::Task<properties_kit::Answer> {
            std::shared_ptr<EnvironmentVariableEntity> next = std::move(edited);
            QString failure;
            try {
                // The edited variable comes first and the stored one it replaces second; swapping
                // them would save the old values.
                co_await controller->saveVariable(next, variable);
            } catch (...) {
                // Every exception is turned into text here, so a failed save reaches the editor as
                // an answer instead of being thrown into it.
                failure = list_page::errorText(std::current_exception());
            }
            if (failure.isEmpty())
                co_return std::nullopt;
            co_return failure;
        }(controller, variable, std::move(edited));
    };
    auto *dialog = new EnvironmentEditDialog(*variable, false, std::move(callbacks));
    ModalHost::Options options;
    // Until onSave runs, the edits exist only in this dialog, so unlike the properties dialog it
    // can't simply be dismissed.
    options.dismissible = false;
    _context.prompts->dialog(this, dialog, options,
                             page_continuation::guarded(this, [this](std::optional<QVariant> answer) {
                                 // Only a true answer reloads the rows and redraws; a missing or
                                 // false one leaves the table as it was. The reload comes first so
                                 // that the rebuild works from the new rows.
                                 if (answer && answer->toBool()) {
                                     reloadRows();
                                     rebuild();
                                 }
                             }));
}
