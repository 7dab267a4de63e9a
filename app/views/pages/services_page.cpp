#include "views/pages/services_page.h"

QString _serviceRuntimeState(const ServiceEntity *service)
{
    if (!service)
        return {};
    const QString &state = service->state.isEmpty() ? service->serviceStatus : service->state;
    return state.trimmed().toLower();
}

bool _serviceCimFlagAllows(const QString &text)
{
    const QString flag = text.trimmed().toLower();
    return flag.isEmpty() || flag == QLatin1String("true") || flag == QLatin1String("yes") || flag == QLatin1String("1");
}

QList<PromptMenuEntry> servicesContextMenuItems(const ServiceEntity *service)
{
    const bool known = service != nullptr;
    const QString run = _serviceRuntimeState(service);
    const QString mode = known ? service->startMode.trimmed().toLower() : QString();
    const bool running = run == QLatin1String("running");
    const bool paused = run == QLatin1String("paused");
    const bool stopped = run == QLatin1String("stopped");
    const bool hasPath = known && !service->getDisplayPath().trimmed().isEmpty();
    auto when = [known](bool condition) { return !known || condition; };
    return {
        {QStringLiteral("Start"), QStringLiteral("start"), when(stopped && mode != QLatin1String("disabled"))},
        {QStringLiteral("Stop"), QStringLiteral("stop"), when(running || paused)},
        {QStringLiteral("Pause"), QStringLiteral("pause"), when(running && _serviceCimFlagAllows(service ? service->acceptPause : QString()))},
        {QStringLiteral("Resume"), QStringLiteral("resume"), when(paused)},
        {QStringLiteral("Restart"), QStringLiteral("restart"), when(running || paused)},
        {QStringLiteral("Open in Explorer"), QStringLiteral("explorer"), when(hasPath)},
        {QStringLiteral("Open Windows Services App"), QStringLiteral("mmc"), true},
        {QStringLiteral("Properties"), QStringLiteral("properties"), true},
        {QStringLiteral("Delete") + QChar(0x2026), QStringLiteral("remove"), true},
    };
}
