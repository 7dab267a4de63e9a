#include "models/environmentvariables/environment_variable_entity.h"

#include <QHash>

#include "models/common/json_text.h"

using namespace json_text;

EnvironmentVariableEntity::EnvironmentVariableEntity(QString scope, QString variableName, QString variableValue)
    : BaseAppItem(SourceTypeEnum::ENVIRONMENT_VARIABLE), userMachineType(std::move(scope)),
      value(std::move(variableValue))
{
    name = std::move(variableName);
    applicationPathName = value;
}

BaseAppItem::Json EnvironmentVariableEntity::toJson() const
{
    Json json = baseJson();
    json["userMachineType"] = toStd(userMachineType);
    json["value"] = toStd(value);
    return json;
}

std::shared_ptr<EnvironmentVariableEntity> EnvironmentVariableEntity::fromJson(const Json &object)
{
    requireObject(object, "An environment variable");
    auto variable = std::make_shared<EnvironmentVariableEntity>();
    variable->readBaseJson(object, QStringLiteral("Always"));
    variable->userMachineType = textOr(object, "userMachineType");
    variable->value = textOr(object, "value");
    variable->applicationPathName = textOr(object, "applicationPathName", variable->value);
    return variable;
}

QString EnvironmentVariableEntity::getNotificationName() const
{
    return QStringLiteral("Scope: ") + userMachineType + QStringLiteral("\nName: ") + name;
}

bool EnvironmentVariableEntity::equals(const BaseAppItem &other) const
{
    auto *variable = dynamic_cast<const EnvironmentVariableEntity *>(&other);
    return variable && variable->userMachineType == userMachineType &&
           variable->name.compare(name, Qt::CaseInsensitive) == 0;
}

std::size_t EnvironmentVariableEntity::hashCode() const
{
    return qHashMulti(0, userMachineType, name.toCaseFolded());
}
