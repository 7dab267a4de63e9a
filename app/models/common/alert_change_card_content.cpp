#include "models/common/alert_change_card_content.h"

#include "models/base/item_display_texts.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"

namespace {

QString orEmptyMark(const QString &value)
{
    return value.isEmpty() ? AlertChangeCardContent::emptyValue : value;
}

// The item's own configuration, or the alert's path line when it has none.
QString configurationOf(const BaseAppItem &item, const NotificationItem &notification)
{
    return item.configurationText().value_or(notification.notificationDetail);
}

// The card's words for a new item of each kind: its tag and what its value is.
std::pair<QString, QString> createdTexts(const BaseAppItem &item)
{
    switch (item.type()) {
    case SourceTypeEnum::STARTUP_APPLICATION:
        return {QStringLiteral("Initial State: ") + item.startupState(),
                QStringLiteral("Added Command & Launch Arguments")};
    case SourceTypeEnum::service:
        return {QStringLiteral("Service Registered"), QStringLiteral("Configured ImagePath & Startup Parameters")};
    case SourceTypeEnum::SCHEDULED_TASK:
        return {QStringLiteral("State: ") + item.startupState(),
                QStringLiteral("Configured Action & Trigger Schedule")};
    case SourceTypeEnum::ENVIRONMENT_VARIABLE: {
        // The scope is the variable's own field.
        const auto &variable = static_cast<const EnvironmentVariableEntity &>(item);
        const QString scope =
            variable.userMachineType.isEmpty() ? QStringLiteral("Variable") : variable.userMachineType;
        return {QStringLiteral("Scope: ") + scope, QStringLiteral("Initial Variable Value")};
    }
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return {};
}

// The card's words for a removed item of each kind: its tag and what its value was.
std::pair<QString, QString> removedTexts(SourceTypeEnum kind)
{
    switch (kind) {
    case SourceTypeEnum::STARTUP_APPLICATION:
        return {QStringLiteral("Removed Entry"), QStringLiteral("Last Known Command")};
    case SourceTypeEnum::service:
        return {QStringLiteral("Service Unregistered"), QStringLiteral("Last Known Service Configuration")};
    case SourceTypeEnum::SCHEDULED_TASK:
        return {QStringLiteral("Task Deleted"), QStringLiteral("Last Known Task Action & Schedule")};
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return {QStringLiteral("Removed Variable"), QStringLiteral("Last Known Variable Value")};
    case SourceTypeEnum::INSTALLED_APP:
        break;
    }
    return {};
}

bool isKnownKind(const std::shared_ptr<BaseAppItem> &item)
{
    return item && item->type() != SourceTypeEnum::INSTALLED_APP;
}

// Every card shows the program's icon but a variable's, which runs no program.
bool showsIcon(SourceTypeEnum kind)
{
    return kind != SourceTypeEnum::ENVIRONMENT_VARIABLE;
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
    const std::optional<QString> command =
        notification.sourceItem ? notification.sourceItem->programCommand() : std::nullopt;
    return command ? item_texts::executablePathFromCommand(*command) : std::nullopt;
}

AlertChangeCardContent AlertChangeCardContent::forCreate(const NotificationItem &notification)
{
    const QString heading = QStringLiteral("Initial Configuration");
    const auto &item = notification.sourceItem;
    if (!isKnownKind(item)) {
        // An installed application, or an item of no known kind: shown with the placeholder icon.
        return single(AlertChangeCardKind::initial, heading, QStringLiteral("New Entry"),
                      QStringLiteral("Added Configuration"), notification.changeDescription, true);
    }
    const auto [tag, caption] = createdTexts(*item);
    AlertChangeCardContent content = single(AlertChangeCardKind::initial, heading, tag, caption,
                                            configurationOf(*item, notification), showsIcon(item->type()));
    content.applicationIconPath = resolveApplicationIconPath(notification);
    return content;
}

AlertChangeCardContent AlertChangeCardContent::forDelete(const NotificationItem &notification)
{
    const QString heading = QStringLiteral("Removed Configuration");
    const auto removed = AlertChangeCardKind::removed;
    const auto &item = notification.sourceItem;
    if (!isKnownKind(item))
        return single(removed, heading, QStringLiteral("Removed Entry"), QStringLiteral("Last Known Configuration"),
                      notification.changeDescription);
    const auto [tag, caption] = removedTexts(item->type());
    return single(removed, heading, tag, caption, configurationOf(*item, notification));
}

AlertChangeCardContent AlertChangeCardContent::forModify(const NotificationItem &notification)
{
    const auto &live = notification.sourceItem;
    const auto &stored = notification.storedItem;
    if (live && stored && live->type() == notification.sourceType) {
        if (const auto field = live->comparedChange(*stored))
            return comparison(field->after, field->label, field->before, resolveApplicationIconPath(notification),
                              showsIcon(notification.sourceType));
    }
    return single(AlertChangeCardKind::comparison, QStringLiteral("Change Comparison"),
                  QStringLiteral("Change Details"), QStringLiteral("Change Summary"), notification.changeDescription,
                  showsIcon(notification.sourceType));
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
