#include "views/pages/startup_apps_page.h"

#include "views/widgets/startup_properties_dialog.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <QVBoxLayout>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/os/file_icon_provider.h"
#include "services/log.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/page_continuation.h"
#include "views/page_message_bar.h"
#include "views/plain_text.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"

namespace {

const QString showRegistryFlag = QStringLiteral("showRegistry");
const QString showFolderFlag = QStringLiteral("showFolder");
const QString showStoreFlag = QStringLiteral("showStore");

const Log &log()
{
    static const Log instance(QStringLiteral("StartupAppsPage"));
    return instance;
}

QString flagOfKind(const QString &startupType)
{
    if (startupType == QLatin1String("Registry"))
        return showRegistryFlag;
    if (startupType == QLatin1String("Folder"))
        return showFolderFlag;
    if (startupType == QLatin1String("Store"))
        return showStoreFlag;
    return {};
}

// The outline speedometer of an entry without an icon of its own: the icon font's glyph when
// the font is loaded, else a drawn gauge.
QPixmap placeholderIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6));
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QString(QChar(0xe9e4))); // speed
        return pixmap;
    }
    painter.drawArc(QRectF(2.5, 3.5, 15, 15), 200 * 16, -220 * 16);
    painter.drawLine(QPointF(10, 11), QPointF(14, 7));
    return pixmap;
}

QPixmap magnifierIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(3.5, 3.5, 10, 10));
    painter.drawLine(QPointF(12, 12), QPointF(16.5, 16.5));
    return pixmap;
}

QPixmap roundedIcon(const QImage &image)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 20, 20), 4, 4);
    painter.setClipPath(clip);
    painter.drawImage(QRectF(0, 0, 20, 20), image);
    return pixmap;
}

} // namespace

bool StartupRow::sameContent(const StartupRow &other) const
{
    return entry == other.entry && name == other.name && publisher == other.publisher && status == other.status &&
           startupType == other.startupType && command == other.command && location == other.location &&
           firstDetected == other.firstDetected && note == other.note && iconPath == other.iconPath &&
           alwaysIgnore == other.alwaysIgnore;
}

// ---------------------------------------------------------------------------------------------
// The rules

QString StartupAppsPage::selectionKey(const StartupEntity &entry)
{
    return entry.startupType + QLatin1Char('|') + entry.location + QLatin1Char('|') + entry.name + QLatin1Char('|') +
           entry.identity;
}

