#include "views/pages/scheduled_tasks_page.h"

#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "models/base/item_display_texts.h"
#include "models/base/live_change.h"
#include "models/common/everything_row.h"
#include "models/scheduledtasks/scheduled_task_folder_catalogue.h"
#include "services/log.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/engine_readiness.h"
#include "views/first_detected_format.h"
#include "views/page_continuation.h"
#include "views/pages/list_page_columns.h"
#include "views/pages/task_folder_tree.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/scheduled_task_properties_dialog.h"

namespace {

using page_continuation::isShown;

const Log &log()
{
    static const Log instance(QStringLiteral("ScheduledTasksPage"));
    return instance;
}

constexpr QRgb amber = 0xFFF59E0B;

bool hasProgram(const ScheduledTaskEntity &task)
{
    const std::optional<QString> program = item_texts::executablePathFromCommand(task.command);
    return program && !program->isEmpty();
}

bool hasTaskFile(const ScheduledTaskEntity &task)
{
    return !task.fullPath.trimmed().isEmpty();
}

// A state in which Windows takes no enable or disable: the task file could not be read.
bool unreadable(const ScheduledTaskEntity &task)
{
    return task.startupState() == QLatin1String("Access Denied") || task.startupState() == QLatin1String("Invalid");
}

QPixmap drawnIcon(const QColor &colour, QChar glyph, const std::function<void(QPainter &)> &fallback)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QString(glyph));
        return pixmap;
    }
    fallback(painter);
    return pixmap;
}

// The search field's magnifier: the icon font's glyph when the font is loaded.
QPixmap taskMagnifierIcon(const QColor &colour)
{
    return drawnIcon(colour, QChar(0xe8b6), [](QPainter &painter) {
        painter.drawEllipse(QRectF(3.5, 3.5, 10, 10));
        painter.drawLine(QPointF(12, 12), QPointF(16.5, 16.5));
    });
}

// The refresh glyph of the Refresh button, white on the filled button.
QPixmap refreshIcon()
{
    return drawnIcon(Qt::white, QChar(0xe5d5), [](QPainter &painter) {
        painter.drawArc(QRectF(4, 4, 12, 12), 60 * 16, 290 * 16);
        painter.drawLine(QPointF(14.5, 3), QPointF(15.5, 7.5));
        painter.drawLine(QPointF(15.5, 7.5), QPointF(11, 8));
    });
}

// The line between the folder tree and the list, in the theme's divider colour.
class VerticalDivider : public QWidget {
public:
    VerticalDivider() { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const Brightness b = AppTheme::brightnessOf(this);
        painter.fillRect(rect(), b == Brightness::dark ? AppTheme::dividerDark()
                                                       : AppTheme::mainTheme(Brightness::light).colours.divider);
    }
};

} // namespace

bool ScheduledTaskRow::sameContent(const ScheduledTaskRow &other) const
{
    return task == other.task && name == other.name && status == other.status && firstDetected == other.firstDetected &&
           note == other.note && pathCommand == other.pathCommand && alwaysIgnore == other.alwaysIgnore;
}

// ---------------------------------------------------------------------------------------------
// The rules

QString ScheduledTasksPage::selectionKey(const ScheduledTaskEntity &task)
{
    return EverythingRow::selectionKeyForScheduledTask(task);
}

QString ScheduledTasksPage::sortText(const ScheduledTaskEntity &task, int column)
{
    switch (column) {
    case nameColumn:
        return task.uri.isEmpty() ? task.name : task.uri;
    case statusColumn:
        return task.getStatus();
    case firstDetectedColumn:
        return first_detected::sortText(task.firstDetected);
    case alwaysIgnoreColumn:
        return task.alwaysIgnore ? QStringLiteral("1") : QStringLiteral("0");
    case notesColumn:
        return task.userNote;
    case pathCommandColumn:
        return task.getApplicationPathName();
    default:
        return task.name;
    }
}

