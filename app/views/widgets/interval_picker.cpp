#include "views/widgets/interval_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

#include "views/app_theme.h"
#include "views/widgets/alert_glyph.h"

namespace {

constexpr char16_t minusGlyph = 0xe15b;
constexpr char16_t plusGlyph = 0xe145;

qint64 wholeSeconds(std::chrono::microseconds duration)
{
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

} // namespace

namespace IntervalUnitX {

qint64 seconds(IntervalUnit unit)
{
    switch (unit) {
    case IntervalUnit::sec:
        return 1;
    case IntervalUnit::min:
        return 60;
    case IntervalUnit::hours:
        return 3600;
    }
    return 1;
}

QString label(IntervalUnit unit)
{
    switch (unit) {
    case IntervalUnit::sec:
        return QStringLiteral("seconds");
    case IntervalUnit::min:
        return QStringLiteral("minutes");
    case IntervalUnit::hours:
        return QStringLiteral("hours");
    }
    return {};
}

std::chrono::seconds toDuration(IntervalUnit unit, qint64 amount)
{
    return std::chrono::seconds(amount * seconds(unit));
}

std::optional<qint64> exactAmount(IntervalUnit unit, std::chrono::microseconds duration)
{
    const qint64 total = wholeSeconds(duration);
    const qint64 length = seconds(unit);
    if (total < 0 || total % length != 0)
        return std::nullopt;
    return total / length;
}

const QList<IntervalUnit> &all()
{
    static const QList<IntervalUnit> units{IntervalUnit::sec, IntervalUnit::min, IntervalUnit::hours};
    return units;
}

} // namespace IntervalUnitX

IntervalPicker::IntervalPicker(Duration value, OnChanged onChanged, QWidget *parent)
    : IntervalPicker(value, std::move(onChanged), Options{}, parent)
{
}

IntervalPicker::IntervalPicker(Duration value, OnChanged onChanged, Options options, QWidget *parent)
    : QFrame(parent), _onChanged(std::move(onChanged)), _options(std::move(options)), _value(value)
{
    if (_options.units.isEmpty())
        _options.units = IntervalUnitX::all();
    _unit = deriveUnit(value, _options);
    _amount = amountFor(_unit, value, _options);

    setObjectName(QStringLiteral("intervalPicker"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The children sit on the picker's own painted box; the window's field rules (outline,
    // padding) would otherwise draw a box inside the box.
    setStyleSheet(QStringLiteral(
        "QToolButton#intervalStep { border: none; background: transparent; padding: 0px; }"
        "QToolButton#intervalStep:hover { background: rgba(128, 128, 128, 40); border-radius: 4px; }"
        "QLineEdit#intervalAmount, QLineEdit#intervalAmount:focus { border: none; background: transparent; "
        "padding: 6px 0px; font-size: 13px; font-weight: 500; }"
        "QComboBox#intervalUnit, QComboBox#intervalUnit:focus { border: none; background: transparent; "
        "padding: 0px 4px 0px 8px; font-size: 12px; }"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    auto makeStep = [this](const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("intervalStep"));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setMinimumSize(28, 28);
        button->setIconSize(QSize(14, 14));
        button->setCursor(Qt::PointingHandCursor);
        button->installEventFilter(this);
        return button;
    };

    _decrease = makeStep(QStringLiteral("Decrease"));
    connect(_decrease, &QToolButton::clicked, this, [this] { stepBy(-1); });
    row->addWidget(_decrease);

    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("intervalAmount"));
    _field->setAccessibleName(QStringLiteral("Interval"));
    _field->setFixedWidth(44);
    _field->setAlignment(Qt::AlignCenter);
    _field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), _field));
    _field->installEventFilter(this);
    connect(_field, &QLineEdit::returnPressed, this, [this] { commitText(); });
    row->addWidget(_field);

    _increase = makeStep(QStringLiteral("Increase"));
    connect(_increase, &QToolButton::clicked, this, [this] { stepBy(+1); });
    row->addWidget(_increase);

    _unitBox = new QComboBox(this);
    _unitBox->setObjectName(QStringLiteral("intervalUnit"));
    _unitBox->setAccessibleName(QStringLiteral("Interval unit"));
    for (IntervalUnit unit : std::as_const(_options.units))
        _unitBox->addItem(IntervalUnitX::label(unit), int(unit));
    _unitBox->installEventFilter(this);
    connect(_unitBox, &QComboBox::activated, this, [this](int index) { onUnitChosen(index); });
    row->addWidget(_unitBox);

    showAmount();
    showUnit();
    refreshIcons();
}

IntervalUnit IntervalPicker::deriveUnit(Duration duration, const Options &options)
{
    QList<IntervalUnit> units = options.units.isEmpty() ? IntervalUnitX::all() : options.units;
    std::sort(units.begin(), units.end(),
              [](IntervalUnit a, IntervalUnit b) { return IntervalUnitX::seconds(a) > IntervalUnitX::seconds(b); });
    for (IntervalUnit unit : std::as_const(units)) {
        const std::optional<qint64> exact = IntervalUnitX::exactAmount(unit, duration);
        if (exact && *exact >= options.minimumAmount && *exact <= options.maximumAmount)
            return unit;
    }
    // The shortest unit offered: seconds unless the owner left them out.
    return units.last();
}

qint64 IntervalPicker::amountFor(IntervalUnit unit, Duration duration, const Options &options)
{
    qint64 amount = 0;
    if (const std::optional<qint64> exact = IntervalUnitX::exactAmount(unit, duration)) {
        amount = *exact;
    } else {
        const qint64 total = wholeSeconds(duration);
        const qint64 length = IntervalUnitX::seconds(unit);
        // Halves away from zero; a negative length rounds to at most zero, below any minimum.
        amount = total < 0 ? 0 : (total + length / 2) / length;
    }
    return std::clamp<qint64>(amount, options.minimumAmount, options.maximumAmount);
}

qint64 IntervalPicker::limited(qint64 amount) const
{
    return std::clamp<qint64>(amount, _options.minimumAmount, _options.maximumAmount);
}

void IntervalPicker::setValue(Duration value)
{
    if (value == _value)
        return;
    _value = value;
    const std::optional<qint64> exact = IntervalUnitX::exactAmount(_unit, value);
    if (_options.units.contains(_unit) && exact && *exact >= _options.minimumAmount &&
        *exact <= _options.maximumAmount) {
        _amount = *exact;
    } else {
        _unit = deriveUnit(value, _options);
        _amount = amountFor(_unit, value, _options);
    }
    showUnit();
    if (!_field->hasFocus())
        showAmount();
}

void IntervalPicker::setCaption(QLabel *caption)
{
    if (!caption)
        return;
    caption->setBuddy(_field);
    _field->setAccessibleName(caption->text());
    _unitBox->setAccessibleName(caption->text() + QStringLiteral(" unit"));
}

void IntervalPicker::stepBy(int delta)
{
    const qint64 next = limited(_amount + delta);
    if (next == _amount)
        return;
    _amount = next;
    showAmount();
    report();
}

void IntervalPicker::commitText()
{
    const QString text = _field->text().trimmed();
    bool parsed = false;
    qint64 typed = text.toLongLong(&parsed);
    // Digits only reach the field, so a number too long for 64 bits is simply past the maximum.
    if (!parsed && !text.isEmpty() &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })) {
        parsed = true;
        typed = _options.maximumAmount;
    }
    if (!parsed) {
        showAmount();
        _field->end(false);
        return;
    }
    const qint64 next = limited(typed);
    if (next == _amount) {
        showAmount();
        return;
    }
    _amount = next;
    showAmount();
    report();
}

