#include "views/pages/services_page.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/services/services_controller.h"
#include "models/base/live_change.h"
#include "models/services/windows_service_names.h"
#include "services/log.h"
#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/page_continuation.h"
#include "views/page_message_bar.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/service_properties_dialog.h"
#include "views/widgets/services_icon.h"

QString _serviceRuntimeState(const ServiceEntity *service)
{
    if (!service)
        return {};
    const QString &state = service->state.isEmpty() ? service->serviceStatus : service->state;
    return state.trimmed().toLower();
}

bool _serviceCimFlagAllows(const QString &text)
{
    const QString flag = text.trimmed().toLower();
    return flag.isEmpty() || flag == QLatin1String("true") || flag == QLatin1String("yes") ||
           flag == QLatin1String("1");
}

QList<PromptMenuEntry> servicesContextMenuItems(const ServiceEntity *service)
{
    const bool known = service != nullptr;
    const QString run = _serviceRuntimeState(service);
    const QString mode = known ? service->startMode.trimmed().toLower() : QString();
    const bool running = run == QLatin1String("running");
    const bool paused = run == QLatin1String("paused");
    const bool stopped = run == QLatin1String("stopped");
    const bool hasPath = known && !service->getDisplayPath().trimmed().isEmpty();
    auto when = [known](bool condition) { return !known || condition; };
    return {
        {QStringLiteral("Start"), QStringLiteral("start"), when(stopped && mode != QLatin1String("disabled"))},
        {QStringLiteral("Stop"), QStringLiteral("stop"), when(running || paused)},
        {QStringLiteral("Pause"), QStringLiteral("pause"),
         when(running && _serviceCimFlagAllows(service ? service->acceptPause : QString()))},
        {QStringLiteral("Resume"), QStringLiteral("resume"), when(paused)},
        {QStringLiteral("Restart"), QStringLiteral("restart"), when(running || paused)},
        {QStringLiteral("Open in Explorer"), QStringLiteral("explorer"), when(hasPath)},
        {QStringLiteral("Open Windows Services App"), QStringLiteral("mmc"), true},
        {QStringLiteral("Properties"), QStringLiteral("properties"), true},
        {QStringLiteral("Delete") + QChar(0x2026), QStringLiteral("remove"), true},
    };
}

// ---------------------------------------------------------------------------------------------
// The page

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("ServicesPage"));
    return instance;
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

} // namespace

bool ServiceRow::sameContent(const ServiceRow &other) const
{
    return service == other.service && name == other.name && description == other.description && state == other.state &&
           startMode == other.startMode && firstDetected == other.firstDetected && note == other.note &&
           path == other.path && alwaysIgnore == other.alwaysIgnore;
}

QString ServicesPage::displayName(const ServiceEntity &service)
{
    return service.caption.isEmpty() ? service.name : service.caption;
}

QString ServicesPage::stateText(const ServiceEntity &service)
{
    return service.state.isEmpty() ? service.serviceStatus : service.state;
}

QString ServicesPage::sortText(const ServiceEntity &service, int column)
{
    switch (column) {
    case nameColumn:
        return displayName(service);
    case descriptionColumn:
        return service.description;
    case stateColumn:
        return stateText(service);
    case startTypeColumn:
        return service.startMode;
    case firstDetectedColumn:
        return first_detected::sortText(service.firstDetected);
    case alwaysIgnoreColumn:
        return service.alwaysIgnore ? QStringLiteral("1") : QStringLiteral("0");
    case notesColumn:
        return service.userNote;
    case pathColumn:
        return service.getDisplayPath();
    default:
        return service.name;
    }
}

PromptConfirmation ServicesPage::removalConfirmation(const ServiceEntity &service)
{
    PromptConfirmation confirmation;
    confirmation.title = QStringLiteral("Remove service?");
    confirmation.message = QStringLiteral("This permanently deletes \"") + displayName(service) +
                           QStringLiteral("\" from Windows. Admin rights are usually required.");
    confirmation.confirmLabel = QStringLiteral("Remove");
    confirmation.cancelLabel = QStringLiteral("Cancel");
    return confirmation;
}

QString ServicesPage::countText(std::size_t shown, std::size_t stored)
{
    return QString::number(shown) + QStringLiteral(" shown (") + QString::number(stored) + QStringLiteral(" stored)");
}

