#pragma once

#include "models/base/base_app_item.h"

// A user or machine environment variable, identified by scope and name. Within one scope
// names match without regard to case, as Windows treats them; the spelling is kept as given.
class EnvironmentVariableEntity : public BaseAppItem {
public:
    EnvironmentVariableEntity(QString scope = {}, QString variableName = {}, QString variableValue = {});

    QString userMachineType; // "User" or "Machine"
    QString value;           // as stored in Windows, unexpanded

    bool isEmpty() const { return userMachineType.isEmpty() && name.isEmpty(); }

    Json toJson() const override;
    static std::shared_ptr<EnvironmentVariableEntity> fromJson(const Json &object);

    QString getNotificationName() const override;
    QString getApplicationPathName() const override { return QStringLiteral("Value: ") + value; }

    bool equals(const BaseAppItem &other) const override;
    std::size_t hashCode() const override;
};
