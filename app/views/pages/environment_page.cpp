/*
 * Shows the stored environment variables as a filtered, sorted table and lets the user create,
 * edit, remove, annotate and check them. loadFromStore() hands the engine's items to _state,
 * _state filters them through the controller and orders them by sortText(), and rebuild() turns
 * the visible ones into table rows. User actions go to the controller or through a prompt, and
 * their answers come back later to refresh _state. The busy flag in _state is shared by these
 * actions and by the controls, which follow it when rebuild() runs.
 */
#include "views/pages/environment_page.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/first_detected_format.h"
#include "views/modal_host.h"
#include "views/page_continuation.h"
#include "views/pages/list_page_columns.h"
#include "views/plain_text.h"
#include "views/quorvane_app_state.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/environment_variable_editor.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/properties_dialog_kit.h"

namespace {

// Names of the two scope switches in _state. The filter rule, the chips and
// consumePendingOpenItem() must all use the same strings, or a chip would switch something the
// filter never reads.
const QString showUserFlag = QStringLiteral("showUser");
const QString showMachineFlag = QStringLiteral("showMachine");

// The outline globe of the Scope column: the icon font's glyph when the font is loaded, else
// a drawn one.
QPixmap globeIcon(const QColor &colour)
{
    // 40 device pixels at a ratio of 2 give a drawing area of 20 x 20, so all coordinates below
    // run from 0 to 20.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.4));
    const QString family = AppAssetImage::iconFontFamily();
    if (!family.isEmpty()) {
        QFont font(family);
        font.setPixelSize(20);
        painter.setFont(font);
        // The word is a ligature name that the icon font turns into one glyph, so it must stay as
        // it is and not be translated.
        painter.drawText(QRectF(0, 0, 20, 20), Qt::AlignCenter, QStringLiteral("public"));
        return pixmap;
    }
    // A circle from 2.5 to 17.5, a narrower ellipse as the meridians and a line through the middle
    // at y = 10 as the equator.
    painter.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    painter.drawEllipse(QRectF(6.5, 2.5, 7, 15));
    painter.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
    return pixmap;
}

QPushButton *filledButton(const QString &label, const QString &ligature)
{
    // The button starts without a parent; the toolbar it is placed in has to give it one.
    auto *button = new QPushButton(label);
    button->setProperty("kind", QStringLiteral("filled"));
    button->setAccessibleName(label);
    button->setIcon(properties_kit::glyphIcon(ligature, Qt::white, 18));
    return button;
}

// The editor's save: the controller's completion, or its error for the editor to show.
QCoro::Task<properties_kit::Answer> saveThrough(QPointer<EnvironmentController> controller,
                                                EnvironmentPage::VariablePtr edited,
                                                EnvironmentPage::VariablePtr existing)
{
    // The editor can still ask for a save after the controller is gone, hence the QPointer. A
    // returned text is the error the editor shows, while std::nullopt means the save went through.
    if (!controller)
        co_return QStringLiteral("Exception: The program is closing");
    // All parameters are taken by value, so the coroutine keeps its own copies while it is
    // suspended here. An exception from the save leaves through this line, and the success answer
    // below is then not reached.
    co_await controller->saveVariable(std::move(edited), std::move(existing));
    co_return std::nullopt;
}

} // namespace

bool EnvironmentRow::sameContent(const EnvironmentRow &other) const
{
    // The variable is compared as a pointer, so a new object with equal values still counts as
    // changed. The texts are compared too, because they are copies made by rowOf() and so reveal
    // an object that was altered in place.
    return variable == other.variable && scope == other.scope && name == other.name && value == other.value &&
           firstDetected == other.firstDetected && note == other.note && alwaysIgnore == other.alwaysIgnore;
}

// ---------------------------------------------------------------------------------------------
// The rules

QString EnvironmentPage::selectionKey(const EnvironmentVariableEntity &variable)
{
    // The scope is part of the key because both scopes may hold the same name: "User|Path" and
    // "Machine|Path" are two rows with separate selections.
    return variable.userMachineType + QLatin1Char('|') + variable.name;
}

