#include "views/widgets/environment_variable_editor.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/plain_text.h"
#include "views/widgets/compact_switch.h"

using properties_kit::Answer;

namespace {

using properties_kit::css;

QColor dividerColour(const QWidget *context)
{
    return AppTheme::mainTheme(AppTheme::brightnessOf(context)).colours.divider;
}

// The corner grip: three short diagonal strokes; dragging it resizes the editor.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(std::function<void(QPoint)> onDrag, QWidget *parent) : QWidget(parent), _onDrag(std::move(onDrag))
    {
        setFixedSize(18, 18);
        setCursor(Qt::SizeFDiagCursor);
        setAccessibleName(QStringLiteral("Resize"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(dividerColour(this), 1.2, Qt::SolidLine, Qt::RoundCap));
        const qreal w = width(), h = height();
        for (int i = 0; i < 3; ++i)
            painter.drawLine(QPointF(w - 3 - 3.5 * i, h - 3), QPointF(w - 3, h - 3 - 3.5 * i));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        _last = event->globalPosition().toPoint();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint now = event->globalPosition().toPoint();
        if (_onDrag)
            _onDrag(now - _last);
        _last = now;
        event->accept();
    }

private:
    std::function<void(QPoint)> _onDrag;
    QPoint _last;
};

// The Save button's progress circle while a save runs.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _timer.setInterval(60);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            _angle = (_angle + 30) % 360;
            update();
        });
    }
    void setVisible(bool visible) override
    {
        QWidget::setVisible(visible);
        if (visible)
            _timer.start();
        else
            _timer.stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(1, 1, 14, 14), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

// Made before its field, so that a screen reader, which reads children in the order they were
// made, meets each caption before the field it names; the field becomes its buddy afterwards.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textRole", QStringLiteral("mediumLabel"));
    return label;
}

QToolButton *iconButton(const QString &ligature, const QString &fallback, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont icon(family);
        icon.setPixelSize(18);
        button->setFont(icon);
        button->setText(ligature);
    } else {
        button->setText(fallback);
    }
    button->setAutoRaise(true);
    button->setMinimumSize(28, 28);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

QSize EnvironmentEditDialog::shownSize(QSize requested, QSize window)
{
    const int maxW = window.isValid() ? int(window.width() * 0.95) : requested.width();
    const int maxH = window.isValid() ? int(window.height() * 0.92) : requested.height();
    // The lower bounds give way to a window too small for them.
    return QSize(std::min(std::max(requested.width(), minWidth), std::max(maxW, 1)),
                 std::min(std::max(requested.height(), minHeight), std::max(maxH, 1)));
}

