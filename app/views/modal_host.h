#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

// Shows a dialog inside its window, over a dimmed copy of the page, without a nested event
// loop: open() returns at once and onClosed runs once with the dialog's answer, or with none
// when the user dismissed it. A dismissible dialog goes on a click beside it and on Escape;
// one that is not ignores both (the environment editor). The dialog's own commit-on-close
// rules run as it is destroyed, which happens right after onClosed.
class ModalHost : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool dismissible = true;
    };
    using OnClosed = std::function<void(std::optional<QVariant> answer)>;

    // The host covers anchor's window; the dialog is taken over. onClosed is dropped when the
    // anchor (the page) is gone by then.
    static ModalHost *open(QWidget *anchor, QWidget *dialog, Options options, OnClosed onClosed);
    // Closes the host that holds this dialog (or a widget inside it) with an answer.
    static void finish(QWidget *insideDialog, const QVariant &answer);
    // The open host of a window, if any.
    static ModalHost *of(const QWidget *window);

    QWidget *dialog() const { return _dialog; }
    bool isDismissible() const { return _options.dismissible; }
    void close(std::optional<QVariant> answer);
    void dismiss() { close(std::nullopt); }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Backtab go round the dialog's own controls, never on to the page or the rail.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ModalHost(QWidget *window, QWidget *anchor, QWidget *dialog, Options options, OnClosed onClosed);
    void place();

    QPointer<QWidget> _anchor;
    QWidget *_dialog;
    Options _options;
    OnClosed _onClosed;
    bool _closing = false;
};
