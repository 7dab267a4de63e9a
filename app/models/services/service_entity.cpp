#include "models/services/service_entity.h"

#include <QHash>

#include "models/base/text_utils.h"
#include "models/base/item_display_texts.h"
#include "models/base/csv_fields.h"
#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/services/service_listing.h"
#include "services/log.h"

using namespace json_text;

namespace {

const Log &entityLog()
{
    static const Log log(QStringLiteral("ServiceEntity"));
    return log;
}

// Listing positions: Name 0, the 27 columns 1 to 27 in the table's order, the CIM
// instance-properties column 28 (only in row), CimSystemProperties 29.
constexpr qsizetype listingFieldCount = 30;
constexpr qsizetype systemPropertiesPosition = 29;

} // namespace

ServiceEntity::ServiceEntity() : BaseAppItem(SourceTypeEnum::service)
{
    name = notInitialisedName;
}

std::shared_ptr<ServiceEntity> ServiceEntity::fromCsv(const QString &record)
{
    auto service = std::make_shared<ServiceEntity>();
    service->name.clear();
    std::optional<QStringList> fields = service_listing::splitRecord(record);
    if (!fields || fields->size() < listingFieldCount) {
        entityLog().e(QStringLiteral("The Service failed to parse.  This may be due to an error in the csv output "
                                     "generated from the collector.\nCSV line: '") +
                      record + QLatin1Char('\''));
        return service;
    }
    service->row = std::move(*fields);
    const QStringList &row = service->row;
    // The field after the CIM columns, where the listing prints it: the name as Base64 of its
    // UTF-16 code units.
    service->name = csv::losslessName(row.at(0), row.size() > listingFieldCount ? &row.at(listingFieldCount) : nullptr);
    const auto &table = columns();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const qsizetype position = i + 1 < table.size() ? qsizetype(i) + 1 : systemPropertiesPosition;
        service.get()->*table[i].field = row.at(position);
    }
    service->applicationPathName = service->pathName;
    if (service->name.isEmpty())
        entityLog().e(QStringLiteral("A service record without a name was dropped.\nCSV line: '") + record +
                      QLatin1Char('\''));
    return service;
}

QString ServiceEntity::getDisplayPath() const
{
    return item_texts::serviceDisplayPath(*this);
}

const std::array<ServiceEntity::Column, 28> &ServiceEntity::columns()
{
    static const std::array<Column, 28> table = {{
        {"serviceStatus", &ServiceEntity::serviceStatus},
        {"exitCode", &ServiceEntity::exitCode},
        {"desktopInteract", &ServiceEntity::desktopInteract},
        {"errorControl", &ServiceEntity::errorControl},
        {"pathName", &ServiceEntity::pathName},
        {"serviceType", &ServiceEntity::serviceType},
        {"startMode", &ServiceEntity::startMode},
        {"caption", &ServiceEntity::caption},
        {"description", &ServiceEntity::description},
        {"installDate", &ServiceEntity::installDate},
        {"creationClassName", &ServiceEntity::creationClassName},
        {"started", &ServiceEntity::started},
        {"systemCreationClassName", &ServiceEntity::systemCreationClassName},
        {"systemName", &ServiceEntity::systemName},
        {"acceptPause", &ServiceEntity::acceptPause},
        {"acceptStop", &ServiceEntity::acceptStop},
        {"displayName", &ServiceEntity::displayName},
        {"serviceSpecificExitCode", &ServiceEntity::serviceSpecificExitCode},
        {"startName", &ServiceEntity::startName},
        {"state", &ServiceEntity::state},
        {"tagId", &ServiceEntity::tagId},
        {"checkPoint", &ServiceEntity::checkPoint},
        {"delayedAutoStart", &ServiceEntity::delayedAutoStart},
        {"processId", &ServiceEntity::processId},
        {"waitHint", &ServiceEntity::waitHint},
        {"psComputerName", &ServiceEntity::psComputerName},
        {"cimClass", &ServiceEntity::cimClass},
        {"cimSystemProperties", &ServiceEntity::cimSystemProperties},
    }};
    return table;
}

bool ServiceEntity::hasDelayedAutoStart() const
{
    const QString flag = text::trimmed(delayedAutoStart).toLower();
    return flag == QLatin1String("true") || flag == QLatin1String("1");
}

QString ServiceEntity::startupTypeToRestore() const
{
    const QString mode = toSetServiceStartupType(startMode);
    if (mode == QLatin1String("Automatic") && hasDelayedAutoStart())
        return QStringLiteral("Automatic (Delayed Start)");
    return mode;
}

QString ServiceEntity::toSetServiceStartupType(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == QLatin1String("auto") || lower == QLatin1String("automatic") ||
        lower == QLatin1String("automatic (delayed start)"))
        return QStringLiteral("Automatic");
    if (lower == QLatin1String("manual"))
        return QStringLiteral("Manual");
    if (lower == QLatin1String("disabled"))
        return QStringLiteral("Disabled");
    if (lower == QLatin1String("boot"))
        return QStringLiteral("Boot");
    if (lower == QLatin1String("system"))
        return QStringLiteral("System");
    return text;
}

