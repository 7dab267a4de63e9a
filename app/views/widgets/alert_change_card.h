#pragma once

#include <QFrame>

#include "controllers/home/app_theme_controller.h"
#include "models/common/alert_change_card_content.h"

class QLabel;
class SelectableTextView;

// Draws an alert's change-card content: a new item's first configuration in blue, a removed
// item's last one in red and struck through, a changed value as a red "before" and a green
// "after" (side by side when short, stacked with the changed words marked when long).
class AlertChangeCard : public QFrame {
    Q_OBJECT
public:
    AlertChangeCard(AlertChangeCardContent content, Brightness brightness, QWidget *parent = nullptr);

    const AlertChangeCardContent &content() const { return _content; }

    // The colours of the card's parts: border, fill, accent and the fill behind marked words.
    struct Palette {
        QColor border;
        QColor fill;
        QColor accent;
        QColor markFill;
    };
    enum class Part { removedBlock, initialBlock, beforePill, afterPill, beforePanel, afterPanel };
    static Palette colours(Part part, Brightness brightness);
    // The monospaced value font ("Cascadia Mono", then "Consolas", then "monospace").
    static QFont monoFont(int pixelSize, int weight = 400);

private:
    QWidget *buildHeader();
    QWidget *buildBody();
    QWidget *singleBlock(Part part, const QString &marker, bool struckThrough);
    QWidget *shortDiff();
    QWidget *longDiff();
    QWidget *diffPanel(Part part, const QString &marker, const QString &caption, const QString &value,
                       const std::optional<AlertChangeHighlight> &highlight, const QString &objectName);
    QWidget *valuePill(Part part, const QString &value, const QString &objectName);
    QLabel *markerChip(const QString &marker, const QColor &colour);
    SelectableTextView *valueView(const QString &value, int pixelSize, const QString &objectName);

    AlertChangeCardContent _content;
    Brightness _brightness;
};
