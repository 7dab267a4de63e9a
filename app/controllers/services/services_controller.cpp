/*
 * Runs the page's service actions as tasks and feeds its table. The methods that change a service
 * pass their work to free coroutines in the unnamed namespace; where Windows is involved, it is
 * changed before the engine's store. Those coroutines take the guarded engine pointer, the
 * monitored sources and the service by value, so a task under way doesn't depend on the controller
 * object. Rows travel the other way: when a services collection completes, populateTable passes
 * the store's items to the callback the page registered.
 */
#include "controllers/services/services_controller.h"

#include "controllers/common/central_event_processor.h"
#include "models/base/live_change.h"
#include "models/os/desktop_actions.h"
#include "services/log.h"

namespace {

// The function-local static is built on the first call, so no logger is constructed during program
// start-up.
const Log &log()
{
    static const Log instance(QStringLiteral("ServicesController"));
    return instance;
}

using ServicePtr = ServicesController::ServicePtr;

// Returns Windows' answer either way; only a success changes the service's fields and the store
// here. newState is the state the caller expects the command to lead to, not one read back from
// Windows. The parameters are values because the coroutine goes on after its caller has returned,
// when references could dangle.
QCoro::Task<QString> controlLive(QPointer<CentralEventProcessor> engine, std::shared_ptr<MonitoredSources> windows,
                                 ServicePtr service, QString command, QString newState)
{
    // Taken before the command goes out and kept as a local, so it also covers the store write and
    // ends on each way out, an exception included.
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingServices().hold(service);
    const QString result = co_await windows->controlService(*service, command);
    if (!live_change::succeeded(result)) {
        log().warning(command + QStringLiteral(" of service '") + service->name + QStringLiteral("' failed"), result);
        co_return result;
    }
    // Both columns get the same text. For "Suspend-Service" with "Paused", or "Resume-Service"
    // with "Running", neither branch below matches, so the process id stays as it was.
    service->changeColumn(&ServiceEntity::state, newState);
    service->changeColumn(&ServiceEntity::serviceStatus, newState);
    // A stopped service has no process (Windows lists 0); a started or restarted one has a new
    // process, which the next collection names.
    if (newState == QLatin1String("Stopped"))
        service->processId = QStringLiteral("0");
    else if (command == QLatin1String("Start-Service") || command == QLatin1String("Restart-Service"))
        service->processId.clear();
    // The store is looked up now: a baseline reload may have replaced it meanwhile.
    co_await BaseController::engineOf(engine).serviceStore().addUpdate(service);
    co_return result;
}

QCoro::Task<QString> changeStartTypeLive(QPointer<CentralEventProcessor> engine,
                                         std::shared_ptr<MonitoredSources> windows, ServicePtr service,
                                         QString startType)
{
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingServices().hold(service);
    const QString result = co_await windows->setServiceStartType(*service, startType);
    if (!live_change::succeeded(result)) {
        log().warning(QStringLiteral("Changing the start type of service '") + service->name +
                          QStringLiteral("' failed"),
                      result);
        co_return result;
    }
    // Set only once Windows has accepted the change, so after a refusal this object is not given
    // the requested start type.
    service->setStartupState(ServiceEntity::toSetServiceStartupType(startType));
    co_await BaseController::engineOf(engine).serviceStore().addUpdate(service);
    // Sent after the store write, so the store has taken the new start type before the engine gets
    // the event.
    BaseController::engineOf(engine).acceptEventChange(EventType::ENTRY_MODIFY, service);
    co_return result;
}

QCoro::Task<> removeFromWindowsAndStore(QPointer<CentralEventProcessor> engine,
                                        std::shared_ptr<MonitoredSources> windows, ServicePtr service)
{
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingServices().hold(service);
    // Windows comes first: if this throws, the delete below is skipped and the store keeps a
    // service that still exists.
    co_await windows->removeFromWindows(*service);
    co_await BaseController::engineOf(engine).serviceStore().deleteItem(service);
}

// Saves what the program itself keeps about a service. No Windows command is sent, so no hold is
// taken.
QCoro::Task<> store(QPointer<CentralEventProcessor> engine, ServicePtr service)
{
    co_await BaseController::engineOf(engine).serviceStore().addUpdate(service);
}

} // namespace

