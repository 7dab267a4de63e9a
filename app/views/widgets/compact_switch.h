#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

// The small on/off switch of table cells, settings rows and dialogs: 36 x 22. Without an
// on-changed callback it is shown disabled and ignores clicks.
class CompactSwitch : public QAbstractButton {
    Q_OBJECT

public:
    using OnChanged = std::function<void(bool)>;

    explicit CompactSwitch(bool value, OnChanged onChanged = {}, QWidget *parent = nullptr);

    bool value() const { return isChecked(); }
    // Shows a value without calling on-changed.
    void setValue(bool value);
    void setOnChanged(OnChanged onChanged);

    struct Colours {
        QColor thumb, track, outline;
        qreal outlineWidth = 0;
    };
    // The colours of the current state in the brightness in effect.
    Colours colours() const;

    QSize sizeHint() const override { return QSize(36, 22); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QRectF trackRect() const;

    OnChanged _onChanged;
    bool _settingValue = false;
};