void IntervalPicker::onUnitChosen(int index)
{
    if (index < 0)
        return;
    const auto chosen = IntervalUnit(_unitBox->itemData(index).toInt());
    if (chosen == _unit)
        return;
    _unit = chosen;
    _amount = limited(_amount);
    showAmount();
    report();
}

void IntervalPicker::report()
{
    const std::chrono::seconds duration = IntervalUnitX::toDuration(_unit, _amount);
    // What was reported is the value now shown: the owner's echo of it changes nothing.
    _value = duration;
    if (_onChanged)
        _onChanged(duration);
}

void IntervalPicker::showAmount()
{
    _field->setText(QString::number(_amount));
}

void IntervalPicker::showUnit()
{
    const int index = _unitBox->findData(int(_unit));
    if (index >= 0)
        _unitBox->setCurrentIndex(index);
}

void IntervalPicker::refreshIcons()
{
    // The style sheet set while the picker is built reaches here before the buttons exist.
    if (!_decrease || !_increase)
        return;
    const QColor colour = palette().color(QPalette::WindowText);
    for (auto [button, glyph, fallback] : {std::tuple{_decrease, minusGlyph, QStringLiteral("\u2212")},
                                           std::tuple{_increase, plusGlyph, QStringLiteral("+")}}) {
        const QIcon icon = alert_glyph::icon(glyph, 14, colour, devicePixelRatioF());
        if (icon.isNull()) {
            button->setIcon({});
            button->setText(fallback);
        } else {
            button->setText({});
            button->setIcon(icon);
        }
    }
}

bool IntervalPicker::handleStepEvent(QEvent *event)
{
    if (!isEnabled())
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
            return false;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    } else if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0)
            stepBy(delta > 0 ? +1 : -1);
        return true;
    }
    return false;
}

bool IntervalPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The unit box would take arrows and the wheel to change the unit; inside the picker they
    // step the number instead (the unit list still opens with Alt+Down, F4 or a click).
    if (handleStepEvent(event))
        return true;
    if (watched == _field && event->type() == QEvent::FocusOut)
        commitText();
    return QFrame::eventFilter(watched, event);
}

void IntervalPicker::keyPressEvent(QKeyEvent *event)
{
    if (!handleStepEvent(event))
        QFrame::keyPressEvent(event);
}

void IntervalPicker::wheelEvent(QWheelEvent *event)
{
    if (!handleStepEvent(event))
        QFrame::wheelEvent(event);
}

void IntervalPicker::paintEvent(QPaintEvent *)
{
    const Brightness brightness = AppTheme::brightnessOf(this);
    const QColor outline = brightness == Brightness::dark ? AppTheme::borderDark() : QColor::fromRgba(0xFFD1D5DB);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(AppTheme::inputFill(brightness));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void IntervalPicker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refreshIcons();
    QFrame::changeEvent(event);
}
