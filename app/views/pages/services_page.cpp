/*
 * Shows the Windows services as a table and carries out what the user picks for a row or on the
 * toolbar. The engine's service store feeds _state, which filters, sorts and keeps the selection;
 * rebuild() turns the visible services into ServiceRow snapshots and hands them to the model and
 * the table. A change goes to the controller first, then into _state through applyFilters() or
 * setStored(), and shows in the table after a rebuild. The controller's work ends later, so the
 * dialog's coroutines check that the page is still shown before they touch it again.
 */
#include "views/pages/services_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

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
#include "views/pages/list_page_columns.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/service_properties_dialog.h"
#include "views/widgets/services_icon.h"

// Gives the state in a form the menu can compare: " Running " becomes "running". A missing service
// gives a text that equals none of the states the menu tests for.
QString _serviceRuntimeState(const ServiceEntity *service)
{
    if (!service)
        return {};
    const QString &state = service->state.isEmpty() ? service->serviceStatus : service->state;
    return state.trimmed().toLower();
}

// A blank flag counts as a yes, so a service whose flag was never filled in still offers Pause.
// "TRUE", "yes" and "1" allow as well; any other text, such as "False" or "0", refuses.
bool _serviceCimFlagAllows(const QString &text)
{
    const QString flag = text.trimmed().toLower();
    return flag.isEmpty() || flag == QLatin1String("true") || flag == QLatin1String("yes") ||
           flag == QLatin1String("1");
}

// Builds the row menu from the service's state. For a running service whose acceptPause reads
// "False", the conditions of Stop and Restart hold, while those of Start, Pause and Resume do not.
// A state such as "start pending" equals none of the three tested, so none of the five control
// entries has its condition met.
QList<PromptMenuEntry> servicesContextMenuItems(const ServiceEntity *service)
{
    const bool known = service != nullptr;
    const QString run = _serviceRuntimeState(service);
    const QString mode = known ? service->startMode.trimmed().toLower() : QString();
    const bool running = run == QLatin1String("running");
    const bool paused = run == QLatin1String("paused");
    const bool stopped = run == QLatin1String("stopped");
    const bool hasPath = known && !service->getDisplayPath().trimmed().isEmpty();
    // Without a service there is nothing to judge by, so every condition counts as met. The null
    // checks on service elsewhere in this function serve the same case.
    auto when = [known](bool condition) { return !known || condition; };
    // The second text of each entry is the value onActionSelected() compares with. The two lists
    // have to change together, or a choice does nothing.
    return {
        {QStringLiteral("Start"), QStringLiteral("start"), when(stopped && mode != QLatin1String("disabled"))},
        {QStringLiteral("Stop"), QStringLiteral("stop"), when(running || paused)},
        {QStringLiteral("Pause"), QStringLiteral("pause"),
         when(running && _serviceCimFlagAllows(service ? service->acceptPause.text() : QString()))},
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

// The instance is made at the first call, so it does not depend on the order in which static
// objects of other files are built.
const Log &log()
{
    static const Log instance(QStringLiteral("ServicesPage"));
    return instance;
}

} // namespace

// Compares the texts copied into the row, not the record's present ones: the controller may change
// a record in place, and then both rows point to the same service. A different record object
// counts as a change even when all its texts are equal.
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

// Makes the same choice as _serviceRuntimeState() but keeps the case and the blanks, because this
// text is shown and sorted by.
QString ServicesPage::stateText(const ServiceEntity &service)
{
    return service.state.isEmpty() ? service.serviceStatus : service.state;
}

// Gives the text a column is ordered by, which is not always the text it shows: the detection time
// has a sort form of its own, and the ignore flag becomes "0" or "1", so unflagged services come
// first in ascending order. A column number outside the cases orders by the service name.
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
    return removalQuestion(QStringLiteral("Remove service?"),
                           QStringLiteral("This permanently deletes \"") + displayName(service) +
                               QStringLiteral("\" from Windows. Admin rights are usually required."));
}

QString ServicesPage::countText(std::size_t shown, std::size_t stored)
{
    return shownCount(shown, stored, QStringLiteral("stored"));
}

