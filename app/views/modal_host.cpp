/*
 * Lays a dimmed widget over a whole window and runs one dialog inside it. open() builds and shows
 * the host, and then Escape, a press beside the dialog, finish() or the loss of the anchor all
 * lead to close(). That hides the host, hands the answer to the callback, emits closed() and
 * leaves deletion of host and dialog to the event loop.
 */
#include "views/modal_host.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

ModalHost::ModalHost(QWidget *window, QWidget *anchor, QWidget *dialog, Options options, OnClosed onClosed)
    : QWidget(window), _anchor(anchor), _dialog(dialog), _options(options), _onClosed(std::move(onClosed))
{
    setObjectName(QStringLiteral("modalHost"));
    setAccessibleName(dialog->accessibleName().isEmpty() ? QStringLiteral("Dialog") : dialog->accessibleName());
    setFocusPolicy(Qt::StrongFocus);
    // Reparenting makes the host own the dialog and also hides it, so open() has to show it again.
    dialog->setParent(this);
    window->installEventFilter(this);
    if (anchor)
        connect(anchor, &QObject::destroyed, this, [this] {
            _onClosed = nullptr;
            close(std::nullopt);
        });
    place();
}

ModalHost *ModalHost::open(QWidget *anchor, QWidget *dialog, Options options, OnClosed onClosed)
{
    QWidget *window = anchor->window();
    auto *host = new ModalHost(window, anchor, dialog, options, std::move(onClosed));
    host->show();
    host->raise();
    dialog->show();
    // Focus goes into the dialog, so keys reach it and not the page behind.
    dialog->setFocus(Qt::PopupFocusReason);
    // With no focusable widget in the dialog the host takes the focus itself, so that Escape still
    // arrives at keyPressEvent().
    if (!dialog->focusWidget())
        host->setFocus(Qt::PopupFocusReason);
    else
        dialog->focusWidget()->setFocus(Qt::PopupFocusReason);
    return host;
}

ModalHost *ModalHost::of(const QWidget *window)
{
    if (!window)
        return nullptr;
    // raise() moves a widget to the end of its parent's children, so searching backwards finds the
    // topmost host first. Hosts that are closing stay children until deleted and are skipped.
    const QList<ModalHost *> hosts = window->window()->findChildren<ModalHost *>(QStringLiteral("modalHost"));
    for (auto it = hosts.crbegin(); it != hosts.crend(); ++it) {
        if (!(*it)->_closing)
            return *it;
    }
    return nullptr;
}

void ModalHost::finish(QWidget *insideDialog, const QVariant &answer)
{
    for (QWidget *w = insideDialog; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<ModalHost *>(w)) {
            host->close(answer);
            return;
        }
    }
}

void ModalHost::close(std::optional<QVariant> answer)
{
    if (_closing)
        return;
    // Set before the callback runs, so a close() called from inside it returns at once and the
    // answer is given once.
    _closing = true;
    hide();
    OnClosed onClosed = std::move(_onClosed);
    _onClosed = nullptr;
    if (onClosed && _anchor)
        onClosed(std::move(answer));
    Q_EMIT closed();
    deleteLater();
}

void ModalHost::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // The dialog gets its size hint less a 48 pixel allowance, but not less than its minimum hint
    // while the window has room. In a 500x300 window a 600x400 hint becomes 452x252; a minimum
    // hint of 460x200 widens that to 460x252, placed at 20,24.
    const QSize hint = _dialog->sizeHint().boundedTo(size() - QSize(48, 48));
    _dialog->resize(hint.expandedTo(_dialog->minimumSizeHint().boundedTo(size())));
    _dialog->move((width() - _dialog->width()) / 2, (height() - _dialog->height()) / 2);
}

void ModalHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138)); // black at 54 %
}

void ModalHost::mousePressEvent(QMouseEvent *event)
{
    // A press that reaches the host lies beside the dialog.
    event->accept();
    // A press the dialog ignores travels up to the host as well, so the position is tested before
    // dismissing.
    if (_options.dismissible && !_dialog->geometry().contains(event->position().toPoint()))
        dismiss();
}

void ModalHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (_options.dismissible)
            dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ModalHost::focusNextPrevChild(bool next)
{
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = this;
    QWidget *candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        // Hidden, disabled and proxied widgets are passed over, as are those outside the host. A
        // full circle without a match leaves the focus where it was.
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !candidate->focusProxy()) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate && candidate != start);
    // True tells Qt the key was handled, which keeps it from searching the rest of the window.
    return true;
}

bool ModalHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}