ServicesController::ServicesController(CentralEventProcessor &engine, QObject *parent) : BaseController(engine, parent)
{
    // The signal names the source that was collected, so the others are filtered out. Passing this
    // as context ends the connection when the controller is destroyed.
    connect(&engine, &CentralEventProcessor::collectionRowsReady, this, [this](PolledSource source) {
        if (source == PolledSource::services)
            populateTable(centralEventProcessor().serviceStore().items());
    });
}

void ServicesController::refreshServices(QObject *page, TableCallback::Callback callback)
{
    // The callback and the answer are registered before the collection is requested, so both are
    // in place however soon it ends.
    _tableCallback.set(page, std::move(callback));
    answerWhenCollectionEnds(PolledSource::services,
                             [this] { populateTable(centralEventProcessor().serviceStore().items()); });
    centralEventProcessor().refreshServices();
}

ServicesController::TableCallback::List ServicesController::getVisibleServices(bool hideMicrosoft,
                                                                               const QString &search) const
{
    return centralEventProcessor().serviceStore().getVisibleServices(hideMicrosoft, search);
}

// Not a coroutine itself: it returns controlLive's task, whose frame holds copies and no pointer
// to this controller.
QCoro::Task<QString> ServicesController::control(ServicePtr service, QString command, QString newState)
{
    return controlLive(guardedEngine(), windows(), std::move(service), std::move(command), std::move(newState));
}

QCoro::Task<QString> ServicesController::startService(ServicePtr service)
{
    return control(std::move(service), QStringLiteral("Start-Service"), QStringLiteral("Running"));
}

QCoro::Task<QString> ServicesController::stopService(ServicePtr service)
{
    return control(std::move(service), QStringLiteral("Stop-Service"), QStringLiteral("Stopped"));
}

QCoro::Task<QString> ServicesController::pauseService(ServicePtr service)
{
    return control(std::move(service), QStringLiteral("Suspend-Service"), QStringLiteral("Paused"));
}

QCoro::Task<QString> ServicesController::resumeService(ServicePtr service)
{
    return control(std::move(service), QStringLiteral("Resume-Service"), QStringLiteral("Running"));
}

QCoro::Task<QString> ServicesController::restartService(ServicePtr service)
{
    // The end state is the same as for a start or a resume, so controlLive tells them apart by the
    // command when it decides whether to clear the process id.
    return control(std::move(service), QStringLiteral("Restart-Service"), QStringLiteral("Running"));
}

QCoro::Task<QString> ServicesController::changeStartType(ServicePtr service, QString startType)
{
    return changeStartTypeLive(guardedEngine(), windows(), std::move(service), std::move(startType));
}

QCoro::Task<> ServicesController::removeService(ServicePtr service)
{
    return removeFromWindowsAndStore(guardedEngine(), windows(), std::move(service));
}

QCoro::Task<> ServicesController::setUserNotes(ServicePtr service, QString text)
{
    // Must come before the move below, which empties the pointer. The entity is shared, so its
    // other holders see the note before the store write has finished.
    service->userNote = std::move(text);
    return store(guardedEngine(), std::move(service));
}

QCoro::Task<> ServicesController::setAlwaysIgnore(ServicePtr service, bool flag)
{
    service->alwaysIgnore = flag;
    return store(guardedEngine(), std::move(service));
}

// Nothing is awaited, but co_return makes this a coroutine, so the error below travels in the task
// and reaches whoever awaits it instead of being thrown at the call.
QCoro::Task<> ServicesController::openInExplorer(ServicePtr service)
{
    const QString path = service->getDisplayPath();
    if (path.isEmpty())
        throw os::DesktopActionError(noPathText);
    os::DesktopActions::openPathInExplorer(path);
    co_return;
}

QCoro::Task<> ServicesController::openServicesMmc()
{
    os::DesktopActions::openServicesConsole();
    co_return;
}
