#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// The floating bar at the bottom of a page that shows one text for 4 seconds. It belongs to
// its page: it shows nothing while the page is hidden and goes with it, so a failure that is
// reported after the user left the page is dropped, never shown on another page.
class PageMessageBar : public QLabel {
    Q_OBJECT

public:
    static constexpr int durationMs = 4000;

    // Shows text on page's bar (made on first use) when the page is shown; a newer text
    // replaces the older one and gets its own 4 seconds. Answers the bar, or null when the
    // page is not shown.
    static PageMessageBar *show(QWidget *page, const QString &text);
    // The page's bar, when one was made.
    static PageMessageBar *of(const QWidget *page);

    bool isShowing() const { return isVisible(); }
    // The bar's own clock: how long the current text is shown, and whether it still counts.
    int intervalMs() const { return _timer.interval(); }
    bool isCounting() const { return _timer.isActive(); }
    // What the 4 seconds' end does; tests call it instead of waiting.
    void expire();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PageMessageBar(QWidget *page);
    void place();

    QTimer _timer;
};
