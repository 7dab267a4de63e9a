#pragma once

#include <QDialog>
#include <QPointer>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "controllers/feedback/feedback_controller.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// Collects a type, a location, a message and an optional e-mail address, sends them with or
// without diagnostics and shows the reference id the server returned.
class FeedbackDialog : public QDialog {
    Q_OBJECT
public:
    // Builds and sends the payload; answers the reference id or throws the text to show.
    using Submit = std::function<QCoro::Task<QString>(FeedbackInput input, FeedbackContext context)>;
    using UrlOpener = std::function<void(const QString &address)>;

    static const QStringList types;
    static const QStringList locations;
    static constexpr int maxReferenceLength = 128;

    FeedbackDialog(const QString &location, const QString &source, std::optional<SourceTypeEnum> alertSource,
                   std::optional<EventType> alertType, Submit submit, QWidget *parent = nullptr);

    // Opens the dialog over `context`'s window unless one is open there already; completes when
    // it has closed. `submit` null: the process-wide feedback controller.
    static QCoro::Task<> open(QWidget *context, QString location, std::optional<SourceTypeEnum> alertSource = {},
                              std::optional<EventType> alertType = {}, QString source = QStringLiteral("main"),
                              Submit submit = {});
    static bool isOpenFor(const QWidget *context);
    // The most recently opened dialog, for tests.
    static FeedbackDialog *current();

    static QString hintFor(const QString &type);
    static bool isValidEmail(const QString &text);

    void setUrlOpener(UrlOpener opener) { _opener = std::move(opener); }
    void send();

    bool isSending() const { return _sending; }
    bool isSent() const { return _sent; }
    QComboBox *typeBox() const { return _type; }
    QComboBox *locationBox() const { return _location; }
    QPlainTextEdit *messageEdit() const { return _message; }
    QLineEdit *emailEdit() const { return _email; }
    QCheckBox *diagnosticsBox() const { return _diagnostics; }
    QLabel *previewNote() const { return _note; }
    QPushButton *helpButton() const { return _help; }
    QLabel *errorLabel() const { return _error; }
    QPushButton *sendButton() const { return _send; }
    QPushButton *cancelButton() const { return _cancel; }
    QLabel *referenceLabel() const { return _reference; }
    QPushButton *copyButton() const { return _copy; }
    QPushButton *closeButton() const { return _close; }

private:
    QCoro::Task<> runSend(FeedbackInput input, FeedbackContext context);
    void refresh();
    void showError(const QString &text);
    void fitMessageHeight();
    void fitToContent();
    FeedbackContext contextOf() const;

    QString _source;
    std::optional<SourceTypeEnum> _alertSource;
    std::optional<EventType> _alertType;
    Submit _submit;
    UrlOpener _opener;
    bool _sending = false;
    bool _sent = false;
    bool _fitted = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    QStackedWidget *_pages;
    QComboBox *_type;
    QComboBox *_location;
    QPlainTextEdit *_message;
    QLineEdit *_email;
    QCheckBox *_diagnostics;
    QLabel *_note;
    QPushButton *_help;
    QLabel *_error;
    QPushButton *_cancel;
    QPushButton *_send;
    QLabel *_reference;
    QPushButton *_copy;
    QPushButton *_close;

public:
    ~FeedbackDialog() override;
};

// The feedback icon button of page and alert headers. Ctrl+Shift+F runs it while it has focus.
class FeedbackIconButton : public QToolButton {
    Q_OBJECT
public:
    explicit FeedbackIconButton(std::function<void()> onPressed, QWidget *parent = nullptr);

private:
    std::function<void()> _onPressed;
};