EnvironmentEditDialog::EnvironmentEditDialog(std::optional<EnvironmentVariableEntity> existing, bool isNew,
                                             EnvironmentEditorCallbacks callbacks, QWidget *parent)
    : QFrame(parent), _existing(std::move(existing)), _isNew(isNew || !_existing), _callbacks(std::move(callbacks)),
      _scope(_existing && !_existing->userMachineType.isEmpty() ? _existing->userMachineType : QStringLiteral("User")),
      _multiPath(_existing && _existing->isMultiPathValue())
{
    setProperty("card", true);
    const QString title =
        _isNew ? QStringLiteral("New environment variable") : QStringLiteral("Edit environment variable");
    setAccessibleName(title);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(0);

    _title = new QLabel(title, this);
    _title->setProperty("textRole", QStringLiteral("largeTitle"));
    column->addWidget(_title);
    column->addSpacing(16);

    QLabel *scopeLabel = fieldLabel(QStringLiteral("Scope"), this);
    _scopeBox = new QComboBox(this);
    _scopeBox->addItems({QStringLiteral("User"), QStringLiteral("Machine")});
    _scopeBox->setCurrentText(_scope);
    _scopeBox->setAccessibleName(QStringLiteral("Scope"));
    connect(_scopeBox, &QComboBox::activated, this, [this](int index) { setScope(_scopeBox->itemText(index)); });
    scopeLabel->setBuddy(_scopeBox);
    column->addWidget(scopeLabel);
    column->addSpacing(4);
    column->addWidget(_scopeBox);
    column->addSpacing(16);

    QLabel *nameLabel = fieldLabel(QStringLiteral("Name"), this);
    _name = new QLineEdit(_existing ? _existing->name : QString(), this);
    _name->setAccessibleName(QStringLiteral("Name"));
    nameLabel->setBuddy(_name);
    column->addWidget(nameLabel);
    column->addSpacing(4);
    column->addWidget(_name);
    column->addSpacing(8);

    auto *modeRow = new QHBoxLayout;
    QLabel *modeLabel = fieldLabel(QStringLiteral("Multi-path value"), this);
    _multiPathSwitch = new CompactSwitch(
        _multiPath, [this](bool on) { setMultiPath(on); }, this);
    _multiPathSwitch->setAccessibleName(QStringLiteral("Multi-path value"));
    modeLabel->setBuddy(_multiPathSwitch);
    modeRow->addWidget(modeLabel);
    modeRow->addSpacing(8);
    modeRow->addWidget(_multiPathSwitch);
    modeRow->addStretch(1);
    column->addLayout(modeRow);
    column->addSpacing(8);

    _singleArea = new QWidget(this);
    auto *single = new QVBoxLayout(_singleArea);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(4);
    QLabel *valueLabel = fieldLabel(QStringLiteral("Value"), _singleArea);
    _value = new QPlainTextEdit(_existing ? _existing->value : QString(), _singleArea);
    _value->setAccessibleName(QStringLiteral("Value"));
    _value->setTabChangesFocus(true);
    valueLabel->setBuddy(_value);
    single->addWidget(valueLabel);
    single->addWidget(_value, 1);
    connect(_value, &QPlainTextEdit::textChanged, this, [this] { _valueEdited = true; });
    column->addWidget(_singleArea, 1);

    _multiArea = new QWidget(this);
    auto *multi = new QVBoxLayout(_multiArea);
    multi->setContentsMargins(0, 0, 0, 0);
    multi->setSpacing(8);
    auto *pathsHeading = new QLabel(QStringLiteral("Paths"), _multiArea);
    pathsHeading->setProperty("textRole", QStringLiteral("largeLabel"));
    multi->addWidget(pathsHeading);
    auto *box = new QFrame(_multiArea);
    box->setObjectName(QStringLiteral("pathBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    auto *scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setAccessibleName(QStringLiteral("Paths"));
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("pathList"));
    _pathRows = new QVBoxLayout(list);
    _pathRows->setContentsMargins(0, 0, 0, 0);
    _pathRows->setSpacing(0);
    _pathRows->addStretch(1);
    scroll->setWidget(list);
    boxLayout->addWidget(scroll);
    multi->addWidget(box, 1);
    _addPath = new QPushButton(QStringLiteral("Add path"), _multiArea);
    _addPath->setProperty("kind", QStringLiteral("text"));
    _addPath->setAccessibleName(QStringLiteral("Add path"));
    _addPath->setIcon(properties_kit::glyphIcon(QStringLiteral("add"), QColor::fromRgba(0xFF2563EB), 18));
    connect(_addPath, &QPushButton::clicked, this, [this] {
        addPath();
        _pathsEdited = true;
    });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(_addPath);
    addRow->addStretch(1);
    multi->addLayout(addRow);
    column->addWidget(_multiArea, 1);

    _machineNote = new QLabel(QStringLiteral("Machine scope usually requires administrator rights."), this);
    _machineNote->setProperty("textRole", QStringLiteral("smallBody"));
    _machineNote->setContentsMargins(0, 12, 0, 0);
    column->addWidget(_machineNote);

    _errorLabel = new QLabel(this);
    plain_text::makePlain(_errorLabel);
    _errorLabel->setWordWrap(true);
    _errorLabel->setContentsMargins(0, 8, 0, 0);
    column->addWidget(_errorLabel);

    column->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Cancel"), this);
    _cancel->setProperty("kind", QStringLiteral("text"));
    _cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(_cancel, &QPushButton::clicked, this, [this] { finishWith(std::nullopt); });
    buttons->addWidget(_cancel);
    _save = new QPushButton(QStringLiteral("Save"), this);
    _save->setProperty("kind", QStringLiteral("raised"));
    _save->setAccessibleName(QStringLiteral("Save"));
    _save->setMinimumWidth(80);
    connect(_save, &QPushButton::clicked, this, [this] { handleSave(); });
    buttons->addWidget(_save);
    buttons->addSpacing(18);
    column->addLayout(buttons);
    _spinner = new Spinner(_save);
    _spinner->hide();

    _grip = new ResizeGrip([this](QPoint movement) { onResizeDrag(movement); }, this);

    if (_existing) {
        for (const QString &part : _existing->splitMultiPathValue())
            addPath(part);
    }
    if (_multiPath && _pathWidgets.isEmpty())
        addPath();
    _pathsEdited = false;
    _valueEdited = false;
    refresh();
}

QSize EnvironmentEditDialog::windowSize() const
{
    const QWidget *w = window();
    return w != this ? w->size() : QSize();
}

QSize EnvironmentEditDialog::sizeHint() const
{
    return shownSize(QSize(_width, _height), windowSize());
}

QSize EnvironmentEditDialog::minimumSizeHint() const
{
    return sizeHint();
}

QStringList EnvironmentEditDialog::pathTexts() const
{
    QStringList texts;
    for (QLineEdit *field : pathFields())
        texts << field->text();
    return texts;
}

QList<QLineEdit *> EnvironmentEditDialog::pathFields() const
{
    QList<QLineEdit *> fields;
    for (QWidget *row : _pathWidgets)
        fields << row->findChild<QLineEdit *>();
    return fields;
}

QList<QToolButton *> EnvironmentEditDialog::removeButtons() const
{
    QList<QToolButton *> buttons;
    for (QWidget *row : _pathWidgets)
        buttons << row->findChild<QToolButton *>();
    return buttons;
}

void EnvironmentEditDialog::addPath(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(4);
    auto *field = new QLineEdit(text, row);
    field->setPlaceholderText(QStringLiteral("Path"));
    field->setAccessibleName(QStringLiteral("Path %1").arg(_pathWidgets.size() + 1));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 4px 2px; "
                                        "font-size: 13px; }"));
    connect(field, &QLineEdit::textEdited, this, [this] { _pathsEdited = true; });
    layout->addWidget(field, 1);
    QToolButton *remove = iconButton(QStringLiteral("remove_circle_outline"), QStringLiteral("\u2212"),
                                     QStringLiteral("Remove path"), row);
    connect(remove, &QToolButton::clicked, this, [this, row] {
        const int index = int(_pathWidgets.indexOf(row));
        if (index >= 0)
            removePath(index);
    });
    layout->addWidget(remove);
    auto *divider = new QFrame(row);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->addWidget(row);
    holderLayout->addWidget(divider);
    _pathRows->insertWidget(_pathRows->count() - 1, holder);
    _pathWidgets << holder;
    refresh();
}