ServicesPage::ServicesPage(Context context, QWidget *parent)
    : KeyedListPage(*context.session,
                    ListPageState<ServiceEntity>::Rules{&ServicesPage::selectionKey,
                                                        [this](const QString &search) {
                                                            // Reads _controller when the filter runs, not when
                                                            // the rule is made. The base class is built before
                                                            // _controller is set, so nothing may filter until
                                                            // the constructor body has set it.
                                                            return _controller->getVisibleServices(hidesMicrosoft(),
                                                                                                   search);
                                                        },
                                                        &ServicesPage::sortText},
                    parent),
      _context(context)
{
    setAccessibleName(QStringLiteral("Services"));
    _controller = _context.engine->getServicesController();

    namespace cells = list_page_columns;
    // The position of a column is its number. This order has to match the columns added in
    // rebuild() and the numbers sortText() switches on, or a header would sort by another column's
    // text.
    QList<cells::Column<ServiceRow>> columns;
    columns << cells::name<ServiceRow>(QStringLiteral("Name"), &ServiceRow::name,
                                       [this](const ServiceRow &) { return serviceIcon(); });
    columns << cells::text(QStringLiteral("Description"), &ServiceRow::description);
    columns << cells::text(QStringLiteral("State"), &ServiceRow::state);
    columns << cells::text(QStringLiteral("Startup type"), &ServiceRow::startMode);
    columns << cells::text(QStringLiteral("First detected"), &ServiceRow::firstDetected);
    // The lambda looks at the busy state each time it is asked, so the answer follows the page as
    // operations begin and end.
    columns << cells::alwaysIgnore<ServiceRow>(&ServiceRow::alwaysIgnore, [this] { return !_state.isBusy(); });
    columns << cells::notes(&ServiceRow::note);
    columns << cells::text(QStringLiteral("Path"), &ServiceRow::path);
    _model = cells::model<ServiceRow>(columns, this);

    _table = new CustomTable(QStringLiteral("services"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Services"));
    _table->setModel(_model);
    connectTable({[this](const ServicePtr &service) { showServiceProperties(service); },
                  [this](const ServicePtr &service, const QString &text) { submitNote(service, text); },
                  alwaysIgnoreColumn,
                  [this](const ServicePtr &service, bool value) { setServiceAlwaysIgnore(service, value); }});

    PageHeaderOptions header;
    header.title = QStringLiteral("Services");
    header.subtitle = QStringLiteral("Windows services monitored for additions, removals, and start-type changes");
    header.guidePageName = QStringLiteral("Services");
    header.countText = makeCountLabel(QStringLiteral("Service count"));
    // Creates the buttons and the chip that rebuild() uses, so the toolbar has to exist before the
    // first rebuild.
    header.toolbar = buildToolbar();
    placeFrame(header);

    // The stored services are shown at once, without waiting for Windows. They must be in place
    // before consumePendingOpenItem(), which looks its key up among them; the collection requested
    // last delivers its list later.
    _state.setStored(_context.engine->serviceStore().items());
    rebuild();
    consumePendingOpenItem();
    _controller->refreshServices(this, page_continuation::guarded(this, [this](const List &services) {
                                     populateServiceTableCallback(services);
                                 }));
}

ServicesPage::~ServicesPage() = default;

QWidget *ServicesPage::buildToolbar()
{
    _refresh = new QPushButton(QStringLiteral("Refresh"));
    _refresh->setProperty("kind", QStringLiteral("filled"));
    _refresh->setAccessibleName(QStringLiteral("Refresh"));
    _refresh->setAccessibleDescription(QStringLiteral("Reload services from Windows"));
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });

    _openServices = new QPushButton(QStringLiteral("Open Windows Services"));
    _openServices->setAccessibleName(QStringLiteral("Open Windows Services"));
    _openServices->setAccessibleDescription(QStringLiteral("Open the Windows services console"));
    // No service is passed here. That works because onActionSelected() handles "mmc" before it
    // turns away a missing service.
    connect(_openServices, &QPushButton::clicked, this, [this] { onActionSelected(QStringLiteral("mmc"), nullptr); });

    _hideMicrosoftChip = new FilterChip(QStringLiteral("Hide Microsoft services"), hidesMicrosoft(),
                                        [this](bool on) { setHideMicrosoft(on); });
    _hideMicrosoftChip->setAccessibleDescription(QStringLiteral("Hide the built-in Windows services"));
    makeSearch(QStringLiteral("Search name, description, path"), QStringLiteral("Search services"));
    return PageAppBarTitle::toolbarWrap({PageAppBarTitle::toolbarControl(_refresh),
                                         PageAppBarTitle::toolbarControl(_openServices), _hideMicrosoftChip,
                                         searchControl()});
}

