#include "models/common/alert_change_card_content.h"

#include "models/base/item_display_texts.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"

namespace {

QString orEmptyMark(const QString &value)
{
    return value.isEmpty() ? AlertChangeCardContent::emptyValue : value;
}

QString orDetail(const QString &value, const NotificationItem &notification)
{
    return value.isEmpty() ? notification.notificationDetail : value;
}

template <typename Kind> const Kind *as(const std::shared_ptr<BaseAppItem> &item)
{
    return dynamic_cast<const Kind *>(item.get());
}

QString startupCommandOrPath(const StartupEntity &startup)
{
    return startup.command.isEmpty() ? startup.applicationPathName : startup.command;
}

bool isTokenSeparator(const QString &text, qsizetype index)
{
    if (index < 0 || index >= text.size())
        return true;
    switch (text.at(index).unicode()) {
    case u'\\':
    case u'/':
    case u'_':
    case u';':
    case u' ':
    case u'"':
        return true;
    default:
        return false;
    }
}

std::optional<AlertChangeHighlight> expandToken(const QString &text, qsizetype start, qsizetype end)
{
    if (start >= end)
        return std::nullopt;
    if (!isTokenSeparator(text, start)) {
        while (start > 0 && !isTokenSeparator(text, start - 1))
            --start;
    }
    while (end < text.size() && !isTokenSeparator(text, end))
        ++end;
    if (end <= start)
        return std::nullopt;
    return AlertChangeHighlight{start, text.mid(start, end - start)};
}

} // namespace

QString alert_change_card_kind::plainText(AlertChangeCardKind kind)
{
    switch (kind) {
    case AlertChangeCardKind::initial:
        return QStringLiteral("AlertChangeCardKind.initial");
    case AlertChangeCardKind::comparison:
        return QStringLiteral("AlertChangeCardKind.comparison");
    case AlertChangeCardKind::removed:
        return QStringLiteral("AlertChangeCardKind.removed");
    }
    return {};
}

AlertChangeCardContent AlertChangeCardContent::fromNotification(const NotificationItem &notification)
{
    switch (notification.eventType) {
    case EventType::ENTRY_CREATE:
        return forCreate(notification);
    case EventType::ENTRY_DELETE:
        return forDelete(notification);
    case EventType::ENTRY_MODIFY:
    case EventType::ENTRY_RENAME:
        break;
    }
    return forModify(notification);
}

bool AlertChangeCardContent::isLongValue(const QString &text)
{
    return text.contains(u'\\') || text.contains(u';') || text.size() > 40;
}

AlertChangeCardContent::Highlights AlertChangeCardContent::highlightTokens(const QString &before, const QString &after)
{
    if (before == after)
        return {};
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    return {expandToken(before, prefix, before.size() - suffix), expandToken(after, prefix, after.size() - suffix)};
}

std::optional<QString> AlertChangeCardContent::resolveApplicationIconPath(const NotificationItem &notification)
{
    if (notification.eventType == EventType::ENTRY_DELETE ||
        notification.sourceType == SourceTypeEnum::ENVIRONMENT_VARIABLE)
        return std::nullopt;
    const auto &item = notification.sourceItem;
    if (const auto *startup = as<StartupEntity>(item))
        return item_texts::executablePathFromCommand(startupCommandOrPath(*startup));
    if (as<ScheduledTaskEntity>(item))
        return item_texts::executablePathFromCommand(notification.notificationDetail);
    if (const auto *service = as<ServiceEntity>(item))
        return item_texts::executablePathFromCommand(item_texts::serviceDisplayPath(*service));
    return std::nullopt;
}

AlertChangeCardContent AlertChangeCardContent::forCreate(const NotificationItem &notification)
{
    const QString heading = QStringLiteral("Initial Configuration");
    const auto &item = notification.sourceItem;
    AlertChangeCardContent content;
    if (const auto *startup = as<StartupEntity>(item)) {
        content =
            single(AlertChangeCardKind::initial, heading, QStringLiteral("Initial State: ") + startup->startupState(),
                   QStringLiteral("Added Command & Launch Arguments"), orDetail(startup->command, notification), true);
    } else if (const auto *service = as<ServiceEntity>(item)) {
        content = single(AlertChangeCardKind::initial, heading, QStringLiteral("Service Registered"),
                         QStringLiteral("Configured ImagePath & Startup Parameters"),
                         orDetail(item_texts::serviceDisplayPath(*service), notification), true);
    } else if (const auto *task = as<ScheduledTaskEntity>(item)) {
        content = single(AlertChangeCardKind::initial, heading, QStringLiteral("State: ") + task->startupState(),
                         QStringLiteral("Configured Action & Trigger Schedule"), notification.notificationDetail, true);
    } else if (const auto *variable = as<EnvironmentVariableEntity>(item)) {
        const QString scope =
            variable->userMachineType.isEmpty() ? QStringLiteral("Variable") : variable->userMachineType;
        return single(AlertChangeCardKind::initial, heading, QStringLiteral("Scope: ") + scope,
                      QStringLiteral("Initial Variable Value"), variable->value);
    } else {
        // An installed application, or an item of no known kind: shown with the placeholder icon.
        return single(AlertChangeCardKind::initial, heading, QStringLiteral("New Entry"),
                      QStringLiteral("Added Configuration"), notification.changeDescription, true);
    }
    content.applicationIconPath = resolveApplicationIconPath(notification);
    return content;
}