QString StartupAppsPage::statusText(const StartupEntity &entry)
{
    return entry.isEnabled() ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

QString StartupAppsPage::sortText(const StartupEntity &entry, int column)
{
    switch (column) {
    case publisherColumn:
        return entry.publisher;
    case statusColumn:
        return entry.isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
    case typeColumn:
        return entry.startupType;
    case commandColumn:
        return entry.command;
    case locationColumn:
        return entry.location;
    case firstDetectedColumn:
        return first_detected::sortText(entry.firstDetected);
    case alwaysIgnoreColumn:
        return entry.alwaysIgnore ? QStringLiteral("1") : QStringLiteral("0");
    case notesColumn:
        return entry.userNote;
    default:
        return entry.name;
    }
}

QList<PromptMenuEntry> StartupAppsPage::menuEntries(const StartupEntity &entry, bool canShowProperties)
{
    QList<PromptMenuEntry> entries{
        {QStringLiteral("Enable"), QStringLiteral("enable"), !entry.isEnabled()},
        {QStringLiteral("Disable"), QStringLiteral("disable"), entry.isEnabled()},
        {QStringLiteral("Open file location"), QStringLiteral("explorer"), true},
        {QStringLiteral("File properties"), QStringLiteral("fileProperties"), canShowProperties},
        {QStringLiteral("Properties"), QStringLiteral("properties"), true},
        {QStringLiteral("Search online using name"), QStringLiteral("searchName"), true},
        {QStringLiteral("Search online using path"), QStringLiteral("searchPath"), true},
    };
    if (entry.startupType != QLatin1String("Store"))
        entries << PromptMenuEntry{QStringLiteral("Delete") + QChar(0x2026), QStringLiteral("remove"), true};
    return entries;
}

PromptConfirmation StartupAppsPage::removalConfirmation(const StartupEntity &entry)
{
    PromptConfirmation confirmation;
    confirmation.title = QStringLiteral("Remove startup entry?");
    confirmation.message = QStringLiteral("Remove \"") + entry.name + QStringLiteral("\" from ") +
                           entry.startupType.toLower() + QStringLiteral(" startup?");
    confirmation.confirmLabel = QStringLiteral("Remove");
    confirmation.cancelLabel = QStringLiteral("Cancel");
    return confirmation;
}

QString StartupAppsPage::countText(std::size_t shown, std::size_t stored)
{
    return QString::number(shown) + QStringLiteral(" shown (") + QString::number(stored) + QStringLiteral(" stored)");
}

// ---------------------------------------------------------------------------------------------
// The page

StartupAppsPage::StartupAppsPage(Context context, QWidget *parent)
    : RailPage(parent), _context(context),
      _state(*context.session, ListPageState<StartupEntity>::Rules{&StartupAppsPage::selectionKey,
                                                                   [this](const QString &search) {
                                                                       return _controller->getVisibleEntries(
                                                                           search, _state.flag(showFolderFlag),
                                                                           _state.flag(showRegistryFlag),
                                                                           _state.flag(showStoreFlag));
                                                                   },
                                                                   &StartupAppsPage::sortText})
{
    setAccessibleName(QStringLiteral("Startup applications"));
    _controller = _context.engine->getStartupProgramsController();

    using Model = KeyedTableModel<StartupRow>;
    auto text = [](QString StartupRow::*field) {
        return [field](const StartupRow &row, int role) -> QVariant {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return row.*field;
            return {};
        };
    };
    QList<Model::Column> columns;
    columns << Model::Column{QStringLiteral("Name"), TableCellKind::name,
                             [this](const StartupRow &row, int role) -> QVariant {
                                 if (role == Qt::DisplayRole || role == Qt::ToolTipRole ||
                                     role == Qt::AccessibleTextRole || role == PageTableModel::RowLabelRole)
                                     return row.name;
                                 if (role == Qt::DecorationRole)
                                     return iconFor(row.iconPath);
                                 return {};
                             }};
    columns << Model::Column{QStringLiteral("Publisher"), TableCellKind::text, text(&StartupRow::publisher)};
    columns << Model::Column{QStringLiteral("Status"), TableCellKind::text, text(&StartupRow::status)};
    columns << Model::Column{QStringLiteral("Startup type"), TableCellKind::text, text(&StartupRow::startupType)};
    columns << Model::Column{QStringLiteral("Command"), TableCellKind::text, text(&StartupRow::command)};
    columns << Model::Column{QStringLiteral("Location"), TableCellKind::text, text(&StartupRow::location)};
    columns << Model::Column{QStringLiteral("First detected"), TableCellKind::text, text(&StartupRow::firstDetected)};
    columns << Model::Column{QStringLiteral("Always ignore"), TableCellKind::toggle,
                             [this](const StartupRow &row, int role) -> QVariant {
                                 if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                     return row.alwaysIgnore ? QStringLiteral("On") : QStringLiteral("Off");
                                 if (role == PageTableModel::ToggleValueRole)
                                     return row.alwaysIgnore;
                                 if (role == PageTableModel::ToggleEnabledRole)
                                     return !_state.isBusy();
                                 return {};
                             }};
    columns << Model::Column{
        QStringLiteral("Notes"), TableCellKind::notes, [](const StartupRow &row, int role) -> QVariant {
            if (role == Qt::DisplayRole || role == PageTableModel::NoteRole || role == Qt::AccessibleTextRole)
                return row.note;
            return {};
        }};
    _model = new Model([](const StartupRow &row) { return row.key; },
                       [](const StartupRow &a, const StartupRow &b) { return a.sameContent(b); }, columns, this);

    _table = new CustomTable(QStringLiteral("startup"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Startup applications"));
    _table->setModel(_model);
    _table->setRowBuilder([this](int row) {
        TableRowSpec spec;
        spec.onTap = [this, row] {
            if (!_state.isBusy())
                selectEntryAt(row);
        };
        spec.onDoubleTap = [this, row] {
            if (_state.isBusy())
                return;
            selectEntryAt(row);
            if (const EntryPtr entry = _state.visibleAt(row))
                showEntryProperties(entry);
        };
        return spec;
    });
    _table->setNoteSubmitter([this](const QString &key, const QString &text) {
        if (const EntryPtr entry = _state.storedEntryForKey(key))
            submitNote(entry, text);
    });
    _table->setToggleHandler([this](const QString &key, int column, bool value) {
        if (column != alwaysIgnoreColumn || _state.isBusy())
            return;
        if (const EntryPtr entry = _state.storedEntryForKey(key))
            setEntryAlwaysIgnore(entry, value);
    });
    connect(_table, &CustomTable::typeAheadSelected, this, [this](int row) { selectEntryAt(row); });
    connect(_table, &CustomTable::rowSecondaryPressed, this,
            [this](int row, const QPoint &globalPosition) { openRowMenu(row, globalPosition); });
    _table->setInitialOffset(_state.session().scrollOffset);

    _count = new QLabel;
    _count->setAccessibleName(QStringLiteral("Entry count"));
    QFont countFont = _count->font();
    countFont.setPixelSize(12);
    _count->setFont(countFont);

    PageHeaderOptions header;
    header.title = QStringLiteral("Startup applications");
    header.subtitle = QStringLiteral("Programs that launch when Windows starts, from folders and the registry");
    header.guidePageName = QStringLiteral("Startup Apps");
    header.toolbar = buildToolbar();
    header.countText = _count;
    header.padding = QMargins(40, 32, 40, 0);
    _frame = new AppPageLayout(header, _table, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);

    // The failure of a collection this page waits for; the connection dies with the page.
    connect(_controller, &StartupProgramsController::collectionFailed, this,
            [this](const QString &failure) { onCollectionFailed(failure); });

    loadFromStore();
    consumePendingOpenItem();
    _controller->refreshStartup(
        this, page_continuation::guarded(this, [this](const List &entries) { onEntriesUpdated(entries); }));
}

StartupAppsPage::~StartupAppsPage() = default;

QWidget *StartupAppsPage::buildToolbar()
{
    _refresh = new QPushButton(QStringLiteral("Refresh"));
    _refresh->setProperty("kind", QStringLiteral("filled"));
    _refresh->setToolTip(QStringLiteral("Reload startup applications from Windows"));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAccessibleDescription(_refresh->toolTip());
    if (!AppAssetImage::iconFontFamily().isEmpty())
        _refresh->setText(QStringLiteral("Refresh"));
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });

    _taskManager = new QPushButton(QStringLiteral("Open Task Manager"));
    _taskManager->setToolTip(QStringLiteral("Open Windows Task Manager"));
    _taskManager->setAccessibleName(QStringLiteral("Open Task Manager"));
    _taskManager->setAccessibleDescription(_taskManager->toolTip());
    connect(_taskManager, &QPushButton::clicked, this, [this] {
        page_continuation::whenDone(
            this, _controller->openTaskManager(), [] {},
            [this](const std::exception_ptr &error) {
                showMessage(
                    ListPageState<StartupEntity>::failureText(QStringLiteral("Failed to open Task Manager: "), error));
            });
    });

    auto chip = [this](const QString &label, const QString &flag, const QString &tip) {
        auto *made = new FilterChip(label, _state.flag(flag), [this, flag](bool on) { setSwitch(flag, on); });
        made->setToolTip(tip);
        made->setAccessibleDescription(tip);
        return made;
    };
    _registryChip = chip(QStringLiteral("Registry"), showRegistryFlag,
                         QStringLiteral("Show or hide registry Run key startup entries"));
    _folderChip = chip(QStringLiteral("Folder"), showFolderFlag, QStringLiteral("Show or hide Startup folder entries"));
    _storeChip = chip(QStringLiteral("Store"), showStoreFlag,
                      QStringLiteral("Show or hide Microsoft Store app startup entries"));

    _search = new QLineEdit(_state.session().searchText);
    _search->setPlaceholderText(QStringLiteral("Search name, path, or publisher"));
    _search->setAccessibleName(QStringLiteral("Search startup applications"));
    _search->setClearButtonEnabled(true);
    QFont searchFont = _search->font();
    searchFont.setPixelSize(13);
    _search->setFont(searchFont);
    _search->addAction(QIcon(magnifierIcon(AppTheme::secondaryText(this))), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state.setSearchText(text);
        rebuild();
    });

    return PageAppBarTitle::toolbarWrap({PageAppBarTitle::toolbarControl(_refresh),
                                         PageAppBarTitle::toolbarControl(_taskManager), _registryChip, _folderChip,
                                         _storeChip, PageAppBarTitle::searchToolbarControl(_search)});
}

