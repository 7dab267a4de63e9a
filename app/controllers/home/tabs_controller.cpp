#include "controllers/home/tabs_controller.h"

void TabsController::selectIndex(int index)
{
    if (index == _selectedIndex)
        return;
    _selectedIndex = index;
    Q_EMIT selectedIndexChanged(index);
}

int TabsController::pageIndexOf(SourceTypeEnum sourceType)
{
    switch (sourceType) {
    case SourceTypeEnum::service:
        return services;
    case SourceTypeEnum::SCHEDULED_TASK:
        return scheduledTasks;
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return environment;
    case SourceTypeEnum::STARTUP_APPLICATION:
        return startupApps;
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return everything;
}

void TabsController::goToSource(SourceTypeEnum sourceType)
{
    selectIndex(pageIndexOf(sourceType));
}

void TabsController::requestOpenItem(SourceTypeEnum sourceType, const QString &entityKey)
{
    // The request is in place before the page is selected, so the page finds it when it builds.
    if (!entityKey.isEmpty())
        _pending = PendingOpenItem{sourceType, entityKey};
    goToSource(sourceType);
}

std::optional<QString> TabsController::takePendingEntityKey(SourceTypeEnum sourceType)
{
    if (!_pending || _pending->sourceType != sourceType)
        return std::nullopt;
    QString key = std::move(_pending->entityKey);
    _pending.reset();
    return key;
}