QString EnvironmentPage::sortText(const EnvironmentVariableEntity &variable, int column)
{
    switch (column) {
    case scopeColumn:
        return variable.userMachineType;
    case valueColumn:
        return variable.value;
    case firstDetectedColumn:
        // The stored value gets its own sort text, separate from the display text that rowOf()
        // formats for the cell.
        return first_detected::sortText(variable.firstDetected);
    case alwaysIgnoreColumn:
        // "0" sorts before "1", so ascending order puts the variables that are not ignored first.
        return variable.alwaysIgnore ? QStringLiteral("1") : QStringLiteral("0");
    case notesColumn:
        return variable.userNote;
    // Covers the name column and also any column number without a case, which therefore sorts by
    // name.
    default:
        return variable.name;
    }
}

QString EnvironmentPage::scopeLabel(const QString &scope)
{
    // Whatever is not exactly "Machine" reads as "User", an empty or unknown scope included.
    return scope == QLatin1String("Machine") ? QStringLiteral("Machine") : QStringLiteral("User");
}

QList<PromptMenuEntry> EnvironmentPage::menuEntries()
{
    // The second text of an entry is the value that runMenuChoice() compares, so the two must
    // change together.
    return {
        {QStringLiteral("Edit") + QChar(0x2026), QStringLiteral("edit"), true},
        {QStringLiteral("Remove") + QChar(0x2026), QStringLiteral("remove"), true},
    };
}

PromptConfirmation EnvironmentPage::removalConfirmation(const EnvironmentVariableEntity &variable)
{
    // For a variable TEMP of the user this asks: Remove "TEMP" from User scope?
    return removalQuestion(QStringLiteral("Remove environment variable?"),
                           QStringLiteral("Remove \"") + variable.name + QStringLiteral("\" from ") +
                               scopeLabel(variable.userMachineType) + QStringLiteral(" scope?"));
}

QString EnvironmentPage::countText(std::size_t shown, std::size_t stored)
{
    return shownCount(shown, stored, QStringLiteral("stored"));
}

QString EnvironmentPage::pathValidationSummary(const EnvironmentPathValidationReport &report)
{
    const QString checked = QString::number(report.checkedSegments);
    // Tested first, so that a run without any path does not end in "All 0 checked path(s) exist."
    if (report.checkedSegments <= 0)
        return QStringLiteral("No path values found to validate.");
    // With 12 checked segments and 2 missing ones the text is "Found 2 missing path(s) out of 12
    // checked."
    if (!report.missingPaths.isEmpty())
        return QStringLiteral("Found ") + QString::number(report.missingPaths.size()) +
               QStringLiteral(" missing path(s) out of ") + checked + QStringLiteral(" checked.");
    return QStringLiteral("All ") + checked + QStringLiteral(" checked path(s) exist.");
}

QString EnvironmentPage::missingPathTitle(const EnvironmentMissingPath &missing)
{
    return missing.scope + QStringLiteral(" / ") + missing.variableName;
}

QString EnvironmentPage::missingPathText(const EnvironmentMissingPath &missing)
{
    // A segment without anything to expand is shown once. Otherwise the expansion follows on a
    // second line after an arrow, so %TOOLS%\bin is shown above the folder it stands for.
    if (missing.expandedSegment == missing.segment)
        return missing.segment;
    return missing.segment + QLatin1Char('\n') + QChar(0x2192) + QLatin1Char(' ') + missing.expandedSegment;
}

