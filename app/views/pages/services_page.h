#pragma once

#include <QList>
#include <QString>

#include "models/services/service_entity.h"
#include "views/page_prompts.h"

// The service menu, shared by the Services page and the Everything page. Without a service (a
// row whose service is no longer stored) every entry can be chosen: the action itself reports
// what cannot be done.
QList<PromptMenuEntry> servicesContextMenuItems(const ServiceEntity *service);

// The run state the menu and the State column go by: `state`, or `serviceStatus` where Windows
// reported no state, trimmed and in lower case; empty without a service.
QString _serviceRuntimeState(const ServiceEntity *service);

// Windows reports the service's boolean properties as text; an empty text means it did not say,
// which must not hide an action the service may well allow.
bool _serviceCimFlagAllows(const QString &text);
