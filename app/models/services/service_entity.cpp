#include "models/services/service_entity.h"

#include <QHash>

#include <bit>

#include "models/base/text_utils.h"
#include "models/base/item_display_texts.h"
#include "models/base/csv_fields.h"
#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/os/powershell_text.h"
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
// Where the listing prints the start mode: its column's place in the table, after the name.
constexpr qsizetype startModePosition = 7;
constexpr qsizetype serviceStatusPosition = 1;
constexpr qsizetype statePosition = 20;
constexpr qsizetype processIdPosition = 24;
constexpr qsizetype nameBase64Position = 30;
constexpr qsizetype sharedPositions = 32;

} // namespace

ServiceEntity::ServiceEntity() : BaseAppItem(SourceTypeEnum::service)
{
    name = notInitialisedName;
}

std::shared_ptr<ServiceEntity> ServiceEntity::fromCsv(const QString &record)
{
    auto service = std::make_shared<ServiceEntity>();
    service->name.clear();
    const service_listing::RecordFields row(record);
    if (row.size() < listingFieldCount) {
        entityLog().e(QStringLiteral("The Service failed to parse.  This may be due to an error in the csv output "
                                     "generated from the collector.\nCSV line: '") +
                      record + QLatin1Char('\''));
        return service;
    }
    // The field after the CIM columns, where the listing prints it: the name as Base64 of its
    // UTF-16 code units.
    const QStringView nameBase64 = row.size() > listingFieldCount ? row.at(listingFieldCount) : QStringView();
    service->name = csv::losslessName(row.at(0), row.size() > listingFieldCount ? &nameBase64 : nullptr);
    const auto &table = columns();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const qsizetype position = i + 1 < table.size() ? qsizetype(i) + 1 : systemPropertiesPosition;
        table[i].set(*service, row.at(position));
    }
    service->applicationPathName = service->pathName;
    if (service->caption == service->displayName)
        service->caption = service->displayName;
    service->assignRow(row);
    if (service->name.isEmpty())
        entityLog().e(QStringLiteral("A service record without a name was dropped.\nCSV line: '") + record +
                      QLatin1Char('\''));
    return service;
}

std::optional<ServiceEntity::ListedKey> ServiceEntity::listedKey(QStringView record)
{
    // Only a record of the listing's shape and size says what its whole reading would, so its
    // every field is walked, but only a few are kept.
    static constexpr std::array<qsizetype, 5> positions = {0, serviceStatusPosition, startModePosition, statePosition,
                                                           processIdPosition};
    std::array<csv::QuotedField, 5> kept;
    const qsizetype count = csv::quotedLayout(record, positions, kept);
    const csv::QuotedField &name = kept[0];
    const csv::QuotedField &startMode = kept[2];
    if (count < listingFieldCount || name.escaped || startMode.escaped)
        return std::nullopt;
    if (count > listingFieldCount && !csv::holdsNoReplacement(name.inner))
        return std::nullopt;
    return ListedKey{name.inner, startMode.inner, kept[1].inner, kept[3].inner, kept[4].inner};
}

bool ServiceEntity::sameStartType(const QString &stored, QStringView listed)
{
    if (stored == listed)
        return true;
    const QString text = listed.toString();
    return toSetServiceStartupType(stored) == toSetServiceStartupType(text);
}

QString ServiceEntity::getDisplayPath() const
{
    return item_texts::serviceDisplayPath(*this);
}

