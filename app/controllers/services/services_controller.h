#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include "controllers/base/base_controller.h"
#include "models/services/service_entity.h"

// The Services page's controller: filters the engine's service store, starts, stops and
// reconfigures services in Windows while they are held in the engine's pending-change list,
// and writes a successful change into the store at once.
class ServicesController : public BaseController {
    Q_OBJECT
public:
    using TableCallback = GuardedTableCallback<ServiceEntity>;
    using ServicePtr = std::shared_ptr<ServiceEntity>;

    // Hands the page the store's rows whenever a collection of its source completes.
    explicit ServicesController(CentralEventProcessor &engine, QObject *parent = nullptr);

    void refreshServices(QObject *page, TableCallback::Callback callback);
    void populateTable(const TableCallback::List &items)
    {
        refreshAnswered();
        _tableCallback.call(items);
    }

    // The store's search; with hideMicrosoft, without the built-in Windows services.
    TableCallback::List getVisibleServices(bool hideMicrosoft, const QString &search) const;

    // Each answers "Success" (the store then holds the new state) or Windows' answer as it is.
    QCoro::Task<QString> startService(ServicePtr service);
    QCoro::Task<QString> stopService(ServicePtr service);
    QCoro::Task<QString> pauseService(ServicePtr service);
    QCoro::Task<QString> resumeService(ServicePtr service);
    QCoro::Task<QString> restartService(ServicePtr service);
    QCoro::Task<QString> changeStartType(ServicePtr service, QString startType);

    // Deletes the service from Windows, then from the store; a refused removal propagates its
    // ItemNotRemovedException and leaves the store as it was.
    QCoro::Task<> removeService(ServicePtr service);
    QCoro::Task<> setUserNotes(ServicePtr service, QString text);
    QCoro::Task<> setAlwaysIgnore(ServicePtr service, bool flag);

    static inline const QString noPathText = QStringLiteral("No path available for this service");
    // Shell actions fail with os::DesktopActionError carrying the text to show.
    QCoro::Task<> openInExplorer(ServicePtr service);
    QCoro::Task<> openServicesMmc();

private:
    QCoro::Task<QString> control(ServicePtr service, QString command, QString newState);

    TableCallback _tableCallback;
};
