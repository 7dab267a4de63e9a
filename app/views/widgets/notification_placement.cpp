#include "views/widgets/notification_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <cmath>

#include "models/os/simulated/simulated_window_decoration.h"

#ifndef Q_OS_WIN
// The simulated desktop decorates Qt's own windows; on Windows the system's are asked.
namespace {

const char *const windowIdProperty = "quorvaneDecorationId";

// A window's address may be reused by a later window, which must still be decorated.
quintptr windowId(QWindow *window)
{
    static quintptr next = 0;
    QVariant id = window->property(windowIdProperty);
    if (!id.isValid()) {
        id = QVariant::fromValue(++next);
        window->setProperty(windowIdProperty, id);
    }
    return id.value<quintptr>();
}

int physical(qreal logical, qreal ratio)
{
    return static_cast<int>(std::lround(logical * ratio));
}

std::vector<QWindow *> topLevelWindowsTopmostFirst()
{
    const QWindowList all = QGuiApplication::topLevelWindows();
    std::vector<QWindow *> ordered(all.rbegin(), all.rend());
    if (QWindow *focused = QGuiApplication::focusWindow()) {
        if (auto it = std::find(ordered.begin(), ordered.end(), focused); it != ordered.end())
            std::rotate(ordered.begin(), it, it + 1);
    }
    return ordered;
}

std::optional<os::WindowsWindowGeometry> geometryOf(QWindow *window)
{
    const qreal r = window->devicePixelRatio();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    if (!frame.isValid() || !client.isValid())
        return std::nullopt;
    os::WindowsWindowGeometry g;
    g.left = physical(frame.x(), r);
    g.top = physical(frame.y(), r);
    g.width = physical(frame.width(), r);
    g.height = physical(frame.height(), r);
    g.clientHeight = physical(client.height(), r);
    if (const QScreen *screen = window->screen()) {
        const QRect work = screen->availableGeometry();
        g.workAreaTop = physical(work.y(), r);
        g.workAreaBottom = physical(work.y() + work.height(), r);
    } else {
        g.workAreaTop = 0;
        g.workAreaBottom = g.top + g.height;
    }
    return g;
}

} // namespace
#endif

QRectF NotificationDialogPlacement::bottomRightFrame(QPointF visiblePosition, QSizeF visibleSize, qreal scaleFactor)
{
    return alert_window_frame::bottomRight(visiblePosition, visibleSize, scaleFactor);
}

NotificationDialogPlacement::Fit
NotificationDialogPlacement::fitToContent(std::optional<qreal> contentHeight, qreal verticalInsets,
                                          qreal devicePixelRatio,
                                          const std::optional<os::WindowsWindowGeometry> &geometry)
{
    const Fit retry{true, std::nullopt};
    if (!contentHeight || !std::isfinite(*contentHeight) || *contentHeight <= 0)
        return retry;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const qreal insets = std::isfinite(verticalInsets) ? verticalInsets : 0;
    const int neededClient = static_cast<int>(std::ceil((*contentHeight + insets) * ratio));

    if (!geometry)
        return retry;
    const os::WindowsWindowGeometry &g = *geometry;
    const long expectedWidth = std::lround(alertWidth * ratio);
    if (g.width > expectedWidth + widthTolerance)
        return retry;

    // The needed client height plus the frame the window already has.
    const int newHeight = g.height + neededClient - g.clientHeight;
    if (newHeight < 1)
        return retry;
    const int newTop = std::max(g.top + g.height - newHeight, g.workAreaTop);
    const int available = g.workAreaBottom - newTop;
    const int finalHeight = available >= 1 && available < newHeight ? available : newHeight;

    Fit fit;
    if (finalHeight != g.height || newTop != g.top)
        fit.frame = QRect(g.left, newTop, g.width, finalHeight);
    return fit;
}

QString NotificationDialogPlacement::contentSignature(const QString &summary, const QString &notificationName,
                                                      qreal logicalWidth, const QString &path,
                                                      const QString &description, bool confirmingReject,
                                                      const QString &rejectQuestion,
                                                      const std::optional<QString> &errorText)
{
    const QStringList parts{summary,
                            notificationName,
                            QString::number(logicalWidth, 'f', 0),
                            path,
                            description,
                            confirmingReject ? QStringLiteral("true") : QStringLiteral("false"),
                            rejectQuestion,
                            errorText.value_or(QString())};
    return parts.join(QChar(0x0001));
}

bool NotificationFitTracker::schedule(const QString &signature, bool sending)
{
    if (sending || signature == _fittedSignature || signature == _scheduledSignature)
        return false;
    if (signature != _lastTriedSignature) {
        _fitRetries = 0;
        _lastTriedSignature = signature;
    }
    _scheduledSignature = signature;
    return true;
}

void NotificationFitTracker::fitted(const QString &signature)
{
    _fitRetries = 0;
    _fittedSignature = signature;
}

bool NotificationFitTracker::retry(const QString &signature)
{
    _scheduledSignature.reset();
    if (_fitRetries < NotificationDialogPlacement::maximumFitRetries) {
        ++_fitRetries;
        return true;
    }
    // Spent: no further fit for this content; the window is shown as it is.
    _scheduledSignature = signature;
    return false;
}

void NotificationFitTracker::contentChanged()
{
    _fittedSignature.reset();
    _scheduledSignature.reset();
}

std::unique_ptr<os::WindowDecoration> NotificationDialogPlacement::makeWindowDecoration(const QIcon &icon)
{
#ifdef Q_OS_WIN
    Q_UNUSED(icon);
    return os::makeNativeWindowDecoration();
#else
    auto list = [] {
        std::vector<os::SimulatedWindowDecoration::Window> windows;
        for (QWindow *window : topLevelWindowsTopmostFirst())
            windows.push_back({windowId(window), window->title(), geometryOf(window)});
        return windows;
    };
    auto setIcon = [icon](quintptr id) {
        if (icon.isNull())
            return false;
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (windowId(window) == id) {
                window->setIcon(icon);
                return true;
            }
        }
        return false;
    };
    return std::make_unique<os::SimulatedWindowDecoration>(list, setIcon);
#endif
}