const std::array<ServiceEntity::Column, 28> &ServiceEntity::columns()
{
    static const std::array<Column, 28> table = {{
        {"serviceStatus", nullptr, &ServiceEntity::serviceStatus},
        {"exitCode", nullptr, &ServiceEntity::exitCode},
        {"desktopInteract", nullptr, &ServiceEntity::desktopInteract},
        {"errorControl", nullptr, &ServiceEntity::errorControl},
        {"pathName", &ServiceEntity::pathName},
        {"serviceType", nullptr, &ServiceEntity::serviceType},
        {"startMode", nullptr, &ServiceEntity::startMode},
        {"caption", &ServiceEntity::caption},
        {"description", &ServiceEntity::description},
        {"installDate", nullptr, &ServiceEntity::installDate},
        {"creationClassName", nullptr, &ServiceEntity::creationClassName},
        {"started", nullptr, &ServiceEntity::started},
        {"systemCreationClassName", nullptr, &ServiceEntity::systemCreationClassName},
        {"systemName", nullptr, &ServiceEntity::systemName},
        {"acceptPause", nullptr, &ServiceEntity::acceptPause},
        {"acceptStop", nullptr, &ServiceEntity::acceptStop},
        {"displayName", &ServiceEntity::displayName},
        {"serviceSpecificExitCode", nullptr, &ServiceEntity::serviceSpecificExitCode},
        {"startName", nullptr, &ServiceEntity::startName},
        {"state", nullptr, &ServiceEntity::state},
        {"tagId", nullptr, &ServiceEntity::tagId},
        {"checkPoint", nullptr, &ServiceEntity::checkPoint},
        {"delayedAutoStart", nullptr, &ServiceEntity::delayedAutoStart},
        {"processId", &ServiceEntity::processId},
        {"waitHint", nullptr, &ServiceEntity::waitHint},
        {"psComputerName", nullptr, &ServiceEntity::psComputerName},
        {"cimClass", nullptr, &ServiceEntity::cimClass},
        {"cimSystemProperties", nullptr, &ServiceEntity::cimSystemProperties},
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

void ServiceEntity::writeFields(json_text::FieldWriter &out) const
{
    out.exactText("name", name);
    out.exactText("applicationPathName", applicationPathName);
    out.exactText("userNote", userNote);
    out.boolean("alwaysIgnore", alwaysIgnore);
    out.boolean("alwaysIgnoreXML", alwaysIgnoreXML);
    out.boolean("status", status());
    out.text("startupState", startupState());
    out.boolean("isLive", isLive);
    out.text("type", source_type::toJsonText(SourceTypeEnum::service));
    out.text("firstDetected", firstDetected.toText());
    for (const Column &column : columns())
        out.exactText(column.key, column.of(*this));
    out.texts("row", _rowSize, [this](qsizetype i) { return rowField(i); });
}

std::shared_ptr<ServiceEntity> ServiceEntity::fromJson(const Json &object)
{
    requireObject(object, "A service");
    auto service = std::make_shared<ServiceEntity>();
    ObjectReader fields(object);
    service->name = fields.requiredText("name");
    service->applicationPathName = fields.requiredText("applicationPathName");
    service->userNote = fields.requiredText("userNote");
    service->alwaysIgnore = fields.requiredBool("alwaysIgnore");
    service->alwaysIgnoreXML = fields.requiredBool("alwaysIgnoreXML");
    const bool status = fields.requiredBool("status");
    service->restoreState(status, fields.requiredText("startupState"));
    service->isLive = fields.requiredBool("isLive");
    const QString type = fields.requiredText("type");
    if (!source_type::fromJsonText(type))
        throw AppException(QStringLiteral("Unknown service type in JSON: ") + type);
    const QString detected = fields.requiredText("firstDetected");
    const auto time = ItemTime::parse(detected);
    if (!time)
        throw AppException(QStringLiteral("Invalid firstDetected in JSON: ") + detected);
    service->firstDetected = *time;
    for (const Column &column : columns())
        column.set(*service, fields.requiredText(column.key));

    const Json *it = fields.find("row");
    if (!it || !it->is_array())
        throw AppException(QStringLiteral("JSON key \"row\" is not a list"));
    // The file holds each column twice (its key and its place in "row"): a field that agrees
    // with its column is compared as it stands in the file and never made a text of its own.
    service->_rowSize = qint32(it->size());
    qsizetype position = 0;
    for (const Json &field : *it) {
        if (!field.is_string())
            throw AppException(QStringLiteral("JSON key \"row\" holds a value that is not a text"));
        const std::string &text = field.get_ref<const std::string &>();
        const QUtf8StringView listed(text);
        bool agrees = false;
        if (position == nameBase64Position) {
            agrees = !service->name.isEmpty() && QAnyStringView::equal(powershell::utf16Base64(service->name), listed);
        } else if (position < sharedPositions) {
            const QString *own = service->textAt(position);
            agrees = own && QAnyStringView::equal(*own, listed);
        }
        if (agrees)
            service->_rowShared |= 1u << position;
        else
            service->_rowOwn.emplace_back(fromStd(text));
        ++position;
    }
    service->_rowOwn.shrink_to_fit();
    if (service->applicationPathName == service->pathName)
        service->applicationPathName = service->pathName;
    // Windows captions a service with its display name: one text for both.
    if (service->caption == service->displayName)
        service->caption = service->displayName;
    return service;
}

const QString *ServiceEntity::textAt(qsizetype position) const
{
    if (position == 0)
        return &name;
    const auto &table = columns();
    if (position > 0 && position < qsizetype(table.size()))
        return &table[std::size_t(position) - 1].of(*this);
    if (position == systemPropertiesPosition)
        return &table.back().of(*this);
    return nullptr;
}

bool ServiceEntity::agreesWith(qsizetype position, QStringView field) const
{
    if (position >= sharedPositions)
        return false;
    if (position == nameBase64Position)
        return !name.isEmpty() && csv::isUtf16Base64Of(name, field);
    const QString *own = textAt(position);
    return own && *own == field;
}

qsizetype ServiceEntity::ownIndex(qsizetype position) const
{
    const quint32 before = position >= sharedPositions ? _rowShared : _rowShared & ((1u << position) - 1);
    return position - std::popcount(before);
}

QString ServiceEntity::rowField(qsizetype position) const
{
    if (position < 0 || position >= _rowSize)
        return {};
    if (position < sharedPositions && (_rowShared & (1u << position)))
        return position == nameBase64Position ? powershell::utf16Base64(name) : *textAt(position);
    return _rowOwn.at(std::size_t(ownIndex(position))).text();
}

QStringList ServiceEntity::row() const
{
    QStringList fields;
    fields.reserve(_rowSize);
    for (qsizetype i = 0; i < _rowSize; ++i)
        fields.append(rowField(i));
    return fields;
}

template <class Fields> void ServiceEntity::assignRow(const Fields &fields)
{
    _rowSize = qint32(fields.size());
    _rowShared = 0;
    _rowOwn.clear();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (agreesWith(i, fields.at(i)))
            _rowShared |= 1u << i;
        else
            _rowOwn.emplace_back(fields.at(i));
    }
    _rowOwn.shrink_to_fit();
}

void ServiceEntity::setRow(QStringList fields)
{
    assignRow(fields);
}

void ServiceEntity::changeColumn(PooledText ServiceEntity::*column, QString text)
{
    // Pooled columns of one text share their storage, so the column's listing field is found by
    // its place in the table, not by where its text lies.
    const auto &table = columns();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].pooled != column)
            continue;
        const qsizetype position = i + 1 < table.size() ? qsizetype(i) + 1 : systemPropertiesPosition;
        if (position < _rowSize && (_rowShared & (1u << position))) {
            _rowOwn.insert(_rowOwn.begin() + ownIndex(position), this->*column);
            _rowShared &= ~(1u << position);
        }
    }
    this->*column = std::move(text);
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
    if (service.rowSize() >= 6 && !service.rowField(5).isEmpty()) {
        const QString field = service.rowField(5);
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