void EnvironmentEditDialog::removePath(int index)
{
    if (index < 0 || index >= _pathWidgets.size())
        return;
    QWidget *row = _pathWidgets.takeAt(index);
    row->hide();
    // The button that asked is inside; it goes once its click has returned.
    row->deleteLater();
    _pathsEdited = true;
    refresh();
}

void EnvironmentEditDialog::setScope(const QString &scope)
{
    if (!_isNew || _saving)
        return;
    _scope = scope;
    refresh();
}

void EnvironmentEditDialog::setMultiPath(bool on)
{
    if (_saving || on == _multiPath) {
        refresh();
        return;
    }
    _multiPath = on;
    if (on) {
        if (_pathWidgets.isEmpty()) {
            addPath(_value->toPlainText());
        } else if (_valueEdited) {
            // The single value was changed since the paths were last in step with it: it wins.
            while (!_pathWidgets.isEmpty()) {
                QWidget *row = _pathWidgets.takeLast();
                row->hide();
                row->deleteLater();
            }
            EnvironmentVariableEntity current(_scope, {}, _value->toPlainText());
            for (const QString &part : current.splitMultiPathValue())
                addPath(part);
            if (_pathWidgets.isEmpty())
                addPath();
        }
        _valueEdited = false;
    } else if (_pathsEdited) {
        // Edited paths are what the user means: the single value takes them.
        _value->setPlainText(EnvironmentVariableEntity::joinMultiPathValue(pathTexts()));
        _pathsEdited = false;
        _valueEdited = false;
    }
    refresh();
}

std::shared_ptr<EnvironmentVariableEntity> EnvironmentEditDialog::buildResult() const
{
    const QString value =
        _multiPath ? EnvironmentVariableEntity::joinMultiPathValue(pathTexts()) : _value->toPlainText();
    auto result = std::make_shared<EnvironmentVariableEntity>(_scope, _name->text().trimmed(), value);
    if (!_isNew && _existing) {
        // Editing a value keeps what the user and the record know of the variable.
        result->userNote = _existing->userNote;
        result->alwaysIgnore = _existing->alwaysIgnore;
        result->firstDetected = _existing->firstDetected;
    }
    return result;
}

