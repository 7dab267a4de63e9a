#pragma once

#include <QWidget>

#include <functional>

// A text of at most maxLines lines, wrapped at words, whose last line ends in an ellipsis when
// the text does not fit. QLabel elides nothing.
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    int maxLines() const { return _maxLines; }
    // Drawn in this colour, looked up at every paint so that a theme change follows; the
    // palette's text colour when unset.
    using ColourOf = std::function<QColor(const QWidget *)>;
    void setColourOf(ColourOf colourOf);
    QColor textColour() const;
    // The lines as drawn at the current width.
    QStringList visibleLines() const;
    // The lines the text takes at a width.
    QStringList linesForWidth(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString _text;
    int _maxLines;
    ColourOf _colourOf;
};