void StartupAppsPage::saveViewState()
{
    _state.session().searchText = _search->text();
    rememberScroll();
}

void StartupAppsPage::rememberScroll()
{
    if (_table->restored())
        _state.session().scrollOffset = _table->verticalOffset();
}

void StartupAppsPage::loadFromStore()
{
    _state.setStored(_context.engine->startupStore().items());
    rebuild();
}

void StartupAppsPage::onEntriesUpdated(const List &entries)
{
    if (!page_continuation::isShown(this))
        return;
    _state.setStored(entries);
    _state.setRefreshing(false);
    rebuild();
}

void StartupAppsPage::onCollectionFailed(const QString &text)
{
    if (!page_continuation::isShown(this))
        return;
    const bool waited = _state.isRefreshing();
    _state.setRefreshing(false);
    rebuild();
    if (waited)
        showMessage(text);
}

void StartupAppsPage::setSwitch(const QString &flag, bool value)
{
    _state.setFlag(flag, value);
    rebuild();
}

void StartupAppsPage::consumePendingOpenItem()
{
    if (!_context.tabs)
        return;
    const std::optional<QString> pending = _context.tabs->takePendingEntityKey(SourceTypeEnum::STARTUP_APPLICATION);
    const std::optional<int> row = _state.consumePending(pending, [this](const StartupEntity &entry) {
        const QString flag = flagOfKind(entry.startupType);
        if (!flag.isEmpty())
            _state.session().setFlag(flag, true);
    });
    if (!pending || !_state.storedEntryForKey(*pending))
        return;
    {
        const QSignalBlocker quiet(_search);
        _search->clear();
    }
    rebuild();
    if (row)
        scrollRowIntoView(*row);
}