ServicesPage::ServicesPage(Context context, QWidget *parent)
    : RailPage(parent), _context(context),
      _state(*context.session,
             ListPageState<ServiceEntity>::Rules{
                 &ServicesPage::selectionKey,
                 [this](const QString &search) { return _controller->getVisibleServices(hidesMicrosoft(), search); },
                 &ServicesPage::sortText})
{
    setAccessibleName(QStringLiteral("Services"));
    _controller = _context.engine->getServicesController();

    using Model = KeyedTableModel<ServiceRow>;
    auto text = [](QString ServiceRow::*field) {
        return [field](const ServiceRow &row, int role) -> QVariant {
            if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                return row.*field;
            return {};
        };
    };
    QList<Model::Column> columns;
    columns << Model::Column{QStringLiteral("Name"), TableCellKind::name,
                             [this](const ServiceRow &row, int role) -> QVariant {
                                 if (role == Qt::DisplayRole || role == Qt::ToolTipRole ||
                                     role == Qt::AccessibleTextRole || role == PageTableModel::RowLabelRole)
                                     return row.name;
                                 if (role == Qt::DecorationRole)
                                     return serviceIcon();
                                 return {};
                             }};
    columns << Model::Column{QStringLiteral("Description"), TableCellKind::text, text(&ServiceRow::description)};
    columns << Model::Column{QStringLiteral("State"), TableCellKind::text, text(&ServiceRow::state)};
    columns << Model::Column{QStringLiteral("Startup type"), TableCellKind::text, text(&ServiceRow::startMode)};
    columns << Model::Column{QStringLiteral("First detected"), TableCellKind::text, text(&ServiceRow::firstDetected)};
    columns << Model::Column{QStringLiteral("Always ignore"), TableCellKind::toggle,
                             [this](const ServiceRow &row, int role) -> QVariant {
                                 if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                     return row.alwaysIgnore ? QStringLiteral("On") : QStringLiteral("Off");
                                 if (role == PageTableModel::ToggleValueRole)
                                     return row.alwaysIgnore;
                                 if (role == PageTableModel::ToggleEnabledRole)
                                     return !_state.isBusy();
                                 return {};
                             }};
    columns << Model::Column{
        QStringLiteral("Notes"), TableCellKind::notes, [](const ServiceRow &row, int role) -> QVariant {
            if (role == Qt::DisplayRole || role == PageTableModel::NoteRole || role == Qt::AccessibleTextRole)
                return row.note;
            return {};
        }};
    columns << Model::Column{QStringLiteral("Path"), TableCellKind::text, text(&ServiceRow::path)};
    _model = new Model([](const ServiceRow &row) { return row.key; },
                       [](const ServiceRow &a, const ServiceRow &b) { return a.sameContent(b); }, columns, this);

    _table = new CustomTable(QStringLiteral("services"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Services"));
    _table->setModel(_model);
    _table->setRowBuilder([this](int row) {
        TableRowSpec spec;
        spec.onTap = [this, row] {
            if (!_state.isBusy())
                selectServiceAt(row);
        };
        spec.onDoubleTap = [this, row] {
            if (_state.isBusy())
                return;
            selectServiceAt(row);
            if (const ServicePtr service = _state.visibleAt(row))
                showServiceProperties(service);
        };
        return spec;
    });
    _table->setNoteSubmitter([this](const QString &key, const QString &text) {
        if (const ServicePtr service = _state.storedEntryForKey(key))
            submitNote(service, text);
    });
    _table->setToggleHandler([this](const QString &key, int column, bool value) {
        if (column != alwaysIgnoreColumn || _state.isBusy())
            return;
        if (const ServicePtr service = _state.storedEntryForKey(key))
            setServiceAlwaysIgnore(service, value);
    });
    connect(_table, &CustomTable::typeAheadSelected, this, [this](int row) { selectServiceAt(row); });
    connect(_table, &CustomTable::rowSecondaryPressed, this,
            [this](int row, const QPoint &globalPosition) { openRowMenu(row, globalPosition); });
    _table->setInitialOffset(_state.session().scrollOffset);

    _count = new QLabel;
    _count->setAccessibleName(QStringLiteral("Service count"));
    QFont countFont = _count->font();
    countFont.setPixelSize(12);
    _count->setFont(countFont);

    PageHeaderOptions header;
    header.title = QStringLiteral("Services");
    header.subtitle = QStringLiteral("Windows services monitored for additions, removals, and start-type changes");
    header.guidePageName = QStringLiteral("Services");
    header.toolbar = buildToolbar();
    header.countText = _count;
    header.padding = QMargins(40, 32, 40, 0);
    _frame = new AppPageLayout(header, _table, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_frame);

    _state.setStored(_context.engine->serviceStore().items());
    rebuild();
    consumePendingOpenItem();
    _controller->refreshServices(this, page_continuation::guarded(this, [this](const List &services) {
                                     populateServiceTableCallback(services);
                                 }));
}

ServicesPage::~ServicesPage() = default;

QWidget *ServicesPage::buildRefreshButton()
{
    _refresh = new QPushButton(QStringLiteral("Refresh"));
    _refresh->setProperty("kind", QStringLiteral("filled"));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAccessibleDescription(QStringLiteral("Reload services from Windows"));
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    return PageAppBarTitle::toolbarControl(_refresh);
}

QWidget *ServicesPage::buildOpenServicesButton()
{
    _openServices = new QPushButton(QStringLiteral("Open Windows Services"));
    _openServices->setAccessibleName(QStringLiteral("Open Windows Services"));
    _openServices->setAccessibleDescription(QStringLiteral("Open the Windows services console"));
    connect(_openServices, &QPushButton::clicked, this, [this] { onActionSelected(QStringLiteral("mmc"), nullptr); });
    return PageAppBarTitle::toolbarControl(_openServices);
}

QWidget *ServicesPage::buildSearchBox()
{
    _search = new QLineEdit(_state.session().searchText);
    _search->setPlaceholderText(QStringLiteral("Search name, description, path"));
    _search->setAccessibleName(QStringLiteral("Search services"));
    _search->setClearButtonEnabled(true);
    QFont searchFont = _search->font();
    searchFont.setPixelSize(13);
    _search->setFont(searchFont);
    _search->addAction(QIcon(magnifierIcon(AppTheme::secondaryText(this))), QLineEdit::LeadingPosition);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        _state.setSearchText(text);
        rebuild();
    });
    return PageAppBarTitle::searchToolbarControl(_search);
}

