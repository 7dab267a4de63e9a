#pragma once

#include <QString>

#include <optional>
#include <utility>

class NotificationItem;

// The kind of change card; its position selects the card's colours and marker.
enum class AlertChangeCardKind { initial, comparison, removed };

namespace alert_change_card_kind {
// "AlertChangeCardKind.initial", ...
QString plainText(AlertChangeCardKind kind);
} // namespace alert_change_card_kind

// The part of a value the card marks, by its position in that value: the same word may occur
// earlier in the value, and the mark belongs where the change is.
struct AlertChangeHighlight {
    qsizetype start = 0;
    QString text;

    friend bool operator==(const AlertChangeHighlight &, const AlertChangeHighlight &) = default;
};

// What the alert window's change card says about one alert: a new item's first configuration,
// a removed item's last one, or a changed value as a before/after pair with the changed words
// marked. A content holds either a single value or a pair; no shown value is empty ("—").
class AlertChangeCardContent {
public:
    using Highlights = std::pair<std::optional<AlertChangeHighlight>, std::optional<AlertChangeHighlight>>;

    AlertChangeCardKind cardKind = AlertChangeCardKind::comparison;
    std::optional<QString> applicationIconPath;
    bool showApplicationIcon = false;
    QString heading;
    QString tag;
    std::optional<QString> valueCaption;
    std::optional<QString> singleValue;
    std::optional<QString> beforeValue;
    std::optional<QString> afterValue;
    std::optional<AlertChangeHighlight> beforeHighlight;
    std::optional<AlertChangeHighlight> afterHighlight;
    bool isLong = false;

    static inline const QString emptyValue = QStringLiteral("\u2014");

    static AlertChangeCardContent fromNotification(const NotificationItem &notification);

    // Contains a backslash or a semicolon, or is longer than 40 code units.
    static bool isLongValue(const QString &text);
    // The differing stretch of before and after, each widened to whole words (separators:
    // backslash, slash, underscore, semicolon, blank, double quote); none for equal texts.
    static Highlights highlightTokens(const QString &before, const QString &after);
    // The program file whose icon the alert shows; none for deletions, environment variables
    // and items of no known program.
    static std::optional<QString> resolveApplicationIconPath(const NotificationItem &notification);

private:
    static AlertChangeCardContent forCreate(const NotificationItem &notification);
    static AlertChangeCardContent forDelete(const NotificationItem &notification);
    static AlertChangeCardContent forModify(const NotificationItem &notification);
    static AlertChangeCardContent comparison(const QString &after, const QString &tag, const QString &before,
                                             std::optional<QString> iconPath = std::nullopt, bool showIcon = false);
    static AlertChangeCardContent single(AlertChangeCardKind kind, const QString &heading, const QString &tag,
                                         const QString &caption, const QString &value, bool showIcon = false);
};
