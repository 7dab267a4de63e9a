/*
 * Shows the startup entries of the engine's store as a filtered, sorted table and carries the
 * user's actions on them to the startup controller. loadFromStore() and onEntriesUpdated() bring
 * lists into the shared page state, and rebuild() turns the visible entries into rows, passing
 * each through rowOf(). Actions on a row run as controller tasks whose results come back through
 * guarded continuations. Rows reuse texts and icons cached on the page, and the text cache is
 * emptied whenever a list is taken in. The controller, table, chips and count label must exist
 * before the first load, because rebuild() writes to them.
 */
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

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/os/file_icon_provider.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/page_continuation.h"
#include "views/pages/list_page_columns.h"
#include "views/plain_text.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"

namespace {

// These names are the keys of the page's filter flags: the chips, the filter call, rebuild() and
// the opening of a pending entry must all use the same ones.
const QString showRegistryFlag = QStringLiteral("showRegistry");
const QString showFolderFlag = QStringLiteral("showFolder");
const QString showStoreFlag = QStringLiteral("showStore");

// Maps an entry's type text to the flag that shows its kind. The match is exact and
// case-sensitive, and an unknown type gives an empty string, which callers must test before they
// set a flag.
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
    // At a pixel ratio of 2, 40 device pixels make 20 logical ones, so everything below is laid
    // out in a 20 by 20 square. The ratio must be set before the painter opens on the pixmap.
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
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 200 degrees, low on the left, and runs 220 degrees clockwise over the top to -20,
    // low on the right, which leaves the gauge open at the bottom. The line is its needle, from
    // the arc's centre (10, 11) up to the right.
    painter.drawArc(QRectF(2.5, 3.5, 15, 15), 200 * 16, -220 * 16);
    painter.drawLine(QPointF(10, 11), QPointF(14, 7));
    return pixmap;
}

// Scales the image to the same 20 by 20 logical square as the placeholder, whatever its own size
// or proportions, and cuts the corners with a clip path of radius 4.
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
    // The entry is compared by pointer, so a new object with equal texts counts as changed
    // content, and the row then carries the current entry. The other fields catch an entry that
    // was changed in place, since both rows then point at the same object. A new field in the row
    // has to be added here too, or a change of it alone goes unnoticed.
    return entry == other.entry && name == other.name && publisher == other.publisher && status == other.status &&
           startupType == other.startupType && command == other.command && location == other.location &&
           firstDetected == other.firstDetected && note == other.note && iconPath == other.iconPath &&
           alwaysIgnore == other.alwaysIgnore;
}

// ---------------------------------------------------------------------------------------------
// The rules

QString StartupAppsPage::selectionKey(const StartupEntity &entry)
{
    // Joins type, location, name and identity, so two entries of the same name in different places
    // keep separate keys. An entry "Foo" of type Folder at C:\A with identity x gives
    // "Folder|C:\A|Foo|x". A change of any part makes a different key, and a selection held under
    // the old one no longer matches.
    return entry.startupType + QLatin1Char('|') + entry.location + QLatin1Char('|') + entry.name + QLatin1Char('|') +
           entry.identity;
}

QString StartupAppsPage::statusText(const StartupEntity &entry)
{
    return entry.isEnabled() ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

// Gives the text a column is ordered by, which can differ from the text shown: the two yes-or-no
// columns use "1" and "0", and the time has a sort form of its own. The name column and any
// unknown number fall through to the name.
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

// The second value of each entry is the word runMenuChoice() compares with, so both places must
// change together. Of Enable and Disable exactly one carries true, depending on the entry's
// present state.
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
    // Store entries get no Delete; confirmAndRemove() turns them away as well.
    if (entry.startupType != QLatin1String("Store"))
        entries << PromptMenuEntry{QStringLiteral("Delete") + QChar(0x2026), QStringLiteral("remove"), true};
    return entries;
}

