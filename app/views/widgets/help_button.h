#pragma once

#include <QToolButton>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "models/base/event_type.h"
#include "models/base/source_type_enum.h"

// The help icon that opens a guide page: the alert's guide section for its source and event, or
// a complete guide address (a page header's). A failing opener is reported, never shown here.
class AlertHelpButton : public QToolButton {
    Q_OBJECT
public:
    using Opener = std::function<QCoro::Task<>(QString address)>;
    using ErrorCallback = std::function<void(const QString &error)>;

    struct Options {
        std::optional<SourceTypeEnum> guideSource;
        std::optional<EventType> guideEvent;
        std::optional<QString> guideAddress; // used unchanged when present
        Opener opener;
        ErrorCallback onOpenError;
        QString helpLabel;
        bool isEnabled = true;
    };

    explicit AlertHelpButton(Options options, QWidget *parent = nullptr);

    void setHelpEnabled(bool enabled);
    QString guideUrl() const;

private:
    QCoro::Task<> openGuide();
    void refreshIcon();

    Options _options;
};
