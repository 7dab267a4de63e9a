#include "personas/personas.h"

namespace winsim {
namespace {

QString startTypeLine(const Service &s, bool delayed)
{
    if (s.startMode == QLatin1String("Boot"))
        return QStringLiteral("0   BOOT_START");
    if (s.startMode == QLatin1String("System"))
        return QStringLiteral("1   SYSTEM_START");
    if (s.startMode == QLatin1String("Auto"))
        return delayed ? QStringLiteral("2   AUTO_START  (DELAYED)") : QStringLiteral("2   AUTO_START");
    if (s.startMode == QLatin1String("Disabled"))
        return QStringLiteral("4   DISABLED");
    return QStringLiteral("3   DEMAND_START");
}

QString typeLine(const Service &s)
{
    return s.serviceType.contains(QLatin1String("Share"), Qt::CaseInsensitive)
               ? QStringLiteral("20  WIN32_SHARE_PROCESS")
               : QStringLiteral("10  WIN32_OWN_PROCESS");
}

int notInstalled(Invocation &inv, const QString &call)
{
    inv.out(QStringLiteral("[SC] %1 FAILED 1060:").arg(call));
    inv.out(QString());
    inv.out(QStringLiteral("The specified service does not exist as an installed service."));
    inv.out(QString());
    return exitStatus(1060);
}

int usage(Invocation &inv)
{
    inv.setUnrecognised();
    inv.out(QStringLiteral("DESCRIPTION:"));
    inv.out(QStringLiteral("        SC is a command line program used for communicating with the"));
    inv.out(QStringLiteral("        Service Control Manager and services."));
    inv.out(QStringLiteral("USAGE:"));
    inv.out(QStringLiteral("        sc <server> [command] [service name] <option1> <option2>..."));
    return 1;
}

int failed(Invocation &inv, const QString &call, int code, const QString &text)
{
    inv.out(QStringLiteral("[SC] %1 FAILED %2:").arg(call).arg(code));
    inv.out(QString());
    inv.out(text);
    inv.out(QString());
    return exitStatus(code);
}

// sc start / sc stop: the request is sent and sc answers with the pending state at once.
int startOrStop(Invocation &inv, bool start, const QString &name)
{
    const QString call = start ? QStringLiteral("StartService") : QStringLiteral("ControlService");
    return inv.machine().update([&](MachineState &s) {
        Service *svc = s.services.find(name);
        if (!svc)
            return notInstalled(inv,
                                start ? QStringLiteral("StartService: OpenService") : QStringLiteral("OpenService"));
        if (svc->adminRequired && !inv.elevated())
            return failed(inv, start ? QStringLiteral("StartService: OpenService") : QStringLiteral("OpenService"), 5,
                          QStringLiteral("Access is denied."));
        if (start && svc->state != QLatin1String("Stopped"))
            return failed(inv, call, 1056, QStringLiteral("An instance of the service is already running."));
        if (start && svc->startMode == QLatin1String("Disabled"))
            return failed(inv, call, 1058,
                          QStringLiteral("The service cannot be started, either because it is disabled or because it "
                                         "has no enabled devices associated with it."));
        if (!start && svc->state == QLatin1String("Stopped"))
            return failed(inv, call, 1062, QStringLiteral("The service has not been started."));
        if (!start && !svc->acceptStop)
            return failed(inv, call, 1052, QStringLiteral("The requested control is not valid for this service."));
        svc->state = start ? QStringLiteral("Running") : QStringLiteral("Stopped");
        svc->processId = start ? 1000 + quint32(qHash(svc->name) % 30000) * 4 : 0;
        s.services.touch();
        inv.effect(QStringLiteral("%1 service %2")
                       .arg(start ? QStringLiteral("started") : QStringLiteral("stopped"), svc->name));
        inv.out(QString());
        inv.out(QStringLiteral("SERVICE_NAME: ") + svc->name);
        inv.out(QStringLiteral("        TYPE               : ") + typeLine(*svc));
        inv.out(QStringLiteral("        STATE              : ") +
                (start ? QStringLiteral("2  START_PENDING") : QStringLiteral("3  STOP_PENDING")));
        inv.out(QStringLiteral("                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)"));
        inv.out(QStringLiteral("        WIN32_EXIT_CODE    : 0  (0x0)"));
        inv.out(QStringLiteral("        SERVICE_EXIT_CODE  : 0  (0x0)"));
        inv.out(QStringLiteral("        CHECKPOINT         : 0x0"));
        inv.out(QStringLiteral("        WAIT_HINT          : 0x7d0"));
        if (start) {
            inv.out(QStringLiteral("        PID                : %1").arg(svc->processId));
            inv.out(QStringLiteral("        FLAGS              :"));
        }
        return 0;
    });
}

} // namespace

int runSc(Invocation &inv)
{
    const QStringList &a = inv.argv();
    if (a.size() < 2)
        return usage(inv);
    const QString command = a.at(0).toLower();
    const QString name = a.at(1);
    if (command != QLatin1String("delete") && command != QLatin1String("qc") && command != QLatin1String("query") &&
        command != QLatin1String("start") && command != QLatin1String("stop"))
        return usage(inv);
    inv.setRecognised(QStringLiteral("sc-") + command);
    if (const auto code = inv.injectedFailure())
        return *code;

    if (command == QLatin1String("delete")) {
        return inv.machine().update([&](MachineState &s) {
            const Service *svc = s.services.find(name);
            if (!svc)
                return notInstalled(inv, QStringLiteral("OpenService"));
            if (!inv.elevated()) {
                inv.out(QStringLiteral("[SC] OpenService FAILED 5:"));
                inv.out(QString());
                inv.out(QStringLiteral("Access is denied."));
                inv.out(QString());
                return 5;
            }
            const QString real = svc->name;
            s.services.remove(real);
            s.registry.removeKey(serviceKeyPath(real));
            inv.effect(QStringLiteral("deleted service %1").arg(real));
            inv.out(QStringLiteral("[SC] DeleteService SUCCESS"));
            return 0;
        });
    }

    if (command == QLatin1String("start") || command == QLatin1String("stop"))
        return startOrStop(inv, command == QLatin1String("start"), name);

    const MachineState s = inv.machine().load();
    const Service *svc = s.services.find(name);
    if (!svc)
        return notInstalled(inv, command == QLatin1String("qc")
                                     ? QStringLiteral("OpenService")
                                     : QStringLiteral("EnumQueryServicesStatus:OpenService"));
    const RegistryKey *key = s.registry.key(serviceKeyPath(svc->name));
    const RegistryValue *delayed = key ? key->value(QStringLiteral("DelayedAutoStart")) : nullptr;
    if (command == QLatin1String("qc")) {
        inv.out(QStringLiteral("[SC] QueryServiceConfig SUCCESS"));
        inv.out(QString());
        inv.out(QStringLiteral("SERVICE_NAME: ") + svc->name);
        inv.out(QStringLiteral("        TYPE               : ") + typeLine(*svc));
        inv.out(QStringLiteral("        START_TYPE         : ") + startTypeLine(*svc, delayed && delayed->number));
        inv.out(QStringLiteral("        ERROR_CONTROL      : 1   NORMAL"));
        inv.out(QStringLiteral("        BINARY_PATH_NAME   : ") + svc->pathName);
        inv.out(QStringLiteral("        LOAD_ORDER_GROUP   : "));
        inv.out(QStringLiteral("        TAG                : %1").arg(svc->tagId));
        inv.out(QStringLiteral("        DISPLAY_NAME       : ") + svc->displayName);
        inv.out(QStringLiteral("        DEPENDENCIES       : "));
        inv.out(QStringLiteral("        SERVICE_START_NAME : ") + svc->startName);
        return 0;
    }
    const QString state = svc->state == QLatin1String("Running")  ? QStringLiteral("4  RUNNING")
                          : svc->state == QLatin1String("Paused") ? QStringLiteral("7  PAUSED")
                                                                  : QStringLiteral("1  STOPPED");
    inv.out(QString());
    inv.out(QStringLiteral("SERVICE_NAME: ") + svc->name);
    inv.out(QStringLiteral("        TYPE               : ") + typeLine(*svc));
    inv.out(QStringLiteral("        STATE              : ") + state);
    inv.out(QStringLiteral("        WIN32_EXIT_CODE    : %1  (0x%2)").arg(svc->exitCode).arg(svc->exitCode, 0, 16));
    inv.out(QStringLiteral("        SERVICE_EXIT_CODE  : 0  (0x0)"));
    inv.out(QStringLiteral("        CHECKPOINT         : 0x0"));
    inv.out(QStringLiteral("        WAIT_HINT          : 0x0"));
    return 0;
}

} // namespace winsim