bool ServicesPage::hidesMicrosoft() const
{
    // The one list-page switch that starts off: a first look shows every service.
    return _state.session().flag(hideMicrosoftFlag, false);
}

// Keeps what only the widgets hold, the search text and the scroll position. The Microsoft switch
// needs no saving here, as hidesMicrosoft() reads it from the session.
void ServicesPage::saveViewState()
{
    _state.session().searchText = _search->text();
    rememberScroll();
}

void ServicesPage::setHideMicrosoft(bool hide)
{
    _state.setFlag(hideMicrosoftFlag, hide);
    rebuild();
}

// Selects the service another part of the program asked to open. Anything that could hide its row
// is cleared first: the search in any case, the Microsoft switch only when the key names a
// Microsoft service, so the user's setting otherwise stays.
void ServicesPage::consumePendingOpenItem()
{
    if (!_context.tabs)
        return;
    const std::optional<QString> pending = _context.tabs->takePendingEntityKey(SourceTypeEnum::service);
    if (!pending)
        return;
    clearSearchQuietly();
    _state.session().searchText.clear();
    // The flag is written straight to the session, and the single applyFilters() below covers both
    // it and the emptied search.
    if (hidesMicrosoft() && WindowsServiceList::isMicrosoft(*pending))
        _state.session().setFlag(hideMicrosoftFlag, false);
    _state.applyFilters();
    // The index counts visible rows, so it can be looked up only after filtering. A key that is
    // not in the list gives no row; the selection then stays as it was and nothing scrolls.
    const std::optional<int> row = _state.visibleIndexForKey(*pending);
    if (row)
        _state.selectAt(*row);
    // The table must have the new rows before it can scroll to one. The index stays right because
    // rebuild() neither filters nor sorts.
    rebuild();
    if (row)
        scrollRowIntoView(*row);
}

ServiceRow ServicesPage::rowOf(const ServicePtr &service) const
{
    ServiceRow row;
    // The key comes from the same rule that _state uses for the selection, which lets the table
    // find the selected row by key.
    row.key = _state.keyOf(*service);
    row.service = service;
    row.name = displayName(*service);
    row.description = service->description;
    row.state = stateText(*service);
    row.startMode = service->startMode;
    row.firstDetected = _detectedTexts.format(service->firstDetected);
    row.note = service->userNote;
    row.path = service->getDisplayPath();
    row.alwaysIgnore = service->alwaysIgnore;
    return row;
}

// Called for the Name column, whose callback is made before _table exists. Since the background
// colour is read from the table, no icon may be asked for until the table is set.
QPixmap ServicesPage::serviceIcon()
{
    const QColor colour = AppTheme::secondaryText(this);
    const QColor surface = _table->palette().color(QPalette::Base);
    // Made again when the theme has changed the colours it is drawn in.
    if (_icon.isNull() || _iconColour != colour || _iconSurface != surface) {
        // 40 pixels at a ratio of 2 make an icon of 20 by 20 logical units, which is why the
        // painter below draws into a 20 by 20 rectangle.
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        ServicesIcon::paint(painter, QRectF(0, 0, 20, 20), colour, surface);
        // Painting ends before the pixmap is copied, since Qt makes a deep copy of a pixmap that
        // still has an active painter.
        painter.end();
        _icon = pixmap;
        _iconColour = colour;
        _iconSurface = surface;
    }
    return _icon;
}

