#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "controllers/update/update_prompter.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The offer. Only its buttons answer: neither Escape nor a click beside it closes it, and a
// close forced all the same counts as "Later".
class UpdateAvailableDialog : public QDialog {
    Q_OBJECT
public:
    UpdateAvailableDialog(const AppVersion &running, const AppVersion &offered, bool testMode,
                          QWidget *parent = nullptr);

    // The choice behind a `finished` code.
    static UpdateChoice choiceOf(int code);

    QPushButton *stopCheckingButton() const { return _stop; }
    QPushButton *laterButton() const { return _later; }
    QPushButton *installButton() const { return _install; }
    QLabel *badge() const { return _badge; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    QLabel *_badge = nullptr;
    QPushButton *_stop;
    QPushButton *_later;
    QPushButton *_install;
};

// "Downloading update": a progress bar that no key or click closes; the task's end closes it.
class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *parent = nullptr);
    // None: indeterminate.
    void setFraction(std::optional<double> fraction);
    QProgressBar *bar() const { return _bar; }
    void finish();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    QProgressBar *_bar;
    bool _finished = false;
};

// A title, a selectable message in plain text and "OK".
class UpdateMessageDialog : public QDialog {
    Q_OBJECT
public:
    UpdateMessageDialog(const QString &title, const QString &message, QWidget *parent = nullptr);
    QLabel *messageLabel() const { return _message; }
    QPushButton *okButton() const { return _ok; }

private:
    QLabel *_message;
    QPushButton *_ok;
};

// Carries a dialog's `finished` code past the dialog's own deletion, so the awaiting side always
// hears the answer.
class DialogAnswerRelay : public QObject {
    Q_OBJECT
public:
    explicit DialogAnswerRelay(QDialog *dialog);

Q_SIGNALS:
    void answered(int code);
};

// The update controller's prompter over these dialogs, opened with open() on the window the
// context gives (the main window), never with a nested event loop.
class DialogUpdatePrompter : public UpdatePrompter {
public:
    explicit DialogUpdatePrompter(std::function<QWidget *()> context);

    QCoro::Task<UpdateChoice> askToInstall(AppVersion running, AppVersion offered, bool testMode) override;
    QCoro::Task<QString> showProgress(ProgressTask task) override;
    QCoro::Task<> showMessage(QString title, QString message) override;

private:
    std::function<QWidget *()> _context;
};
