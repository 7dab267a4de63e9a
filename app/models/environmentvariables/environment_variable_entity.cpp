#include "models/environmentvariables/environment_variable_entity.h"

#include <QHash>
#include <QRegularExpression>

#include "models/base/item_display_texts.h"
#include "models/base/json_text.h"
#include "models/base/csv_fields.h"
#include "services/log.h"

using namespace json_text;

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("EnvironmentVariableEntity"));
    return instance;
}

// Field 4, where the listing prints it: the name as Base64 of its UTF-16 code units.
std::optional<QString> listedName(const csv::FieldViews &fields)
{
    return csv::listedName(fields.at(1), fields.find(4));
}

} // namespace

EnvironmentVariableEntity::EnvironmentVariableEntity(QString scope, QString variableName, QString variableValue)
    : BaseAppItem(SourceTypeEnum::ENVIRONMENT_VARIABLE), userMachineType(std::move(scope)),
      value(std::move(variableValue))
{
    name = std::move(variableName);
    applicationPathName = value;
}

std::shared_ptr<EnvironmentVariableEntity> EnvironmentVariableEntity::fromCsv(const QString &record)
{
    const csv::FieldViews fields(record);
    if (fields.size() < 3)
        return std::make_shared<EnvironmentVariableEntity>();
    std::optional<QString> name = listedName(fields);
    if (!name) {
        // Read under the text's name, a reject or a delete would reach another variable.
        log().e(QStringLiteral("An environment record whose name disagrees with its Base64 column was refused.\n"
                               "CSV line: '") +
                record + QLatin1Char('\''));
        return std::make_shared<EnvironmentVariableEntity>();
    }
    // The two scopes share their text instead of copying it into every variable.
    const QStringView scopeField = fields.at(0);
    QString scope = scopeField == u"User"      ? QStringLiteral("User")
                    : scopeField == u"Machine" ? QStringLiteral("Machine")
                                               : scopeField.toString();
    auto variable =
        std::make_shared<EnvironmentVariableEntity>(std::move(scope), std::move(*name), fields.at(2).toString());
    const QStringView kind = fields.size() > 3 ? fields.at(3) : QStringView();
    if (kind == QLatin1String("String"))
        variable->valueKind = QStringLiteral("REG_SZ");
    else if (kind == QLatin1String("ExpandString"))
        variable->valueKind = QStringLiteral("REG_EXPAND_SZ");
    return variable;
}

bool EnvironmentVariableEntity::isRefusedRecord(QStringView record)
{
    const csv::FieldViews fields(record);
    return fields.size() >= 3 && !listedName(fields);
}

std::optional<EnvironmentVariableEntity::ListedKey> EnvironmentVariableEntity::listedKey(QStringView record)
{
    // The name is its own text where its Base64 column says so, or where the record has no
    // such column and the text holds nothing the output may have changed.
    constexpr qsizetype nameBase64 = 4;
    csv::QuotedFieldList fields;
    if (!csv::quotedFields(record, fields, nameBase64 + 1) || fields.size() < 3)
        return std::nullopt;
    const csv::QuotedField &scope = fields[0];
    const csv::QuotedField &name = fields[1];
    if (scope.escaped || name.escaped || scope.inner.isEmpty() || name.inner.isEmpty())
        return std::nullopt;
    if (fields.size() > nameBase64 ? !csv::isUtf16Base64Of(name.inner, fields[nameBase64].inner)
                                   : !csv::isListedExactly(name.inner))
        return std::nullopt;
    return ListedKey{scope.inner, name.inner, fields[2]};
}

void EnvironmentVariableEntity::writeFields(json_text::FieldWriter &out) const
{
    writeBaseFields(out);
    out.text("userMachineType", userMachineType);
    out.exactText("value", value);
    if (!valueKind.isEmpty())
        out.text("valueKind", valueKind);
}

std::shared_ptr<EnvironmentVariableEntity> EnvironmentVariableEntity::fromJson(const Json &object)
{
    requireObject(object, "An environment variable");
    auto variable = std::make_shared<EnvironmentVariableEntity>();
    variable->readBaseJson(object, QStringLiteral("Always"));
    variable->userMachineType = textOr(object, "userMachineType");
    variable->value = textOr(object, "value");
    const QString kind = textOr(object, "valueKind");
    if (kind == QLatin1String("REG_SZ") || kind == QLatin1String("REG_EXPAND_SZ"))
        variable->valueKind = kind;
    variable->applicationPathName = textOr(object, "applicationPathName", variable->value);
    return variable;
}

