#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "controllers/base/base_controller.h"
#include "models/environmentvariables/environment_variable_entity.h"

// The Environment page's controller: filters the engine's environment store, writes, renames
// and deletes variables in Windows while they are held in the engine's pending-change list,
// writes each successful change into the store at once, and checks the paths the variables
// name.
class EnvironmentController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<EnvironmentVariableEntity>;
    using VariablePtr = std::shared_ptr<EnvironmentVariableEntity>;

    // Hands the page the store's rows whenever a collection of its source completes.
    explicit EnvironmentController(CentralEventProcessor &engine, QObject *parent = nullptr);

    void refreshEnvironment(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items)
    {
        refreshAnswered();
        _tableCallback.call(items);
    }

    // The store's search, without the user or machine variables switched off.
    TableCallback::List getVisibleVariables(const QString &search, bool showMachine, bool showUser) const;

    // Writes the variable to Windows and the store. Given the variable it replaces under
    // another name or scope, that one is deleted only once the new one is written, so a failed
    // write leaves it in place; a name that differs only in case is the same variable and is
    // updated in place. Errors of Windows propagate.
    QCoro::Task<> saveVariable(VariablePtr variable, VariablePtr existing = {});
    // Deletes the variable from Windows, then from the store; a refused removal propagates its
    // ItemNotRemovedException and leaves the store as it was.
    QCoro::Task<> removeVariable(VariablePtr variable);
    QCoro::Task<> setUserNotes(VariablePtr variable, QString text);
    QCoro::Task<> setAlwaysIgnore(VariablePtr variable, bool flag);

    // Every path segment of the stored variables, %NAME% references expanded from the
    // program's own environment, looked up on disk (links followed).
    EnvironmentPathValidationReport validatePaths() const;

    // Whether saving variable over existing replaces it under another identity.
    static bool isRename(const EnvironmentVariableEntity &variable, const EnvironmentVariableEntity &existing);

    // What collectionFailed says of a failed environment collection.
    static inline const QString collectionFailedText =
        QStringLiteral("The collection of Windows environment variables failed");

private:
    TableCallback _tableCallback;
};