void EnvironmentEditDialog::handleSave()
{
    const QString name = _name->text().trimmed();
    if (name.isEmpty() || _saving)
        return;
    if (name.contains(QLatin1Char('='))) {
        _error = QStringLiteral("A variable name cannot contain \"=\".");
        refresh();
        return;
    }
    if (_isNew && _callbacks.findExisting) {
        if (const std::optional<QString> taken = _callbacks.findExisting(_scope, name)) {
            _error = QStringLiteral("A %1 variable named %2 already exists. Edit it instead.").arg(_scope, *taken);
            refresh();
            return;
        }
    }
    _saving = true;
    _error.reset();
    refresh();
    std::shared_ptr<EnvironmentVariableEntity> edited = buildResult();
    auto onSave = _callbacks.onSave;
    if (!onSave) {
        saved(std::nullopt);
        return;
    }
    save(QPointer<EnvironmentEditDialog>(this), [onSave, edited] { return onSave(edited); });
}

QCoro::Task<> EnvironmentEditDialog::save(QPointer<EnvironmentEditDialog> self,
                                          std::function<QCoro::Task<Answer>()> call)
{
    Answer answer;
    try {
        answer = co_await call();
    } catch (...) {
        answer = properties_kit::errorText(std::current_exception());
    }
    if (self)
        self->saved(std::move(answer));
}

void EnvironmentEditDialog::saved(Answer answer)
{
    _saving = false;
    if (!answer) {
        finishWith(QVariant(true));
        return;
    }
    _error = *answer;
    refresh();
}

void EnvironmentEditDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        if (_cancel->isEnabled())
            _cancel->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void EnvironmentEditDialog::finishWith(std::optional<QVariant> answer)
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<ModalHost *>(w)) {
            host->close(std::move(answer));
            return;
        }
    }
}

void EnvironmentEditDialog::onResizeDrag(QPoint movement)
{
    const QSize shown = shownSize(QSize(_width + movement.x(), _height + movement.y()), windowSize());
    _width = shown.width();
    _height = shown.height();
    resize(sizeHint());
    if (QWidget *host = parentWidget())
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    _grip->move(width() - _grip->width() - 2, height() - _grip->height() - 2);
}

void EnvironmentEditDialog::refresh()
{
    _scopeBox->setCurrentText(_scope);
    _scopeBox->setEnabled(_isNew && !_saving);
    _name->setReadOnly(!_isNew || _saving);
    _name->setEnabled(!_saving);
    _multiPathSwitch->setValue(_multiPath);
    _multiPathSwitch->setEnabled(!_saving);
    _singleArea->setVisible(!_multiPath);
    _multiArea->setVisible(_multiPath);
    _value->setEnabled(!_saving);
    for (QLineEdit *field : pathFields())
        field->setEnabled(!_saving);
    for (QToolButton *button : removeButtons())
        button->setEnabled(!_saving);
    _addPath->setEnabled(!_saving);
    _machineNote->setVisible(_scope == QLatin1String("Machine"));
    _errorLabel->setText(_error.value_or(QString()));
    _errorLabel->setVisible(_error.has_value());
    _cancel->setEnabled(!_saving);
    _save->setEnabled(!_saving);
    _save->setText(_saving ? QString() : QStringLiteral("Save"));
    _spinner->setVisible(_saving);
    _spinner->move((_save->width() - _spinner->width()) / 2, (_save->height() - _spinner->height()) / 2);
    restyle();
}

void EnvironmentEditDialog::restyle()
{
    const Brightness b = AppTheme::brightnessOf(this);
    const Theme theme = AppTheme::mainTheme(b);
    const QString errorSheet = QStringLiteral("QLabel { color: %1; font-size: 12.5px; background: transparent; }")
                                   .arg(css(theme.colours.error));
    if (_errorLabel->styleSheet() != errorSheet)
        _errorLabel->setStyleSheet(errorSheet);
    const QString boxSheet = QStringLiteral("QFrame#pathBox { border: 1px solid %1; border-radius: 8px; "
                                            "background: transparent; } QWidget#pathList { background: transparent; }")
                                 .arg(css(theme.colours.divider));
    auto *box = findChild<QFrame *>(QStringLiteral("pathBox"));
    if (box && box->styleSheet() != boxSheet)
        box->setStyleSheet(boxSheet);
    _grip->move(width() - _grip->width() - 2, height() - _grip->height() - 2);
    _grip->raise();
}

void EnvironmentEditDialog::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    _grip->move(width() - _grip->width() - 2, height() - _grip->height() - 2);
    _grip->raise();
}

void EnvironmentEditDialog::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}