void StartupAppsPage::scrollRowIntoView(int row)
{
    _state.session().scrollOffset = double(row) * rowHeight;
    _table->setInitialOffset(_state.session().scrollOffset);
    QTimer::singleShot(0, this, [this, row] {
        if (!page_continuation::isShown(this))
            return;
        const double target = std::clamp(double(row) * rowHeight, 0.0, std::max(0.0, _table->maxVerticalOffset()));
        _table->setVerticalOffset(target);
        _state.session().scrollOffset = _table->verticalOffset();
    });
}

StartupRow StartupAppsPage::rowOf(const EntryPtr &entry) const
{
    StartupRow row;
    row.key = selectionKey(*entry);
    row.entry = entry;
    row.name = entry->name;
    row.publisher = entry->publisher;
    row.status = statusText(*entry);
    row.startupType = entry->startupType;
    row.command = entry->command;
    row.location = entry->location;
    row.firstDetected = first_detected::format(entry->firstDetected);
    row.note = entry->userNote;
    row.alwaysIgnore = entry->alwaysIgnore;
    row.iconPath = StartupProgramsController::programPath(*entry);
    return row;
}

QPixmap StartupAppsPage::iconFor(const QString &path)
{
    if (_placeholderIcon.isNull())
        _placeholderIcon = placeholderIcon(AppTheme::secondaryText(this));
    if (path.isEmpty() || !_context.icons)
        return _placeholderIcon;
    const auto cached = _icons.constFind(path);
    if (cached != _icons.constEnd())
        return cached->isNull() ? _placeholderIcon : *cached;
    QPixmap made;
    if (const std::optional<QByteArray> bytes = _context.icons->extract(path)) {
        const QImage image = QImage::fromData(*bytes);
        if (!image.isNull())
            made = roundedIcon(image);
    }
    _icons.insert(path, made);
    return made.isNull() ? _placeholderIcon : made;
}

