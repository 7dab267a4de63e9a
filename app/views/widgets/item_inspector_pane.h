#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "controllers/home/app_theme_controller.h"
#include "models/common/everything_row.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The read-only side panel of the Everything page: the properties of the selected row and a
// few actions on it. It knows no store or controller; every button calls the page back.
class ItemInspectorPane : public QWidget {
    Q_OBJECT

public:
    using AsyncAction = std::function<QCoro::Task<>()>;
    struct Options {
        std::optional<EverythingRow> row;
        AsyncAction onDisable;     // none: "Disable" is disabled
        AsyncAction onStopService; // none: "Stop Service" is disabled
        std::function<void()> onMoreActions;
        std::function<void()> onHide;
    };

    static constexpr int paneWidth = 270;

    explicit ItemInspectorPane(Options options, QWidget *parent = nullptr);

    // The page's next build: the same pane with new values.
    void setOptions(Options options);
    const Options &options() const { return _options; }

    QToolButton *hideButton() const { return _hide; }
    // The texts shown, top to bottom, for a quick check of what a row shows.
    QStringList shownTexts() const;
    QList<QPushButton *> actionButtons() const;
    QPushButton *actionButton(const QString &label) const;
    bool hasDivider() const;

    // Heading by source kind ("Service Details", ...).
    static QString headingFor(SourceTypeEnum source);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildForBrightness();
    void run(const AsyncAction &action);

    Options _options;
    QToolButton *_hide;
    QWidget *_content = nullptr;
    QVBoxLayout *_column;
    bool _rebuilding = false;
    Brightness _builtBrightness = Brightness::light;
};
