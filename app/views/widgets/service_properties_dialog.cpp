#include "views/widgets/service_properties_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/app_theme.h"

using namespace properties_kit;

namespace {

PillColours coloursFor(const QString &status)
{
    const QString s = status.trimmed().toLower();
    if (s == QLatin1String("running"))
        return greenPill();
    if (s == QLatin1String("paused"))
        return amberPill();
    return redPill();
}

QString titleOf(const ServiceEntity &service)
{
    if (!service.displayName.isEmpty())
        return service.displayName;
    if (!service.caption.isEmpty())
        return service.caption;
    return service.name;
}

} // namespace

const QStringList &ServicePropertiesDialog::startTypes()
{
    static const QStringList types{QStringLiteral("Automatic"), QStringLiteral("Automatic (Delayed Start)"),
                                   QStringLiteral("Manual"), QStringLiteral("Disabled")};
    return types;
}

QString ServicePropertiesDialog::normaliseStartType(const QString &startMode, bool delayed)
{
    const QString t = startMode.trimmed().toLower();
    if (t == QLatin1String("auto") || t == QLatin1String("automatic"))
        return delayed ? startTypes()[1] : startTypes()[0];
    if (t == QLatin1String("automatic (delayed start)"))
        return startTypes()[1];
    if (t == QLatin1String("manual"))
        return startTypes()[2];
    if (t == QLatin1String("disabled"))
        return startTypes()[3];
    return startTypes().contains(startMode) ? startMode : startTypes()[2];
}

bool ServicePropertiesDialog::serviceFlagAllows(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t.isEmpty() || t == QLatin1String("true") || t == QLatin1String("yes") || t == QLatin1String("1");
}