QWidget *ServicesPage::buildToolbar()
{
    QWidget *refreshControl = buildRefreshButton();
    QWidget *openControl = buildOpenServicesButton();
    _hideMicrosoftChip = new FilterChip(QStringLiteral("Hide Microsoft services"), hidesMicrosoft(),
                                        [this](bool on) { setHideMicrosoft(on); });
    _hideMicrosoftChip->setAccessibleDescription(QStringLiteral("Hide the built-in Windows services"));
    QWidget *searchControl = buildSearchBox();
    return PageAppBarTitle::toolbarWrap({refreshControl, openControl, _hideMicrosoftChip, searchControl});
}

bool ServicesPage::hidesMicrosoft() const
{
    // The one list-page switch that starts off: a first look shows every service.
    return _state.session().flag(hideMicrosoftFlag, false);
}

void ServicesPage::saveViewState()
{
    _state.session().searchText = _search->text();
    rememberScroll();
}

void ServicesPage::rememberScroll()
{
    if (_table->restored())
        _state.session().scrollOffset = _table->verticalOffset();
}

void ServicesPage::populateServiceTableCallback(const List &services)
{
    if (!page_continuation::isShown(this))
        return;
    _state.setStored(services);
    rebuild();
}

void ServicesPage::setHideMicrosoft(bool hide)
{
    _state.setFlag(hideMicrosoftFlag, hide);
    rebuild();
}

void ServicesPage::consumePendingOpenItem()
{
    if (!_context.tabs)
        return;
    const std::optional<QString> pending = _context.tabs->takePendingEntityKey(SourceTypeEnum::service);
    if (!pending)
        return;
    {
        const QSignalBlocker quiet(_search);
        _search->clear();
    }
    _state.session().searchText.clear();
    if (hidesMicrosoft() && WindowsServiceList::isMicrosoft(*pending))
        _state.session().setFlag(hideMicrosoftFlag, false);
    _state.applyFilters();
    const std::optional<int> row = _state.visibleIndexForKey(*pending);
    if (row)
        _state.selectAt(*row);
    rebuild();
    if (row)
        scrollRowIntoView(*row);
}