QWidget *EnvironmentPage::pathValidationReportCard(const EnvironmentPathValidationReport &report)
{
    // The card has no parent here. PagePrompts::dialog() takes it over when validatePaths() shows
    // it; a caller that does not pass it on has to delete it.
    auto *card = new QFrame;
    card->setProperty("card", true);
    card->setAccessibleName(QStringLiteral("Validate paths"));
    card->setFixedWidth(reportWidth);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);

    auto *title = new QLabel(QStringLiteral("Validate paths"), card);
    title->setProperty("textRole", QStringLiteral("mediumTitle"));
    column->addWidget(title);
    column->addSpacing(12);

    auto *summary = new QLabel(pathValidationSummary(report), card);
    summary->setObjectName(QStringLiteral("summary"));
    // A QLabel guesses by default whether its text is rich text, and the names and paths on this
    // card can hold any characters.
    plain_text::makePlain(summary);
    summary->setWordWrap(true);
    summary->setProperty("textRole", QStringLiteral("mediumBody"));
    summary->setAccessibleName(summary->text());
    column->addWidget(summary);

    if (!report.missingPaths.isEmpty()) {
        column->addSpacing(12);
        // Created without a parent because setWidget() below hands it to the scroll area.
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("missingPaths"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 8, 0);
        rows->setSpacing(0);
        for (int i = 0; i < report.missingPaths.size(); ++i) {
            const EnvironmentMissingPath &missing = report.missingPaths.at(i);
            // A divider goes above each entry except the first, so three missing paths get two
            // dividers.
            if (i > 0) {
                auto *divider = new QFrame(list);
                divider->setProperty("divider", true);
                divider->setFixedHeight(1);
                rows->addWidget(divider);
            }
            auto *entry = new QWidget(list);
            auto *entryColumn = new QVBoxLayout(entry);
            entryColumn->setContentsMargins(0, 8, 0, 8);
            entryColumn->setSpacing(2);
            auto *heading = new QLabel(missingPathTitle(missing), entry);
            plain_text::makePlain(heading);
            QFont bold = heading->font();
            bold.setWeight(QFont::DemiBold);
            heading->setFont(bold);
            heading->setAccessibleName(heading->text());
            entryColumn->addWidget(heading);
            auto *text = new QLabel(missingPathText(missing), entry);
            text->setObjectName(QStringLiteral("missingPath"));
            plain_text::makePlain(text);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // The path label is named after its variable and carries the path as its description,
            // so a screen reader that lands on it says which variable the path belongs to.
            text->setAccessibleName(heading->text());
            text->setAccessibleDescription(text->text());
            entryColumn->addWidget(text);
            rows->addWidget(entry);
        }
        auto *scroll = new QScrollArea(card);
        scroll->setAccessibleName(QStringLiteral("Missing paths"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The list follows the width of the viewport, which makes long paths wrap. That is why the
        // horizontal scroll bar can stay off.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(list);
        // This has to come after setWidget(), which itself turns on the background filling of the
        // widget it receives.
        list->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        // As high as the entries need, up to the most the report may take.
        list->adjustSize();
        // The 2 extra pixels are slack on top of the size hint: a list that needs 150 gets 152. If
        // reportListMaxHeight is smaller, it wins and the entries scroll.
        scroll->setFixedHeight(std::min(reportListMaxHeight, list->sizeHint().height() + 2));
        column->addWidget(scroll);
    }

    column->addSpacing(16);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), card);
    close->setProperty("kind", QStringLiteral("filled"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The answer is empty because the report asks nothing. With the card as context object, the
    // connection ends when the card is destroyed.
    QObject::connect(close, &QPushButton::clicked, card, [card] { ModalHost::finish(card, QVariant()); });
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Giving the focus to the card puts it on the Close button, so the report can be closed from
    // the keyboard at once.
    card->setFocusProxy(close);
    return card;
}

// ---------------------------------------------------------------------------------------------
// The page

EnvironmentPage::EnvironmentPage(Context context, QWidget *parent)
    : KeyedListPage(*context.session,
                    ListPageState<EnvironmentVariableEntity>::Rules{&EnvironmentPage::selectionKey,
                                                                    [this](const QString &search) {
                                                                        // This rule reads _controller and the switches each
                                                                        // time it runs, so nothing may filter before the
                                                                        // constructor body has set _controller. Both
                                                                        // switches are plain bools: swapping them would
                                                                        // still compile but show the wrong scope.
                                                                        return _controller->getVisibleVariables(
                                                                            search, _state.flag(showMachineFlag),
                                                                            _state.flag(showUserFlag));
                                                                    },
                                                                    &EnvironmentPage::sortText},
                    parent),
      _context(std::move(context))
{
    setAccessibleName(QStringLiteral("Environment"));
    // The parameter has been moved into _context by now, so the body must use _context. Loading
    // the store further down needs _controller for its filter rule.
    _controller = _context.engine->getEnvironmentController();

    namespace cells = list_page_columns;
    // The order of these columns must match the column numbers that sortText() and the table
    // handlers use, and the order in which rebuild() adds the column widths and titles.
    QList<cells::Column<EnvironmentRow>> columns;
    columns << cells::Column<EnvironmentRow>{QStringLiteral("Scope"), TableCellKind::name,
                                             [this](const EnvironmentRow &row, int role) -> QVariant {
                                                 if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
                                                     return row.scope;
                                                 if (role == PageTableModel::RowLabelRole)
                                                     return row.name;
                                                 // Both scopes share one globe; the text beside it
                                                 // tells them apart.
                                                 if (role == Qt::DecorationRole)
                                                     return scopeIcon();
                                                 return {};
                                             }};
    columns << cells::text(QStringLiteral("Name"), &EnvironmentRow::name);
    columns << cells::text(QStringLiteral("Value"), &EnvironmentRow::value);
    columns << cells::text(QStringLiteral("First detected"), &EnvironmentRow::firstDetected);
    // The lambda is asked for the busy state when it is needed, instead of fixing the value the
    // page had when it was built.
    columns << cells::alwaysIgnore<EnvironmentRow>(&EnvironmentRow::alwaysIgnore, [this] { return !_state.isBusy(); });
    columns << cells::notes(&EnvironmentRow::note);
    _model = cells::model<EnvironmentRow>(columns, this);

    _table = new CustomTable(QStringLiteral("environment"), _context.preferences);
    _table->setAccessibleName(QStringLiteral("Environment variables"));
    _table->setModel(_model);
    // Type-ahead goes by the name, not by the scope of the first column.
    _table->setRowLabel([this](int row) {
        // This relies on the model and _state.visible() having the same order, which rebuild()
        // establishes. A row without a variable gets an empty label.
        const VariablePtr variable = _state.visibleAt(row);
        return variable ? variable->name : QString();
    });
    // The handlers receive the variable itself and not its row number, so they still mean the same
    // item after the rows have moved.
    connectTable({[this](const VariablePtr &variable) { openEditor(variable); },
                  [this](const VariablePtr &variable, const QString &text) { submitNote(variable, text); },
                  alwaysIgnoreColumn,
                  [this](const VariablePtr &variable, bool value) { setVariableAlwaysIgnore(variable, value); }});

    PageHeaderOptions header;
    header.title = QStringLiteral("Environment");
    header.subtitle = QStringLiteral("User and system environment variables monitored for changes");
    header.guidePageName = QStringLiteral("Environment");
    header.countText = makeCountLabel(QStringLiteral("Variable count"));
    // The toolbar creates the buttons and chips that rebuild() updates, so it has to exist before
    // loadFromStore() runs.
    header.toolbar = buildToolbar();
    placeFrame(header);

    // The failure of a collection this page waits for; the connection dies with the page.
    connect(_controller, &EnvironmentController::collectionFailed, this,
            [this](const QString &failure) { onCollectionFailed(failure); });

    // The items already in the store are shown at once, and a pending item is looked for only
    // after they are loaded. The fresh collection comes last and replaces the list when it
    // arrives.
    loadFromStore();
    consumePendingOpenItem();
    // Unlike refresh(), this first request calls neither beginRefresh() nor clearCollecting().
    _controller->refreshEnvironment(
        this, page_continuation::guarded(this, [this](const List &variables) { onVariablesUpdated(variables); }));
}

EnvironmentPage::~EnvironmentPage() = default;

QWidget *EnvironmentPage::buildToolbar()
{
    _refresh = filledButton(QStringLiteral("Refresh"), QStringLiteral("refresh"));
    connect(_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    _validate = filledButton(QStringLiteral("Validate paths"), QStringLiteral("checklist"));
    connect(_validate, &QPushButton::clicked, this, [this] { validatePaths(); });
    _new = filledButton(QStringLiteral("New"), QStringLiteral("add"));
    // No variable and the new flag: the editor opens empty and its save replaces nothing.
    connect(_new, &QPushButton::clicked, this, [this] { openEditor({}, true); });

    auto chip = [this](const QString &label, const QString &flag) {
        // The flag name is captured by value because the chip calls back long after this helper
        // has returned.
        return new FilterChip(label, _state.flag(flag), [this, flag](bool on) { setSwitch(flag, on); });
    };
    _userChip = chip(QStringLiteral("User"), showUserFlag);
    _machineChip = chip(QStringLiteral("Machine"), showMachineFlag);

    makeSearch(QStringLiteral("Search name or value"), QStringLiteral("Search environment variables"));
    return PageAppBarTitle::toolbarWrap(
        {PageAppBarTitle::toolbarControl(_refresh), PageAppBarTitle::toolbarControl(_validate),
         PageAppBarTitle::toolbarControl(_new), _userChip, _machineChip, searchControl()});
}

void EnvironmentPage::saveViewState()
{
    // The search field goes away with the page, so its text is kept in the session.
    _state.session().searchText = _search->text();
    rememberScroll();
}

void EnvironmentPage::loadFromStore()
{
    // This changes only _state; the table shows the new items once rebuild() has run.
    _state.setStored(_context.engine->environmentStore().items());
    rebuild();
}

void EnvironmentPage::consumePendingOpenItem()
{
    // Without a tabs controller there is nowhere a pending item could come from.
    if (!_context.tabs)
        return;
    revealPending(_context.tabs->takePendingEntityKey(SourceTypeEnum::ENVIRONMENT_VARIABLE),
                  [this](const EnvironmentVariableEntity &variable) {
                      // The scope switch of the wanted variable may be off, which would filter the
                      // row out, so it is turned on. The other switch stays as the user left it,
                      // and an unknown scope changes neither.
                      if (variable.userMachineType == QLatin1String("User"))
                          _state.session().setFlag(showUserFlag, true);
                      else if (variable.userMachineType == QLatin1String("Machine"))
                          _state.session().setFlag(showMachineFlag, true);
                  });
}

EnvironmentRow EnvironmentPage::rowOf(const VariablePtr &variable) const
{
    EnvironmentRow row;
    row.key = _state.keyOf(*variable);
    row.variable = variable;
    // The stored scope is shown as it is, without scopeLabel(), so an unexpected scope stays
    // visible in the table.
    row.scope = variable->userMachineType;
    row.name = variable->name;
    row.value = variable->value;
    row.firstDetected = _detectedTexts.format(variable->firstDetected);
    row.note = variable->userNote;
    row.alwaysIgnore = variable->alwaysIgnore;
    return row;
}

QPixmap EnvironmentPage::scopeIcon()
{
    // Drawn on the first request and then reused, since every Scope cell asks for it. The colour
    // is the theme's at that moment and stays until _scopeIcon is cleared.
    if (_scopeIcon.isNull())
        _scopeIcon = globeIcon(AppTheme::secondaryText(this));
    return _scopeIcon;
}

void EnvironmentPage::rebuild()
{
    std::vector<EnvironmentRow> rows;
    rows.reserve(_state.visible().size());
    // These lists gather the cell texts column by column, so that the columns below can be
    // measured against what is really shown.
    QStringList scopes, names, values, detected;
    for (const VariablePtr &variable : _state.visible()) {
        rows.push_back(rowOf(variable));
        scopes << rows.back().scope;
        names << rows.back().name;
        values << rows.back().value;
        detected << rows.back().firstDetected;
    }
    Columns columns([this](int column, bool ascending) {
        // A new sort goes into _state first; the nested rebuild() then reads the visible variables
        // in their new order.
        _state.setSort(column, ascending);
        rebuild();
    });
    // The measured texts leave out the globe and its gap before the text (28).
    columns.add(QStringLiteral("Scope"), std::nullopt, scopes, 8 + 28);
    columns.add(QStringLiteral("Name"), std::nullopt, names);
    columns.add(QStringLiteral("Value"), std::nullopt, values);
    columns.add(QStringLiteral("First detected"), std::nullopt, detected);
    columns.add(QStringLiteral("Always ignore"), std::nullopt, {}, 36);
    columns.add(QStringLiteral("Notes"), 160);
    _table->setColumns(columns.specs());
    _table->setSort(_state.sortColumn(), _state.ascending());
    _model->setRows(std::move(rows));
    // The selection is applied after the rows are in, so its key is matched against the new rows
    // and not the old ones.
    _table->setSelectedKey(_state.selectedKey().value_or(QString()));

    showBusy(_state.isBusy(), {_refresh, _validate, _new}, _model, alwaysIgnoreColumn);
    // The switches can change without a click on the chip, as consumePendingOpenItem() does, so
    // the chips are set from _state on each rebuild.
    _userChip->setChecked(_state.flag(showUserFlag));
    _machineChip->setChecked(_state.flag(showMachineFlag));
    showCount(countText(_state.visible().size(), _state.stored().size()));
}

void EnvironmentPage::refresh()
{
    beginRefresh();
    _context.engine->clearCollecting(PolledSource::environment);
    // The result comes back through onVariablesUpdated(), a failure through the collectionFailed
    // connection made in the constructor.
    _controller->refreshEnvironment(
        this, page_continuation::guarded(this, [this](const List &variables) { onVariablesUpdated(variables); }));
}

void EnvironmentPage::showRowMenu(const VariablePtr &variable, const QPoint &globalPosition)
{
    // The menu answers later, when the rows may have changed, so the variable it was opened for
    // travels with it.
    openMenu(_context.prompts, globalPosition, menuEntries(), variable,
             [this](const VariablePtr &chosenFor, const QString &value) { runMenuChoice(chosenFor, value); });
}

void EnvironmentPage::runMenuChoice(const VariablePtr &variable, const QString &value)
{
    // A value that matches neither entry does nothing.
    if (value == QLatin1String("edit"))
        openEditor(variable);
    else if (value == QLatin1String("remove"))
        confirmAndRemove(variable);
}

void EnvironmentPage::openEditor(const VariablePtr &existing, bool isNew)
{
    // There are three cases: nothing given opens an empty editor, a variable alone edits it, and a
    // variable with isNew set only prefills the editor, so its save creates another variable and
    // leaves the given one.
    const bool creating = isNew || !existing;
    // A new variable replaces nothing; an edited one replaces the variable it was opened for.
    const VariablePtr replaced = creating ? VariablePtr() : existing;
    EnvironmentEditorCallbacks callbacks;
    // The callbacks hold guarded pointers and not the page, because the dialog lives in the
    // window's modal host and may call them after the page is gone.
    callbacks.onSave = [controller = QPointer<EnvironmentController>(_controller),
                        replaced](std::shared_ptr<EnvironmentVariableEntity> edited) {
        return saveThrough(controller, std::move(edited), replaced);
    };
    QPointer<CentralEventProcessor> engine(_context.engine);
    callbacks.findExisting = [engine](const QString &scope, const QString &name) -> std::optional<QString> {
        if (!engine)
            return std::nullopt;
        // The store is read when the editor asks, so variables collected while the dialog is open
        // count too.
        for (const VariablePtr &stored : engine->environmentStore().items()) {
            // Names are compared without regard to case but scopes exactly: "path" in User finds a
            // stored "Path" of User, not the one of Machine. The stored spelling is returned, so
            // the caller can name the variable as it exists.
            if (stored->userMachineType == scope && stored->name.compare(name, Qt::CaseInsensitive) == 0)
                return stored->name;
        }
        return std::nullopt;
    };
    // The dialog gets a copy of the entity, so typing in it leaves the stored object and the table
    // untouched.
    auto *dialog = new EnvironmentEditDialog(existing ? std::optional<EnvironmentVariableEntity>(*existing)
                                                      : std::optional<EnvironmentVariableEntity>(),
                                             creating, std::move(callbacks));
    ModalHost::Options options;
    // A click beside the dialog would otherwise throw away what was typed.
    options.dismissible = false;
    _context.prompts->dialog(this, dialog, options,
                             page_continuation::guarded(this, [this](std::optional<QVariant> answer) {
                                 // Only a true answer reads the store again; false or no answer
                                 // leaves the table alone.
                                 if (answer && answer->toBool())
                                     loadFromStore();
                             }));
}

void EnvironmentPage::confirmAndRemove(const VariablePtr &variable)
{
    // The variable must not be null here. The callback holds its own pointer, which keeps the
    // object alive until the answer comes.
    _context.prompts->confirm(this, removalConfirmation(*variable),
                              page_continuation::guarded(this, [this, variable](std::optional<bool> answer) {
                                  // A dismissed question has no value and counts as "no", just
                                  // like the cancel button.
                                  if (!answer.value_or(false))
                                      return;
                                  const QString key = selectionKey(*variable);
                                  runChange(
                                      _controller->removeVariable(variable),
                                      [this, key] {
                                          // The selection is dropped before the reload, so that
                                          // rebuild() does not ask the table to select a row that
                                          // no longer exists.
                                          forgetSelectionOf(key);
                                          loadFromStore();
                                      },
                                      QStringLiteral("Failed to remove environment variable: "));
                              }));
}

void EnvironmentPage::setVariableAlwaysIgnore(const VariablePtr &variable, bool flag)
{
    // Success only runs the filters again over the items _state already holds; the store is not
    // read a second time.
    runChange(
        _controller->setAlwaysIgnore(variable, flag), [this] { _state.applyFilters(); },
        QStringLiteral("Failed to update always ignore: "));
}

void EnvironmentPage::submitNote(const VariablePtr &variable, const QString &text)
{
    // Leaving the note editor without a change therefore starts no save.
    if (variable->userNote != text)
        saveNote(_controller->setUserNotes(variable, text));
}

void EnvironmentPage::validatePaths()
{
    // A second run may not start while one is going or its report is still open, because each run
    // ends the busy state on its own.
    if (_state.isBusy())
        return;
    _state.beginAction();
    // Shows the busy state before the check, which runs synchronously on this thread.
    rebuild();
    EnvironmentPathValidationReport report;
    try {
        // A checkPaths function in the context takes the place of the controller's check.
        report = _context.checkPaths ? _context.checkPaths() : _controller->validatePaths();
    } catch (...) {
        // Kept because the same error is used twice, for the error report and for the user's
        // message. Busy ends before both, so the controls work again when the message appears.
        const std::exception_ptr error = std::current_exception();
        _state.endAction();
        rebuild();
        QuorvaneAppState::reportUncaughtError(QStringLiteral("Path validation failed"), error);
        messageOnError(QStringLiteral("Failed to validate paths: "))(error);
        return;
    }
    // No report opens for a page that is not shown, so no closing callback would follow and busy
    // has to end here.
    if (!page_continuation::isShown(this)) {
        _state.endAction();
        return;
    }
    ModalHost::Options options;
    // The report holds no input, so a click beside it may close it.
    options.dismissible = true;
    // Busy holds until the report is closed; it ends even when the page was hidden meanwhile.
    _context.prompts->dialog(this, pathValidationReportCard(report), options,
                             [page = QPointer<EnvironmentPage>(this)](std::optional<QVariant>) {
                                 if (!page)
                                     return;
                                 // The answer is ignored: the Close button and a click beside the
                                 // card both end the action in the same way.
                                 page->_state.endAction();
                                 page->rebuild();
                             });
}