QList<PromptMenuEntry> ScheduledTasksPage::menuEntries(const ScheduledTaskEntity &task)
{
    return {
        {QStringLiteral("Enable"), QStringLiteral("enable"), task.startupState() == QLatin1String("Disabled")},
        {QStringLiteral("Disable"), QStringLiteral("disable"), task.startupState() == QLatin1String("Enabled")},
        {QStringLiteral("Open task in Explorer"), QStringLiteral("explorerTask"), hasTaskFile(task)},
        {QStringLiteral("Open file path in Explorer"), QStringLiteral("explorerFile"), hasProgram(task)},
        {QStringLiteral("Properties"), QStringLiteral("properties"), true},
        {QStringLiteral("Delete") + QChar(0x2026), QStringLiteral("remove"), true},
    };
}

PromptConfirmation ScheduledTasksPage::removalConfirmation(const ScheduledTaskEntity &task)
{
    return removalQuestion(QStringLiteral("Remove scheduled task?"),
                           QStringLiteral("This deletes \"") + task.name +
                               QStringLiteral("\" from Task Scheduler. Admin rights are usually required."));
}

QString ScheduledTasksPage::countText(std::size_t shown, std::size_t loaded)
{
    return shownCount(shown, loaded, QStringLiteral("loaded"));
}

QString ScheduledTasksPage::loadedText(std::size_t loaded)
{
    return QStringLiteral("Loaded ") + QString::number(loaded) + QStringLiteral(" tasks");
}