QStringView ServiceEntity::identityName(QStringView name)
{
    // Windows names an instance by the logon session's LUID in hex, which for a signed-in user
    // is never short: "Spooler_1" or "WinDefend_add" is a service of its own, and merging it
    // into the stored base service would hide its creation.
    constexpr qsizetype minimumDigits = 5;
    const qsizetype cut = name.lastIndexOf(QLatin1Char('_'));
    if (cut <= 0 || name.size() - cut - 1 < minimumDigits)
        return name;
    for (QChar c : name.mid(cut + 1)) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return name;
    }
    return name.left(cut);
}

BaseAppItem::Json ServiceEntity::toJson() const
{
    Json json = Json::object();
    putText(json, "name", name);
    putText(json, "applicationPathName", applicationPathName);
    putText(json, "userNote", userNote);
    json["alwaysIgnore"] = alwaysIgnore;
    json["alwaysIgnoreXML"] = alwaysIgnoreXML;
    json["status"] = status();
    json["startupState"] = toStd(startupState());
    json["isLive"] = isLive;
    json["type"] = toStd(source_type::toJsonText(SourceTypeEnum::service));
    json["firstDetected"] = toStd(firstDetected.toText());
    for (const Column &column : columns())
        putText(json, column.key, this->*column.field);
    Json fields = Json::array();
    for (const QString &field : row)
        fields.push_back(toStd(field));
    json["row"] = std::move(fields);
    return json;
}

std::shared_ptr<ServiceEntity> ServiceEntity::fromJson(const Json &object)
{
    requireObject(object, "A service");
    auto service = std::make_shared<ServiceEntity>();
    service->name = requiredText(object, "name");
    service->applicationPathName = requiredText(object, "applicationPathName");
    service->userNote = requiredText(object, "userNote");
    service->alwaysIgnore = requiredBool(object, "alwaysIgnore");
    service->alwaysIgnoreXML = requiredBool(object, "alwaysIgnoreXML");
    const bool status = requiredBool(object, "status");
    service->restoreState(status, requiredText(object, "startupState"));
    service->isLive = requiredBool(object, "isLive");
    const QString type = requiredText(object, "type");
    if (!source_type::fromJsonText(type))
        throw AppException(QStringLiteral("Unknown service type in JSON: ") + type);
    const QString detected = requiredText(object, "firstDetected");
    const auto time = ItemTime::parse(detected);
    if (!time)
        throw AppException(QStringLiteral("Invalid firstDetected in JSON: ") + detected);
    service->firstDetected = *time;
    for (const Column &column : columns())
        service.get()->*column.field = requiredText(object, column.key);

    const auto it = object.find("row");
    if (it == object.end() || !it->is_array())
        throw AppException(QStringLiteral("JSON key \"row\" is not a list"));
    service->row.reserve(qsizetype(it->size()));
    for (const Json &field : *it) {
        if (!field.is_string())
            throw AppException(QStringLiteral("JSON key \"row\" holds a value that is not a text"));
        service->row.append(fromStd(field.get_ref<const std::string &>()));
    }
    service->shareRowTexts();
    return service;
}

void ServiceEntity::shareRowTexts()
{
    // The file holds each column twice (its key and its place in "row"); a column that still
    // equals its listing field shares that field's text instead of holding a copy of its own.
    const auto share = [this](QString &column, qsizetype position) {
        if (position < row.size() && !column.isEmpty() && !column.isSharedWith(row.at(position)) &&
            column == row.at(position))
            column = row.at(position);
    };
    share(name, 0);
    const auto &table = columns();
    for (std::size_t i = 0; i < table.size(); ++i)
        share(this->*table[i].field, i + 1 < table.size() ? qsizetype(i) + 1 : systemPropertiesPosition);
    if (applicationPathName == pathName)
        applicationPathName = pathName;
}

QString ServiceEntity::getNotificationName() const
{
    return caption + QStringLiteral(" (") + name + QLatin1Char(')');
}

bool ServiceEntity::equals(const BaseAppItem &other) const
{
    auto *service = dynamic_cast<const ServiceEntity *>(&other);
    return service && identityName(service->name) == identityName(name);
}

std::optional<BaseAppItem::QueueIdentity> ServiceEntity::queueIdentity() const
{
    // The full name: per-user instances share a stored counterpart but not an alert.
    return QueueIdentity{QStringLiteral("service"), {name}};
}

std::optional<QString> ServiceEntity::programCommand() const
{
    return item_texts::serviceDisplayPath(*this);
}

std::optional<QString> ServiceEntity::configurationText() const
{
    const QString path = item_texts::serviceDisplayPath(*this);
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<BaseAppItem::ComparedField> ServiceEntity::comparedChange(const BaseAppItem &stored) const
{
    const auto *was = dynamic_cast<const ServiceEntity *>(&stored);
    if (!was)
        return std::nullopt;
    return ComparedField{QStringLiteral("Startup Type"), was->startMode, startMode};
}

std::size_t ServiceEntity::hashCode() const
{
    return qHash(identityName(name));
}

namespace item_texts {

QString serviceDisplayPath(const ServiceEntity &service)
{
    if (service.row.size() >= 6 && !service.row.at(5).isEmpty()) {
        const QString &field = service.row.at(5);
        if (field.startsWith(u'"')) {
            const qsizetype close = field.indexOf(u'"', 1);
            return close < 0 ? QString() : field.mid(1, close - 1);
        }
        return executablePathFromCommand(field).value_or(field);
    }
    const QString text = service.pathName.isEmpty() ? service.applicationPathName : service.pathName;
    return executablePathFromCommand(text).value_or(text);
}

} // namespace item_texts