void ServicesPage::scrollRowIntoView(int row)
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

ServiceRow ServicesPage::rowOf(const ServicePtr &service) const
{
    ServiceRow row;
    row.key = selectionKey(*service);
    row.service = service;
    row.name = displayName(*service);
    row.description = service->description;
    row.state = stateText(*service);
    row.startMode = service->startMode;
    row.firstDetected = first_detected::format(service->firstDetected);
    row.note = service->userNote;
    row.path = service->getDisplayPath();
    row.alwaysIgnore = service->alwaysIgnore;
    return row;
}

QPixmap ServicesPage::serviceIcon()
{
    const QColor colour = AppTheme::secondaryText(this);
    const QColor surface = _table->palette().color(QPalette::Base);
    // Made again when the theme has changed the colours it is drawn in.
    if (_icon.isNull() || _iconColour != colour || _iconSurface != surface) {
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        ServicesIcon::paint(painter, QRectF(0, 0, 20, 20), colour, surface);
        painter.end();
        _icon = pixmap;
        _iconColour = colour;
        _iconSurface = surface;
    }
    return _icon;
}

void ServicesPage::rebuild()
{
    const bool busy = _state.isBusy();
    std::vector<ServiceRow> rows;
    rows.reserve(_state.visible().size());
    QStringList states, modes, detected;
    for (const ServicePtr &service : _state.visible()) {
        rows.push_back(rowOf(service));
        states << rows.back().state;
        modes << rows.back().startMode;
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
    spec(QStringLiteral("Name"), 220);
    spec(QStringLiteral("Description"), 320);
    spec(QStringLiteral("State"), std::nullopt, states);
    spec(QStringLiteral("Startup type"), std::nullopt, modes);
    spec(QStringLiteral("First detected"), std::nullopt, detected);
    spec(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    spec(QStringLiteral("Notes"), 180);
    spec(QStringLiteral("Path"), 280);
    _table->setColumns(columns);
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    const bool wasBusy = !_refresh->isEnabled();
    _refresh->setEnabled(!busy);
    _openServices->setEnabled(!busy);
    _frame->header()->setBusy(busy);
    if (wasBusy != busy && _model->rowCount() > 0) {
        // The switches read the busy flag: repaint them when it turns.
        Q_EMIT _model->dataChanged(_model->index(0, alwaysIgnoreColumn),
                                   _model->index(_model->rowCount() - 1, alwaysIgnoreColumn));
    }
    _hideMicrosoftChip->setChecked(hidesMicrosoft());
    _count->setText(countText(_state.visible().size(), _state.stored().size()));
    QPalette palette = _count->palette();
    palette.setColor(QPalette::WindowText, AppTheme::secondaryText(this));
    _count->setPalette(palette);
}

void ServicesPage::selectServiceAt(int row)
{
    const ServicePtr service = _state.visibleAt(row);
    if (!service || _state.selectedKey() == selectionKey(*service))
        return;
    _state.selectAt(row);
    rebuild();
}

void ServicesPage::refresh()
{
    // No busy: the page stays usable, and the rows change when the collection hands them over.
    _context.engine->clearCollecting(PolledSource::services);
    _controller->refreshServices(this, page_continuation::guarded(this, [this](const List &services) {
                                     populateServiceTableCallback(services);
                                 }));
}

void ServicesPage::openRowMenu(int row, const QPoint &globalPosition)
{
    const std::optional<QString> before = _state.selectedKey();
    const ServicePtr service = _state.secondaryPress(row);
    if (!service)
        return;
    if (before != _state.selectedKey())
        rebuild();
    _context.prompts->menu(this, globalPosition, servicesContextMenuItems(service.get()),
                           page_continuation::guarded(this, [this, service](std::optional<QString> chosen) {
                               if (chosen)
                                   onActionSelected(*chosen, service);
                           }));
}

void ServicesPage::onActionSelected(const QString &value, const ServicePtr &service)
{
    ServicesController *controller = _controller;
    auto control = [controller](QCoro::Task<QString> (ServicesController::*operation)(ServicePtr)) {
        return Control([controller, operation](ServicePtr target) { return (controller->*operation)(target); });
    };
    if (value == QLatin1String("mmc")) {
        page_continuation::whenDone(
            this, _controller->openServicesMmc(), [] {},
            [this](const std::exception_ptr &error) {
                showMessage(
                    ListPageState<ServiceEntity>::failureText(QStringLiteral("Failed to open Services: "), error));
            });
        return;
    }
    if (!service)
        return;
    if (value == QLatin1String("start"))
        runControl(control(&ServicesController::startService), service);
    else if (value == QLatin1String("stop"))
        runControl(control(&ServicesController::stopService), service);
    else if (value == QLatin1String("pause"))
        runControl(control(&ServicesController::pauseService), service);
    else if (value == QLatin1String("resume"))
        runControl(control(&ServicesController::resumeService), service);
    else if (value == QLatin1String("restart"))
        runControl(control(&ServicesController::restartService), service);
    else if (value == QLatin1String("explorer"))
        page_continuation::whenDone(
            this, _controller->openInExplorer(service), [] {},
            [this](const std::exception_ptr &error) { showMessage(ListPageState<ServiceEntity>::errorText(error)); });
    else if (value == QLatin1String("properties"))
        showServiceProperties(service);
    else if (value == QLatin1String("remove"))
        confirmAndRemoveService(service);
}

QCoro::Task<> ServicesPage::endingAction(QPointer<ServicesPage> page, QCoro::Task<> change)
{
    // Busy ends with the change, before the page's continuation runs, also when it fails.
    struct End {
        QPointer<ServicesPage> page;
        ~End()
        {
            if (page)
                page->_state.endAction();
        }
    } end{page};
    co_await std::move(change);
}

QCoro::Task<QString> ServicesPage::endingControl(QPointer<ServicesPage> page, QCoro::Task<QString> control)
{
    struct End {
        QPointer<ServicesPage> page;
        ~End()
        {
            if (page)
                page->_state.endAction();
        }
    } end{page};
    co_return co_await std::move(control);
}

void ServicesPage::reportControlError(const std::exception_ptr &error)
{
    QuorvaneAppState::reportUncaughtError(QStringLiteral("Service control failed"), error);
    // The handler only writes a log the user never sees: the page says it too.
    showMessage(ListPageState<ServiceEntity>::errorText(error));
}

void ServicesPage::runControl(Control operation, const ServicePtr &service)
{
    _state.beginAction();
    rebuild();
    QPointer<ServicesPage> page(this);
    page_continuation::whenDone(
        this, endingControl(page, operation(service)),
        [this](const QString &answer) {
            if (live_change::succeeded(answer)) {
                // The controller has put the new state into the stored record: the row shows it.
                _state.applyFilters();
                rebuild();
                return;
            }
            rebuild();
            showMessage(answer);
        },
        [this](const std::exception_ptr &error) {
            rebuild();
            reportControlError(error);
        });
}

void ServicesPage::runAction(QCoro::Task<> change, std::function<void()> onSuccess,
                             std::function<void(const std::exception_ptr &)> onFailure)
{
    _state.beginAction();
    rebuild();
    page_continuation::whenDone(
        this, endingAction(QPointer<ServicesPage>(this), std::move(change)),
        [this, onSuccess = std::move(onSuccess)] {
            if (onSuccess)
                onSuccess();
            rebuild();
        },
        [this, onFailure = std::move(onFailure)](const std::exception_ptr &error) {
            rebuild();
            onFailure(error);
        });
}

void ServicesPage::setServiceAlwaysIgnore(const ServicePtr &service, bool flag)
{
    runAction(
        _controller->setAlwaysIgnore(service, flag), [this] { _state.applyFilters(); },
        [this](const std::exception_ptr &error) {
            showMessage(
                ListPageState<ServiceEntity>::failureText(QStringLiteral("Failed to update always ignore: "), error));
        });
}

void ServicesPage::submitNote(const ServicePtr &service, const QString &text)
{
    if (service->userNote == text)
        return;
    page_continuation::whenDone(
        this, _controller->setUserNotes(service, text), [this] { rebuild(); },
        [this](const std::exception_ptr &error) {
            showMessage(ListPageState<ServiceEntity>::failureText(QStringLiteral("Failed to save notes: "), error));
        });
}

void ServicesPage::confirmAndRemoveService(const ServicePtr &service)
{
    _context.prompts->confirm(this, removalConfirmation(*service),
                              page_continuation::guarded(this, [this, service](std::optional<bool> answer) {
                                  if (!answer.value_or(false))
                                      return;
                                  const QString key = selectionKey(*service);
                                  runAction(
                                      _controller->removeService(service),
                                      [this, key] {
                                          if (_state.selectedKey() == key)
                                              _state.clearSelection();
                                          _state.setStored(_context.engine->serviceStore().items());
                                      },
                                      [this](const std::exception_ptr &error) {
                                          log().warning(QStringLiteral("Removing a service failed"),
                                                        list_page::errorText(error));
                                          // The refusal's own text is in the log; the user is told the outcome alone.
                                          showMessage(QStringLiteral("Failed to remove service"));
                                      });
                              }));
}

QCoro::Task<properties_kit::Answer> ServicesPage::startTypeFromDialog(QPointer<ServicesPage> page, ServicePtr service,
                                                                      QString startType)
{
    if (!page)
        co_return std::nullopt;
    ServicesController *controller = page->_controller;
    QString answer;
    try {
        answer = co_await controller->changeStartType(service, startType);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (page_continuation::isShown(page))
            page->reportControlError(error);
        throw;
    }
    if (!page_continuation::isShown(page))
        co_return std::nullopt;
    page->_state.applyFilters();
    page->rebuild();
    if (live_change::succeeded(answer))
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<properties_kit::Answer> ServicesPage::runPropertiesServiceControl(QPointer<ServicesPage> page,
                                                                              ServicePtr service, QString action)
{
    if (!page)
        co_return std::nullopt;
    ServicesController *controller = page->_controller;
    QCoro::Task<QString> (ServicesController::*operation)(ServicePtr) = nullptr;
    if (action == QLatin1String("start"))
        operation = &ServicesController::startService;
    else if (action == QLatin1String("stop"))
        operation = &ServicesController::stopService;
    else if (action == QLatin1String("pause"))
        operation = &ServicesController::pauseService;
    else if (action == QLatin1String("resume"))
        operation = &ServicesController::resumeService;
    if (!operation)
        co_return QStringLiteral("Unsupported service action: ") + action;
    co_return co_await controlFromDialog(
        page, [controller, operation](ServicePtr target) { return (controller->*operation)(std::move(target)); },
        std::move(service));
}

QCoro::Task<properties_kit::Answer> ServicesPage::controlFromDialog(QPointer<ServicesPage> page, Control operation,
                                                                    ServicePtr service)
{
    if (!page)
        co_return std::nullopt;
    page->_state.beginAction();
    page->rebuild();
    QString answer;
    try {
        answer = co_await endingControl(page, operation(std::move(service)));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (page_continuation::isShown(page)) {
            page->rebuild();
            page->reportControlError(error);
        }
        // The dialog shows it too, where the user pressed the button.
        throw;
    }
    if (!page_continuation::isShown(page))
        co_return std::nullopt;
    if (live_change::succeeded(answer)) {
        page->_state.applyFilters();
        page->rebuild();
        co_return std::nullopt;
    }
    page->rebuild();
    co_return answer;
}

QWidget *ServicesPage::makePropertiesDialog(const ServicePtr &service)
{
    ServicePropertiesCallbacks callbacks;
    QPointer<ServicesPage> page(this);
    callbacks.onStartTypeChanged = [page, service](const QString &startType) {
        return startTypeFromDialog(page, service, startType);
    };
    callbacks.onServiceControl = [page, service](const QString &action) {
        return runPropertiesServiceControl(page, service, action);
    };
    callbacks.onNotesChanged = [page, service](const QString &note) {
        if (page)
            page->submitNote(service, note);
    };
    return new ServicePropertiesDialog(*service, std::move(callbacks));
}

void ServicesPage::showServiceProperties(const ServicePtr &service)
{
    QWidget *dialog = makePropertiesDialog(service);
    ModalHost::Options options;
    options.dismissible = true;
    _context.prompts->dialog(this, dialog, options, page_continuation::guarded(this, [this](std::optional<QVariant>) {
                                 _state.applyFilters();
                                 rebuild();
                             }));
}

void ServicesPage::showMessage(const QString &text)
{
    PageMessageBar::show(this, text);
}