QString ScheduledTasksPage::folderOf(const ScheduledTaskEntity &task)
{
    QString folder = task.getPathString(true);
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

bool ScheduledTasksPage::folderIsListed(const QString &folder, const QStringList &folderPaths)
{
    const QString wanted = ScheduledTaskFolderCatalogue::normaliseFolderPath(folder).toLower();
    if (wanted.isEmpty())
        return true;
    const QString below = wanted + QLatin1Char('/');
    return std::any_of(folderPaths.begin(), folderPaths.end(), [&](const QString &path) {
        const QString listed = ScheduledTaskFolderCatalogue::normaliseFolderPath(path).toLower();
        return listed == wanted || listed.startsWith(below);
    });
}

// ---------------------------------------------------------------------------------------------
// The page

ScheduledTasksPage::ScheduledTasksPage(Context context, QWidget *parent)
    : KeyedListPage(*context.session,
                    ListPageState<ScheduledTaskEntity>::Rules{&ScheduledTasksPage::selectionKey,
                                                              [this](const QString &search) {
                                                                  return ScheduledTasksController::getVisibleTasks(
                                                                      _selectedFolder, search, _state.stored());
                                                              },
                                                              &ScheduledTasksPage::sortText},
                    parent),
      _context(context)
{
    setAccessibleName(QStringLiteral("Scheduled Tasks"));
    _controller = _context.engine->getScheduledTasksController();
    _selectedFolder = _state.session().folderPath.isEmpty() ? QStringLiteral("/") : _state.session().folderPath;

    namespace cells = list_page_columns;
    QList<cells::Column<ScheduledTaskRow>> columns;
    columns << cells::name<ScheduledTaskRow>(QStringLiteral("Name"), &ScheduledTaskRow::name,
                                             [this](const ScheduledTaskRow &) { return clockIcon(); });
    columns << cells::text(QStringLiteral("Status"), &ScheduledTaskRow::status, TableCellKind::line);
    columns << cells::text(QStringLiteral("First detected"), &ScheduledTaskRow::firstDetected, TableCellKind::line);
    columns << cells::alwaysIgnore<ScheduledTaskRow>(&ScheduledTaskRow::alwaysIgnore,
                                                     [this] { return !_state.isBusy(); });
    columns << cells::notes(&ScheduledTaskRow::note);
    columns << cells::text(QStringLiteral("Path / command"), &ScheduledTaskRow::pathCommand, TableCellKind::line);
    _model = cells::model<ScheduledTaskRow>(columns, this);

    _table = new CustomTable(QStringLiteral("scheduled_tasks"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Scheduled tasks"));
    _table->setModel(_model);
    connectTable({[this](const TaskPtr &task) { showTaskProperties(task); },
                  [this](const TaskPtr &task, const QString &text) { submitNote(task, text); }, alwaysIgnoreColumn,
                  [this](const TaskPtr &task, bool value) { setTaskAlwaysIgnore(task, value); }});

    _tree = new TaskFolderTree;
    _tree->setSelectedFolder(_selectedFolder);
    _tree->expandAncestorsOf(_selectedFolder);
    connect(_tree, &TaskFolderTree::folderTapped, this, [this](const QString &path) { selectFolder(path); });
    connect(_tree, &TaskFolderTree::folderSecondaryPressed, this,
            [this](const QString &path, const QPoint &globalPosition) { openFolderMenu(path, globalPosition); });

    makeCountLabel(QStringLiteral("Task count"));

    _adminView = buildAdminRequiredView();
    _tableOrAdmin = new QStackedWidget;
    _tableOrAdmin->addWidget(_table);
    _tableOrAdmin->addWidget(_adminView);

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(40, 12, 40, 24);
    row->setSpacing(12);
    row->addWidget(_tree);
    row->addWidget(new VerticalDivider);
    auto *listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(8);
    listColumn->addWidget(_count);
    listColumn->addWidget(_tableOrAdmin, 1);
    row->addLayout(listColumn, 1);

    PageHeaderOptions header;
    header.title = QStringLiteral("Scheduled Tasks");
    header.subtitle = QStringLiteral("Task Scheduler entries monitored for additions, removals, and status changes");
    header.guidePageName = QStringLiteral("Scheduled Tasks");
    header.toolbar = buildToolbar();
    placeFrame(header, body);
    rebuild();
}

ScheduledTasksPage::~ScheduledTasksPage() = default;

QWidget *ScheduledTasksPage::buildToolbar()
{
    _refresh = new QPushButton(QStringLiteral("Refresh"));
    _refresh->setProperty("kind", QStringLiteral("filled"));
    _refresh->setIcon(QIcon(refreshIcon()));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAccessibleDescription(QStringLiteral("Reload scheduled tasks from Windows"));
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });

    _scheduler = new QPushButton(QStringLiteral("Open Task Scheduler"));
    _scheduler->setAccessibleName(QStringLiteral("Open Task Scheduler"));
    connect(_scheduler, &QPushButton::clicked, this, [this] {
        if (!_controller)
            return;
        page_continuation::whenDone(
            this, _controller->openTaskScheduler(), [] {},
            messageOnError(QStringLiteral("Failed to open Task Scheduler: ")));
    });

    makeSearch(QStringLiteral("Search name, URI, path"), QStringLiteral("Search scheduled tasks"),
               taskMagnifierIcon(AppTheme::secondaryText(this)));
    return PageAppBarTitle::toolbarWrap(
        {PageAppBarTitle::toolbarControl(_refresh), PageAppBarTitle::toolbarControl(_scheduler), searchControl()});
}

QWidget *ScheduledTasksPage::buildAdminRequiredView()
{
    auto *view = new QWidget;
    view->setAccessibleName(QStringLiteral("Admin required"));
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    auto *lock = new QLabel;
    lock->setAccessibleName(QStringLiteral("Locked folder"));
    lock->setPixmap(drawnIcon(QColor::fromRgba(amber), QChar(0xe897), [](QPainter &painter) {
                        painter.drawRoundedRect(QRectF(4.5, 9, 11, 8), 1.5, 1.5);
                        painter.drawArc(QRectF(6.5, 3.5, 7, 9), 0, 180 * 16);
                        painter.drawLine(QPointF(6.5, 8), QPointF(6.5, 9));
                        painter.drawLine(QPointF(13.5, 8), QPointF(13.5, 9));
                    }).scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    lock->setFixedSize(28, 28);
    lock->setScaledContents(true);
    column->addWidget(lock, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Admin required"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text =
        new QLabel(QStringLiteral("This folder is not readable on disk. Administrator privileges may be required."));
    text->setObjectName(QStringLiteral("adminRequiredText"));
    QFont textFont = text->font();
    textFont.setPixelSize(13);
    text->setFont(textFont);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addStretch(1);
    return view;
}

QPixmap ScheduledTasksPage::clockIcon()
{
    if (_clock.isNull()) {
        _clock = drawnIcon(AppTheme::secondaryText(this), QChar(0xe8b5), [](QPainter &painter) {
            painter.drawEllipse(QRectF(2.5, 2.5, 15, 15));
            painter.drawLine(QPointF(10, 10), QPointF(10, 5.5));
            painter.drawLine(QPointF(10, 10), QPointF(13, 12));
        });
    }
    return _clock;
}

void ScheduledTasksPage::showEvent(QShowEvent *event)
{
    RailPage::showEvent(event);
    if (_started)
        return;
    _started = true;
    // Begun once the page is on screen: every step after a wait checks that it still is.
    QTimer::singleShot(0, this, [this] { bootstrap(QPointer<ScheduledTasksPage>(this)); });
}

void ScheduledTasksPage::saveViewState()
{
    _state.session().searchText = _search->text();
    _state.session().folderPath = _selectedFolder;
    rememberScroll();
}

void ScheduledTasksPage::setStatus(const std::optional<QString> &text)
{
    if (_status == text)
        return;
    _status = text;
    _frame->header()->setStatusText(_status);
}

// ---------------------------------------------------------------------------------------------
// Loading

QCoro::Task<> ScheduledTasksPage::bootstrap(QPointer<ScheduledTasksPage> page)
{
    if (!page)
        co_return;
    if (!isShown(page)) {
        page->_started = false;
        co_return;
    }
    page->_state.beginAction();
    page->setStatus(loadingText);
    page->rebuild();
    struct End {
        QPointer<ScheduledTasksPage> page;
        bool completed = false;
        ~End()
        {
            if (!page)
                return;
            page->_state.endAction();
            page->_bootstrapped = true;
            // Hidden before the load ended (the window went to the tray): the next showing
            // loads again instead of keeping a half-made page.
            if (!completed)
                page->_started = false;
            if (isShown(page))
                page->rebuild();
        }
    } end{page};

    bool failed = false;
    try {
        const QPointer<CentralEventProcessor> engine(page->_context.engine);
        const std::chrono::milliseconds wait = page->_context.engineWait;
        co_await engine_readiness::untilInitialised(engine, wait);
        if (!isShown(page))
            co_return;
        page->loadFromStore();
        const QPointer<ScheduledTasksController> controller = page->_controller;
        if (!controller)
            co_return;
        const std::optional<List> live = co_await controller->loadLiveTasks();
        if (!isShown(page))
            co_return;
        if (live && !live->empty()) {
            page->_state.setStored(*live);
            page->rebuild();
            co_await refreshFolderTree(page, false);
        } else if (page->_state.stored().empty()) {
            co_await refreshLive(page);
        } else {
            co_await refreshFolderTree(page, false);
        }
        if (!isShown(page))
            co_return;
        page->consumePendingOpenItem();
        page->setStatus(loadedText(page->_state.stored().size()));
        end.completed = true;
    } catch (...) {
        end.completed = true;
        failed = true;
        QuorvaneAppState::reportUncaughtError(QStringLiteral("Loading the scheduled tasks failed"),
                                              std::current_exception());
    }
    // A failed live load must not leave the tree spinning: it is built from what is shown.
    if (failed && isShown(page) && page->_folderTreeLoading)
        co_await refreshFolderTree(page, false);
}

void ScheduledTasksPage::loadFromStore()
{
    _state.setStored(_context.engine->scheduledTaskStore().items());
    rebuild();
}

QCoro::Task<> ScheduledTasksPage::refreshFolderTree(QPointer<ScheduledTasksPage> page, bool force)
{
    if (!isShown(page))
        co_return;
    if (force) {
        page->_folderTreeLoading = true;
        page->rebuild();
    }
    const QPointer<ScheduledTasksController> controller = page->_controller;
    std::optional<QStringList> catalogue;
    try {
        if (controller)
            catalogue = co_await controller->loadApiFolderPaths(force);
    } catch (...) {
        // Without the catalogue the tree still shows the folders that hold a loaded task.
        log().e(QStringLiteral("Loading the task folders failed"), std::current_exception());
    }
    if (!isShown(page))
        co_return;
    page->_folderPaths = ScheduledTasksController::mergeFolderPaths(catalogue, page->_state.stored());
    if (!folderIsListed(page->_selectedFolder, page->_folderPaths)) {
        page->_selectedFolder = QStringLiteral("/");
        page->_state.session().folderPath = page->_selectedFolder;
        page->_tree->setSelectedFolder(page->_selectedFolder);
    }
    page->_tree->setFolderPaths(page->_folderPaths);
    page->_folderTreeLoading = false;
    page->_state.applyFilters();
    page->rebuild();
}

QCoro::Task<> ScheduledTasksPage::refreshLive(QPointer<ScheduledTasksPage> page)
{
    if (!isShown(page))
        co_return;
    page->_state.beginAction();
    page->_folderTreeLoading = true;
    page->setStatus(refreshingText);
    page->rebuild();
    struct End {
        QPointer<ScheduledTasksPage> page;
        ~End()
        {
            if (!page)
                return;
            page->_state.endAction();
            if (isShown(page))
                page->rebuild();
        }
    } end{page};

    std::exception_ptr failure;
    try {
        const QPointer<ScheduledTasksController> controller = page->_controller;
        if (!controller)
            co_return;
        QWidget *owner = page.data();
        auto onTasks = page_continuation::guarded(owner, [page](const List &tasks) {
            page->_state.setStored(tasks);
            page->rebuild();
        });
        const ScheduledTasksController::TableCallback::Callback callback = onTasks;
        co_await controller->refreshTasks(owner, callback);
        co_await refreshFolderTree(page, true);
        if (isShown(page))
            page->setStatus(loadedText(page->_state.stored().size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !isShown(page))
        co_return;
    page->setStatus(refreshWarningPrefix + list_page::errorText(failure));
    page->loadFromStore();
    co_await refreshFolderTree(page, true);
}

void ScheduledTasksPage::refresh()
{
    if (_state.isBusy())
        return;
    [](QPointer<ScheduledTasksPage> page) -> QCoro::Task<> {
        try {
            co_await refreshLive(page);
        } catch (...) {
            QuorvaneAppState::reportUncaughtError(QStringLiteral("Refreshing the scheduled tasks failed"),
                                                  std::current_exception());
        }
    }(QPointer<ScheduledTasksPage>(this));
}

// ---------------------------------------------------------------------------------------------
// Folders, selection, hand-over

void ScheduledTasksPage::selectFolder(const QString &path)
{
    _selectedFolder = path;
    _state.session().folderPath = path;
    _tree->expandAncestorsOf(path);
    _tree->setSelectedFolder(path);
    _state.applyFilters();
    setStatus(loadedText(_state.stored().size()));
    rebuild();
}

void ScheduledTasksPage::openFolderMenu(const QString &path, const QPoint &globalPosition)
{
    if (path != _selectedFolder)
        selectFolder(path);
    if (!_controller || !_controller->canOpenFolderInExplorer(path))
        return;
    const QList<PromptMenuEntry> entries{{QStringLiteral("Open in File Explorer"), QStringLiteral("openFolder"), true}};
    _context.prompts->menu(this, globalPosition, entries,
                           page_continuation::guarded(this, [this, path](std::optional<QString> chosen) {
                               if (chosen != QStringLiteral("openFolder") || !_controller)
                                   return;
                               page_continuation::whenDone(
                                   this, _controller->openFolderInExplorer(path), [] {}, messageOnError({}));
                           }));
}

void ScheduledTasksPage::consumePendingOpenItem()
{
    if (!_context.tabs)
        return;
    revealPending(
        _context.tabs->takePendingEntityKey(SourceTypeEnum::SCHEDULED_TASK),
        [this](const ScheduledTaskEntity &task) {
            _selectedFolder = folderOf(task);
            _state.session().folderPath = _selectedFolder;
            _tree->expandAncestorsOf(_selectedFolder);
            _tree->setSelectedFolder(_selectedFolder);
        },
        [this] { _tree->revealSelected(); });
}

// ---------------------------------------------------------------------------------------------
// The view

bool ScheduledTasksPage::showsAdminRequired() const
{
    return _adminRequired && _state.visible().empty() && !_folderTreeLoading && _state.searchText().trimmed().isEmpty();
}

ScheduledTaskRow ScheduledTasksPage::rowOf(const TaskPtr &task) const
{
    ScheduledTaskRow row;
    row.key = _state.keyOf(*task);
    row.task = task;
    row.name = task->name;
    row.status = task->getStatus();
    row.firstDetected = _detectedTexts.format(task->firstDetected);
    row.note = task->userNote;
    row.pathCommand = task->getApplicationPathName();
    row.alwaysIgnore = task->alwaysIgnore;
    return row;
}

void ScheduledTasksPage::rebuild()
{
    _adminRequired = _controller && (_controller->folderRequiresAdmin(_selectedFolder) ||
                                     _controller->folderHasCollectionAccessError(_selectedFolder));
    std::vector<ScheduledTaskRow> rows;
    rows.reserve(_state.visible().size());
    QStringList statuses, detected;
    for (const TaskPtr &task : _state.visible()) {
        rows.push_back(rowOf(task));
        statuses << rows.back().status;
        detected << rows.back().firstDetected;
    }
    Columns columns([this](int column, bool ascending) {
        _state.setSort(column, ascending);
        rebuild();
    });
    columns.add(QStringLiteral("Name"), 200);
    columns.add(QStringLiteral("Status"), std::nullopt, statuses);
    columns.add(QStringLiteral("First detected"), std::nullopt, detected);
    columns.add(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    columns.add(QStringLiteral("Notes"), 180);
    columns.add(QStringLiteral("Path / command"), 280);
    _table->setColumns(columns.specs());
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    showBusy(_state.isBusy(), {_refresh, _scheduler}, _model, alwaysIgnoreColumn);
    _tree->setLoading(_folderTreeLoading);
    _tableOrAdmin->setCurrentWidget(showsAdminRequired() ? _adminView : static_cast<QWidget *>(_table));
    showCount(countText(_state.visible().size(), _state.stored().size()));
    if (QLabel *adminText = _adminView->findChild<QLabel *>(QStringLiteral("adminRequiredText"))) {
        QPalette adminPalette = adminText->palette();
        adminPalette.setColor(QPalette::WindowText, AppTheme::secondaryText(this));
        adminText->setPalette(adminPalette);
    }
}

// ---------------------------------------------------------------------------------------------
// Menus and actions

void ScheduledTasksPage::showRowMenu(const TaskPtr &task, const QPoint &globalPosition)
{
    openMenu(_context.prompts, globalPosition, menuEntries(*task), task,
             [this](const TaskPtr &chosenFor, const QString &value) { runMenuChoice(chosenFor, value); });
}

void ScheduledTasksPage::runMenuChoice(const TaskPtr &task, const QString &value)
{
    if (value == QLatin1String("enable"))
        setTaskEnabled(task, true);
    else if (value == QLatin1String("disable"))
        setTaskEnabled(task, false);
    else if (value == QLatin1String("explorerTask"))
        openInExplorer(task);
    else if (value == QLatin1String("explorerFile"))
        openFilePathInExplorer(task);
    else if (value == QLatin1String("properties"))
        showTaskProperties(task);
    else if (value == QLatin1String("remove"))
        confirmAndRemove(task);
}

void ScheduledTasksPage::openInExplorer(const TaskPtr &task)
{
    if (!_controller)
        return;
    page_continuation::whenDone(
        this, _controller->openInExplorer(task), [] {}, messageOnError({}));
}

void ScheduledTasksPage::openFilePathInExplorer(const TaskPtr &task)
{
    if (!_controller)
        return;
    page_continuation::whenDone(
        this, _controller->openFilePathInExplorer(task), [] {}, messageOnError({}));
}

void ScheduledTasksPage::setTaskEnabled(const TaskPtr &task, bool enable)
{
    if (unreadable(*task)) {
        showMessage(enable ? QStringLiteral("Failed to enable task") : QStringLiteral("Failed to disable task"));
        return;
    }
    const QString wanted = enable ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
    if (task->startupState() == wanted)
        return;
    const QString key = selectionKey(*task);
    // A second request for a task whose change is still on its way is dropped.
    if (_switching.contains(key) || !_controller)
        return;
    _switching.insert(key);
    rebuild();
    [](QPointer<ScheduledTasksPage> page, TaskPtr task, bool enable) -> QCoro::Task<> {
        try {
            co_await switchEnabled(page, std::move(task), enable);
        } catch (...) {
            QuorvaneAppState::reportUncaughtError(QStringLiteral("Changing a scheduled task failed"),
                                                  std::current_exception());
        }
    }(QPointer<ScheduledTasksPage>(this), task, enable);
}

QCoro::Task<> ScheduledTasksPage::switchEnabled(QPointer<ScheduledTasksPage> page, TaskPtr task, bool enable)
{
    const QString key = selectionKey(*task);
    struct Release {
        QPointer<ScheduledTasksPage> page;
        QString key;
        ~Release()
        {
            if (!page)
                return;
            page->_switching.remove(key);
            if (isShown(page))
                page->rebuild();
        }
    } release{page, key};
    const QPointer<ScheduledTasksController> controller = page->_controller;
    if (!controller)
        co_return;
    const QString result = co_await controller->setEnabled(task, enable);
    if (!isShown(page))
        co_return;
    page->_state.applyFilters();
    page->rebuild();
    if (!live_change::succeeded(result))
        page->showMessage(result);
}

void ScheduledTasksPage::setTaskAlwaysIgnore(const TaskPtr &task, bool flag)
{
    if (!_controller)
        return;
    runChange(
        _controller->setAlwaysIgnore(task, flag), [this] { _state.applyFilters(); },
        QStringLiteral("Failed to update always ignore: "));
}

void ScheduledTasksPage::submitNote(const TaskPtr &task, const QString &text)
{
    if (_controller && task->userNote != text)
        saveNote(_controller->setUserNotes(task, text));
}

void ScheduledTasksPage::confirmAndRemove(const TaskPtr &task)
{
    _context.prompts->confirm(
        this, removalConfirmation(*task), page_continuation::guarded(this, [this, task](std::optional<bool> answer) {
            if (!answer.value_or(false) || !_controller)
                return;
            const QString key = selectionKey(*task);
            runBusy<void>(
                _controller->removeTask(task),
                [this, key] {
                    forgetSelectionOf(key);
                    // Out of the list the page shows, which may hold live tasks not yet stored:
                    // a reload from the store would hide those until the next refresh.
                    List kept;
                    kept.reserve(_state.stored().size());
                    for (const TaskPtr &each : _state.stored()) {
                        if (selectionKey(*each) != key)
                            kept.push_back(each);
                    }
                    _state.setStored(std::move(kept));
                },
                [this](const std::exception_ptr &) { showMessage(QStringLiteral("Failed to remove task")); });
        }));
}

QCoro::Task<std::optional<QString>> ScheduledTasksPage::setEnabledFromDialog(QPointer<ScheduledTasksPage> page,
                                                                             TaskPtr task, bool enable)
{
    if (!page || !page->_controller)
        co_return QStringLiteral("Exception: The page was closed");
    const QPointer<ScheduledTasksController> controller = page->_controller;
    const QString result = co_await controller->setEnabled(task, enable);
    if (!isShown(page))
        co_return std::nullopt;
    page->_state.applyFilters();
    page->rebuild();
    if (live_change::succeeded(result))
        co_return std::nullopt;
    co_return result;
}

QCoro::Task<std::optional<QString>> ScheduledTasksPage::openFromDialog(QPointer<ScheduledTasksPage> page, TaskPtr task,
                                                                       bool taskFile)
{
    if (!page || !page->_controller)
        co_return QStringLiteral("Exception: The page was closed");
    const QPointer<ScheduledTasksController> controller = page->_controller;
    std::optional<QString> failure;
    try {
        if (taskFile)
            co_await controller->openInExplorer(task);
        else
            co_await controller->openFilePathInExplorer(task);
    } catch (...) {
        failure = list_page::errorText(std::current_exception());
    }
    co_return failure;
}

QWidget *ScheduledTasksPage::makePropertiesDialog(const TaskPtr &task)
{
    ScheduledTaskPropertiesCallbacks callbacks;
    QPointer<ScheduledTasksPage> page(this);
    callbacks.onEnabledChanged = [page, task](bool enabled) { return setEnabledFromDialog(page, task, enabled); };
    callbacks.onNotesChanged = [page, task](const QString &note) {
        if (page)
            page->submitNote(task, note);
    };
    if (hasTaskFile(*task))
        callbacks.onOpenTaskInExplorer = [page, task] { return openFromDialog(page, task, true); };
    if (hasProgram(*task))
        callbacks.onOpenFileLocation = [page, task] { return openFromDialog(page, task, false); };
    return new ScheduledTaskPropertiesDialog(*task, std::move(callbacks));
}

void ScheduledTasksPage::showTaskProperties(const TaskPtr &task)
{
    ModalHost::Options options;
    options.dismissible = true;
    _context.prompts->dialog(this, makePropertiesDialog(task), options,
                             page_continuation::guarded(this, [this](std::optional<QVariant>) {
                                 _state.applyFilters();
                                 rebuild();
                             }));
}
