#include "controllers/environment/environment_controller.h"

#include <QFileInfo>

#include "controllers/common/central_event_processor.h"
#include "models/os/desktop_actions.h"
#include "models/os/file_access.h"

namespace {

using VariablePtr = EnvironmentController::VariablePtr;

QCoro::Task<> save(QPointer<CentralEventProcessor> engine, std::shared_ptr<MonitoredSources> windows,
                   VariablePtr variable, VariablePtr existing)
{
    CentralEventProcessor &held = BaseController::engineOf(engine);
    const bool renamed = existing && existing != variable && EnvironmentController::isRename(*variable, *existing);
    // Both identities are held: a collection in between sees neither the new one appear nor
    // the old one go.
    PendingChangeList::Hold holdNew = held.pendingEnvironmentVariables().hold(variable);
    PendingChangeList::Hold holdOld =
        renamed ? held.pendingEnvironmentVariables().hold(existing) : PendingChangeList::Hold();

    co_await windows->writeEnvironmentVariable(*variable);
    co_await BaseController::engineOf(engine).environmentStore().addUpdate(variable);
    if (!renamed)
        co_return;
    co_await windows->removeFromWindows(*existing);
    co_await BaseController::engineOf(engine).environmentStore().deleteItem(existing);
}

QCoro::Task<> removeFromWindowsAndStore(QPointer<CentralEventProcessor> engine,
                                        std::shared_ptr<MonitoredSources> windows, VariablePtr variable)
{
    PendingChangeList::Hold hold = BaseController::engineOf(engine).pendingEnvironmentVariables().hold(variable);
    co_await windows->removeFromWindows(*variable);
    co_await BaseController::engineOf(engine).environmentStore().deleteItem(variable);
}

QCoro::Task<> store(QPointer<CentralEventProcessor> engine, VariablePtr variable)
{
    co_await BaseController::engineOf(engine).environmentStore().addUpdate(variable);
}

} // namespace

EnvironmentController::EnvironmentController(CentralEventProcessor &engine, QObject *parent)
    : BaseController(engine, parent)
{
    connect(&engine, &CentralEventProcessor::collectionRowsReady, this, [this](PolledSource source) {
        if (source == PolledSource::environment)
            populateTable(centralEventProcessor().environmentStore().items());
    });
    reportFailedCollections(PolledSource::environment, collectionFailedText);
}

void EnvironmentController::refreshEnvironment(QObject *page, TableCallback::Callback callback)
{
    _tableCallback.set(page, std::move(callback));
    answerWhenCollectionEnds(PolledSource::environment,
                             [this] { populateTable(centralEventProcessor().environmentStore().items()); });
    requestReportedCollection([this] { centralEventProcessor().refreshEnvironmentVariables(); });
}

EnvironmentController::TableCallback::List
EnvironmentController::getVisibleVariables(const QString &search, bool showMachine, bool showUser) const
{
    TableCallback::List visible = centralEventProcessor().environmentStore().search(search);
    std::erase_if(visible, [&](const VariablePtr &variable) {
        return (!showUser && variable->userMachineType == QLatin1String("User")) ||
               (!showMachine && variable->userMachineType == QLatin1String("Machine"));
    });
    return visible;
}

bool EnvironmentController::isRename(const EnvironmentVariableEntity &variable,
                                     const EnvironmentVariableEntity &existing)
{
    // Windows matches names without regard to case: PATH over Path is the same variable.
    return variable.userMachineType != existing.userMachineType ||
           variable.name.compare(existing.name, Qt::CaseInsensitive) != 0;
}

QCoro::Task<> EnvironmentController::saveVariable(VariablePtr variable, VariablePtr existing)
{
    return save(guardedEngine(), windows(), std::move(variable), std::move(existing));
}

QCoro::Task<> EnvironmentController::removeVariable(VariablePtr variable)
{
    return removeFromWindowsAndStore(guardedEngine(), windows(), std::move(variable));
}

QCoro::Task<> EnvironmentController::setUserNotes(VariablePtr variable, QString text)
{
    variable->userNote = std::move(text);
    return store(guardedEngine(), std::move(variable));
}

QCoro::Task<> EnvironmentController::setAlwaysIgnore(VariablePtr variable, bool flag)
{
    variable->alwaysIgnore = flag;
    return store(guardedEngine(), std::move(variable));
}

EnvironmentPathValidationReport EnvironmentController::validatePaths() const
{
    EnvironmentPathValidationReport report;
    for (const VariablePtr &variable : centralEventProcessor().environmentStore().items()) {
        for (const QString &segment : variable->pathSegmentsForValidation()) {
            ++report.checkedSegments;
            // References to variables the program does not have stay as written.
            const QString expanded = os::expandEnvironmentReferences(segment);
            if (QFileInfo::exists(os::fileSystemPath(expanded)))
                continue;
            report.missingPaths.append(
                EnvironmentMissingPath{variable->userMachineType, variable->name, segment, expanded});
        }
    }
    return report;
}
