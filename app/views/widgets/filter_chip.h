#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

// A page's on/off filter in the toolbar, 32 px high: tinted blue with blue text when selected,
// grey text in a grey border when not. Screen readers see a checkable button named by its label.
class FilterChip : public QAbstractButton {
    Q_OBJECT

public:
    using OnChanged = std::function<void(bool selected)>;
    FilterChip(const QString &label, bool selected, OnChanged onChanged, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    struct Colours {
        QColor fill, border, text;
    };
    Colours colours() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OnChanged _onChanged;
};

// The Everything page's source filter: a 6 px dot in its colour and the label in dark text;
// when on it is filled with the colour at 12 % and bordered with it at 45 %, when off it is
// white with a grey border. No check mark.
class ColourPill : public QAbstractButton {
    Q_OBJECT

public:
    using OnChanged = std::function<void(bool selected)>;
    ColourPill(const QString &label, const QColor &colour, bool selected, OnChanged onChanged,
               QWidget *parent = nullptr);

    QColor colour() const { return _colour; }
    QSize sizeHint() const override;

    struct Colours {
        QColor fill, border, text;
    };
    Colours colours() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
    OnChanged _onChanged;
};
