// BaseAppItem::fromJson names every kind, so it is defined here, above the kinds, rather than
// beside the base class, which knows none of them.
#include "models/base/base_app_item.h"

#include "models/base/json_text.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/app_exception.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

using namespace json_text;

std::shared_ptr<BaseAppItem> BaseAppItem::fromJson(const Json &object)
{
    requireObject(object, "An item");
    QString type;
    if (const auto it = object.find("type"); it != object.end() && !it->is_null())
        type = it->is_string() ? fromStd(it->get_ref<const std::string &>()) : fromStd(dump(*it));

    const auto is = [&type](const char *name) {
        const QString text = QString::fromLatin1(name);
        return type == text || type.endsWith(QLatin1Char('.') + text);
    };
    if (is("service"))
        return ServiceEntity::fromJson(object);
    if (is("ENVIRONMENT_VARIABLE"))
        return EnvironmentVariableEntity::fromJson(object);
    if (is("STARTUP_APPLICATION"))
        return StartupEntity::fromJson(object);
    if (is("SCHEDULED_TASK") || type == QLatin1String("scheduledTask"))
        return ScheduledTaskEntity::fromJson(object);
    throw AppException(QStringLiteral("BaseAppItem - Unknown entity type in JSON: ") + type);
}