PromptConfirmation StartupAppsPage::removalConfirmation(const StartupEntity &entry)
{
    return removalQuestion(QStringLiteral("Remove startup entry?"),
                           QStringLiteral("Remove \"") + entry.name + QStringLiteral("\" from ") +
                               entry.startupType.toLower() + QStringLiteral(" startup?"));
}

QString StartupAppsPage::countText(std::size_t shown, std::size_t stored)
{
    return shownCount(shown, stored, QStringLiteral("stored"));
}

// ---------------------------------------------------------------------------------------------
// The page

StartupAppsPage::StartupAppsPage(Context context, QWidget *parent)
    : KeyedListPage(*context.session,
                    ListPageState<StartupEntity>::Rules{&StartupAppsPage::selectionKey,
                                                        [this](const QString &search) {
                                                            // Reads _controller, which the constructor's body
                                                            // sets, so the filter must not run before that. The
                                                            // flags go in the order folder, registry, store,
                                                            // which differs from the chips' order; a swap would
                                                            // still compile and filter the wrong kinds.
                                                            return _controller->getVisibleEntries(
                                                                search, _state.flag(showFolderFlag),
                                                                _state.flag(showRegistryFlag),
                                                                _state.flag(showStoreFlag));
                                                        },
                                                        &StartupAppsPage::sortText},
                    parent),
      _context(context)
{
    setAccessibleName(QStringLiteral("Startup applications"));
    _controller = _context.engine->getStartupProgramsController();

    namespace cells = list_page_columns;
    // The order must follow the Column enum and the order in which rebuild() adds its columns,
    // because sortText() and the always-ignore handling go by column number.
    QList<cells::Column<StartupRow>> columns;
    columns << cells::name<StartupRow>(QStringLiteral("Name"), &StartupRow::name,
                                       [this](const StartupRow &row) { return iconFor(row.iconPath); });
    columns << cells::text(QStringLiteral("Publisher"), &StartupRow::publisher);
    columns << cells::text(QStringLiteral("Status"), &StartupRow::status);
    columns << cells::text(QStringLiteral("Startup type"), &StartupRow::startupType);
    columns << cells::text(QStringLiteral("Command"), &StartupRow::command);
    columns << cells::text(QStringLiteral("Location"), &StartupRow::location);
    columns << cells::text(QStringLiteral("First detected"), &StartupRow::firstDetected);
    // The lambda reads the busy state when it is called, so the answer follows the page's state
    // after construction.
    columns << cells::alwaysIgnore<StartupRow>(&StartupRow::alwaysIgnore, [this] { return !_state.isBusy(); });
    columns << cells::notes(&StartupRow::note);
    _model = cells::model<StartupRow>(columns, this);

    _table = new CustomTable(QStringLiteral("startup"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Startup applications"));
    _table->setModel(_model);
    connectTable({[this](const EntryPtr &entry) { showEntryProperties(entry); },
                  [this](const EntryPtr &entry, const QString &text) { submitNote(entry, text); }, alwaysIgnoreColumn,
                  [this](const EntryPtr &entry, bool value) { setEntryAlwaysIgnore(entry, value); }});

    PageHeaderOptions header;
    header.title = QStringLiteral("Startup applications");
    header.subtitle = QStringLiteral("Programs that launch when Windows starts, from folders and the registry");
    header.guidePageName = QStringLiteral("Startup Apps");
    header.countText = makeCountLabel(QStringLiteral("Entry count"));
    // Building the toolbar makes the chips and the search box, so it has to come before the first
    // rebuild().
    header.toolbar = buildToolbar();
    placeFrame(header);

    // The failure of a collection this page waits for; the connection dies with the page.
    connect(_controller, &StartupProgramsController::collectionFailed, this,
            [this](const QString &failure) { onCollectionFailed(failure); });

    // The stored entries are shown first, without waiting for Windows to be read. A pending entry
    // is looked for after that, when there is a list to find it in. The collection asked for last
    // replaces the rows when it arrives.
    loadFromStore();
    consumePendingOpenItem();
    // Unlike refresh(), this neither calls beginRefresh() nor clears the collecting mark.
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
            messageOnError(QStringLiteral("Failed to open Task Manager: ")));
    });

    // The flag name is captured by value, because the chip calls back long after this function has
    // returned. The chip starts from the session's flag, and rebuild() sets it again from there
    // each time.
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

    makeSearch(QStringLiteral("Search name, path, or publisher"), QStringLiteral("Search startup applications"));
    return PageAppBarTitle::toolbarWrap({PageAppBarTitle::toolbarControl(_refresh),
                                         PageAppBarTitle::toolbarControl(_taskManager), _registryChip, _folderChip,
                                         _storeChip, searchControl()});
}