ServicePropertiesDialog::ServicePropertiesDialog(const ServiceEntity &service, ServicePropertiesCallbacks callbacks,
                                                 QWidget *parent)
    : PropertiesDialog(titleOf(service) + QStringLiteral(" Properties"),
                       QStringLiteral("Service Properties \u2022 Local Computer"), parent),
      _service(service), _callbacks(std::move(callbacks)), _notes(service.userNote, _callbacks.onNotesChanged),
      _selectedStartType(normaliseStartType(service.startMode, service.hasDelayedAutoStart()))
{
    _details = new PropertyBox;
    PropertyBox::RowOptions nameRow;
    nameRow.labelWidth = 170;
    nameRow.alignRight = false;
    nameRow.copyable = true;
    nameRow.copyValue = _service.name;
    _details->addValueRow(QStringLiteral("Service name"), _service.name, nameRow);
    PropertyBox::RowOptions plainRow;
    plainRow.labelWidth = 170;
    plainRow.alignRight = false;
    _details->addValueRow(QStringLiteral("Display name"), titleOf(_service), plainRow);
    _details->addValueRow(QStringLiteral("Description"), _service.description, plainRow);
    const QString path = _service.pathName.isEmpty() ? _service.applicationPathName : _service.pathName;
    PropertyBox::RowOptions pathRow = nameRow;
    pathRow.copyValue = path;
    pathRow.monospace = true;
    pathRow.shaded = true;
    pathRow.maxLines = 2;
    _details->addValueRow(QStringLiteral("Path to executable"), path, pathRow);
    addSection(QStringLiteral("SERVICE DETAILS"), _details);

    auto *control = new PropertyBox;
    const auto labelled = [&](const QString &label, const QString &caption, QWidget *field) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel *title = plainLabel(label, 13, 500, control);
        title->setFixedWidth(170);
        texts->addWidget(title);
        if (!caption.isEmpty()) {
            QLabel *sub = secondaryLabel(caption, 12, control);
            sub->setWordWrap(true);
            sub->setFixedWidth(170);
            texts->addWidget(sub);
        }
        texts->addStretch(1);
        row->addLayout(texts);
        if (field)
            title->setBuddy(field);
        return row;
    };

    _startType = new QComboBox(control);
    _startType->addItems(startTypes());
    _startType->setAccessibleName(QStringLiteral("Startup type"));
    connect(_startType, &QComboBox::activated, this,
            [this](int index) { changeStartType(_startType->itemText(index)); });
    _startTypeErrorLabel = plainLabel(QString(), 12, 400, control);
    _startTypeErrorLabel->setWordWrap(true);
    tint(_startTypeErrorLabel, &themedErrorRed);
    QHBoxLayout *startRow = labelled(QStringLiteral("Startup type"),
                                     QStringLiteral("Determines how Windows starts this service"), _startType);
    auto *startColumn = new QVBoxLayout;
    startColumn->setSpacing(6);
    startColumn->addWidget(_startType);
    startColumn->addWidget(_startTypeErrorLabel);
    startColumn->addStretch(1);
    startRow->addLayout(startColumn, 1);
    control->addRow(startRow);

    QHBoxLayout *statusRow = labelled(QStringLiteral("Service status"), QString(), nullptr);
    auto *statusColumn = new QVBoxLayout;
    statusColumn->setSpacing(6);
    auto *statusLineRow = new QHBoxLayout;
    statusLineRow->setSpacing(8);
    auto *dot = new StatusDot(8, QColor(), control);
    _statusDot = dot;
    statusLineRow->addWidget(dot, 0, Qt::AlignVCenter);
    _statusLine = plainLabel(QString(), 13, 500, control);
    statusLineRow->addWidget(_statusLine, 1);
    for (const QString &label :
         {QStringLiteral("Start"), QStringLiteral("Stop"), QStringLiteral("Pause"), QStringLiteral("Resume")}) {
        auto *button = new QPushButton(label, control);
        button->setAccessibleName(label);
        button->setProperty("kind",
                            label == QLatin1String("Stop") ? QStringLiteral("raised") : QStringLiteral("outlined"));
        const QString action = label.toLower();
        connect(button, &QPushButton::clicked, this, [this, action] { runServiceControl(action); });
        statusLineRow->addWidget(button);
        _actions << button;
    }
    statusColumn->addLayout(statusLineRow);
    _actionErrorLabel = plainLabel(QString(), 12, 400, control);
    _actionErrorLabel->setWordWrap(true);
    tint(_actionErrorLabel, &themedErrorRed);
    statusColumn->addWidget(_actionErrorLabel);
    statusRow->addLayout(statusColumn, 1);
    control->addRow(statusRow);

    // Start parameters are never passed to Windows: the field only tells where they would go.
    _parameters = new QLineEdit(control);
    _parameters->setPlaceholderText(QStringLiteral("Optional parameters..."));
    _parameters->setAccessibleName(QStringLiteral("Start parameters"));
    _parameters->setEnabled(false);
    QHBoxLayout *parametersRow = labelled(QStringLiteral("Start parameters"),
                                          QStringLiteral("Stop the service to enter start parameters"), _parameters);
    parametersRow->addWidget(_parameters, 1, Qt::AlignTop);
    control->addRow(parametersRow);
    addSection(QStringLiteral("STARTUP & RUNTIME CONTROL"), control);

    _notesEdit = new NotesEdit(_service.userNote, QStringLiteral("Add a note about this service..."), 3, 5);
    _notesEdit->setMaxLength(notesLimit);
    _notesEdit->setAccessibleName(QStringLiteral("Notes"));
    connect(_notesEdit, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    addSection(QStringLiteral("NOTES"), _notesEdit);
    body()->addStretch(1);

    auto *footerDot = new StatusDot(8, QColor(), this);
    _footerDot = footerDot;
    footer()->addWidget(footerDot, 0, Qt::AlignVCenter);
    _footerText = plainLabel(QString(), 12, 400, this);
    tint(_footerText, [this](Brightness b) {
        if (!_notes.differs(_notesEdit->toPlainText()))
            return AppTheme::secondaryText(b);
        return QColor::fromRgba(b == Brightness::dark ? 0xFF60A5FA : 0xFF2563EB);
    });
    footer()->addWidget(_footerText, 1);
    _save = new QPushButton(QStringLiteral("Save"), this);
    _save->setProperty("kind", QStringLiteral("filled"));
    _save->setAccessibleName(QStringLiteral("Save"));
    connect(_save, &QPushButton::clicked, this, [this] {
        _notes.commit(_notesEdit->toPlainText());
        closeDialog();
    });
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(_cancel, &QPushButton::clicked, this, [this] { cancelChanges(); });
    _apply = new QPushButton(QStringLiteral("Apply"), this);
    _apply->setAccessibleName(QStringLiteral("Apply"));
    connect(_apply, &QPushButton::clicked, this, [this] {
        _notes.commit(_notesEdit->toPlainText());
        refresh();
    });
    footer()->addWidget(_save);
    footer()->addWidget(_cancel);
    footer()->addWidget(_apply);
    refresh();
}

