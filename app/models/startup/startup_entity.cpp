#include "models/startup/startup_entity.h"

#include <QHash>

#include "models/base/json_text.h"
#include "models/base/csv_fields.h"

using namespace json_text;

namespace {

// The enabled flag as the collector prints it ("True" or "False"), in any letter case. No code
// point outside ASCII folds to a letter of "true", so this answers what a case-blind compare
// would, without its folding, for every record of a collection.
bool saysTrue(QStringView flag)
{
    constexpr char16_t letters[] = u"true";
    if (flag.size() != 4)
        return false;
    for (qsizetype i = 0; i < 4; ++i) {
        if ((flag[i].unicode() | 0x20) != letters[i])
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<StartupEntity> StartupEntity::fromCsv(const QString &record)
{
    auto entry = std::make_shared<StartupEntity>();
    const csv::FieldViews fields(record);
    if (fields.size() < 7)
        return entry;
    const QStringView type = fields.at(0);
    // The common kinds share their text instead of copying it into every entry.
    entry->startupType = type == u"Registry" ? QStringLiteral("Registry")
                         : type == u"Folder" ? QStringLiteral("Folder")
                                             : type.toString();
    // Fields 7 to 9, where the collector prints them: name, location and identity as Base64
    // of their UTF-16 code units, the texts an action names the entry by.
    entry->name = csv::losslessName(fields.at(1), fields.find(7));
    entry->command = entry->applicationPathName = fields.at(2).toString();
    entry->location = csv::losslessName(fields.at(3), fields.find(8));
    entry->setStatus(saysTrue(fields.at(4)));
    entry->publisher = fields.at(5).toString();
    entry->identity = csv::losslessName(fields.at(6), fields.find(9));
    return entry;
}

std::optional<StartupEntity::ListedKey> StartupEntity::listedKey(QStringView record)
{
    // The Base64 columns after the seventh field are not read: an identity without U+FFFD is
    // its own text.
    csv::QuotedFieldList fields;
    if (!csv::quotedFields(record, fields, 7) || fields.size() < 7)
        return std::nullopt;
    const csv::QuotedField &identity = fields[6];
    const csv::QuotedField &enabled = fields[4];
    if (identity.escaped || enabled.escaped || identity.inner.isEmpty() || !csv::holdsNoReplacement(identity.inner))
        return std::nullopt;
    return ListedKey{identity.inner, fields[2], saysTrue(enabled.inner)};
}

bool StartupEntity::requiresElevation() const
{
    if (startupType == QLatin1String("Registry"))
        return location.toUpper().startsWith(QLatin1String("HKLM\\"));
    if (startupType == QLatin1String("Folder"))
        return (identity + QLatin1Char(' ') + location).toUpper().contains(QLatin1String("\\PROGRAMDATA\\"));
    return false;
}

void StartupEntity::writeFields(json_text::FieldWriter &out) const
{
    writeBaseFields(out);
    out.text("startupType", startupType);
    out.exactText("identity", identity);
    out.exactText("location", location);
    out.exactText("publisher", publisher);
    out.exactText("command", command);
}

std::shared_ptr<StartupEntity> StartupEntity::fromJson(const Json &object)
{
    requireObject(object, "A startup entry");
    auto entry = std::make_shared<StartupEntity>();
    entry->readBaseJson(object);
    ObjectReader fields(object);
    // Older files named the type "kind" and kept the command only as the path.
    if (auto type = fields.optionalText("startupType"))
        entry->startupType = *type;
    else if (auto kind = fields.optionalText("kind"))
        entry->startupType = *kind;
    const auto command = fields.optionalText("command");
    const auto path = fields.optionalText("applicationPathName");
    entry->command = command.value_or(path.value_or(QString()));
    entry->applicationPathName = path.value_or(command.value_or(QString()));
    entry->location = fields.textOr("location");
    entry->publisher = fields.textOr("publisher");
    entry->identity = fields.textOr("identity");
    return entry;
}

bool StartupEntity::equals(const BaseAppItem &other) const
{
    auto *entry = dynamic_cast<const StartupEntity *>(&other);
    return entry && entry->identity == identity;
}

std::optional<BaseAppItem::QueueIdentity> StartupEntity::queueIdentity() const
{
    return QueueIdentity{QStringLiteral("startup"), {identity}};
}

std::optional<QString> StartupEntity::programCommand() const
{
    return command.isEmpty() ? applicationPathName : command;
}

std::optional<QString> StartupEntity::configurationText() const
{
    return command.isEmpty() ? std::nullopt : std::optional<QString>(command);
}

std::optional<BaseAppItem::ComparedField> StartupEntity::comparedChange(const BaseAppItem &stored) const
{
    const auto *was = dynamic_cast<const StartupEntity *>(&stored);
    if (!was)
        return std::nullopt;
    if (command != was->command)
        return ComparedField{QStringLiteral("Command Path"), was->command, command};
    if (startupState() != was->startupState())
        return ComparedField{QStringLiteral("Startup State"), was->startupState(), startupState()};
    return std::nullopt;
}

bool StartupEntity::rejectRestoresAllOf(const BaseAppItem &stored) const
{
    const auto *was = dynamic_cast<const StartupEntity *>(&stored);
    return !was || command == was->command || was->canRestoreCommand();
}

std::size_t StartupEntity::hashCode() const
{
    return qHash(identity);
}