QString EnvironmentVariableEntity::getNotificationName() const
{
    return QStringLiteral("Scope: ") + userMachineType + QStringLiteral("\nName: ") + name;
}

std::optional<BaseAppItem::QueueIdentity> EnvironmentVariableEntity::queueIdentity() const
{
    return QueueIdentity{QStringLiteral("env"), {userMachineType, name}};
}

std::optional<QString> EnvironmentVariableEntity::changeDetail(EventType event, const BaseAppItem *stored) const
{
    std::optional<QString> previous;
    if (const auto *was = dynamic_cast<const EnvironmentVariableEntity *>(stored))
        previous = was->value;
    return formatValueDiff(value, event, previous, name);
}

std::optional<BaseAppItem::ComparedField> EnvironmentVariableEntity::comparedChange(const BaseAppItem &stored) const
{
    const auto *was = dynamic_cast<const EnvironmentVariableEntity *>(&stored);
    if (!was)
        return std::nullopt;
    const QString label = name.toLower() == QLatin1String("path") ? QStringLiteral("PATH Entry Appended")
                                                                  : QStringLiteral("Variable Value");
    return ComparedField{label, was->value, value};
}

bool EnvironmentVariableEntity::equals(const BaseAppItem &other) const
{
    auto *variable = dynamic_cast<const EnvironmentVariableEntity *>(&other);
    return variable && variable->userMachineType == userMachineType &&
           variable->name.compare(name, Qt::CaseInsensitive) == 0;
}

std::size_t EnvironmentVariableEntity::hashCode() const
{
    return identityHash(userMachineType, name);
}

std::size_t EnvironmentVariableEntity::identityHash(QStringView scope, QStringView name)
{
    // Folded code point by code point rather than through a folded copy: every lookup of a
    // collection hashes, and equal names without regard to case must hash alike. A QString
    // hashes as its view does.
    std::size_t seed = qHash(scope);
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t unit = name.at(i).unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && name.at(i + 1).isLowSurrogate())
            unit = QChar::surrogateToUcs4(char16_t(unit), name.at(++i).unicode());
        seed = qHashMulti(seed, QChar::toCaseFolded(unit));
    }
    return seed;
}

bool EnvironmentVariableEntity::isMultiPathValue() const
{
    if (!value.contains(u';'))
        return false;
    return value.contains(u'%') || value.contains(QLatin1String(":/")) || value.contains(QLatin1String(":\\")) ||
           value.contains(u'/');
}

QStringList EnvironmentVariableEntity::splitMultiPathValue() const
{
    if (isMultiPathValue())
        return value.split(u';', Qt::SkipEmptyParts);
    return value.isEmpty() ? QStringList() : QStringList{value};
}

QString EnvironmentVariableEntity::joinMultiPathValue(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            kept.append(part);
    }
    return kept.join(u';');
}

QStringList EnvironmentVariableEntity::pathSegmentsForValidation() const
{
    QStringList segments;
    if (isMultiPathValue()) {
        for (const QString &part : value.split(u';')) {
            const QString trimmed = part.trimmed();
            if (!trimmed.isEmpty())
                segments.append(trimmed);
        }
        return segments;
    }
    const QString trimmed = value.trimmed();
    if (!trimmed.isEmpty() && looksLikeFilesystemPath(trimmed))
        segments.append(trimmed);
    return segments;
}

bool EnvironmentVariableEntity::looksLikeFilesystemPath(const QString &text)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:[\\/])"));
    static const QRegularExpression referenceThenSeparator(QStringLiteral(R"(^%[^%]+%[\\/])"));
    static const QRegularExpression onlyReference(QStringLiteral(R"(^%[^%]+%$)"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    return drive.match(trimmed).hasMatch() || trimmed.startsWith(QLatin1String("\\\\")) ||
           referenceThenSeparator.match(trimmed).hasMatch() || onlyReference.match(trimmed).hasMatch();
}

QString EnvironmentVariableEntity::formatValueDiff(const QString &value, EventType eventType,
                                                   const std::optional<QString> &previousValue, const QString &name)
{
    // One text for the alert card and the entity, so the two never drift apart.
    return item_texts::environmentValueDiff(value, eventType, previousValue, name);
}