void StartupAppsPage::rebuild()
{
    const bool busy = _state.isBusy();
    std::vector<StartupRow> rows;
    rows.reserve(_state.visible().size());
    QStringList types, detected;
    for (const EntryPtr &entry : _state.visible()) {
        rows.push_back(rowOf(entry));
        types << rows.back().startupType;
        detected << rows.back().firstDetected;
    }
    auto sortBy = [this](int column, bool ascending) {
        _state.setSort(column, ascending);
        rebuild();
    };
    QList<TableColumnSpec> columns;
    auto spec = [&](const QString &label, std::optional<double> width, QStringList samples = {}, double extra = 0) {
        TableColumnSpec made;
        made.label = label;
        made.preferredWidth = width;
        made.sampleValues = std::move(samples);
        made.extraContentWidth = extra;
        made.onSort = sortBy;
        columns << made;
    };
    spec(QStringLiteral("Name"), 200);
    spec(QStringLiteral("Publisher"), 140);
    spec(QStringLiteral("Status"), std::nullopt, {QStringLiteral("Enabled"), QStringLiteral("Disabled")});
    spec(QStringLiteral("Startup type"), std::nullopt, types);
    spec(QStringLiteral("Command"), 360);
    spec(QStringLiteral("Location"), 220);
    spec(QStringLiteral("First detected"), std::nullopt, detected);
    spec(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    spec(QStringLiteral("Notes"), 140);
    _table->setColumns(columns);
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    const bool wasBusy = !_refresh->isEnabled();
    _refresh->setEnabled(!busy);
    _taskManager->setEnabled(!busy);
    _frame->header()->setBusy(busy);
    if (wasBusy != busy && _model->rowCount() > 0) {
        // The switches read the busy flag: repaint them when it turns.
        Q_EMIT _model->dataChanged(_model->index(0, alwaysIgnoreColumn),
                                   _model->index(_model->rowCount() - 1, alwaysIgnoreColumn));
    }
    _registryChip->setChecked(_state.flag(showRegistryFlag));
    _folderChip->setChecked(_state.flag(showFolderFlag));
    _storeChip->setChecked(_state.flag(showStoreFlag));
    _count->setText(countText(_state.visible().size(), _state.stored().size()));
    QPalette palette = _count->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText(this));
    _count->setPalette(palette);
}

void StartupAppsPage::selectEntryAt(int row)
{
    const EntryPtr entry = _state.visibleAt(row);
    if (!entry || _state.selectedKey() == selectionKey(*entry))
        return;
    _state.selectAt(row);
    rebuild();
}

void StartupAppsPage::refresh()
{
    _state.setRefreshing(true);
    rebuild();
    _context.engine->clearCollecting(PolledSource::startup);
    _controller->refreshStartup(
        this, page_continuation::guarded(this, [this](const List &entries) { onEntriesUpdated(entries); }));
}

void StartupAppsPage::openRowMenu(int row, const QPoint &globalPosition)
{
    const std::optional<QString> before = _state.selectedKey();
    const EntryPtr entry = _state.secondaryPress(row);
    if (!entry)
        return;
    if (before != _state.selectedKey())
        rebuild();
    _context.prompts->menu(this, globalPosition, menuEntries(*entry, _controller->canShowProperties(*entry)),
                           page_continuation::guarded(this, [this, entry](std::optional<QString> chosen) {
                               if (chosen)
                                   runMenuChoice(entry, *chosen);
                           }));
}

void StartupAppsPage::runMenuChoice(const EntryPtr &entry, const QString &value)
{
    auto messageOnError = [this](QString prefix) {
        return [this, prefix](const std::exception_ptr &error) {
            showMessage(ListPageState<StartupEntity>::failureText(prefix, error));
        };
    };
    if (value == QLatin1String("enable"))
        setEntryEnabled(entry, true);
    else if (value == QLatin1String("disable"))
        setEntryEnabled(entry, false);
    else if (value == QLatin1String("explorer"))
        page_continuation::whenDone(
            this, _controller->openInExplorer(entry), [] {}, messageOnError({}));
    else if (value == QLatin1String("fileProperties"))
        page_continuation::whenDone(
            this, _controller->showProperties(entry), [] {}, messageOnError({}));
    else if (value == QLatin1String("properties"))
        showEntryProperties(entry);
    else if (value == QLatin1String("searchName") || value == QLatin1String("searchPath"))
        page_continuation::whenDone(
            this,
            _controller->searchOnline(entry, value == QLatin1String("searchName") ? QStringLiteral("Name")
                                                                                  : QStringLiteral("Path")),
            [] {}, messageOnError(QStringLiteral("Failed to open browser: ")));
    else if (value == QLatin1String("remove"))
        confirmAndRemove(entry);
}

