#include "powershell/service_cmdlets.h"

#include "powershell/formatting.h"
#include "powershell/wildcard.h"

namespace winsim::ps {

namespace services {

QStringList match(const ServiceTable &table, const QStringList &patterns, QStringList *notFound)
{
    QStringList names;
    for (const QString &pattern : patterns) {
        bool any = false;
        if (WildcardPattern::containsWildcards(pattern)) {
            const WildcardPattern wp(pattern);
            for (const Service &s : table.all()) {
                if (wp.matches(s.name)) {
                    any = true;
                    if (!names.contains(s.name))
                        names << s.name;
                }
            }
            continue;
        }
        if (const Service *s = table.find(WildcardPattern::unescape(pattern))) {
            any = true;
            if (!names.contains(s->name))
                names << s->name;
        }
        if (!any && notFound)
            *notFound << pattern;
    }
    return names;
}

std::optional<Verb> verbForCommand(const QString &cmdlet)
{
    const QString c = cmdlet.toLower();
    if (c == QLatin1String("start-service"))
        return Verb::Start;
    if (c == QLatin1String("stop-service"))
        return Verb::Stop;
    if (c == QLatin1String("suspend-service"))
        return Verb::Suspend;
    if (c == QLatin1String("resume-service"))
        return Verb::Resume;
    if (c == QLatin1String("restart-service"))
        return Verb::Restart;
    return std::nullopt;
}

} // namespace services

namespace {

QList<Service> sortedByName(QList<Service> list)
{
    std::sort(list.begin(), list.end(),
              [](const Service &a, const Service &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
    return list;
}

QString label(const Service &s)
{
    return QStringLiteral("'%1 (%2)'").arg(s.displayName, s.name);
}

void notFoundError(PsContext &ctx, const CommandAst &command, const BoundParameters &p, const QString &name,
                   bool byDisplayName = false)
{
    ctx.error(commandError(command,
                           byDisplayName ? QStringLiteral("Cannot find any service with display name '%1'.").arg(name)
                                         : QStringLiteral("Cannot find any service with service name '%1'.").arg(name),
                           QStringLiteral("ObjectNotFound"), name, QStringLiteral("ServiceCommandException"),
                           byDisplayName ? QStringLiteral("NoServiceFoundForGivenDisplayName")
                                         : QStringLiteral("NoServiceFoundForGivenName")),
              ctx.actionFor(p));
}

QStringList byDisplayName(const ServiceTable &table, const QStringList &patterns, QStringList *notFound)
{
    QStringList names;
    for (const QString &pattern : patterns) {
        const WildcardPattern wp(pattern);
        bool any = false;
        for (const Service &s : table.all()) {
            if (wp.matches(s.displayName)) {
                any = true;
                if (!names.contains(s.name))
                    names << s.name;
            }
        }
        if (!any && !WildcardPattern::containsWildcards(pattern))
            *notFound << pattern;
    }
    return names;
}

QStringList inputObjects(const CommandAst &command, const BoundParameters &p)
{
    const PsValue v = p.value(QStringLiteral("InputObject"));
    if (v.kind == PsValue::Kind::Objects && v.objectType == QLatin1String("Service"))
        return v.items;
    ErrorRecord r =
        commandError(command,
                     QStringLiteral("Cannot bind parameter 'InputObject'. Cannot convert the \"%1\" value of "
                                    "type \"System.String\" to type \"System.ServiceProcess.ServiceController\".")
                         .arg(v.text()),
                     QStringLiteral("InvalidArgument"), {}, QStringLiteral("ParameterBindingException"),
                     QStringLiteral("CannotConvertArgumentNoMessage"));
    throw TerminatingError(r);
}

const QList<ParameterInfo> &serviceSelectParameters()
{
    static const QList<ParameterInfo> parameters = {
        {QStringLiteral("Name"), {QStringLiteral("ServiceName")}, false, 0},
        {QStringLiteral("DisplayName")},
        {QStringLiteral("InputObject")},
        {QStringLiteral("Include")},
        {QStringLiteral("Exclude")},
        {QStringLiteral("PassThru"), {}, true},
        {QStringLiteral("Force"), {}, true},
        {QStringLiteral("NoWait"), {}, true},
        {QStringLiteral("ComputerName"), {QStringLiteral("cn")}},
        {QStringLiteral("DependentServices"), {QStringLiteral("DS")}, true},
        {QStringLiteral("RequiredServices"), {QStringLiteral("SDO"), QStringLiteral("ServicesDependedOn")}, true},
    };
    return parameters;
}

QStringList selectServices(PsContext &ctx, const CommandAst &command, const BoundParameters &p,
                           const ServiceTable &table)
{
    QStringList notFound;
    QStringList names;
    if (p.has(QStringLiteral("InputObject"))) {
        for (const QString &n : inputObjects(command, p))
            if (table.find(n))
                names << n;
    } else if (p.has(QStringLiteral("DisplayName"))) {
        names = byDisplayName(table, p.value(QStringLiteral("DisplayName")).items, &notFound);
        for (const QString &n : notFound)
            notFoundError(ctx, command, p, n, true);
    } else {
        const QStringList patterns =
            p.has(QStringLiteral("Name")) ? p.value(QStringLiteral("Name")).items : QStringList{QStringLiteral("*")};
        names = services::match(table, patterns, &notFound);
        for (const QString &n : notFound)
            notFoundError(ctx, command, p, n);
    }
    if (p.has(QStringLiteral("Exclude"))) {
        for (const QString &pattern : p.value(QStringLiteral("Exclude")).items) {
            const WildcardPattern wp(pattern);
            names.erase(std::remove_if(names.begin(), names.end(), [&](const QString &n) { return wp.matches(n); }),
                        names.end());
        }
    }
    return names;
}

quint32 newProcessId(const Service &s)
{
    return 1000 + quint32(qHash(s.name) % 30000) * 4;
}

void serviceFailure(PsContext &ctx, const CommandAst &command, const BoundParameters &p, const Service &s,
                    const QString &message, const QString &category, const QString &errorId)
{
    ctx.error(commandError(command, message, category, QStringLiteral("System.ServiceProcess.ServiceController"),
                           QStringLiteral("ServiceCommandException"), errorId, QStringLiteral("ServiceController")),
              ctx.actionFor(p));
    Q_UNUSED(s);
}

} // namespace

PsValue getService(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(command, serviceSelectParameters());
    const MachineState state = ctx.machine().load();
    const QStringList names = selectServices(ctx, command, p, state.services);
    QList<Service> picked;
    for (const QString &n : names)
        picked << *state.services.find(n);
    picked = sortedByName(picked);
    if (!picked.isEmpty())
        for (const QString &line : formatServiceTable(picked))
            ctx.output(line);
    QStringList sortedNames;
    for (const Service &s : picked)
        sortedNames << s.name;
    return PsValue::objects(QStringLiteral("Service"), sortedNames);
}

PsValue controlService(PsContext &ctx, const CommandAst &command)
{
    const auto verb = services::verbForCommand(command.name);
    if (!verb)
        throw UnsupportedStatement(command.name);
    const BoundParameters p = ctx.bind(command, serviceSelectParameters());
    QList<Service> changed;
    ctx.machine().update([&](MachineState &s) {
        const QStringList names = selectServices(ctx, command, p, s.services);
        for (const QString &n : names) {
            Service &svc = *s.services.find(n);
            const QString verbWord = *verb == services::Verb::Start     ? QStringLiteral("started")
                                     : *verb == services::Verb::Suspend ? QStringLiteral("suspended")
                                     : *verb == services::Verb::Resume  ? QStringLiteral("resumed")
                                                                        : QStringLiteral("stopped");
            const QString category = (*verb == services::Verb::Start || *verb == services::Verb::Resume)
                                         ? QStringLiteral("OpenError")
                                         : QStringLiteral("CloseError");
            const QString errorStem = *verb == services::Verb::Start     ? QStringLiteral("CouldNotStartService")
                                      : *verb == services::Verb::Suspend ? QStringLiteral("CouldNotSuspendService")
                                      : *verb == services::Verb::Resume  ? QStringLiteral("CouldNotResumeService")
                                                                         : QStringLiteral("CouldNotStopService");
            if (svc.adminRequired && !ctx.elevated()) {
                serviceFailure(ctx, command, p, svc,
                               QStringLiteral("Service %1 cannot be %2 due to the following error: Cannot open %3 "
                                              "service on computer '.'.")
                                   .arg(label(svc), verbWord, svc.name),
                               category, errorStem);
                continue;
            }
            auto stop = [&]() -> bool {
                if (svc.state == QLatin1String("Stopped"))
                    return true;
                if (!svc.acceptStop) {
                    serviceFailure(
                        ctx, command, p, svc,
                        QStringLiteral("Service %1 cannot be stopped due to the following error: Cannot stop "
                                       "%2 service on computer '.'.")
                            .arg(label(svc), svc.name),
                        QStringLiteral("CloseError"), QStringLiteral("CouldNotStopService"));
                    return false;
                }
                svc.state = QStringLiteral("Stopped");
                svc.processId = 0;
                ctx.invocation.effect(QStringLiteral("stopped service %1").arg(svc.name));
                return true;
            };
            auto start = [&]() -> bool {
                if (svc.state == QLatin1String("Running") || svc.state == QLatin1String("Paused"))
                    return true;
                if (svc.startMode == QLatin1String("Disabled")) {
                    serviceFailure(
                        ctx, command, p, svc,
                        QStringLiteral("Service %1 cannot be started due to the following error: Cannot start "
                                       "service %2 on computer '.'.")
                            .arg(label(svc), svc.name),
                        QStringLiteral("OpenError"), QStringLiteral("CouldNotStartService"));
                    return false;
                }
                svc.state = QStringLiteral("Running");
                svc.processId = newProcessId(svc);
                ctx.invocation.effect(QStringLiteral("started service %1").arg(svc.name));
                return true;
            };
            bool ok = true;
            switch (*verb) {
            case services::Verb::Start:
                ok = start();
                break;
            case services::Verb::Stop:
                ok = stop();
                break;
            case services::Verb::Restart:
                ok = stop() && start();
                break;
            case services::Verb::Suspend:
                if (svc.state == QLatin1String("Paused"))
                    break;
                if (svc.state != QLatin1String("Running")) {
                    serviceFailure(ctx, command, p, svc,
                                   QStringLiteral("Service %1 cannot be suspended because it is not currently running.")
                                       .arg(label(svc)),
                                   QStringLiteral("CloseError"), QStringLiteral("CouldNotSuspendServiceNotRunning"));
                    ok = false;
                } else if (!svc.acceptPause) {
                    serviceFailure(ctx, command, p, svc,
                                   QStringLiteral("Service %1 cannot be suspended because the service does not support "
                                                  "being suspended or resumed.")
                                       .arg(label(svc)),
                                   QStringLiteral("CloseError"), QStringLiteral("CouldNotSuspendServiceNotSupported"));
                    ok = false;
                } else {
                    svc.state = QStringLiteral("Paused");
                    ctx.invocation.effect(QStringLiteral("suspended service %1").arg(svc.name));
                }
                break;
            case services::Verb::Resume:
                if (svc.state == QLatin1String("Paused")) {
                    svc.state = QStringLiteral("Running");
                    ctx.invocation.effect(QStringLiteral("resumed service %1").arg(svc.name));
                }
                break;
            }
            s.services.touch();
            if (ok)
                changed << svc;
        }
    });
    if (p.on(QStringLiteral("PassThru")) && !changed.isEmpty())
        for (const QString &line : formatServiceTable(changed))
            ctx.output(line);
    QStringList names;
    for (const Service &s : changed)
        names << s.name;
    return PsValue::objects(QStringLiteral("Service"), names);
}

PsValue setService(PsContext &ctx, const CommandAst &command)
{
    const BoundParameters p = ctx.bind(
        command,
        {{QStringLiteral("Name"), {QStringLiteral("ServiceName"), QStringLiteral("SN")}, false, 0},
         {QStringLiteral("DisplayName"), {QStringLiteral("DN")}},
         {QStringLiteral("Description")},
         {QStringLiteral("StartupType"), {QStringLiteral("StartMode"), QStringLiteral("SM"), QStringLiteral("ST")}},
         {QStringLiteral("Status")},
         {QStringLiteral("InputObject")},
         {QStringLiteral("PassThru"), {}, true},
         {QStringLiteral("ComputerName"), {QStringLiteral("cn")}}});
    std::optional<QString> mode;
    if (p.has(QStringLiteral("StartupType"))) {
        const QString t = p.text(QStringLiteral("StartupType"));
        static const QStringList valid = {QStringLiteral("Boot"), QStringLiteral("System"), QStringLiteral("Automatic"),
                                          QStringLiteral("Manual"), QStringLiteral("Disabled")};
        bool isValid = false;
        for (const QString &v : valid)
            isValid = isValid || v.compare(t, Qt::CaseInsensitive) == 0;
        if (!isValid) {
            throw TerminatingError(commandError(
                command,
                QStringLiteral(
                    "Cannot bind parameter 'StartupType'. Cannot convert value \"%1\" to type "
                    "\"System.ServiceProcess.ServiceStartMode\". Error: \"Unable to match the identifier name "
                    "%1 to a valid enumerator name. Specify one of the following enumerator names and try "
                    "again:\r\nBoot, System, Automatic, Manual, Disabled\"")
                    .arg(t),
                QStringLiteral("InvalidArgument"), {}, QStringLiteral("ParameterBindingException"),
                QStringLiteral("CannotConvertArgumentNoMessage")));
        }
        mode = normaliseStartMode(t);
    }
    QList<Service> changed;
    ctx.machine().update([&](MachineState &s) {
        QStringList names;
        if (p.has(QStringLiteral("InputObject"))) {
            names = inputObjects(command, p);
        } else {
            // As ServiceController does, a name that is no service's name is tried as a
            // display name.
            QString name = p.text(QStringLiteral("Name"));
            if (!s.services.find(name)) {
                for (const Service &candidate : s.services.all()) {
                    if (candidate.displayName.compare(name, Qt::CaseInsensitive) == 0) {
                        name = candidate.name;
                        break;
                    }
                }
            }
            if (!s.services.find(name)) {
                ctx.error(commandError(command, QStringLiteral("Service '%1' was not found on computer '.'.").arg(name),
                                       QStringLiteral("ObjectNotFound"), name,
                                       QStringLiteral("InvalidOperationException"),
                                       QStringLiteral("InvalidOperationException")),
                          ctx.actionFor(p));
                return;
            }
            names << name;
        }
        for (const QString &n : names) {
            Service *svc = s.services.find(n);
            if (!svc)
                continue;
            if (svc->adminRequired && !ctx.elevated()) {
                ctx.error(commandError(command,
                                       QStringLiteral("Service %1 cannot be configured due to the following error: "
                                                      "Access is denied")
                                           .arg(label(*svc)),
                                       QStringLiteral("PermissionDenied"),
                                       QStringLiteral("System.ServiceProcess.ServiceController"),
                                       QStringLiteral("ServiceCommandException"), QStringLiteral("CouldNotSetService"),
                                       QStringLiteral("ServiceController")),
                          ctx.actionFor(p));
                continue;
            }
            if (mode) {
                svc->startMode = *mode;
                ctx.invocation.effect(QStringLiteral("set start mode of service %1 to %2").arg(svc->name, *mode));
            }
            if (p.has(QStringLiteral("DisplayName")))
                svc->displayName = p.text(QStringLiteral("DisplayName"));
            if (p.has(QStringLiteral("Description")))
                svc->description = p.text(QStringLiteral("Description"));
            if (p.has(QStringLiteral("Status"))) {
                const auto state = normaliseServiceState(p.text(QStringLiteral("Status")));
                if (state) {
                    svc->state = *state;
                    svc->processId = *state == QLatin1String("Stopped") ? 0 : newProcessId(*svc);
                    ctx.invocation.effect(QStringLiteral("set state of service %1 to %2").arg(svc->name, *state));
                }
            }
            s.services.touch();
            changed << *svc;
        }
    });
    if (p.on(QStringLiteral("PassThru")) && !changed.isEmpty())
        for (const QString &line : formatServiceTable(changed))
            ctx.output(line);
    QStringList names;
    for (const Service &s : changed)
        names << s.name;
    return PsValue::objects(QStringLiteral("Service"), names);
}

} // namespace winsim::ps
