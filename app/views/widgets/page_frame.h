#pragma once

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QProgressBar;
class AlertHelpButton;
class QVBoxLayout;
class QHBoxLayout;

// Title and one-sentence subtitle of a page, with the toolbar helpers every page uses.
class PageAppBarTitle : public QWidget {
    Q_OBJECT

public:
    PageAppBarTitle(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    ElidedLabel *subtitleLabel() const { return _subtitle; }

    // The page's filters and actions: a start-aligned wrap, 10 px between controls and 6 px
    // between runs. The wrap takes ownership of the controls.
    static QWidget *toolbarWrap(const QList<QWidget *> &controls, QWidget *parent = nullptr);
    // The control in a box 36 px high and, when given, that wide.
    static QWidget *toolbarControl(QWidget *control, std::optional<int> width = std::nullopt);
    // A search field 270 px wide, or the whole width of a narrower toolbar.
    static QWidget *searchToolbarControl(QWidget *field);

    static constexpr int toolbarHeight = 36;
    static constexpr int searchFieldWidth = 270;

private:
    QLabel *_title;
    ElidedLabel *_subtitle;
};

// What a page header shows; pages rebuild it with new values as their state changes.
struct PageHeaderOptions {
    QString title;
    QString subtitle;
    // Selects the page's online guide and names the page to the feedback dialog.
    QString guidePageName;
    QWidget *toolbar = nullptr;   // taken over by the header
    QWidget *countText = nullptr; // taken over by the header
    bool busy = false;
    std::optional<QString> statusText;
    QWidget *trailing = nullptr; // taken over by the header
    QMargins padding{40, 32, 40, 0};
};

// The header of a page: title row (title, trailing view, help, feedback), toolbar, progress,
// status line and count text, spaced as every page spaces them.
class AppPageHeader : public QWidget {
    Q_OBJECT

public:
    explicit AppPageHeader(const PageHeaderOptions &options, QWidget *parent = nullptr);

    void setBusy(bool busy);
    void setStatusText(const std::optional<QString> &text);
    void setPadding(const QMargins &padding);
    // The feedback button takes the last place of the title row (it comes with its own dialog).
    void setFeedbackButton(QWidget *button);

    bool isBusy() const { return _busy; }
    QString guidePageName() const { return _guidePageName; }
    PageAppBarTitle *titleBlock() const { return _titleBlock; }
    AlertHelpButton *helpButton() const { return _help; }
    QProgressBar *progressBar() const { return _progress; }
    ElidedLabel *statusLabel() const { return _status; }
    QLabel *messageBar() const { return _message; }
    // The spacings below the title row in layout order, for a quick look at the rhythm.
    QList<int> verticalGaps() const;

    // Opens the page's guide; replaced by tests.
    using UrlOpener = std::function<void(const QString &address)>;
    void setUrlOpener(UrlOpener opener) { _opener = std::move(opener); }
    void openGuide();

    static constexpr int messageBarMs = 4000;

private:
    void relayout();
    void showMessage(const QString &text);

    QString _guidePageName;
    PageAppBarTitle *_titleBlock;
    QHBoxLayout *_titleRow;
    AlertHelpButton *_help;
    QPointer<QWidget> _feedback;
    QPointer<QWidget> _toolbar;
    QPointer<QWidget> _countText;
    QProgressBar *_progress;
    ElidedLabel *_status;
    QLabel *_message;
    QVBoxLayout *_column;
    bool _busy = false;
    bool _hasStatus = false;
    UrlOpener _opener;
};

// The frame of a page: the header above the body, on the page background, both full width.
class AppPageLayout : public QWidget {
    Q_OBJECT

public:
    // The body is taken over and gets all remaining height.
    AppPageLayout(const PageHeaderOptions &header, QWidget *body, QWidget *parent = nullptr);

    AppPageHeader *header() const { return _header; }
    QWidget *body() const { return _body; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppPageHeader *_header;
    QWidget *_body;
};
