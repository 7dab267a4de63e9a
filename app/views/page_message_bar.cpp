/*
 * Keeps one message label per page, made by the first show() and reused after that. Each show()
 * sets the text, places the bar, restarts the timer and raises an accessibility alert. The timer's
 * end or the page being hidden leads to expire(), and an event filter on the page keeps the bar in
 * place as it resizes.
 */
#include "views/page_message_bar.h"

#include <QAccessible>
#include <QEvent>

#include "views/plain_text.h"

PageMessageBar::PageMessageBar(QWidget *page) : QLabel(page)
{
    setObjectName(QStringLiteral("pageMessageBar"));
    setProperty("messageBar", true);
    plain_text::makePlain(this);
    setWordWrap(true);
    setContentsMargins(16, 10, 16, 10);
    setAccessibleName(QStringLiteral("Message"));
    _timer.setSingleShot(true);
    _timer.setInterval(durationMs);
    connect(&_timer, &QTimer::timeout, this, &PageMessageBar::expire);
    page->installEventFilter(this);
    hide();
}

PageMessageBar *PageMessageBar::of(const QWidget *page)
{
    // Direct children only, so a bar belonging to a nested page is not taken for this one.
    return page ? page->findChild<PageMessageBar *>(QStringLiteral("pageMessageBar"), Qt::FindDirectChildrenOnly)
                : nullptr;
}

PageMessageBar *PageMessageBar::show(QWidget *page, const QString &text)
{
    if (!page || !page->isVisible())
        return nullptr;
    PageMessageBar *bar = of(page);
    if (!bar)
        bar = new PageMessageBar(page);
    bar->setText(text);
    bar->setAccessibleDescription(text);
    bar->place();
    // Qualified because the static show() hides the inherited one.
    bar->QLabel::show();
    bar->raise();
    bar->_timer.start();
    QAccessibleEvent event(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
    return bar;
}

void PageMessageBar::expire()
{
    _timer.stop();
    hide();
}

void PageMessageBar::place()
{
    QWidget *page = parentWidget();
    // The page's width wins over the 240 minimum: a 200 pixel page gives a 168 pixel bar with 16
    // on each side.
    const int width = std::min(page->width() - 32, std::max(240, sizeHint().width()));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((page->width() - width) / 2, page->height() - height - 16, width, height);
}

bool PageMessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        // A hidden bar needs no move, since show() places it again.
        if (event->type() == QEvent::Resize && isVisible())
            place();
        else if (event->type() == QEvent::Hide)
            expire(); // a message belongs to the page while it is shown
    }
    return QLabel::eventFilter(watched, event);
}
