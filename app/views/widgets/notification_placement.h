#pragma once

#include <QIcon>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

#include "controllers/common/alert_window_frame.h"
#include "models/os/window_decoration.h"

// Where an alert window appears and how tall it is: pure arithmetic over the display's
// visible area and the window's native geometry, all results in physical pixels.
// The alert window derives from this, so callers name it NotificationDialog::bottomRightFrame.
class NotificationDialogPlacement {
public:
    static constexpr qreal alertWidth = alert_window_frame::width;
    static constexpr qreal maximumHeight = alert_window_frame::maximumHeight;
    static constexpr qreal screenMargin = alert_window_frame::margin;
    // A native width this much above the expected one means the engine's first frame is not applied yet.
    static constexpr int widthTolerance = 16;
    static constexpr int maximumFitRetries = 30;

    // The first frame, the same the engine gives a new alert window (alert_window_frame::bottomRight).
    static QRectF bottomRightFrame(QPointF visiblePosition, QSizeF visibleSize, qreal scaleFactor);

    struct Fit {
        // Not measurable yet (content not laid out, window not found or not yet at its width):
        // try again after a frame.
        bool retry = false;
        // The frame to set; absent when the window already has it (or when retrying).
        std::optional<QRect> frame;
    };

    // Fits the window's height to its content: the bottom edge stays, the top moves, the window
    // stays inside its monitor's work area (taller content scrolls); left and width never change.
    // contentHeight and verticalInsets are logical; absent content has not been laid out.
    static Fit fitToContent(std::optional<qreal> contentHeight, qreal verticalInsets, qreal devicePixelRatio,
                            const std::optional<os::WindowsWindowGeometry> &geometry);

    // The decoration seam for this instance's alert windows: Win32 on Windows, else the toolkit's
    // top-level windows (focused first, then the most recently created) with icon as their icon.
    static std::unique_ptr<os::WindowDecoration> makeWindowDecoration(const QIcon &icon);

    // Equal signatures mean the window needs no new fit.
    static QString contentSignature(const QString &summary, const QString &notificationName, qreal logicalWidth,
                                    const QString &path, const QString &description, bool confirmingReject,
                                    const QString &rejectQuestion, const std::optional<QString> &errorText);
};

// Which content signature has been fitted, which fit is pending and how many retries were spent
// on it. Owned by one alert window; the window runs the frames and the fits.
class NotificationFitTracker {
public:
    // At the start of every build: true when a fit must be scheduled for this signature.
    bool schedule(const QString &signature, bool sending);
    // The fit ran, or failed and the window is shown as it is: no more fits for this content.
    void fitted(const QString &signature);
    // A fit could not measure yet: true when another schedule should follow after the next frame,
    // false when the retries are spent and the window must be shown at its current size.
    bool retry(const QString &signature);
    // New content (the next alert, a failed decision): fit and show again.
    void contentChanged();

    int retries() const { return _fitRetries; }
    const std::optional<QString> &fittedSignature() const { return _fittedSignature; }
    const std::optional<QString> &scheduledSignature() const { return _scheduledSignature; }

private:
    std::optional<QString> _fittedSignature;
    std::optional<QString> _scheduledSignature;
    std::optional<QString> _lastTriedSignature;
    int _fitRetries = 0;
};