void StartupAppsPage::saveViewState()
{
    _state.session().searchText = _search->text();
    rememberScroll();
}

// The cached texts go before the new rows are built. The cache is keyed by raw pointer, and a new
// entry can lie at the address of one already freed.
void StartupAppsPage::onEntriesUpdated(const List &entries)
{
    forgetDerivedTexts();
    onRowsUpdated(entries);
}

void StartupAppsPage::forgetDerivedTexts()
{
    _derived.clear();
}

// Takes the store's current items without starting a collection. It serves the first load and also
// follows a changed state, a removal and the closing of the properties dialog.
void StartupAppsPage::loadFromStore()
{
    forgetDerivedTexts();
    _state.setStored(_context.engine->startupStore().items());
    rebuild();
}

void StartupAppsPage::consumePendingOpenItem()
{
    if (!_context.tabs)
        return;
    revealPending(_context.tabs->takePendingEntityKey(SourceTypeEnum::STARTUP_APPLICATION),
                  [this](const StartupEntity &entry) {
                      // The entry's kind may be switched off, so its flag is turned on before the
                      // entry is revealed. With showFolder off, a pending Folder entry would
                      // otherwise stay filtered out. An unknown type has no flag and changes
                      // nothing.
                      const QString flag = flagOfKind(entry.startupType);
                      if (!flag.isEmpty())
                          _state.session().setFlag(flag, true);
                  });
}

// Copies the entry's texts into a row, so that a later change in place shows up as a difference
// between the old row and the new one. The time text and the program path come from the cache
// while their sources are unchanged.
StartupRow StartupAppsPage::rowOf(const EntryPtr &entry)
{
    StartupRow row;
    row.key = _state.keyOf(*entry);
    row.entry = entry;
    row.name = entry->name;
    row.publisher = entry->publisher;
    row.status = statusText(*entry);
    row.startupType = entry->startupType;
    row.command = entry->command;
    row.location = entry->location;
    row.note = entry->userNote;
    row.alwaysIgnore = entry->alwaysIgnore;
    // The first access creates an empty record with made false. The reference stays valid because
    // nothing else is added to the hash before this method returns.
    Derived &derived = _derived[entry.get()];
    const std::int64_t detectedAt = entry->firstDetected.microsecondsSinceEpoch();
    // The test of made is needed because the empty record holds time 0 and an empty launch text,
    // which a real entry could match by chance. Time and launch text are tested separately, so a
    // change of one does not work out the other again.
    if (!derived.made || derived.detectedAt != detectedAt) {
        derived.detectedAt = detectedAt;
        derived.detected = first_detected::format(entry->firstDetected);
    }
    const QString &launchText = StartupProgramsController::launchText(*entry);
    if (!derived.made || derived.launchText != launchText) {
        derived.launchText = launchText;
        derived.programPath = StartupProgramsController::programPath(*entry);
    }
    // Set after both tests, since each of them reads it.
    derived.made = true;
    row.firstDetected = derived.detected;
    row.iconPath = derived.programPath;
    return row;
}