// Pushes the present content of _state to the widgets and decides nothing itself. Whoever changed
// a record or the stored list must have _state filter again first, or the table shows the old
// choice of rows.
void ServicesPage::rebuild()
{
    std::vector<ServiceRow> rows;
    rows.reserve(_state.visible().size());
    // The texts of the visible rows are gathered for the three columns that are added without a
    // fixed width.
    QStringList states, modes, detected;
    for (const ServicePtr &service : _state.visible()) {
        rows.push_back(rowOf(service));
        states << rows.back().state;
        modes << rows.back().startMode;
        detected << rows.back().firstDetected;
    }
    // A new sort order goes into _state, which orders the list; the rebuild then hands both the
    // rows and the order back to the table.
    Columns columns([this](int column, bool ascending) {
        _state.setSort(column, ascending);
        rebuild();
    });
    columns.add(QStringLiteral("Name"), 220);
    columns.add(QStringLiteral("Description"), 320);
    columns.add(QStringLiteral("State"), std::nullopt, states);
    columns.add(QStringLiteral("Startup type"), std::nullopt, modes);
    columns.add(QStringLiteral("First detected"), std::nullopt, detected);
    columns.add(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    columns.add(QStringLiteral("Notes"), 180);
    columns.add(QStringLiteral("Path"), 280);
    _table->setColumns(columns.specs());
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    // The selection is set again by key after the rows are in, because filtering or sorting may
    // have moved the service to another row.
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    showBusy(_state.isBusy(), {_refresh, _openServices}, _model, alwaysIgnoreColumn);
    // The switch can change without a click on the chip, as in consumePendingOpenItem(), so the
    // chip is brought in line at each rebuild.
    _hideMicrosoftChip->setChecked(hidesMicrosoft());
    showCount(countText(_state.visible().size(), _state.stored().size()));
}

void ServicesPage::refresh()
{
    // No busy: the page stays usable, and the rows change when the collection hands them over.
    _context.engine->clearCollecting(PolledSource::services);
    _controller->refreshServices(this, page_continuation::guarded(this, [this](const List &services) {
                                     populateServiceTableCallback(services);
                                 }));
}

void ServicesPage::showRowMenu(const ServicePtr &service, const QPoint &globalPosition)
{
    openMenu(_context.prompts, globalPosition, servicesContextMenuItems(service.get()), service,
             [this](const ServicePtr &chosenFor, const QString &value) { onActionSelected(value, chosenFor); });
}

// Carries out a menu value for the row menu and the toolbar. Opening the Windows console needs no
// service and so comes before the null check; any other value without a service is ignored, as is
// a value not listed here.
void ServicesPage::onActionSelected(const QString &value, const ServicePtr &service)
{
    ServicesController *controller = _controller;
    // Wraps a controller method as a Control. It captures the controller and not the page, so the
    // operation itself does not rely on the page still being there.
    auto control = [controller](QCoro::Task<QString> (ServicesController::*operation)(ServicePtr)) {
        return Control([controller, operation](ServicePtr target) { return (controller->*operation)(target); });
    };
    if (value == QLatin1String("mmc")) {
        page_continuation::whenDone(
            this, _controller->openServicesMmc(), [] {}, messageOnError(QStringLiteral("Failed to open Services: ")));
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
            this, _controller->openInExplorer(service), [] {}, messageOnError({}));
    else if (value == QLatin1String("properties"))
        showServiceProperties(service);
    else if (value == QLatin1String("remove"))
        confirmAndRemoveService(service);
}

void ServicesPage::reportControlError(const std::exception_ptr &error)
{
    QuorvaneAppState::reportUncaughtError(QStringLiteral("Service control failed"), error);
    // The handler only writes a log the user never sees: the page says it too.
    showMessage(list_page::errorText(error));
}

// Runs one control operation with the page marked busy. Failure arrives in two ways: as an answer
// that does not count as success, which is shown as it is, or as an exception, which is also
// logged.
void ServicesPage::runControl(Control operation, const ServicePtr &service)
{
    // A QCoro task runs at once up to its first wait, so the operation has already begun when
    // runBusy() receives it.
    runBusy<QString>(
        operation(service),
        [this](const QString &answer) {
            // On success the controller has put the new state into the stored record: the row
            // shows it.
            if (live_change::succeeded(answer))
                _state.applyFilters();
            else
                showMessage(answer);
        },
        [this](const std::exception_ptr &error) { reportControlError(error); });
}

void ServicesPage::setServiceAlwaysIgnore(const ServicePtr &service, bool flag)
{
    runChange(
        _controller->setAlwaysIgnore(service, flag), [this] { _state.applyFilters(); },
        QStringLiteral("Failed to update always ignore: "));
}

// Saves only a text that differs from the stored note, so leaving the editor without a change
// causes no write. The comparison is exact: one added blank counts as a change.
void ServicesPage::submitNote(const ServicePtr &service, const QString &text)
{
    if (service->userNote != text)
        saveNote(_controller->setUserNotes(service, text));
}

void ServicesPage::confirmAndRemoveService(const ServicePtr &service)
{
    _context.prompts->confirm(this, removalConfirmation(*service),
                              page_continuation::guarded(this, [this, service](std::optional<bool> answer) {
                                  // A question closed without an answer counts as a no.
                                  if (!answer.value_or(false))
                                      return;
                                  // The key is taken before the removal starts, so forgetting the
                                  // selection afterwards does not depend on the record. The list
                                  // itself has become shorter, so the store's items are set anew;
                                  // filtering the old list again would keep the removed service.
                                  const QString key = selectionKey(*service);
                                  runBusy<void>(
                                      _controller->removeService(service),
                                      [this, key] {
                                          forgetSelectionOf(key);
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

// Changes the start type for the properties dialog. The dialog gets no text on success or when the
// page has gone, the controller's answer when it refuses, and the exception when the call fails.
// The arguments are held by value because the coroutine outlasts the call that started it.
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
        // The page may have been left during the wait, so it reports the error only if it is still
        // shown. The exception goes on to the dialog in either case.
        if (page_continuation::isShown(page))
            page->reportControlError(error);
        throw;
    }
    if (!page_continuation::isShown(page))
        co_return std::nullopt;
    // Runs for a refused change too, before the answer is judged, so the row shows whatever the
    // record holds now.
    page->_state.applyFilters();
    page->rebuild();
    if (live_change::succeeded(answer))
        co_return std::nullopt;
    co_return answer;
}

// Maps the dialog's action to a controller method and leaves the run to controlFromDialog(). An
// action outside the four gives a text for the dialog before the page is marked busy, so nothing
// has to be undone.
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
    const Control call = [controller, operation](ServicePtr target) {
        return (controller->*operation)(std::move(target));
    };
    co_return co_await controlFromDialog(page, call, std::move(service));
}

// The dialog's counterpart of runControl(): the page is busy during the operation, but a refusal
// is returned for the dialog to show instead of appearing as a page message.
QCoro::Task<properties_kit::Answer> ServicesPage::controlFromDialog(QPointer<ServicesPage> page, Control operation,
                                                                    ServicePtr service)
{
    if (!page)
        co_return std::nullopt;
    // Marks the page busy once; ending it is left to endingBusy(), so no path below ends it again.
    // The rebuild makes the busy state visible before the wait.
    page->addBusy();
    page->rebuild();
    // The pointer turns null if the page is destroyed during the wait, so ending the busy state
    // cannot reach a dead page.
    const QPointer<ListPageBase> held(page.data());
    QString answer;
    try {
        answer = co_await endingBusy<QString>(held, operation(std::move(service)));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (page_continuation::isShown(page)) {
            // The busy state is over, but the widgets show that only after a rebuild. Each path
            // that finds the page still shown therefore rebuilds, this one before it reports the
            // error.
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

// The callbacks hold a guarded page pointer and a share of the service instead of a bare this, so
// they can still be called after the page has gone.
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
    // This callback calls a member directly and has to test the page itself; the two above pass
    // the pointer to coroutines that make the test.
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
    // How the dialog was closed does not matter: a note or a start type may have been changed
    // while it was open, so the list is filtered and built again each time.
    _context.prompts->dialog(this, dialog, options, page_continuation::guarded(this, [this](std::optional<QVariant>) {
                                 _state.applyFilters();
                                 rebuild();
                             }));
}
