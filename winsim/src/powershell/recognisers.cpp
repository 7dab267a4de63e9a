// The PowerShell command lines winsim recognises. Each is one shape of script; anything
// else is refused, so a command line that drifts from what winsim knows fails loudly.
//
// Adding one: dispatcher.add(std::make_unique<TemplateRecogniser>(name, {template...},
// handler)). The template is the script as the program writes it, with '{x}' where a
// quoted value varies and {x} where a bare word does. Without a handler the script runs
// through winsim's cmdlets (executor.cpp), which cover the registry provider, the service
// cmdlets, Start-Process, Write-Output, Out-Null, try/catch and exit.

#include "machine/environment.h"
#include "powershell/dispatcher.h"
#include "powershell/executor.h"

namespace winsim::ps {

namespace {

QString csvField(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString boolText(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

QStringList cimServiceCsv(const MachineState &state, const QStringList &names)
{
    static const QStringList columns = {QStringLiteral("Name"),
                                        QStringLiteral("Status"),
                                        QStringLiteral("ExitCode"),
                                        QStringLiteral("DesktopInteract"),
                                        QStringLiteral("ErrorControl"),
                                        QStringLiteral("PathName"),
                                        QStringLiteral("ServiceType"),
                                        QStringLiteral("StartMode"),
                                        QStringLiteral("Caption"),
                                        QStringLiteral("Description"),
                                        QStringLiteral("InstallDate"),
                                        QStringLiteral("CreationClassName"),
                                        QStringLiteral("Started"),
                                        QStringLiteral("SystemCreationClassName"),
                                        QStringLiteral("SystemName"),
                                        QStringLiteral("AcceptPause"),
                                        QStringLiteral("AcceptStop"),
                                        QStringLiteral("DisplayName"),
                                        QStringLiteral("ServiceSpecificExitCode"),
                                        QStringLiteral("StartName"),
                                        QStringLiteral("State"),
                                        QStringLiteral("TagId"),
                                        QStringLiteral("CheckPoint"),
                                        QStringLiteral("DelayedAutoStart"),
                                        QStringLiteral("ProcessId"),
                                        QStringLiteral("WaitHint"),
                                        QStringLiteral("PSComputerName"),
                                        QStringLiteral("CimClass"),
                                        QStringLiteral("CimInstanceProperties"),
                                        QStringLiteral("CimSystemProperties")};
    QStringList lines{QStringLiteral("#TYPE Selected.Microsoft.Management.Infrastructure.CimInstance")};
    QStringList header;
    for (const QString &c : columns)
        header << csvField(c);
    lines << header.join(QLatin1Char(','));
    for (const Service &s : state.services.all()) {
        if (!names.isEmpty() && !names.contains(s.name, Qt::CaseInsensitive))
            continue;
        const RegistryKey *key = state.registry.key(serviceKeyPath(s.name));
        const RegistryValue *delayed = key ? key->value(QStringLiteral("DelayedAutoStart")) : nullptr;
        const bool isDelayed = delayed && delayed->number != 0 && s.startMode == QLatin1String("Auto");
        const bool running = s.state != QLatin1String("Stopped");
        const QStringList fields = {s.name,
                                    QStringLiteral("OK"),
                                    QString::number(s.exitCode),
                                    boolText(s.desktopInteract),
                                    s.errorControl,
                                    s.pathName,
                                    s.serviceType,
                                    s.startMode,
                                    s.displayName,
                                    s.description,
                                    s.installDate,
                                    QStringLiteral("Win32_Service"),
                                    boolText(running),
                                    QStringLiteral("Win32_ComputerSystem"),
                                    QStringLiteral("SIMULATED-PC"),
                                    boolText(s.acceptPause && running),
                                    boolText(s.acceptStop && running),
                                    s.displayName,
                                    QString::number(s.serviceSpecificExitCode),
                                    s.startName,
                                    s.state,
                                    QString::number(s.tagId),
                                    QStringLiteral("0"),
                                    boolText(isDelayed),
                                    QString::number(s.processId),
                                    QStringLiteral("0"),
                                    QString(),
                                    QStringLiteral("root/cimv2:Win32_Service"),
                                    QStringLiteral("Microsoft.Management.Infrastructure.CimPropertiesCollection"),
                                    QStringLiteral("Microsoft.Management.Infrastructure.CimSystemProperties")};
        QStringList quoted;
        for (const QString &f : fields)
            quoted << csvField(f);
        lines << quoted.join(QLatin1Char(','));
    }
    return lines;
}

void addBuiltinRecognisers(Dispatcher &d)
{
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("get-item"),
        QStringList{QStringLiteral("Get-Item -LiteralPath '{path}'"), QStringLiteral("Get-Item -Path '{path}'")}));

    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("get-service"),
                                               QStringList{QStringLiteral("Get-Service"),
                                                           QStringLiteral("Get-Service -Name '{name}'"),
                                                           QStringLiteral("Get-Service '{name}'")}));

    QStringList control;
    for (const QString &verb :
         {QStringLiteral("Start-Service"), QStringLiteral("Stop-Service"), QStringLiteral("Suspend-Service"),
          QStringLiteral("Resume-Service"), QStringLiteral("Restart-Service")}) {
        control << verb + QStringLiteral(" -Name '{name}' -ErrorAction Stop")
                << verb + QStringLiteral(" -Name '{name}' -Force -ErrorAction Stop")
                << verb + QStringLiteral(" -Name '{name}'") << verb + QStringLiteral(" -Name '{name}' -Force");
    }
    d.add(std::make_unique<TemplateRecogniser>(QStringLiteral("service-control"), control));

    // The elevation wrapper: the inner script runs in an elevated PowerShell of its own,
    // which recognises it in turn.
    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("elevation-wrapper"),
        QStringList{QStringLiteral("Start-Process -WindowStyle hidden -Verb RunAs -FilePath powershell -ArgumentList "
                                   "@('-NoProfile','-NonInteractive','-Command','{script}') -Wait")}));

    d.add(std::make_unique<TemplateRecogniser>(
        QStringLiteral("services-listing"),
        QStringList{QStringLiteral("Get-CimInstance win32_service | select * | ConvertTo-CSV")},
        [](PsContext &ctx, const QMap<QString, QString> &) {
            for (const QString &line : cimServiceCsv(ctx.machine().load()))
                ctx.output(line);
        }));
}

} // namespace winsim::ps
