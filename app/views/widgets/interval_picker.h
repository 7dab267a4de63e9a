#pragma once

#include <QFrame>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

enum class IntervalUnit { sec, min, hours };

namespace IntervalUnitX {

qint64 seconds(IntervalUnit unit);
QString label(IntervalUnit unit); // "seconds", "minutes", "hours"
std::chrono::seconds toDuration(IntervalUnit unit, qint64 amount);
// The duration as a whole number of the unit; none when negative or not a whole number.
std::optional<qint64> exactAmount(IntervalUnit unit, std::chrono::microseconds duration);
const QList<IntervalUnit> &all();

} // namespace IntervalUnitX

struct IntervalPickerOptions {
    int minimumAmount = 1;
    int maximumAmount = 999;
    QList<IntervalUnit> units = IntervalUnitX::all();
};

// A time interval edited as a whole number and a unit ("5 minutes"). It shows the value in the
// longest unit in which it is a whole number within range and reports every accepted change
// as a new duration; changing the unit keeps the number (5 minutes becomes 5 hours).
class IntervalPicker : public QFrame {
    Q_OBJECT

public:
    using Duration = std::chrono::microseconds;
    using OnChanged = std::function<void(std::chrono::seconds)>;

    using Options = IntervalPickerOptions;

    IntervalPicker(Duration value, OnChanged onChanged, QWidget *parent = nullptr);
    IntervalPicker(Duration value, OnChanged onChanged, Options options, QWidget *parent = nullptr);

    static IntervalUnit deriveUnit(Duration duration, const Options &options = {});
    static qint64 amountFor(IntervalUnit unit, Duration duration, const Options &options = {});

    // A new value from the owner. The same length changes nothing; the text is rewritten only
    // while the field has no focus, so typing is never overwritten.
    void setValue(Duration value);
    void setOnChanged(OnChanged onChanged) { _onChanged = std::move(onChanged); }

    // The visible caption becomes the amount field's buddy and names the field and the unit.
    void setCaption(QLabel *caption);

    IntervalUnit unit() const { return _unit; }
    qint64 amount() const { return _amount; }
    QLineEdit *amountField() const { return _field; }
    QComboBox *unitBox() const { return _unitBox; }
    QToolButton *decreaseButton() const { return _decrease; }
    QToolButton *increaseButton() const { return _increase; }

    void stepBy(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qint64 limited(qint64 amount) const;
    void commitText();
    void onUnitChosen(int index);
    void showAmount();
    void showUnit();
    void refreshIcons();
    bool handleStepEvent(QEvent *event);
    void report();

    OnChanged _onChanged;
    Options _options;
    Duration _value;
    IntervalUnit _unit = IntervalUnit::sec;
    qint64 _amount = 1;

    QToolButton *_decrease = nullptr;
    QLineEdit *_field = nullptr;
    QToolButton *_increase = nullptr;
    QComboBox *_unitBox = nullptr;
};
