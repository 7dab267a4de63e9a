#include "views/widgets/help_button.h"

#include <QPointer>

#include "models/exceptions/app_exception.h"
#include "models/os/desktop_actions.h"
#include "views/app_theme.h"
#include "views/widgets/alert_glyph.h"

AlertHelpButton::AlertHelpButton(Options options, QWidget *parent) : QToolButton(parent), _options(std::move(options))
{
    setObjectName(QStringLiteral("helpButton"));
    setToolTip(_options.helpLabel);
    setAccessibleName(_options.helpLabel);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    // The theme's accent (the palette's highlight) rings the button while it has the focus.
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; "
                                 "border-radius: 6px; outline: none; }"
                                 "QToolButton:hover { background: rgba(128, 128, 128, 0.14); }"
                                 "QToolButton:pressed { background: rgba(128, 128, 128, 0.26); }"
                                 "QToolButton:focus { border: 2px solid palette(highlight); padding: 2px; }"));
    refreshIcon();
    setEnabled(_options.isEnabled);
    connect(this, &QToolButton::clicked, this, [this] { openGuide(); });
}

void AlertHelpButton::setHelpEnabled(bool enabled)
{
    _options.isEnabled = enabled;
    setEnabled(enabled);
}

void AlertHelpButton::refreshIcon()
{
    const QIcon glyph =
        alert_glyph::icon(alert_glyph::helpOutline, 20, AppTheme::secondaryText(this), devicePixelRatioF());
    if (glyph.isNull())
        setText(QStringLiteral("?"));
    else
        setIcon(glyph);
}

QString AlertHelpButton::guideUrl() const
{
    if (_options.guideAddress)
        return *_options.guideAddress;
    const QString event = _options.guideEvent ? event_type::toJsonText(*_options.guideEvent) : QString();
    const QString source = _options.guideSource ? source_type::toJsonText(*_options.guideSource) : QString();
    return os::buildAlertGuideUrl(event, source);
}

QCoro::Task<> AlertHelpButton::openGuide()
{
    if (!_options.isEnabled || !_options.opener)
        co_return;
    // The callbacks are copied: the button may be gone when the opener answers.
    const Opener opener = _options.opener;
    const ErrorCallback onError = _options.onOpenError;
    QString failure;
    try {
        co_await opener(guideUrl());
        co_return;
    } catch (const std::exception &error) {
        failure = AppException::textOf(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (onError)
        onError(failure);
}
