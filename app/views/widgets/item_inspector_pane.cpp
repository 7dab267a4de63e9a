#include "views/widgets/item_inspector_pane.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/log.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/plain_text.h"
#include "views/widgets/properties_dialog_kit.h"

namespace {

using properties_kit::css;

QLabel *textLabel(const QString &text, int pixelSize, int weight, const QColor &colour, bool wrap, QWidget *parent,
                  const QString &family = {})
{
    auto *label = new QLabel(parent);
    plain_text::makePlain(label);
    label->setWordWrap(wrap);
    // A wrapped name or path breaks anywhere, so the pane never clips it.
    if (wrap)
        plain_text::setBreakableText(label, text);
    else
        label->setText(text);
    QFont font = label->font();
    if (!family.isEmpty())
        font.setFamilies({family, QStringLiteral("monospace")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(css(colour)));
    label->setAccessibleName(text);
    return label;
}

struct MetaField {
    QString label;
    QString value;
    bool path = false;
};

QList<MetaField> fieldsFor(const EverythingRow &row)
{
    QList<MetaField> fields;
    const bool service = row.source == SourceTypeEnum::service;
    if (!row.searchText.isEmpty()) {
        QString label = QStringLiteral("Name");
        if (service)
            label = QStringLiteral("Service Name");
        else if (row.source == SourceTypeEnum::SCHEDULED_TASK)
            label = QStringLiteral("Task Path");
        else if (row.source == SourceTypeEnum::ENVIRONMENT_VARIABLE)
            label = QStringLiteral("Variable Name");
        fields << MetaField{label, row.searchText};
    }
    fields << MetaField{QStringLiteral("Path"), row.detail, true};
    if (service)
        fields << MetaField{QStringLiteral("Startup Type"), row.status};
    if (!row.publisher.isEmpty())
        fields << MetaField{service ? QStringLiteral("Log on as") : QStringLiteral("Publisher"), row.publisher};
    if (!row.notes.isEmpty())
        fields << MetaField{QStringLiteral("Notes"), row.notes};
    return fields;
}

} // namespace

ItemInspectorPane::ItemInspectorPane(Options options, QWidget *parent)
    : QWidget(parent), _options(std::move(options)), _hide(new QToolButton(this)), _column(new QVBoxLayout(this))
{
    setAccessibleName(QStringLiteral("Item properties"));
    setFixedWidth(paneWidth);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    properties_kit::makeCloseButton(_hide, 18, QStringLiteral("Hide properties"));
    connect(_hide, &QToolButton::clicked, this, [this] {
        if (_options.onHide)
            _options.onHide();
    });
    rebuild();
}

void ItemInspectorPane::setOptions(Options options)
{
    _options = std::move(options);
    rebuild();
}

QString ItemInspectorPane::headingFor(SourceTypeEnum source)
{
    switch (source) {
    case SourceTypeEnum::service:
        return QStringLiteral("Service Details");
    case SourceTypeEnum::SCHEDULED_TASK:
        return QStringLiteral("Scheduled Task Details");
    case SourceTypeEnum::ENVIRONMENT_VARIABLE:
        return QStringLiteral("Environment Details");
    case SourceTypeEnum::STARTUP_APPLICATION:
        return QStringLiteral("Startup App Details");
    case SourceTypeEnum::INSTALLED_APP:
        return QStringLiteral("Installed App Details");
    }
    return {};
}

void ItemInspectorPane::run(const AsyncAction &action)
{
    if (!action)
        return;
    [](AsyncAction call) -> QCoro::Task<> {
        try {
            co_await call();
        } catch (const std::exception &error) {
            Log(QStringLiteral("GlobalErrorHandler")).e(QStringLiteral("Inspector action failed"), error);
        }
    }(action);
}

void ItemInspectorPane::rebuild()
{
    if (_rebuilding)
        return;
    _rebuilding = true;
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A button may be the one being clicked: it goes once its signal has returned.
            _hide->setParent(this);
            if (!widget->isAncestorOf(_hide) && widget != _hide) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
        }
        delete item;
    }
    if (_content)
        _content = nullptr;

    _builtBrightness = AppTheme::brightnessOf(this);
    const bool dark = _builtBrightness == Brightness::dark;
    const QColor labelColour = QColor::fromRgba(dark ? 0xFF9CA3AF : 0xFF6B7280);
    const QColor textColour = QColor::fromRgba(dark ? 0xFFF3F4F6 : 0xFF111827);
    const QColor pathColour = QColor::fromRgba(dark ? 0xFFD1D5DB : 0xFF374151);

    _hide->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }").arg(css(labelColour)));
    auto *bar = new QWidget(this);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 8, 6);
    barRow->addStretch(1);
    barRow->addWidget(_hide);
    _hide->show();
    _column->addWidget(bar);

    if (!_options.row) {
        auto *hint =
            textLabel(QStringLiteral("Select an item to inspect"), 12, 400, QColor::fromRgba(0xFF6B7280), true, this);
        hint->setAlignment(Qt::AlignCenter);
        hint->setContentsMargins(16, 16, 16, 16);
        _column->addWidget(hint, 1);
        _rebuilding = false;
        return;
    }
    const EverythingRow &row = *_options.row;

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setAccessibleName(QStringLiteral("Properties"));
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("inspectorContent"));
    _content->setStyleSheet(QStringLiteral("QWidget#inspectorContent { background: transparent; }"));
    auto *items = new QVBoxLayout(_content);
    items->setContentsMargins(14, 14, 14, 8);
    items->setSpacing(0);
    items->addWidget(textLabel(headingFor(row.source), 12, 500, labelColour, false, _content));
    items->addSpacing(6);
    items->addWidget(textLabel(row.name, 15, 700, textColour, true, _content));
    items->addSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusRow->addWidget(
        new properties_kit::StatusDot(6, QColor::fromRgba(row.isActiveStatus() ? 0xFF10B981 : 0xFF9CA3AF), _content), 0,
        Qt::AlignVCenter);
    statusRow->addWidget(textLabel(row.statusLine(), 12, 400, labelColour, true, _content), 1);
    items->addLayout(statusRow);
    items->addSpacing(16);
    for (const MetaField &field : fieldsFor(row)) {
        items->addWidget(textLabel(field.label, 11, 600, labelColour, false, _content));
        items->addSpacing(2);
        const QString value = field.value.isEmpty() ? QStringLiteral("\u2014") : field.value;
        QLabel *shown = field.path ? textLabel(value, 12, 400, pathColour, true, _content, QStringLiteral("Consolas"))
                                   : textLabel(value, 13, 400, textColour, true, _content);
        shown->setAccessibleDescription(field.label);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        items->addWidget(shown);
        items->addSpacing(12);
    }
    items->addStretch(1);
    scroll->setWidget(_content);
    _column->addWidget(scroll, 1);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("inspectorDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                               .arg(css(dark ? AppTheme::dividerDark() : QColor::fromRgba(0xFFE5E7EB))));
    _column->addWidget(divider);

    auto *actions = new QWidget(this);
    actions->setObjectName(QStringLiteral("inspectorActions"));
    auto *buttons = new QVBoxLayout(actions);
    buttons->setContentsMargins(12, 10, 12, 12);
    buttons->setSpacing(0);
    const auto button = [&](const QString &label, std::function<void()> onClick) {
        auto *b = new QPushButton(label, actions);
        b->setAccessibleName(label);
        b->setFixedHeight(34);
        b->setEnabled(bool(onClick));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid #D1D5DB; "
                                        "border-radius: 8px; padding: 0px 12px; font-size: 13px; font-weight: 500; }"
                                        "QPushButton:disabled { color: %2; }")
                             .arg(css(textColour), css(labelColour)));
        if (onClick)
            connect(b, &QPushButton::clicked, this, std::move(onClick));
        buttons->addWidget(b);
        return b;
    };
    if (row.source == SourceTypeEnum::service) {
        const AsyncAction disable = _options.onDisable;
        const AsyncAction stop = _options.onStopService;
        button(QStringLiteral("Disable"), disable ? std::function<void()>([this, disable] { run(disable); }) : nullptr);
        buttons->addSpacing(8);
        button(QStringLiteral("Stop Service"), stop ? std::function<void()>([this, stop] { run(stop); }) : nullptr);
        buttons->addSpacing(8);
    }
    button(QStringLiteral("More actions"), _options.onMoreActions);
    _column->addWidget(actions);
    _rebuilding = false;
}

