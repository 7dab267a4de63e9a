#include "models/startup/startup_entity.h"

#include <QHash>

#include "models/base/json_text.h"
#include "models/base/csv_fields.h"
#include "services/log.h"

using namespace json_text;

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("StartupEntity"));
    return instance;
}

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

struct ListedTexts {
    QString name;
    QString location;
    QString identity;
};

// Fields 7 to 9, where the collector prints them: name, location and identity as Base64 of
// their UTF-16 code units, the texts an action names the entry by.
std::optional<ListedTexts> listedTexts(const csv::FieldViews &fields)
{
    std::optional<QString> name = csv::listedName(fields.at(1), fields.find(7));
    std::optional<QString> location = csv::listedName(fields.at(3), fields.find(8));
    std::optional<QString> identity = csv::listedName(fields.at(6), fields.find(9));
    if (!name || !location || !identity)
        return std::nullopt;
    return ListedTexts{std::move(*name), std::move(*location), std::move(*identity)};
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
    std::optional<ListedTexts> texts = listedTexts(fields);
    if (!texts) {
        // Read under either name, an action would reach another entry than the one shown.
        log().e(QStringLiteral("A startup record whose texts disagree with their Base64 columns was refused.\n"
                               "CSV line: '") +
                record + QLatin1Char('\''));
        return std::make_shared<StartupEntity>();
    }
    entry->name = std::move(texts->name);
    entry->command = entry->applicationPathName = fields.at(2).toString();
    entry->location = std::move(texts->location);
    entry->setStatus(saysTrue(fields.at(4)));
    entry->publisher = fields.at(5).toString();
    entry->identity = std::move(texts->identity);
    return entry;
}

bool StartupEntity::isRefusedRecord(QStringView record)
{
    const csv::FieldViews fields(record);
    return fields.size() >= 7 && !listedTexts(fields);
}

std::optional<StartupEntity::ListedKey> StartupEntity::listedKey(QStringView record)
{
    // The identity is its own text where its Base64 column says so, or where the record has no
    // such column and the text holds nothing the output may have changed.
    constexpr qsizetype identityBase64 = 9;
    csv::QuotedFieldList fields;
    if (!csv::quotedFields(record, fields, identityBase64 + 1) || fields.size() < 7)
        return std::nullopt;
    const csv::QuotedField &identity = fields[6];
    const csv::QuotedField &enabled = fields[4];
    if (identity.escaped || enabled.escaped || identity.inner.isEmpty())
        return std::nullopt;
    if (fields.size() > identityBase64 ? !csv::isUtf16Base64Of(identity.inner, fields[identityBase64].inner)
                                       : !csv::isListedExactly(identity.inner))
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