AlertChangeCardContent AlertChangeCardContent::forDelete(const NotificationItem &notification)
{
    const QString heading = QStringLiteral("Removed Configuration");
    const auto removed = AlertChangeCardKind::removed;
    const auto &item = notification.sourceItem;
    if (const auto *startup = as<StartupEntity>(item))
        return single(removed, heading, QStringLiteral("Removed Entry"), QStringLiteral("Last Known Command"),
                      orDetail(startup->command, notification));
    if (const auto *service = as<ServiceEntity>(item))
        return single(removed, heading, QStringLiteral("Service Unregistered"),
                      QStringLiteral("Last Known Service Configuration"),
                      orDetail(item_texts::serviceDisplayPath(*service), notification));
    if (as<ScheduledTaskEntity>(item))
        return single(removed, heading, QStringLiteral("Task Deleted"),
                      QStringLiteral("Last Known Task Action & Schedule"), notification.notificationDetail);
    if (const auto *variable = as<EnvironmentVariableEntity>(item))
        return single(removed, heading, QStringLiteral("Removed Variable"), QStringLiteral("Last Known Variable Value"),
                      variable->value);
    return single(removed, heading, QStringLiteral("Removed Entry"), QStringLiteral("Last Known Configuration"),
                  notification.changeDescription);
}

AlertChangeCardContent AlertChangeCardContent::forModify(const NotificationItem &notification)
{
    const auto &live = notification.sourceItem;
    const auto &stored = notification.storedItem;
    const auto withIcon = [&](const QString &after, const QString &tag, const QString &before) {
        return comparison(after, tag, before, resolveApplicationIconPath(notification), true);
    };

    switch (notification.sourceType) {
    case SourceTypeEnum::service:
        if (const auto *now = as<ServiceEntity>(live), *was = as<ServiceEntity>(stored); now && was)
            return withIcon(now->startMode, QStringLiteral("Startup Type"), was->startMode);
        break;
    case SourceTypeEnum::SCHEDULED_TASK:
        if (const auto *now = as<ScheduledTaskEntity>(live), *was = as<ScheduledTaskEntity>(stored); now && was)
            return withIcon(now->startupState(), QStringLiteral("Task State"), was->startupState());
        break;
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        if (const auto *now = as<EnvironmentVariableEntity>(live), *was = as<EnvironmentVariableEntity>(stored);
            now && was) {
            const QString tag = now->name.toLower() == QLatin1String("path") ? QStringLiteral("PATH Entry Appended")
                                                                             : QStringLiteral("Variable Value");
            return comparison(now->value, tag, was->value);
        }
        break;
    case SourceTypeEnum::STARTUP_APPLICATION:
        if (const auto *now = as<StartupEntity>(live), *was = as<StartupEntity>(stored); now && was) {
            if (now->command != was->command)
                return withIcon(now->command, QStringLiteral("Command Path"), was->command);
            if (now->startupState() != was->startupState())
                return withIcon(now->startupState(), QStringLiteral("Startup State"), was->startupState());
        }
        break;
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return single(AlertChangeCardKind::comparison, QStringLiteral("Change Comparison"),
                  QStringLiteral("Change Details"), QStringLiteral("Change Summary"), notification.changeDescription,
                  notification.sourceType != SourceTypeEnum::ENVIRONMENT_VARIABLE);
}

AlertChangeCardContent AlertChangeCardContent::comparison(const QString &after, const QString &tag,
                                                          const QString &before, std::optional<QString> iconPath,
                                                          bool showIcon)
{
    AlertChangeCardContent content;
    content.cardKind = AlertChangeCardKind::comparison;
    content.heading = QStringLiteral("Change Comparison");
    content.tag = tag;
    content.beforeValue = orEmptyMark(before);
    content.afterValue = orEmptyMark(after);
    std::tie(content.beforeHighlight, content.afterHighlight) = highlightTokens(before, after);
    content.isLong = isLongValue(before) || isLongValue(after);
    content.applicationIconPath = std::move(iconPath);
    content.showApplicationIcon = showIcon;
    return content;
}

AlertChangeCardContent AlertChangeCardContent::single(AlertChangeCardKind kind, const QString &heading,
                                                      const QString &tag, const QString &caption, const QString &value,
                                                      bool showIcon)
{
    AlertChangeCardContent content;
    content.cardKind = kind;
    content.heading = heading;
    content.tag = tag;
    content.valueCaption = caption;
    content.singleValue = orEmptyMark(value);
    content.showApplicationIcon = showIcon;
    return content;
}