ServicePropertiesDialog::~ServicePropertiesDialog()
{
    _notes.commit(_notesEdit->toPlainText());
}

QString ServicePropertiesDialog::statusText() const
{
    if (_statusOverride)
        return *_statusOverride;
    if (!_service.state.isEmpty())
        return _service.state;
    if (!_service.serviceStatus.isEmpty())
        return _service.serviceStatus;
    return QStringLiteral("Unknown");
}

QString ServicePropertiesDialog::processSuffix() const
{
    const QString pid = _service.processId.trimmed();
    if (_processGone || pid.isEmpty() || pid == QLatin1String("0"))
        return {};
    return QStringLiteral(" (PID ") + pid + QStringLiteral(")");
}

QPushButton *ServicePropertiesDialog::actionButton(const QString &label) const
{
    for (QPushButton *button : _actions)
        if (button->text() == label)
            return button;
    return nullptr;
}

void ServicePropertiesDialog::changeStartType(const QString &chosen)
{
    if (chosen.isEmpty() || chosen == _selectedStartType || _changingStartType || !_callbacks.onStartTypeChanged) {
        refresh();
        return;
    }
    _changingStartType = true;
    _startTypeError.reset();
    refresh();
    auto call = _callbacks.onStartTypeChanged;
    await([call, chosen] { return call(chosen); },
          [this, chosen](Answer answer) {
              _changingStartType = false;
              if (!answer)
                  _selectedStartType = chosen;
              else
                  _startTypeError = *answer;
              refresh();
          });
}

void ServicePropertiesDialog::runServiceControl(const QString &action)
{
    if (_runningAction || !_callbacks.onServiceControl)
        return;
    _runningAction = true;
    _actionError.reset();
    refresh();
    auto call = _callbacks.onServiceControl;
    await([call, action] { return call(action); },
          [this, action](Answer answer) {
              // A callback that threw arrives here as its text, shown like a refusal.
              _runningAction = false;
              _actionError = answer;
              if (!answer) {
                  if (action == QLatin1String("stop"))
                      _statusOverride = QStringLiteral("Stopped"), _processGone = true;
                  else if (action == QLatin1String("pause"))
                      _statusOverride = QStringLiteral("Paused");
                  else
                      _statusOverride = QStringLiteral("Running");
              }
              refresh();
          });
}

void ServicePropertiesDialog::cancelChanges()
{
    _notes.dropOnClose();
    closeDialog();
}

void ServicePropertiesDialog::refresh()
{
    const QString status = statusText();
    const PillColours colours = coloursFor(status);
    statusPill()->setStatus(status, colours);
    static_cast<StatusDot *>(_statusDot)->setColour(colours.dot);
    _statusLine->setText(status + processSuffix());
    _statusLine->setAccessibleName(QStringLiteral("Service status: ") + status + processSuffix());

    _startType->setCurrentText(_selectedStartType);
    _startType->setEnabled(!_changingStartType);
    _startTypeErrorLabel->setText(_startTypeError.value_or(QString()));
    _startTypeErrorLabel->setVisible(_startTypeError.has_value());

    const QString s = status.trimmed().toLower();
    const bool idle = !_runningAction;
    actionButton(QStringLiteral("Start"))
        ->setEnabled(idle && s == QLatin1String("stopped") &&
                     _selectedStartType.trimmed().toLower() != QLatin1String("disabled"));
    actionButton(QStringLiteral("Stop"))
        ->setEnabled(idle && (s == QLatin1String("running") || s == QLatin1String("paused")));
    actionButton(QStringLiteral("Pause"))
        ->setEnabled(idle && s == QLatin1String("running") && serviceFlagAllows(_service.acceptPause));
    actionButton(QStringLiteral("Resume"))->setEnabled(idle && s == QLatin1String("paused"));
    _actionErrorLabel->setText(_actionError.value_or(QString()));
    _actionErrorLabel->setVisible(_actionError.has_value());

    const bool changed = _notes.differs(_notesEdit->toPlainText());
    _footerText->setText(changed ? QStringLiteral("Unsaved changes") : QStringLiteral("No unsaved changes"));
    QFont f = _footerText->font();
    f.setBold(changed);
    _footerText->setFont(f);
    const Brightness b = AppTheme::brightnessOf(this);
    static_cast<StatusDot *>(_footerDot)
        ->setColour(changed ? QColor::fromRgba(0xFF2563EB) : AppTheme::secondaryText(b));
    _apply->setEnabled(changed);
    applyTints();
}
