#include "views/widgets/update_dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

#include "views/app_theme.h"

namespace {

constexpr int choiceBase = 100;
constexpr QRgb badgeAmber = 0xFFFFF3CD;
constexpr QRgb badgeText = 0xFF7A4B00;

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Versions and reasons come from the network: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAccessibleName(text);
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setAccessibleName(text);
    return label;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QPushButton *button(const QString &text, const QString &kind, const QString &key, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    push->setProperty("kind", kind);
    push->setObjectName(key);
    push->setAccessibleName(text);
    push->setAutoDefault(false);
    return push;
}

void themeFromContext(QWidget *dialog, QWidget *context)
{
    if (context)
        AppTheme::apply(dialog, AppTheme::mainTheme(AppTheme::brightnessOf(context)));
}

} // namespace

UpdateAvailableDialog::UpdateAvailableDialog(const AppVersion &running, const AppVersion &offered, bool testMode,
                                             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      _stop(button(QStringLiteral("Don't check for updates"), QStringLiteral("text"),
                   QStringLiteral("update-stop-checking"), this)),
      _later(button(QStringLiteral("Later"), QStringLiteral("text"), QStringLiteral("update-later"), this)),
      _install(button(QStringLiteral("Install"), QStringLiteral("filled"), QStringLiteral("update-install"), this))
{
    const QString title = QStringLiteral("Quorvane ") + offered.toString() + QStringLiteral(" is available");
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    setMaximumWidth(420);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    column->addWidget(titleLabel(title, this));
    if (testMode) {
        _badge = plainLabel(QStringLiteral("Test mode: the installer will not be run"), this);
        _badge->setWordWrap(false);
        const QColor background = QColor::fromRgba(badgeAmber);
        const QColor text = QColor::fromRgba(badgeText);
        _badge->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 3px 8px; }")
                .arg(background.name(), text.name()));
        column->addWidget(_badge, 0, Qt::AlignLeft);
    }
    column->addWidget(plainLabel(QStringLiteral("You have version ") + running.toString() +
                                     QStringLiteral(". Do you want to install version ") + offered.toString() +
                                     QStringLiteral(" now?"),
                                 this));
    column->addWidget(secondaryLabel(
        QStringLiteral("Windows will ask for permission to run the installer, and may show a SmartScreen warning "
                       "because the installer is not signed yet. Quorvane closes while the update installs."),
        this));
    column->addWidget(secondaryLabel(QStringLiteral("If you choose Don't check for updates, you can turn checks back "
                                                    "on in Settings > Check for updates."),
                                     this));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(_stop);
    buttons->addStretch(1);
    buttons->addWidget(_later);
    buttons->addWidget(_install);
    column->addLayout(buttons);
    _install->setDefault(true);

    connect(_stop, &QPushButton::clicked, this, [this] { done(choiceBase + int(UpdateChoice::stopChecking)); });
    connect(_later, &QPushButton::clicked, this, [this] { done(choiceBase + int(UpdateChoice::later)); });
    connect(_install, &QPushButton::clicked, this, [this] { done(choiceBase + int(UpdateChoice::install)); });
}

UpdateChoice UpdateAvailableDialog::choiceOf(int code)
{
    if (code == choiceBase + int(UpdateChoice::install))
        return UpdateChoice::install;
    if (code == choiceBase + int(UpdateChoice::stopChecking))
        return UpdateChoice::stopChecking;
    return UpdateChoice::later;
}

void UpdateAvailableDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateAvailableDialog::reject()
{
    // Escape and the window's own close arrive here; only the buttons answer.
}

UpdateProgressDialog::UpdateProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), _bar(new QProgressBar(this))
{
    const QString title = QStringLiteral("Downloading update");
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    column->addWidget(titleLabel(title, this));
    _bar->setFixedWidth(320);
    _bar->setTextVisible(false);
    _bar->setAccessibleName(QStringLiteral("Download progress"));
    setFraction(std::nullopt);
    column->addWidget(_bar);
}

void UpdateProgressDialog::setFraction(std::optional<double> fraction)
{
    if (!fraction) {
        _bar->setRange(0, 0);
        return;
    }
    _bar->setRange(0, 1000);
    _bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
}

void UpdateProgressDialog::finish()
{
    _finished = true;
    done(QDialog::Accepted);
}

void UpdateProgressDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateProgressDialog::closeEvent(QCloseEvent *event)
{
    if (!_finished)
        event->ignore();
}

void UpdateProgressDialog::reject()
{
    if (_finished)
        QDialog::reject();
}

UpdateMessageDialog::UpdateMessageDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), _message(plainLabel(message, this)),
      _ok(button(QStringLiteral("OK"), QStringLiteral("filled"), QStringLiteral("update-message-ok"), this))
{
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(titleLabel(title, this));
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _message->setMaximumWidth(420);
    // A wrapped label would otherwise settle on a narrow column.
    _message->setMinimumWidth(std::min(420, _message->fontMetrics().horizontalAdvance(message) + 4));
    column->addWidget(_message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(_ok);
    column->addLayout(buttons);
    _ok->setDefault(true);
    connect(_ok, &QPushButton::clicked, this, &QDialog::accept);
}

DialogAnswerRelay::DialogAnswerRelay(QDialog *dialog)
{
    auto delivered = std::make_shared<bool>(false);
    auto deliver = [this, delivered](int code) {
        if (*delivered)
            return;
        *delivered = true;
        // Queued: the dialog is gone by the time the answer is read.
        QMetaObject::invokeMethod(
            this, [this, code] { Q_EMIT answered(code); }, Qt::QueuedConnection);
    };
    connect(dialog, &QDialog::finished, this, deliver);
    connect(dialog, &QObject::destroyed, this, [deliver] { deliver(QDialog::Rejected); });
}

DialogUpdatePrompter::DialogUpdatePrompter(std::function<QWidget *()> context) : _context(std::move(context))
{
}

QCoro::Task<UpdateChoice> DialogUpdatePrompter::askToInstall(AppVersion running, AppVersion offered, bool testMode)
{
    QWidget *context = _context ? _context() : nullptr;
    auto *dialog = new UpdateAvailableDialog(running, offered, testMode, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    themeFromContext(dialog, context);
    DialogAnswerRelay relay(dialog);
    dialog->open();
    auto answer = qCoro(&relay, &DialogAnswerRelay::answered);
    const int code = co_await answer;
    co_return UpdateAvailableDialog::choiceOf(code);
}

QCoro::Task<QString> DialogUpdatePrompter::showProgress(ProgressTask task)
{
    QWidget *context = _context ? _context() : nullptr;
    QPointer<UpdateProgressDialog> dialog = new UpdateProgressDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    themeFromContext(dialog, context);
    dialog->open();
    ProgressReport report = [dialog](std::optional<double> fraction) {
        if (dialog)
            dialog->setFraction(fraction);
    };
    QString result;
    try {
        result = co_await task(report);
    } catch (...) {
        if (dialog)
            dialog->finish();
        throw;
    }
    if (dialog)
        dialog->finish();
    co_return result;
}

QCoro::Task<> DialogUpdatePrompter::showMessage(QString title, QString message)
{
    QWidget *context = _context ? _context() : nullptr;
    auto *dialog = new UpdateMessageDialog(title, message, context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    themeFromContext(dialog, context);
    DialogAnswerRelay relay(dialog);
    dialog->open();
    auto answer = qCoro(&relay, &DialogAnswerRelay::answered);
    co_await answer;
}