QCoro::Task<> StartupAppsPage::endingAction(QPointer<StartupAppsPage> page, QCoro::Task<> change)
{
    // Busy ends with the change, before the page's continuation runs, also when it fails.
    struct End {
        QPointer<StartupAppsPage> page;
        ~End()
        {
            if (page)
                page->_state.endAction();
        }
    } end{page};
    co_await std::move(change);
}

void StartupAppsPage::runAction(QCoro::Task<> change, std::function<void()> onSuccess, QString failurePrefix)
{
    _state.beginAction();
    rebuild();
    page_continuation::whenDone(
        this, endingAction(QPointer<StartupAppsPage>(this), std::move(change)),
        [this, onSuccess = std::move(onSuccess)] {
            if (onSuccess)
                onSuccess();
            rebuild();
        },
        [this, failurePrefix = std::move(failurePrefix)](const std::exception_ptr &error) {
            rebuild();
            showMessage(ListPageState<StartupEntity>::failureText(failurePrefix, error));
        });
}

void StartupAppsPage::setEntryEnabled(const EntryPtr &entry, bool enabled)
{
    runAction(
        _controller->setEnabled(entry, enabled), [this] { loadFromStore(); },
        QStringLiteral("Failed to change startup state: "));
}

void StartupAppsPage::setEntryAlwaysIgnore(const EntryPtr &entry, bool flag)
{
    runAction(
        _controller->setAlwaysIgnore(entry, flag), [this] { _state.applyFilters(); },
        QStringLiteral("Failed to update always ignore: "));
}

void StartupAppsPage::submitNote(const EntryPtr &entry, const QString &text)
{
    if (entry->userNote == text)
        return;
    page_continuation::whenDone(
        this, _controller->setUserNotes(entry, text), [this] { rebuild(); },
        [this](const std::exception_ptr &error) {
            showMessage(ListPageState<StartupEntity>::failureText(QStringLiteral("Failed to save notes: "), error));
        });
}

void StartupAppsPage::confirmAndRemove(const EntryPtr &entry)
{
    if (entry->startupType == QLatin1String("Store"))
        return;
    _context.prompts->confirm(this, removalConfirmation(*entry),
                              page_continuation::guarded(this, [this, entry](std::optional<bool> answer) {
                                  if (!answer.value_or(false))
                                      return;
                                  const QString key = selectionKey(*entry);
                                  runAction(
                                      _controller->removeEntry(entry),
                                      [this, key] {
                                          if (_state.selectedKey() == key)
                                              _state.clearSelection();
                                          loadFromStore();
                                      },
                                      QStringLiteral("Failed to remove startup entry: "));
                              }));
}

QWidget *StartupAppsPage::makePropertiesDialog(const EntryPtr &entry)
{
    StartupPropertiesCallbacks callbacks;
    QPointer<StartupAppsPage> page(this);
    callbacks.onEnabledChanged = [page, entry](bool enabled) { return setEnabledFromDialog(page, entry, enabled); };
    callbacks.onNotesChanged = [page, entry](const QString &note) {
        if (page)
            page->notesFromDialog(entry, note);
    };
    return new StartupPropertiesDialog(*entry, std::move(callbacks));
}

void StartupAppsPage::showEntryProperties(const EntryPtr &entry)
{
    QWidget *dialog = makePropertiesDialog(entry);
    if (!dialog)
        return;
    ModalHost::Options options;
    options.dismissible = true;
    _context.prompts->dialog(this, dialog, options,
                             page_continuation::guarded(this, [this](std::optional<QVariant>) { loadFromStore(); }));
}

QCoro::Task<std::optional<QString>> StartupAppsPage::setEnabledFromDialog(QPointer<StartupAppsPage> page,
                                                                          EntryPtr entry, bool enabled)
{
    if (!page)
        co_return QStringLiteral("Exception: The page was closed");
    StartupProgramsController *controller = page->_controller;
    QString failure;
    try {
        co_await controller->setEnabled(entry, enabled);
    } catch (...) {
        failure = list_page::errorText(std::current_exception());
    }
    if (!failure.isEmpty())
        co_return failure;
    if (page_continuation::isShown(page))
        page->loadFromStore();
    co_return std::nullopt;
}

void StartupAppsPage::showMessage(const QString &text)
{
    PageMessageBar::show(this, text);
}
