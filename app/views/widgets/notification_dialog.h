#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "controllers/common/window_broker.h"
#include "controllers/home/app_theme_controller.h"
#include "models/common/notification_item.h"
#include "models/os/window_decoration.h"
#include "services/log.h"
#include "views/widgets/notification_placement.h"

class AlertHelpButton;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SelectableTextView;

// The alert window: one alert of one item, the user's note and the decision (accept, reject and
// revert, always ignore), which goes to the main window as a message. The window hides while
// its decision is on its way, then shows the next alert the reply hands over or closes. It
// fits its height to its content before it shows itself. Geometry is in physical pixels, as
// the placement arithmetic works in them.
class NotificationDialog : public QWidget, public NotificationDialogPlacement {
    Q_OBJECT
public:
    // What the window asks of the desktop; tests replace single entries. Every entry left
    // empty takes the real one.
    struct Platform {
        // This window's native frame and its monitor's work area; none while it cannot be read.
        std::function<std::optional<os::WindowsWindowGeometry>(const QWidget &window)> readGeometry;
        // Gives the shown window the program's icon and a normal frame.
        std::function<void()> decorate;
        // The icon of a program file; a null image when there is none.
        std::function<QImage(const QString &windowsPath)> extractIcon;
        std::function<void(const QString &address)> openUrl;
        std::function<void(const QString &searchText)> searchOnline;
        std::function<void(const QString &windowsPath)> openPathInExplorer;
        std::function<bool(const QString &windowsPath)> pathExists;
        // Closes this window through the multi-window facility.
        std::function<void()> closeWindow;
        // Runs the callback once the next frame has been laid out and drawn.
        std::function<void(std::function<void()>)> afterNextFrame;
    };

    static inline const QString windowTitleText = QString::fromLatin1(os::alertWindowTitle);

    // The theme controller is this window's own; null shows the light theme.
    NotificationDialog(NotificationItem notification, WindowChannel &channel, AppThemeController *theme,
                       Platform platform = {}, QWidget *parent = nullptr);
    ~NotificationDialog() override;

    WindowId windowId() const { return _channel.windowId(); }
    const NotificationItem &notificationItem() const { return _notification; }
    bool isSending() const { return _sending; }
    bool isConfirmingReject() const { return _confirmingReject; }
    bool isWindowShown() const { return _windowShown; }
    const std::optional<QString> &errorText() const { return _errorText; }
    const QString &pathText() const { return _pathText; }
    const QString &rejectQuestion() const { return _rejectQuestion; }
    const QString &rejectConsequence() const { return _rejectConsequence; }
    const NotificationFitTracker &fitTracker() const { return _fit; }

    bool canReject() const;
    std::optional<QString> pathForExplorer() const;
    // The words a web search for "Name" or "Path" sends; an environment variable's value is never
    // among them (it may be a secret), so it has no path search at all.
    std::optional<QString> onlineSearchText(const QString &field) const;
    QString contentSignature() const;

    void handleAccept();
    void handleShowRejectOkCancel();
    void handleRejectOkButton();
    void handleRejectCancelButton();
    void handleAlwaysIgnore();

    // The engine's first frame (physical pixels); the height is fitted again from it.
    void applyEngineFrame(const QRectF &frame);

    // Text with quotes around it, as Windows lists many paths, is shown without them.
    static QString removeSurroundingQuotes(const QString &text);

Q_SIGNALS:
    // The window could not be closed through the facility; its owner must destroy it.
    void windowGone();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildSkeleton();
    void loadAlert(NotificationItem notification);
    void rebuildAlertParts();
    void applyTabOrder();
    void refresh();
    QString resolvePathDisplayText() const;
    void setRejectConfirmationText();

    QWidget *buildHeader();
    QWidget *typeBadge();
    QWidget *buildNamePathCard();
    QWidget *applicationIconSlot(const std::optional<QString> &iconPath);
    QWidget *buildChangeCard();
    QPushButton *decisionButton(const QString &objectName, const QString &label, const QString &kind, char16_t glyph);

    QCoro::Task<> sendActionAndClose(QString action);
    void failDecision(const QString &failure);
    bool tryLoadNextNotification(const QString &reply);
    void closeSelf();
    void openPath();
    void copyPath();
    void searchOnline(const QString &field);
    void showMessageBar(const QString &text);

    void scheduleFitToContent();
    void fitWindowToContent(const QString &signature);
    void retryFit(const QString &signature);
    void showFittedAlert();
    std::optional<qreal> measureContent();
    void applyPhysicalFrame(const QRect &frame);
    Brightness brightness() const;

    Log _log{QStringLiteral("NotificationDialog")};
    WindowChannel &_channel;
    QPointer<AppThemeController> _theme;
    Platform _platform;

    NotificationItem _notification;
    QString _pathText;
    QString _descriptionText;
    bool _confirmingReject = false;
    bool _sending = false;
    bool _windowShown = false;
    bool _gone = false;
    std::optional<QString> _errorText;
    QString _rejectQuestion;
    QString _rejectConsequence;
    NotificationFitTracker _fit;

    QScrollArea *_scroll = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_alertPartsLayout = nullptr;
    QWidget *_alertParts = nullptr;
    QLabel *_errorBanner = nullptr;
    // Shown while a decision is being carried out: a reject that needs administrator rights may
    // wait minutes on the consent prompt, and the alert stays in sight meanwhile.
    QLabel *_progressBanner = nullptr;
    QPlainTextEdit *_notes = nullptr;
    QWidget *_confirmation = nullptr;
    QLabel *_questionLabel = nullptr;
    QLabel *_consequenceLabel = nullptr;
    QWidget *_searchLine = nullptr;
    QPushButton *_searchName = nullptr;
    QPushButton *_searchPath = nullptr;
    QLabel *_searchSeparator = nullptr;
    QWidget *_decisionButtons = nullptr;
    QPushButton *_accept = nullptr;
    QPushButton *_reject = nullptr;
    QPushButton *_alwaysIgnore = nullptr;
    QWidget *_confirmButtons = nullptr;
    QPushButton *_confirmReject = nullptr;
    QPushButton *_cancelReject = nullptr;
    QPushButton *_copy = nullptr;
    QPushButton *_open = nullptr;
    AlertHelpButton *_help = nullptr;
    QLabel *_messageBar = nullptr;
};
