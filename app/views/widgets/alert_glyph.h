#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QTextEdit>

#include <optional>

class QLabel;
class QWidget;

// Icon glyphs of the icon font (code points of its regular style) and the small text pieces
// the alert window is made of. Every text that comes from Windows or an item is shown as
// plain text: a name that looks like HTML must not be rendered (or fetch an image).
namespace alert_glyph {

inline constexpr char16_t settingsSuggest = 0xf05e;
inline constexpr char16_t eventNote = 0xe616;
inline constexpr char16_t publicGlobe = 0xe80b;
inline constexpr char16_t rocketLaunch = 0xeb9b;
inline constexpr char16_t apps = 0xe5c3;
inline constexpr char16_t check = 0xe5ca;
inline constexpr char16_t rotateLeft = 0xe419;
inline constexpr char16_t visibilityOff = 0xe8f5;
inline constexpr char16_t contentCopy = 0xe14d;
inline constexpr char16_t folderOpen = 0xe2c8;
inline constexpr char16_t helpOutline = 0xe8fd;
inline constexpr char16_t swapHoriz = 0xe8d4;
inline constexpr char16_t arrowForward = 0xe5c8;

// A label drawing the glyph; empty (and hidden) while the icon font is not loaded.
QLabel *label(char16_t glyph, int pixelSize, const QColor &colour, QWidget *parent = nullptr);
// The glyph as an icon for a button, with a faded form for the disabled state; null while the
// icon font is not loaded.
QIcon icon(char16_t glyph, int pixelSize, const QColor &colour, qreal devicePixelRatio = 1);

// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor &colour);

// A plain-text label; wrapping by default.
QLabel *plainLabel(const QString &text, QWidget *parent = nullptr, bool wrap = true);

} // namespace alert_glyph

// Read-only, selectable plain text that wraps anywhere (paths have no blanks to wrap at) and is
// as tall as its text at the width it gets. One part of it may be marked.
class SelectableTextView : public QTextEdit {
    Q_OBJECT
public:
    struct Mark {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor foreground;
        QColor background;
    };

    explicit SelectableTextView(QWidget *parent = nullptr);

    // Replaces the text; the mark is applied where it lies inside the text, else dropped.
    void setContent(const QString &text, const std::optional<Mark> &mark = std::nullopt);
    void setTextColour(const QColor &colour);
    void setStrikeOut(bool on);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyFormats();

    QString _text;
    std::optional<Mark> _mark;
    QColor _colour;
    bool _strikeOut = false;
};