QStringList ItemInspectorPane::shownTexts() const
{
    QStringList texts;
    if (!_options.row) {
        for (QLabel *label : findChildren<QLabel *>())
            texts << plain_text::shownText(label);
        return texts;
    }
    if (_content) {
        for (QLabel *label : _content->findChildren<QLabel *>())
            texts << plain_text::shownText(label);
    }
    return texts;
}

QList<QPushButton *> ItemInspectorPane::actionButtons() const
{
    QList<QPushButton *> result;
    if (auto *actions = findChild<QWidget *>(QStringLiteral("inspectorActions"))) {
        result = actions->findChildren<QPushButton *>();
    }
    return result;
}

QPushButton *ItemInspectorPane::actionButton(const QString &label) const
{
    for (QPushButton *b : actionButtons()) {
        if (b->text() == label)
            return b;
    }
    return nullptr;
}

bool ItemInspectorPane::hasDivider() const
{
    return findChild<QFrame *>(QStringLiteral("inspectorDivider")) != nullptr;
}

void ItemInspectorPane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool dark = AppTheme::brightnessOf(this) == Brightness::dark;
    painter.fillRect(rect(), QColor::fromRgba(dark ? 0xFF262629 : 0xFFF9FAFB));
}

void ItemInspectorPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ParentChange)
        rebuildForBrightness();
}

void ItemInspectorPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuildForBrightness();
}

void ItemInspectorPane::rebuildForBrightness()
{
    // The colours are baked into the labels; a pane that lands in a window of the other
    // brightness (or follows a theme change) draws itself again.
    if (AppTheme::brightnessOf(this) != _builtBrightness)
        rebuild();
}
