#include "views/widgets/pause_monitoring_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "views/app_asset_image.h"
#include "views/app_theme.h"

namespace {
const QChar warningGlyph(0xe002);
}

PauseMonitoringDialog::PauseMonitoringDialog(MonitoringPauseDuration preselected, QWidget *parent)
    : QDialog(parent), _list(new QComboBox(this)), _cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      _disable(new QPushButton(QStringLiteral("Disable monitoring"), this))
{
    setWindowTitle(QStringLiteral("Disable monitoring?"));
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pauseWarning"));
    const QColor amberColour = QColor::fromRgba(amber);
    const QColor tint = AppTheme::withOpacity(amberColour, 0.12);
    panel->setStyleSheet(QStringLiteral("QFrame#pauseWarning { background: rgba(%1, %2, %3, %4); border-radius: 8px; }")
                             .arg(tint.red())
                             .arg(tint.green())
                             .arg(tint.blue())
                             .arg(tint.alpha()));
    panel->setFixedWidth(400);
    auto *panelRow = new QHBoxLayout(panel);
    panelRow->setContentsMargins(12, 10, 12, 10);
    panelRow->setSpacing(10);
    auto *icon = new QLabel(panel);
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont glyph(family);
        glyph.setPixelSize(20);
        icon->setFont(glyph);
        icon->setText(warningGlyph);
    } else {
        icon->setText(QStringLiteral("!"));
    }
    icon->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3);")
                            .arg(amberColour.red())
                            .arg(amberColour.green())
                            .arg(amberColour.blue()));
    panelRow->addWidget(icon, 0, Qt::AlignTop);
    auto *warning = new QLabel(QStringLiteral("Disabling monitoring pauses checks for services, scheduled tasks, "
                                              "startup apps, and environment variables."),
                               panel);
    warning->setWordWrap(true);
    panelRow->addWidget(warning, 1);
    column->addWidget(panel);

    auto *question = new QLabel(QStringLiteral("How long should it stay disabled?"), this);
    column->addWidget(question);
    for (MonitoringPauseDuration value : monitoring_pause::all)
        _list->addItem(monitoring_pause::label(value), int(value));
    _list->setCurrentIndex(int(preselected));
    // The theme's entry rules (height, padding, colours) reach only a styled delegate.
    _list->setItemDelegate(new QStyledItemDelegate(_list));
    question->setBuddy(_list);
    _list->setAccessibleName(question->text());
    _list->setFixedWidth(400);
    column->addWidget(_list);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel->setProperty("kind", QStringLiteral("text"));
    _disable->setProperty("kind", QStringLiteral("filled"));
    _disable->setDefault(true);
    buttons->addWidget(_cancel);
    buttons->addWidget(_disable);
    column->addLayout(buttons);

    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_disable, &QPushButton::clicked, this, &QDialog::accept);
    // Every way out (the buttons, Escape, the close box) ends here, once.
    connect(this, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            Q_EMIT answered(selection());
        else
            Q_EMIT answered(std::nullopt);
    });
}

MonitoringPauseDuration PauseMonitoringDialog::selection() const
{
    return MonitoringPauseDuration(_list->currentData().toInt());
}