// Returns the icon for a program path, extracting it at most once per path in the page's life. The
// placeholder is drawn on the first call and serves an empty path, a page without an icon
// provider, and a path whose icon could not be read.
QPixmap StartupAppsPage::iconFor(const QString &path)
{
    if (_placeholderIcon.isNull())
        _placeholderIcon = placeholderIcon(AppTheme::secondaryText(this));
    if (path.isEmpty() || !_context.icons)
        return _placeholderIcon;
    const auto cached = _icons.constFind(path);
    // A null pixmap in the cache means that an earlier attempt failed; it is answered with the
    // placeholder and not tried again.
    if (cached != _icons.constEnd())
        return cached->isNull() ? _placeholderIcon : *cached;
    QPixmap made;
    if (const std::optional<QByteArray> bytes = _context.icons->extract(path)) {
        const QImage image = QImage::fromData(*bytes);
        if (!image.isNull())
            made = roundedIcon(image);
    }
    // A failure is stored too, as a null pixmap. Without that, a program with no readable icon
    // would be extracted again on every call.
    _icons.insert(path, made);
    return made.isNull() ? _placeholderIcon : made;
}

// Makes the whole table anew from the state: rows, columns, sort mark, selection, busy look, chips
// and count. The state is the source, and the widgets are set from it.
void StartupAppsPage::rebuild()
{
    std::vector<StartupRow> rows;
    rows.reserve(_state.visible().size());
    QStringList types, detected;
    // Rows follow the order of the visible entries, which the state has already filtered and
    // sorted. The type and time texts are gathered on the way for the columns below.
    for (const EntryPtr &entry : _state.visible()) {
        rows.push_back(rowOf(entry));
        types << rows.back().startupType;
        detected << rows.back().firstDetected;
    }
    // A change of sort goes into the state first, and rebuild() then reads the entries in their
    // new order.
    Columns columns([this](int column, bool ascending) {
        _state.setSort(column, ascending);
        rebuild();
    });
    columns.add(QStringLiteral("Name"), 200);
    columns.add(QStringLiteral("Publisher"), 140);
    // Columns without a fixed width hand over the texts they can show instead. Status gives both
    // of its words, even when the visible rows hold just one of them.
    columns.add(QStringLiteral("Status"), std::nullopt, {QStringLiteral("Enabled"), QStringLiteral("Disabled")});
    columns.add(QStringLiteral("Startup type"), std::nullopt, types);
    columns.add(QStringLiteral("Command"), 360);
    columns.add(QStringLiteral("Location"), 220);
    columns.add(QStringLiteral("First detected"), std::nullopt, detected);
    columns.add(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    columns.add(QStringLiteral("Notes"), 140);
    _table->setColumns(columns.specs());
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    // The selection is set by key once the new rows are in, so it follows the entry when sorting
    // or filtering moves it. No selection is passed as a null string.
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    showBusy(_state.isBusy(), {_refresh, _taskManager}, _model, alwaysIgnoreColumn);
    _registryChip->setChecked(_state.flag(showRegistryFlag));
    _folderChip->setChecked(_state.flag(showFolderFlag));
    _storeChip->setChecked(_state.flag(showStoreFlag));
    // Compares what passed the filters with the whole stored list, so 3 visible of 10 gives
    // countText(3, 10).
    showCount(countText(_state.visible().size(), _state.stored().size()));
}

// Asks for a new collection on the user's wish. The callback receives only a list; a failed
// collection arrives through the collectionFailed signal connected in the constructor.
void StartupAppsPage::refresh()
{
    beginRefresh();
    _context.engine->clearCollecting(PolledSource::startup);
    _controller->refreshStartup(
        this, page_continuation::guarded(this, [this](const List &entries) { onEntriesUpdated(entries); }));
}

// Whether file properties can be shown is asked anew for each menu. The entry travels with the
// menu, so the choice applies to the row it was opened on even if the table has changed meanwhile.
void StartupAppsPage::showRowMenu(const EntryPtr &entry, const QPoint &globalPosition)
{
    openMenu(_context.prompts, globalPosition, menuEntries(*entry, _controller->canShowProperties(*entry)), entry,
             [this](const EntryPtr &chosenFor, const QString &value) { runMenuChoice(chosenFor, value); });
}

// Carries out the word chosen from menuEntries(); a word not listed here does nothing. Both
// searches share a branch: "searchName" asks for "Name" and "searchPath" for "Path".
void StartupAppsPage::runMenuChoice(const EntryPtr &entry, const QString &value)
{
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

// On success the list is read from the store again, which also empties the cached texts.
void StartupAppsPage::setEntryEnabled(const EntryPtr &entry, bool enabled)
{
    runChange(
        _controller->setEnabled(entry, enabled), [this] { loadFromStore(); },
        QStringLiteral("Failed to change startup state: "));
}

void StartupAppsPage::setEntryAlwaysIgnore(const EntryPtr &entry, bool flag)
{
    // Here the filters are applied to the list already held, without reading the store, so the
    // cached texts stay.
    runChange(
        _controller->setAlwaysIgnore(entry, flag), [this] { _state.applyFilters(); },
        QStringLiteral("Failed to update always ignore: "));
}

void StartupAppsPage::submitNote(const EntryPtr &entry, const QString &text)
{
    // An unchanged text is not sent to the controller. QString treats null and empty as equal, so
    // clearing a note that was already empty saves nothing.
    if (entry->userNote != text)
        saveNote(_controller->setUserNotes(entry, text));
}

void StartupAppsPage::confirmAndRemove(const EntryPtr &entry)
{
    // The menu offers no Delete for these entries, but this method is public and can be called
    // without the menu.
    if (entry->startupType == QLatin1String("Store"))
        return;
    _context.prompts->confirm(this, removalConfirmation(*entry),
                              page_continuation::guarded(this, [this, entry](std::optional<bool> answer) {
                                  // A question closed without an answer counts as a no.
                                  if (!answer.value_or(false))
                                      return;
                                  // The key is worked out before the removal starts and captured
                                  // by value, so the continuation does not depend on what the
                                  // removal does to the entry.
                                  const QString key = selectionKey(*entry);
                                  runChange(
                                      _controller->removeEntry(entry),
                                      [this, key] {
                                          // The selection is dropped before the reload, since the
                                          // rebuild would otherwise ask the table to select a key
                                          // that is gone.
                                          forgetSelectionOf(key);
                                          loadFromStore();
                                      },
                                      QStringLiteral("Failed to remove startup entry: "));
                              }));
}

QWidget *StartupAppsPage::makePropertiesDialog(const EntryPtr &entry)
{
    StartupPropertiesCallbacks callbacks;
    // The dialog's callbacks hold the page weakly, because they may be called after it is gone,
    // and the entry by shared pointer, which keeps it alive as long as they exist. A note that
    // arrives without a page is dropped.
    QPointer<StartupAppsPage> page(this);
    callbacks.onEnabledChanged = [page, entry](bool enabled) { return setEnabledFromDialog(page, entry, enabled); };
    callbacks.onNotesChanged = [page, entry](const QString &note) {
        if (page)
            page->notesFromDialog(entry, note);
    };
    return new StartupPropertiesDialog(*entry, std::move(callbacks));
}

// Whatever way the dialog closes, its result is ignored and the list is read from the store, so
// that changes made inside it appear in the table.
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

// Static, with its parameters taken by value, because the page can be destroyed while the
// coroutine waits: the copies live in the coroutine's own frame, where a this pointer or a
// reference could be left dangling.
QCoro::Task<std::optional<QString>> StartupAppsPage::setEnabledFromDialog(QPointer<StartupAppsPage> page,
                                                                          EntryPtr entry, bool enabled)
{
    if (!page)
        co_return QStringLiteral("Exception: The page was closed");
    // Fetched before the wait, while the page is known to exist.
    StartupProgramsController *controller = page->_controller;
    QString failure;
    try {
        co_await controller->setEnabled(entry, enabled);
    } catch (...) {
        // The dialog expects a text and not an exception, so whatever the controller throws is
        // turned into one here.
        failure = list_page::errorText(std::current_exception());
    }
    if (!failure.isEmpty())
        co_return failure;
    // The page must be tested again, since it may have closed or been hidden during the wait. The
    // change itself has succeeded either way, so the dialog is told of no error.
    if (page_continuation::isShown(page))
        page->loadFromStore();
    co_return std::nullopt;
}
