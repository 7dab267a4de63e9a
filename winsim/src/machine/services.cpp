#include "machine/services.h"

namespace winsim {

QString serviceKeyPath(const QString &name)
{
    return QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Services\\") + name;
}

std::optional<QString> normaliseStartMode(const QString &text, bool *delayed)
{
    const QString t = text.trimmed().toLower();
    if (delayed)
        *delayed = false;
    if (t == QLatin1String("automatic (delayed start)") || t == QLatin1String("delayed-auto") ||
        t == QLatin1String("delayed")) {
        if (delayed)
            *delayed = true;
        return QStringLiteral("Auto");
    }
    if (t == QLatin1String("auto") || t == QLatin1String("automatic"))
        return QStringLiteral("Auto");
    if (t == QLatin1String("manual") || t == QLatin1String("demand"))
        return QStringLiteral("Manual");
    if (t == QLatin1String("disabled"))
        return QStringLiteral("Disabled");
    if (t == QLatin1String("boot"))
        return QStringLiteral("Boot");
    if (t == QLatin1String("system"))
        return QStringLiteral("System");
    return std::nullopt;
}

std::optional<QString> normaliseServiceState(const QString &text)
{
    QString t = text.trimmed().toLower();
    t.remove(QLatin1Char(' '));
    static const char *states[] = {"Running",      "Stopped",          "Paused",       "Start Pending",
                                   "Stop Pending", "Continue Pending", "Pause Pending"};
    for (const char *s : states) {
        QString compact = QString::fromLatin1(s).toLower();
        compact.remove(QLatin1Char(' '));
        if (compact == t)
            return QString::fromLatin1(s);
    }
    return std::nullopt;
}

QString Service::statusWord() const
{
    QString s = state;
    s.remove(QLatin1Char(' '));
    return s;
}

QStringList Service::fieldNames()
{
    return {QStringLiteral("name"),
            QStringLiteral("displayName"),
            QStringLiteral("description"),
            QStringLiteral("pathName"),
            QStringLiteral("startMode"),
            QStringLiteral("state"),
            QStringLiteral("serviceType"),
            QStringLiteral("startName"),
            QStringLiteral("errorControl"),
            QStringLiteral("installDate"),
            QStringLiteral("acceptPause"),
            QStringLiteral("acceptStop"),
            QStringLiteral("desktopInteract"),
            QStringLiteral("processId"),
            QStringLiteral("exitCode"),
            QStringLiteral("serviceSpecificExitCode"),
            QStringLiteral("tagId"),
            QStringLiteral("adminRequired")};
}

namespace {

bool parseBool(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("on") || v == QLatin1String("yes"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("off") || v == QLatin1String("no"))
        return false;
    throw MachineError(QStringLiteral("not a boolean: %1").arg(value));
}

quint32 parseNumber(const QString &value)
{
    bool ok = false;
    const quint32 n = value.trimmed().toUInt(&ok, 0);
    if (!ok)
        throw MachineError(QStringLiteral("not a number: %1").arg(value));
    return n;
}

} // namespace

bool Service::setField(const QString &field, const QString &value)
{
    const QString f = field.toLower();
    if (f == QLatin1String("name"))
        name = value;
    else if (f == QLatin1String("displayname") || f == QLatin1String("caption") || f == QLatin1String("display"))
        displayName = value;
    else if (f == QLatin1String("description"))
        description = value;
    else if (f == QLatin1String("pathname") || f == QLatin1String("path"))
        pathName = value;
    else if (f == QLatin1String("startmode") || f == QLatin1String("start-mode")) {
        const auto mode = normaliseStartMode(value);
        if (!mode)
            throw MachineError(QStringLiteral("not a start mode: %1").arg(value));
        startMode = *mode;
    } else if (f == QLatin1String("state")) {
        const auto s = normaliseServiceState(value);
        if (!s)
            throw MachineError(QStringLiteral("not a service state: %1").arg(value));
        state = *s;
        if (state == QLatin1String("Stopped"))
            processId = 0;
        else if (processId == 0)
            processId = 1000 + quint32(qHash(name) % 30000) * 4;
    } else if (f == QLatin1String("servicetype"))
        serviceType = value;
    else if (f == QLatin1String("startname"))
        startName = value;
    else if (f == QLatin1String("errorcontrol"))
        errorControl = value;
    else if (f == QLatin1String("installdate"))
        installDate = value;
    else if (f == QLatin1String("acceptpause"))
        acceptPause = parseBool(value);
    else if (f == QLatin1String("acceptstop"))
        acceptStop = parseBool(value);
    else if (f == QLatin1String("desktopinteract"))
        desktopInteract = parseBool(value);
    else if (f == QLatin1String("processid"))
        processId = parseNumber(value);
    else if (f == QLatin1String("exitcode"))
        exitCode = parseNumber(value);
    else if (f == QLatin1String("servicespecificexitcode"))
        serviceSpecificExitCode = parseNumber(value);
    else if (f == QLatin1String("tagid"))
        tagId = parseNumber(value);
    else if (f == QLatin1String("adminrequired"))
        adminRequired = parseBool(value);
    else
        return false;
    return true;
}

Json Service::toJson() const
{
    Json j;
    j["name"] = stateText(name);
    j["displayName"] = stateText(displayName);
    j["description"] = stateText(description);
    j["pathName"] = stateText(pathName);
    j["startMode"] = startMode.toStdString();
    j["state"] = state.toStdString();
    j["serviceType"] = serviceType.toStdString();
    j["startName"] = startName.toStdString();
    j["errorControl"] = errorControl.toStdString();
    j["installDate"] = installDate.toStdString();
    j["acceptPause"] = acceptPause;
    j["acceptStop"] = acceptStop;
    j["desktopInteract"] = desktopInteract;
    j["processId"] = processId;
    j["exitCode"] = exitCode;
    j["serviceSpecificExitCode"] = serviceSpecificExitCode;
    j["tagId"] = tagId;
    j["adminRequired"] = adminRequired;
    return j;
}

Service Service::fromJson(const Json &j)
{
    Service s;
    auto text = [&](const char *key, const QString &fallback) { return toQString(j.value(key, Json()), fallback); };
    s.name = text("name", {});
    s.displayName = text("displayName", s.name);
    s.description = text("description", {});
    s.pathName = text("pathName", {});
    s.startMode = text("startMode", s.startMode);
    s.state = text("state", s.state);
    s.serviceType = text("serviceType", s.serviceType);
    s.startName = text("startName", s.startName);
    s.errorControl = text("errorControl", s.errorControl);
    s.installDate = text("installDate", {});
    s.acceptPause = j.value("acceptPause", s.acceptPause);
    s.acceptStop = j.value("acceptStop", s.acceptStop);
    s.desktopInteract = j.value("desktopInteract", s.desktopInteract);
    s.processId = j.value("processId", s.processId);
    s.exitCode = j.value("exitCode", s.exitCode);
    s.serviceSpecificExitCode = j.value("serviceSpecificExitCode", s.serviceSpecificExitCode);
    s.tagId = j.value("tagId", s.tagId);
    s.adminRequired = j.value("adminRequired", s.adminRequired);
    return s;
}

const Service *ServiceTable::find(const QString &name) const
{
    for (const Service &s : _services)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

Service *ServiceTable::find(const QString &name)
{
    for (Service &s : _services)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

void ServiceTable::add(const Service &service)
{
    if (Service *existing = find(service.name))
        *existing = service;
    else
        _services << service;
    _dirty = true;
}

bool ServiceTable::remove(const QString &name)
{
    for (qsizetype i = 0; i < _services.size(); ++i) {
        if (_services.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            _services.removeAt(i);
            _dirty = true;
            return true;
        }
    }
    return false;
}

Json ServiceTable::toJson() const
{
    Json list = Json::array();
    for (const Service &s : _services)
        list.push_back(s.toJson());
    Json out;
    out["services"] = list;
    return out;
}

ServiceTable ServiceTable::fromJson(const Json &json)
{
    ServiceTable t;
    for (const Json &j : json.value("services", Json::array()))
        t._services << Service::fromJson(j);
    return t;
}

} // namespace winsim
