/*
 * Exercises a table widget from outside, through mouse and key events, its public calls and its
 * accessibility interfaces, then checks callbacks, signals, geometry and painted pixels. Rows flow
 * from plain Item values through a keyed model into the table, and per-column specs add labels,
 * widths and sort callbacks. A shared fixture wires model and table in a fixed order and holds the
 * clock that the table reads. Tests put their rows in the model, show the window and only then
 * send input, because hit positions come from the laid-out table. Layout tests also open a
 * preferences store before building the table.
 */
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QtTest>

#include "services/user_preferences.h"
#include "support/views/heard_events.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/notes_field.h"

// The data table as the user meets it: clicks, keys, header drags, resize handles, its own
// scroll bars, the stored layout, the note editor and what a screen reader sees.

namespace tg = table_geometry;
// Lets std::optional<int> travel through QVariant, which the data-driven tests need for their
// addColumn and QFETCH calls. The macro has to stand at global scope, hence its place outside the
// namespace below.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// One table row as plain data. The key is the row's identity across setRows calls and is what
// handlers receive, while the name is what the first column shows and may differ from it.
struct Item {
    QString key;
    QString name;
    bool enabled = true;
    QString note;
};

using Model = KeyedTableModel<Item>;

// Rows read through data(), for the test that only rows near the viewport are asked for.
class RecordingModel : public Model {
public:
    using Model::Model;
    // Mutable because data() is const. Collects row numbers for any role asked, and a test clears
    // it to watch a single repaint.
    mutable QSet<int> readRows;
    QVariant data(const QModelIndex &index, int role) const override
    {
        readRows.insert(index.row());
        return Model::data(index, role);
    }
};

// Column order matters here: 0 is Name, 1 is Enabled and 2 is Notes, matching the labels in
// specs(). Tests pass these numbers to index(), click() and the handlers, so both lists must
// change together. A role that a column does not answer yields an invalid QVariant.
QList<Model::Column> itemColumns()
{
    return {
        {QStringLiteral("Name"), TableCellKind::name,
         [](const Item &item, int role) -> QVariant {
             if (role == Qt::DisplayRole || role == PageTableModel::RowLabelRole)
                 return item.name;
             if (role == Qt::ToolTipRole)
                 return item.name;
             return {};
         }},
        {QStringLiteral("Enabled"), TableCellKind::toggle,
         [](const Item &item, int role) -> QVariant {
             // The switch column carries a text next to its boolean, so a reader can get "On" or
             // "Off" although the cell is painted as a switch.
             if (role == Qt::DisplayRole)
                 return item.enabled ? QStringLiteral("On") : QStringLiteral("Off");
             if (role == PageTableModel::ToggleValueRole)
                 return item.enabled;
             // The model lets the switch be used in every row, so in these tests only the presence
             // of a toggle handler decides whether a toggle is offered.
             if (role == PageTableModel::ToggleEnabledRole)
                 return true;
             return {};
         }},
        {QStringLiteral("Notes"), TableCellKind::notes,
         [](const Item &item, int role) -> QVariant {
             if (role == Qt::DisplayRole || role == PageTableModel::NoteRole)
                 return item.note;
             return {};
         }},
    };
}

// The type parameter lets a test put a subclass such as RecordingModel in place of the plain
// model. It works because the subclass inherits the constructor that takes the key function, the
// equality function and the columns.
template <typename M = Model> std::unique_ptr<M> makeModel()
{
    // The equality function compares the visible fields only. Identity comes from the separate key
    // function, so a row with the same key and a new note counts as the same row with changed
    // content.
    return std::make_unique<M>(
        [](const Item &item) { return item.key; },
        [](const Item &a, const Item &b) { return a.name == b.name && a.enabled == b.enabled && a.note == b.note; },
        itemColumns());
}

// Uses each name as the key as well, so a test can write "Beta" both for the row shown and for the
// key handed to a callback. Names must therefore differ within one list. Rows start enabled and
// without a note.
std::vector<Item> items(const QStringList &names)
{
    std::vector<Item> result;
    for (const QString &name : names)
        result.push_back({name, name, true, {}});
    return result;
}

// Keys and names differ on purpose of lookup: row 3 has the key "key-3" and the name "item 3".
// Even rows are enabled and odd ones are not. No name starts with d or z, which the type-ahead
// scrolling test relies on.
std::vector<Item> numbered(int count)
{
    std::vector<Item> result;
    result.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        result.push_back({QStringLiteral("key-%1").arg(i), QStringLiteral("item %1").arg(i), i % 2 == 0, {}});
    return result;
}

// Gives three columns of 200, 120 and 120 px by default. With the 20 px of side padding that is
// 460 px, so the default 600 px table has no horizontal overflow. Only the first width can be
// varied by the caller.
QList<TableColumnSpec> specs(std::optional<double> firstPreferred = 200)
{
    QList<TableColumnSpec> columns;
    for (const QString &label : {QStringLiteral("Name"), QStringLiteral("Enabled"), QStringLiteral("Notes")}) {
        TableColumnSpec spec;
        spec.label = label;
        spec.preferredWidth = 120;
        columns << spec;
    }
    columns[0].preferredWidth = firstPreferred;
    return columns;
}

// A table over a model, shown at a given size, with exact text widths and a hand clock.
struct Fixture {
    // The default height of 316 px is a 36 px header plus 280 px of rows, exactly ten rows of 28
    // px. Many expected offsets below are worked out from that, so changing the size changes their
    // numbers.
    explicit Fixture(UserPreferences *preferences = nullptr, QSize size = QSize(600, 316))
        : table(QStringLiteral("services"), preferences)
    {
        // Counts 7 px for each character, so measured widths do not depend on the fonts installed
        // on the machine running the tests.
        table.setTextMeasurer([](const QString &text) { return 7.0 * text.size(); });
        // The table reads the time through this pointer to the fixture, so the fixture must stay
        // at one address for as long as the table lives.
        table.setClock([this] { return now; });
        table.setModel(model.get());
        table.setColumns(specs());
        table.resize(size);
    }
    // Waits until the window is exposed, because painting, focus and mouse positions are only
    // meaningful for a window that is really on screen.
    void show()
    {
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
    }
    // The point is in viewport coordinates, so events using it must go to the body's viewport and
    // not to the body or the table. The row has to be scrolled into view for the point to hit it.
    QPoint cellCentre(int row, int column) const
    {
        return table.body()->visualRect(model->index(row, column)).center();
    }
    void click(int row, int column = 0, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(table.body()->viewport(), button, {}, cellCentre(row, column));
    }

    // Declared before the table so that it is destroyed after it: members go in reverse order, and
    // the table holds a bare pointer to this model.
    std::unique_ptr<Model> model = makeModel();
    CustomTable table;
    // Stands still until a test advances it. Two clicks in a row without a change are therefore 0
    // ms apart, however slowly the test runs.
    std::chrono::milliseconds now{10000};
};

// Delivers the event synchronously, so a test can check the result on the next line. The position
// is local to the target and the global one is derived from it. The last argument is the set of
// buttons held after the event, so a release passes NoButton.
void send(QWidget *target, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, target->mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Splits the way into five moves, so that code waiting for a drag distance sees gradual motion
// instead of one jump. From x 100 to x 400 the moves land on 160, 220, 280, 340 and 400. The last
// one reaches the end point before the release.
void drag(QWidget *target, QPointF from, QPointF to)
{
    send(target, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const int steps = 5;
    for (int i = 1; i <= steps; ++i)
        send(target, QEvent::MouseMove, from + (to - from) * i / steps, Qt::LeftButton);
    send(target, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Runs the event loop until the store has opened. A failure aborts the whole run, since a caller
// would otherwise get a store that is not open, and a table with such a store keeps its layout in
// memory only and the layout tests would fail for a misleading reason.
std::unique_ptr<UserPreferences> openPreferences()
{
    auto preferences = std::make_unique<UserPreferences>();
    auto opened = runTask(preferences->initialise());
    if (!QTest::qWaitFor([&] { return opened->done; }))
        qFatal("preferences did not open");
    return preferences;
}

} // namespace

// Qt Test runs the private slots one by one, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Each test declares its ScopedSimRoot first, so it outlives the
// preferences, model and table made after it.
class TestCustomTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- clicks ----

    void clicks_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("secondRow");
        QTest::addColumn<QStringList>("calls");
        // The limit is exclusive: 349 ms still makes a double click and 350 ms does not. The
        // double call comes in addition to the second tap and after it, so the first click never
        // has to wait.
        QTest::newRow("same row 349 ms apart") << 349 << 0 << QStringList{"tap 0", "tap 0", "double 0"};
        QTest::newRow("same row 350 ms apart") << 350 << 0 << QStringList{"tap 0", "tap 0"};
        // The gap is well inside the limit, but the clicks hit different rows, so they stay two
        // single taps.
        QTest::newRow("two rows within 350 ms") << 100 << 1 << QStringList{"tap 0", "tap 1"};
    }
    void clicks()
    {
        QFETCH(int, gapMs);
        QFETCH(int, secondRow);
        QFETCH(QStringList, calls);
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        QStringList seen;
        // The two callbacks of a row spec are the tap and the double tap, in that order. The row
        // number is captured by value because the builder's argument is gone by the time a
        // callback runs.
        f.table.setRowBuilder([&seen](int row) {
            return TableRowSpec{[&seen, row] { seen << QStringLiteral("tap %1").arg(row); },
                                [&seen, row] { seen << QStringLiteral("double %1").arg(row); }};
        });
        f.show();
        f.click(0);
        // Moves the hand clock instead of sleeping, which makes the one-millisecond difference
        // between the first two data rows exact.
        f.now += std::chrono::milliseconds(gapMs);
        f.click(secondRow);
        QCOMPARE(seen, calls);
        QCOMPARE(f.table.shownSelectedRow(), secondRow);
    }

    void rowWithoutTapStillHoversAndTakesTheRightButton()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta"}));
        // An empty row spec has no tap callback, which makes the row deaf to the left button. The
        // right button and hovering must go on working.
        f.table.setRowBuilder([](int) { return TableRowSpec{}; });
        QSignalSpy secondary(&f.table, &CustomTable::rowSecondaryPressed);
        f.show();
        f.click(1);
        // A value of -1 stands for no selected row.
        QCOMPARE(f.table.shownSelectedRow(), -1);
        QTest::mouseMove(f.table.body()->viewport(), f.cellCentre(1, 0));
        QTRY_COMPARE(f.table.body()->hoveredRow(), 1);
        // Sends a press without a release: the signal must come on the press itself, as a context
        // menu expects.
        QTest::mousePress(f.table.body()->viewport(), Qt::RightButton, {}, f.cellCentre(1, 0));
        QCOMPARE(secondary.count(), 1);
        QCOMPARE(secondary.first().at(0).toInt(), 1);
        QCOMPARE(f.table.shownSelectedRow(), 1);   // painted at once
        QCOMPARE(f.table.body()->hoveredRow(), 1); // the hover flag of a painted row is dropped at the next move
    }

    void pageSelectionWinsOverThePaintedOne()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        // The tap does nothing, but it has to be there, since a row without one is not selected by
        // a left click.
        f.table.setRowBuilder([](int) { return TableRowSpec{[] {}, {}}; });
        f.table.setSelectedKey(QStringLiteral("Alpha"));
        f.show();
        f.click(2);
        // The click shows at once over the page's own choice of Alpha. It holds until the page
        // names a key again, as the next step does with Beta.
        QCOMPARE(f.table.shownSelectedRow(), 2);
        f.table.setSelectedKey(QStringLiteral("Beta"));
        QCOMPARE(f.table.shownSelectedRow(), 1);
        // The selection is a key: it follows its item when rows move.
        f.model->setRows(items({"Beta", "Gamma", "Alpha"}));
        QCOMPARE(f.table.shownSelectedRow(), 0);
    }

    void switchCellCallsTheHandlerNotTheRow()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta"}));
        int taps = 0;
        f.table.setRowBuilder([&taps](int) { return TableRowSpec{[&taps] { ++taps; }, {}}; });
        QStringList toggled;
        f.table.setToggleHandler([&toggled](const QString &key, int column, bool value) {
            toggled << QStringLiteral("%1 %2 %3").arg(key).arg(column).arg(value);
        });
        f.show();
        const QRect cell = f.table.body()->visualRect(f.model->index(1, 1));
        // The switch is smaller than its cell, so the click is aimed at the track itself, worked
        // out from the cell narrowed by 5 px on both sides.
        const QRectF track = f.table.toggleRect(cell.adjusted(5, 0, -5, 0));
        QTest::mouseClick(f.table.body()->viewport(), Qt::LeftButton, {}, track.center().toPoint());
        // The handler gets the key, the column and the wanted new value. Beta starts enabled, so
        // the value is false, which arg() writes as 0.
        QCOMPARE(toggled, QStringList{"Beta 1 0"});
        QCOMPARE(taps, 0);
    }

    // ---- type-ahead ----

    void typeAhead_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row"); // -1: not handled
        // The rows are Alpha, beta and Bravo. Finding row 1 for either case of the letter shows
        // that case is ignored, because an exact match on the capital would give Bravo in row 2.
        QTest::newRow("B selects beta") << int(Qt::Key_B) << "b" << 0 << 1;
        QTest::newRow("shifted B too") << int(Qt::Key_B) << "B" << int(Qt::ShiftModifier) << 1;
        QTest::newRow("a digit does nothing") << int(Qt::Key_1) << "1" << 0 << -1;
        QTest::newRow("an accented letter does nothing") << int(Qt::Key_Eacute) << "\u00e9" << 0 << -1;
        // With Ctrl held the key's text is a control character and not a letter, while the Alt row
        // below keeps the plain letter. Both must be refused, so that shortcuts stay free for
        // others.
        QTest::newRow("Ctrl+B does nothing") << int(Qt::Key_B) << "\u0002" << int(Qt::ControlModifier) << -1;
        QTest::newRow("Alt+B does nothing") << int(Qt::Key_B) << "b" << int(Qt::AltModifier) << -1;
    }
    void typeAhead()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "beta", "Bravo"}));
        QSignalSpy selected(&f.table, &CustomTable::typeAheadSelected);
        f.show();
        f.table.body()->setFocus();
        for (int press = 0; press < 2; ++press) {
            // Built by hand so that key, text and modifiers are exactly those of the data row, and
            // so that the accepted flag can be read after delivery. An event starts out accepted,
            // so false means that the table turned it down.
            QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
            QApplication::sendEvent(f.table.body(), &event);
            QCOMPARE(event.isAccepted(), row >= 0);
        }
        // Pressing the key again finds the same row: the search starts at the top.
        QCOMPARE(selected.count(), row >= 0 ? 2 : 0);
        if (row >= 0) {
            QCOMPARE(selected.last().at(0).toInt(), row);
            QCOMPARE(f.table.shownSelectedRow(), row);
        }
    }

    void typeAheadScrollsTheRowToTheBottomEdge()
    {
        ScopedSimRoot root;
        Fixture f; // 316 px high: a 280 px viewport of rows
        std::vector<Item> rows = numbered(100);
        rows[3].name = QStringLiteral("delta");
        rows[50].name = QStringLiteral("zulu");
        f.model->setRows(rows);
        f.show();
        // Pins the height that the offsets below are computed from. If the header or the row
        // height changes, this line fails first.
        QCOMPARE(f.table.rowsViewportHeight(), 280.0);
        f.table.setVerticalOffset(1000);
        // Row 3 ends at 4 * 28 = 112 px, which is less than the 280 px viewport, so aligning it
        // with the bottom edge would need a negative offset and the result stops at 0.
        QVERIFY(f.table.typeAhead(QStringLiteral("d")));
        QCOMPARE(f.table.verticalOffset(), 0.0);
        QVERIFY(f.table.typeAhead(QStringLiteral("z")));
        // Row 50 ends at 51 * 28 = 1428 px. Less the viewport of 280 px that gives 1148, which
        // puts the row against the bottom edge.
        QCOMPARE(f.table.verticalOffset(), 51 * 28.0 - 280);
    }

    void typingIntoANoteNeverTriggersTypeAhead()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "beta"}));
        QSignalSpy selected(&f.table, &CustomTable::typeAheadSelected);
        f.show();
        // Column 2 holds the notes, and a click there opens the editor for that row.
        f.click(0, 2);
        NotesField *field = f.table.openNoteEditor();
        QVERIFY(field);
        // Focus can arrive a little after the editor opens, so the test polls. Typing earlier
        // could send the keys to the table, where "b" would select beta.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("bab"));
        QCOMPARE(field->text(), QStringLiteral("bab"));
        QCOMPARE(selected.count(), 0);
    }

    // ---- header ----

    void headerClickSorts_data()
    {
        QTest::addColumn<std::optional<int>>("sortColumn");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("expected");
        // Each row gives the sorted column, its present direction and the direction expected after
        // a click on column 1. Only a click on the column already sorted ascending asks for
        // descending.
        QTest::newRow("another column sorts ascending") << std::optional<int>(0) << false << true;
        QTest::newRow("the sorted column turns around") << std::optional<int>(1) << true << false;
        QTest::newRow("descending turns ascending") << std::optional<int>(1) << false << true;
        QTest::newRow("unsorted sorts ascending") << std::optional<int>() << true << true;
    }
    void headerClickSorts()
    {
        QFETCH(std::optional<int>, sortColumn);
        QFETCH(bool, ascending);
        QFETCH(bool, expected);
        ScopedSimRoot root;
        Fixture f;
        QList<TableColumnSpec> columns = specs();
        QList<std::pair<int, bool>> sorts;
        for (TableColumnSpec &column : columns)
            column.onSort = [&sorts](int index, bool up) { sorts << std::pair(index, up); };
        // Replaces the columns set by the fixture, as those have no sort callback.
        f.table.setColumns(columns);
        f.table.setSort(sortColumn, ascending);
        f.show();
        const QPoint centre = f.table.header()->slotRect(1).center().toPoint();
        QTest::mouseClick(f.table.header(), Qt::LeftButton, {}, centre);
        // The click must ask exactly once. The callback only records the request, so the table's
        // own sort state is still what setSort gave it.
        QCOMPARE(sorts.size(), 1);
        QCOMPARE(sorts.first(), std::pair(1, expected));
    }

    void draggingAHeaderMovesTheColumnAndStoresTheOrderOnce()
    {
        ScopedSimRoot root;
        auto preferences = openPreferences();
        Fixture f(preferences.get());
        int sorts = 0;
        QList<TableColumnSpec> columns = specs();
        for (TableColumnSpec &column : columns)
            column.onSort = [&sorts](int, bool) { ++sorts; };
        f.table.setColumns(columns);
        QSignalSpy stored(&f.table, &CustomTable::layoutStored);
        f.show();
        CustomTableHeader *header = f.table.header();
        // Name is dropped on Notes and lands in front of it, not behind: the order 0, 1, 2 becomes
        // 1, 0, 2.
        drag(header, header->slotRect(0).center(), header->slotRect(2).center());
        QCOMPARE(f.table.displayOrder(), (QList<int>{1, 0, 2}));
        QCOMPARE(stored.count(), 1);
        QCOMPARE(sorts, 0); // a drag is no click
        // The store is written asynchronously, so its content is polled, while the signal above
        // can be counted at once. The order is kept as labels and not as column numbers.
        QTRY_COMPARE(preferences->columnOrderFor(QStringLiteral("services")),
                     (QStringList{"Enabled", "Name", "Notes"}));
        // Dropped onto itself: refused, nothing stored.
        drag(header, header->slotRect(1).center(), header->slotRect(1).center() + QPointF(12, 0));
        QCOMPARE(f.table.displayOrder(), (QList<int>{1, 0, 2}));
        QCOMPARE(stored.count(), 1);
        // The columns of the rows follow the header.
        QCOMPARE(f.table.body()->horizontalHeader()->visualIndex(1), 0);
    }

    // ---- resizing ----

    void resizeHandleClampsAndStoresOnceOnRelease_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("width");
        // The first column starts at 200 px. A drag of -500 would give -300 and stops at 56, one
        // of 1500 would give 1700 and stops at 1200, and one of 40 gives 240.
        QTest::newRow("left beyond the minimum stops at 56") << -500.0 << 56.0;
        QTest::newRow("right beyond the maximum stops at 1200") << 1500.0 << 1200.0;
        QTest::newRow("a modest drag") << 40.0 << 240.0;
    }
    void resizeHandleClampsAndStoresOnceOnRelease()
    {
        QFETCH(double, dx);
        QFETCH(double, width);
        ScopedSimRoot root;
        auto preferences = openPreferences();
        Fixture f(preferences.get());
        QSignalSpy stored(&f.table, &CustomTable::layoutStored);
        f.show();
        // The first column's edge: 10 + its width of 200.
        const QPointF edge(210, 18);
        // The events go to the layer with the resize handles. The edge lies at half the height of
        // the 36 px header.
        QWidget *handles = f.table.resizeHandles();
        // The ten moves are measured from the press point, so the last one stands at the full
        // distance. The width has to follow while the button is down, and only the release may
        // store it.
        send(handles, QEvent::MouseButtonPress, edge, Qt::LeftButton);
        for (int i = 1; i <= 10; ++i)
            send(handles, QEvent::MouseMove, edge + QPointF(dx * i / 10, 0), Qt::LeftButton);
        QCOMPARE(f.table.columnWidths().first(), width);
        QCOMPARE(stored.count(), 0); // nothing is written while the handle is held
        send(handles, QEvent::MouseButtonRelease, edge + QPointF(dx, 0), Qt::NoButton);
        QCOMPARE(stored.count(), 1);
        QTRY_COMPARE(preferences->columnWidthsFor(QStringLiteral("services")).value(QStringLiteral("Name")), width);
    }

    void resetOfTheDefaultsReturnsAnOpenTableToItsDeclaredLayout()
    {
        ScopedSimRoot root;
        auto preferences = openPreferences();
        Fixture f(preferences.get());
        f.table.setColumns(specs(220));
        f.show();
        QCOMPARE(f.table.columnWidths().first(), 220.0);
        // Goes from 220 to 300 px. The resize itself changes only what is shown, and finishResize
        // marks the end of the gesture, as releasing the handle does.
        f.table.resizeColumnBy(0, 80);
        f.table.finishResize(0);
        QVERIFY(f.table.dropColumn(2, 0));
        QCOMPARE(f.table.columnWidths().first(), 300.0);
        // The table stays open while the store is reset, so it must take the change up by itself.
        // It has to return to the declared 220 px and not to some built-in width.
        auto reset = runTask(preferences->resetAppDefaults());
        QTRY_VERIFY(reset->done);
        QVERIFY(!reset->failed());
        QCOMPARE(f.table.columnWidths().first(), 220.0);
        QCOMPARE(f.table.displayOrder(), (QList<int>{0, 1, 2}));
    }

    void storedLayoutIsReadBackAndRenamedColumnsLoseIt()
    {
        ScopedSimRoot root;
        auto preferences = openPreferences();
        runTask(preferences->setColumnWidth(QStringLiteral("services"), QStringLiteral("Notes"), 333));
        auto order = runTask(preferences->setColumnOrder(QStringLiteral("services"), {"Notes", "Name", "Enabled"}));
        QTRY_VERIFY(order->done);
        // Built after the order has been stored, because the constructor's setColumns call is
        // where the table picks up its saved layout.
        Fixture f(preferences.get());
        QCOMPARE(f.table.columnWidths().last(), 333.0);
        // The stored labels Notes, Name and Enabled become the column numbers 2, 0 and 1.
        QCOMPARE(f.table.displayOrder(), (QList<int>{2, 0, 1}));
        QList<TableColumnSpec> renamed = specs();
        // The layout is looked up by label, so the new label finds neither the 333 px nor a place
        // at the front. The column falls back to its declared 120 px and comes last again.
        renamed[2].label = QStringLiteral("Note");
        f.table.setColumns(renamed);
        QCOMPARE(f.table.columnWidths().last(), 120.0);
        QCOMPARE(f.table.displayOrder(), (QList<int>{0, 1, 2}));
    }

    void withoutPreferencesTheLayoutStaysInMemory()
    {
        ScopedSimRoot root;
        // Passing a store that is not open is different from passing none. The table must still
        // resize and reorder, but it must not report a layout as stored.
        UserPreferences closed; // never initialised
        Fixture f(&closed);
        QSignalSpy stored(&f.table, &CustomTable::layoutStored);
        f.table.resizeColumnBy(0, 50);
        f.table.finishResize(0);
        QVERIFY(f.table.dropColumn(0, 2));
        QCOMPARE(f.table.columnWidths().first(), 250.0);
        QCOMPARE(stored.count(), 0);
    }

    // ---- text cells ----

    // A long text shows on one line ending in an ellipsis, never as two half-lines cut off by
    // the row; its own line breaks count as blanks.
    void longTextIsOneElidedLine_data()
    {
        QTest::addColumn<QString>("note");
        QTest::newRow("words") << QStringLiteral("keeps the vendor tools up to date every night and reports back");
        QTest::newRow("line breaks") << QStringLiteral("first line\nsecond line\nthird line of the note");
    }
    void longTextIsOneElidedLine()
    {
        QFETCH(QString, note);
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows({{QStringLiteral("a"), QStringLiteral("a"), true, note}});
        f.show();
        QApplication::processEvents();
        const QRect cell = f.table.body()->visualRect(f.model->index(0, 2));
        QVERIFY(cell.isValid());
        // Grabs only the rectangle of the notes cell, so text and lines of neighbouring cells
        // cannot count as ink.
        const QImage image = f.table.body()->viewport()->grab(cell).toImage();
        // A pixel next to the corner serves as the background colour, which keeps the test
        // independent of the theme.
        const QColor background = image.pixelColor(1, 1);
        // These start values are the wrong way round, so the first ink pixel sets both. If none is
        // found, bottom stays at -1 and the check below reports an empty cell.
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The margin skips soft edges and faint tints, so that only clearly visible
                // strokes widen the range.
                if (std::abs(pixel.lightness() - background.lightness()) > 60) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        QVERIFY2(bottom >= 0, "the cell shows nothing");
        const QFont font = f.table.body()->font();
        QFont cellFont = font;
        cellFont.setPixelSize(13);
        // One line of text has less ink from top to bottom than the height of its font. Two lines,
        // even cut off by the row, would reach further.
        QVERIFY2(bottom - top < QFontMetrics(cellFont).height(),
                 qPrintable(QString("ink from y %1 to %2 in a cell of %3").arg(top).arg(bottom).arg(image.height())));
    }

    // ---- scrolling ----

    void onlyRowsNearTheViewportAreRead()
    {
        ScopedSimRoot root;
        // The fixture holds the plain model, so this test builds its own table. The model comes
        // first in order to outlive it.
        auto model = makeModel<RecordingModel>();
        model->setRows(numbered(10000));
        CustomTable table(QStringLiteral("services"), nullptr);
        table.setModel(model.get());
        table.setColumns(specs());
        table.resize(600, 636);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QApplication::processEvents();
        // Setting up and showing the table read rows as well. Clearing here leaves only what a
        // single repaint asks for.
        model->readRows.clear();
        table.body()->viewport()->repaint();
        QVERIFY(!model->readRows.isEmpty());
        // A table of 636 px leaves 600 px for rows, about 22 rows of 28 px. The limit of 40 leaves
        // room for some rows read ahead, yet is far below the 10000 present. The check before this
        // one makes sure the set is not empty, which max_element needs.
        QVERIFY2(*std::max_element(model->readRows.begin(), model->readRows.end()) < 40,
                 "rows far below the viewport were read");
        model->readRows.clear();
        // Puts row 5000 at the top edge, so roughly rows 5000 to 5021 are in view. The accepted
        // range adds a few rows on both sides.
        table.setVerticalOffset(5000 * 28);
        table.body()->viewport()->repaint();
        for (int row : std::as_const(model->readRows))
            QVERIFY2(row >= 4990 && row <= 5030, qPrintable(QStringLiteral("row %1 was read").arg(row)));
    }

    void scrollBarsAppearWithOverflow()
    {
        ScopedSimRoot root;
        Fixture f(nullptr, QSize(300, 316)); // 200 + 120 + 120 + 20 > 300
        f.model->setRows(numbered(5));
        f.show();
        QVERIFY(f.table.horizontalBar()->isVisible());
        QVERIFY(!f.table.verticalBar()->isVisible());
        // The horizontal bar takes 15 px from the rows, leaving 265 px. Five rows need 140 px, so
        // no vertical bar is due yet.
        QCOMPARE(f.table.rowsViewportHeight(), 316.0 - 36 - 15);
        f.model->setRows(numbered(1000));
        QTRY_VERIFY(f.table.verticalBar()->isVisible());
        QTRY_VERIFY(f.table.verticalBar()->thumb());
        const auto thumb = f.table.verticalBar()->thumb();
        // With 1000 rows the content is 28000 px high. A thumb in true proportion to the 265 px
        // viewport would be under 3 px, so the minimum of 8 px applies.
        QCOMPARE(thumb->length, 8.0);
        QVERIFY(f.table.horizontalBar()->thumb()->length >= 30);
    }

    void pressingTheStripPagesAndTheThumbDoesNot()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(numbered(1000));
        f.show();
        OverflowBar *bar = f.table.verticalBar();
        QTRY_VERIFY(bar->isVisible());
        // The offset is still 0, so the short thumb sits at the top and a press at y 200 hits the
        // strip below it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(7, 200));
        // A page on the strip is nine tenths of the viewport: 0.9 * 280 = 252 px. Some of the old
        // rows stay visible for orientation.
        QCOMPARE(f.table.verticalOffset(), std::round(0.9 * f.table.rowsViewportHeight()));
        const double before = f.table.verticalOffset();
        // Read again after paging, because the thumb has moved with the offset.
        const auto thumb = bar->thumb();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(7, int(thumb->offset + thumb->length / 2)));
        QCOMPARE(f.table.verticalOffset(), before);
    }

    void savedOffsetIsRestoredOnceAndLimited()
    {
        ScopedSimRoot root;
        Fixture f;
        // Asks for more than 100 rows can give. The wish has to wait until there are rows, since
        // an empty table can only stand at 0.
        f.table.setInitialOffset(5000);
        f.show();
        QApplication::processEvents();
        QVERIFY(!f.table.restored()); // nothing to scroll yet: the next rows try again
        f.model->setRows(numbered(100));
        QTRY_VERIFY(f.table.restored());
        // 100 rows are 2800 px high, so the furthest offset is 2800 - 280 = 2520, and the saved
        // 5000 is cut down to it.
        QCOMPARE(f.table.verticalOffset(), 100 * 28.0 - 280);
        f.table.setVerticalOffset(0);
        // 200 rows could now hold an offset of 5000, as their limit is 5320. Staying at 0 shows
        // that the saved value is used once and does not pull the user back later.
        f.model->setRows(numbered(200));
        QApplication::processEvents();
        QCOMPARE(f.table.verticalOffset(), 0.0);
    }

    // ---- notes ----

    void noteEditorSurvivesACollectionThatReplacesEveryRow()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        QStringList submitted;
        f.table.setNoteSubmitter(
            [&submitted](const QString &key, const QString &text) { submitted << key + QStringLiteral("=") + text; });
        f.show();
        f.click(1, 2);
        // The pointer is kept to check below that the very same widget survives. A new editor with
        // the same text would lose the cursor and the focus.
        NotesField *field = f.table.openNoteEditor();
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("keep me"));

        // A collection: every row a new object, the order turned round, one row more, and
        // Beta's stored note changed behind the user's back.
        std::vector<Item> next = items({"Delta", "Gamma", "Beta", "Alpha"});
        next[2].note = QStringLiteral("stored elsewhere");
        f.model->setRows(next);
        // Beta has moved from row 1 to row 2. The editor follows the key, and the text typed so
        // far wins over the note that came with the new rows.
        QCOMPARE(f.table.openNoteEditor(), field);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->text(), QStringLiteral("keep me"));
        QVERIFY(submitted.isEmpty());

        QTest::keyClick(field, Qt::Key_Return);
        // Only Enter hands the note over, once, and under the key of the row where the editing
        // began.
        QCOMPARE(submitted, QStringList{"Beta=keep me"});
    }

    void noteIsHandedOverBeforeItsRowGoes()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        QStringList submitted;
        // Runs while setRows is still at work. Looking the key up in the model from inside the
        // callback is what proves the order: first the note, then the removal.
        f.table.setNoteSubmitter([&](const QString &key, const QString &text) {
            // The row is still there when the note is handed over.
            QVERIFY(f.model->rowOfKey(key) >= 0);
            submitted << key + QStringLiteral("=") + text;
        });
        f.show();
        f.click(1, 2);
        QTRY_VERIFY(f.table.openNoteEditor() && f.table.openNoteEditor()->hasFocus());
        QTest::keyClicks(f.table.openNoteEditor(), QStringLiteral("gone soon"));
        f.model->setRows(items({"Alpha", "Gamma"}));
        // Checked without waiting, because the note has to be handed over within the setRows call.
        // The editor itself may disappear a little later, so that is polled.
        QCOMPARE(submitted, QStringList{"Beta=gone soon"});
        QTRY_VERIFY(!f.table.openNoteEditor());
    }

    void noteIsHandedOverWhenItsRowScrollsOut()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(numbered(100));
        QStringList submitted;
        f.table.setNoteSubmitter(
            [&submitted](const QString &key, const QString &text) { submitted << key + QStringLiteral("=") + text; });
        f.show();
        f.click(0, 2);
        QTRY_VERIFY(f.table.openNoteEditor() && f.table.openNoteEditor()->hasFocus());
        QTest::keyClicks(f.table.openNoteEditor(), QStringLiteral("first"));
        // Row 0 ends at 28 px, so it is far above the viewport at this offset. Scrolling away
        // counts as leaving the field, and the text is submitted, not dropped.
        f.table.setVerticalOffset(2000);
        QCOMPARE(submitted, QStringList{"key-0=first"});
        QTRY_VERIFY(!f.table.openNoteEditor());
    }

    void escapeDropsTheTypedNote()
    {
        ScopedSimRoot root;
        Fixture f;
        std::vector<Item> rows = items({"Alpha"});
        rows[0].note = QStringLiteral("old");
        f.model->setRows(rows);
        QStringList submitted;
        f.table.setNoteSubmitter([&submitted](const QString &key, const QString &text) { submitted << key + text; });
        f.show();
        f.click(0, 2);
        QTRY_VERIFY(f.table.openNoteEditor() && f.table.openNoteEditor()->hasFocus());
        // The editor opens with the stored note, so the typed text is appended to it. Escape must
        // then leave the stored note alone, which shows as no submission at all.
        QCOMPARE(f.table.openNoteEditor()->text(), QStringLiteral("old"));
        QTest::keyClicks(f.table.openNoteEditor(), QStringLiteral(" and new"));
        QTest::keyClick(f.table.openNoteEditor(), Qt::Key_Escape);
        QTRY_VERIFY(!f.table.openNoteEditor());
        QVERIFY(submitted.isEmpty());
    }

    // ---- accessibility ----

    // ---- keys ----

    void keysMoveTheSelection_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // 30 rows of 28 px under a 280-px viewport: a page is 9 rows, one less than fits.
        QTest::newRow("Down without a selection takes the first row") << -1 << int(Qt::Key_Down) << 0;
        QTest::newRow("Down") << 3 << int(Qt::Key_Down) << 4;
        QTest::newRow("Down on the last row stays") << 29 << int(Qt::Key_Down) << 29;
        QTest::newRow("Up") << 3 << int(Qt::Key_Up) << 2;
        QTest::newRow("Up on the first row stays") << 0 << int(Qt::Key_Up) << 0;
        // From row 3 a page of 9 leads to row 12. From row 25 it would lead to 34 and stops at 29,
        // and upwards from row 3 it would go below 0 and stops at 0.
        QTest::newRow("Page Down") << 3 << int(Qt::Key_PageDown) << 12;
        QTest::newRow("Page Down stops at the last row") << 25 << int(Qt::Key_PageDown) << 29;
        QTest::newRow("Page Up stops at the first row") << 3 << int(Qt::Key_PageUp) << 0;
        QTest::newRow("End") << 3 << int(Qt::Key_End) << 29;
        QTest::newRow("Home") << 20 << int(Qt::Key_Home) << 0;
    }
    void keysMoveTheSelection()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(numbered(30));
        f.show();
        if (from >= 0)
            f.table.keySelectRow(from);
        // Created after the starting row has been selected, so it counts only what the key does.
        QSignalSpy chosen(&f.table, &CustomTable::typeAheadSelected);
        f.table.body()->setFocus();
        QTest::keyClick(f.table.body(), Qt::Key(key));
        QCOMPARE(f.table.shownSelectedRow(), to);
        // For a key that leaves the selection where it is, the signal is left unchecked. The
        // selected row and its place on screen are checked in either case.
        if (to != from) {
            QCOMPARE(chosen.count(), 1);
            QCOMPARE(chosen.first().at(0).toInt(), to);
        }
        // The row chosen is on screen.
        const QRect band = f.table.rowRect(to);
        QVERIFY2(band.top() >= 0 && band.bottom() < f.table.body()->viewport()->height() + 1,
                 qPrintable(QStringLiteral("row %1 at %2").arg(to).arg(band.top())));
    }

    void keysOpenMenuToggleAndEditTheSelectedRow()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        QStringList seen;
        // Records taps, double taps and toggles in one list, so the test also sees their order and
        // notices a call that should not have come.
        f.table.setRowBuilder([&seen](int row) {
            return TableRowSpec{[&seen, row] { seen << QStringLiteral("tap %1").arg(row); },
                                [&seen, row] { seen << QStringLiteral("double %1").arg(row); }};
        });
        f.table.setToggleHandler([&seen](const QString &key, int column, bool value) {
            seen << QStringLiteral("toggle %1 %2 %3").arg(key).arg(column).arg(value);
        });
        QSignalSpy menus(&f.table, &CustomTable::rowSecondaryPressed);
        f.show();
        CustomTableBody *body = f.table.body();
        body->setFocus();
        // Nothing selected: the keys that act on a row do nothing.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Menu})
            QTest::keyClick(body, key);
        QVERIFY(seen.isEmpty());
        QCOMPARE(menus.count(), 0);

        // The first Down takes row 0 and the second row 1, which is Beta.
        QTest::keyClick(body, Qt::Key_Down);
        QTest::keyClick(body, Qt::Key_Down);
        QTest::keyClick(body, Qt::Key_Return);
        // Return does what a double click does, so both callbacks run, the tap first.
        QCOMPARE(seen, (QStringList{"tap 1", "double 1"}));
        seen.clear();
        QTest::keyClick(body, Qt::Key_Space);
        // Space acts on the switch of the selected row, though no cell was chosen: column 1 is the
        // toggle column. Beta is on, so the new value is 0.
        QCOMPARE(seen, QStringList{"toggle Beta 1 0"});

        // The menu key and Shift+F10 open the row's menu at the row.
        QTest::keyClick(body, Qt::Key_Menu);
        QTest::keyClick(body, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(menus.count(), 2);
        const QRect row = f.table.rowRect(1);
        // The signal carries a point in global coordinates, so the row's rectangle is moved from
        // the viewport to the screen before the two are compared.
        const QRect onScreen(body->viewport()->mapToGlobal(row.topLeft()), row.size());
        for (const QList<QVariant> &menu : menus) {
            QCOMPARE(menu.at(0).toInt(), 1);
            QVERIFY(onScreen.contains(menu.at(1).toPoint()));
        }

        // F2 opens the row's note; leaving it with Enter hands the keyboard back to the rows.
        QTest::keyClick(body, Qt::Key_F2);
        NotesField *note = f.table.openNoteEditor();
        QVERIFY(note);
        QTRY_VERIFY(note->hasFocus());
        QTest::keyClicks(note, "typed");
        // Keys the field leaves unused do not move the rows under it.
        QTest::keyClick(note, Qt::Key_Down);
        // Beta is still selected: Down was pressed in a one-line field that has no use for it, and
        // it must not reach the table behind.
        QCOMPARE(f.table.shownSelectedRow(), 1);
        QTest::keyClick(note, Qt::Key_Return);
        QTRY_VERIFY(!f.table.openNoteEditor());
        QTRY_VERIFY(body->hasFocus());
    }

    void headerSortsFromTheKeyboard()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta"}));
        QList<TableColumnSpec> columns = specs();
        QStringList sorts;
        for (TableColumnSpec &column : columns)
            column.onSort = [&sorts](int index, bool ascending) {
                sorts << QStringLiteral("%1 %2").arg(index).arg(ascending ? "up" : "down");
            };
        f.table.setColumns(columns);
        f.table.setSort(1, true);
        f.show();
        CustomTableHeader *header = f.table.header();
        // The header has a current column of its own for the keyboard. Right moves it from the
        // first column to column 1, and End moves it to the last one.
        header->setFocus(Qt::TabFocusReason);
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Space);
        QTest::keyClick(header, Qt::Key_End);
        QTest::keyClick(header, Qt::Key_Return);
        // Column 1 was sorted ascending, so Space turns it round. Column 2 was not sorted, so
        // Return starts it ascending. Both keys do the same thing as a click.
        QCOMPARE(sorts, (QStringList{"1 down", "2 up"}));
        // The header comes before the rows in the Tab order.
        QCOMPARE(header->nextInFocusChain(), static_cast<QWidget *>(f.table.body()));
    }

    // ---- screen readers ----

    void screenReadersHearTheSelectedRow()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta", "Gamma"}));
        f.table.setAccessibleName(QStringLiteral("Services"));
        f.show();
        CustomTableBody *body = f.table.body();
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(body);
        QCOMPARE(rows->role(), QAccessible::Table);
        QCOMPARE(rows->text(QAccessible::Name), QStringLiteral("Services"));
        QAccessibleTableInterface *grid = rows->tableInterface();
        QVERIFY(grid->selectedRows().isEmpty());

        // Has to exist before the keys are pressed, as it is asked further down for the events
        // they raised.
        Listening listening;
        body->setFocus();
        QTest::keyClick(body, Qt::Key_Down);
        QTest::keyClick(body, Qt::Key_Down);
        QCOMPARE(grid->selectedRows(), QList<int>{1});
        QCOMPARE(grid->selectedCellCount(), 3);
        QAccessibleInterface *selected = grid->cellAt(1, 0);
        QVERIFY(selected->state().selected);
        QVERIFY(selected->state().focused);
        QVERIFY(!grid->cellAt(0, 0)->state().selected);
        // Compares pointers: asking again for the same cell must give the same interface object,
        // or a reader would lose track of the focused cell.
        QCOMPARE(rows->focusChild(), selected);
        const int child = rows->indexOfChild(selected);
        // Children are numbered row by row without the headers: row 1 times 3 columns plus column
        // 0 is 3. The events below carry the same number.
        QCOMPARE(child, 3);
        QCOMPARE(rows->child(child), selected);
        QVERIFY(listening.has(QAccessible::Selection, body, child));
        QVERIFY(listening.has(QAccessible::Focus, body, child));

        // A reader can choose a row itself.
        QSignalSpy chosen(&f.table, &CustomTable::typeAheadSelected);
        // Goes through the same path as the keys, so the page hears of the choice by the same
        // signal.
        QVERIFY(grid->selectRow(2));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(grid->selectedRows(), QList<int>{2});
    }

    void screenReadersSeeTheColumnsInTheOrderShown()
    {
        ScopedSimRoot root;
        Fixture f;
        f.show();
        // Empty, the table still names its columns.
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(f.table.body());
        QAccessibleTableInterface *grid = rows->tableInterface();
        QAccessibleInterface *header = QAccessible::queryAccessibleInterface(f.table.header());
        QCOMPARE(grid->rowCount(), 0);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(header->childCount(), 3);
        QCOMPARE(header->child(2)->role(), QAccessible::ColumnHeader);
        // Nothing has been moved yet, so the shown order is still the declared one and position 2
        // is Notes.
        QCOMPARE(header->child(2)->text(QAccessible::Name), QStringLiteral("Notes"));

        f.model->setRows(items({"Alpha", "Beta"}));
        QCOMPARE(grid->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("Beta"));
        // Name dragged onto Notes: Enabled, Name, Notes, on screen and to the reader alike.
        QVERIFY(f.table.dropColumn(0, 2));
        // From here on the column arguments are positions on screen and not model columns:
        // position 0 is model column 1 and position 1 is model column 0.
        QCOMPARE(grid->columnDescription(0), QStringLiteral("Enabled"));
        QCOMPARE(grid->columnDescription(1), QStringLiteral("Name"));
        QCOMPARE(grid->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("Beta"));
        QCOMPARE(grid->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("On"));
        QCOMPARE(grid->cellAt(1, 1)->tableCellInterface()->columnIndex(), 1);
        QCOMPARE(header->child(0)->text(QAccessible::Name), QStringLiteral("Enabled"));
        // The cell must point to the header object standing above it after the move, not to the
        // one at its old place.
        QCOMPARE(grid->cellAt(1, 1)->tableCellInterface()->columnHeaderCells().value(0), header->child(1));
        const QRect nameHeader = header->child(1)->rect();
        const QRect nameCell = grid->cellAt(1, 1)->rect();
        // Both rectangles are in screen coordinates, so equal left edges mean that header and cell
        // line up where the user sees them.
        QCOMPARE(nameHeader.left(), nameCell.left());
    }

    void cellAndHeaderActionsDoWhatTheyOffer()
    {
        ScopedSimRoot root;
        Fixture f;
        f.model->setRows(items({"Alpha", "Beta"}));
        QStringList seen;
        f.table.setRowBuilder([&seen](int row) {
            return TableRowSpec{[&seen, row] { seen << QStringLiteral("tap %1").arg(row); },
                                [&seen, row] { seen << QStringLiteral("double %1").arg(row); }};
        });
        QList<TableColumnSpec> columns = specs();
        // Only the first column gets a sort callback. The others serve further down as headers
        // that cannot be pressed.
        columns[0].onSort = [&seen](int index, bool ascending) {
            seen << QStringLiteral("sort %1 %2").arg(index).arg(ascending);
        };
        f.table.setColumns(columns);
        QSignalSpy menus(&f.table, &CustomTable::rowSecondaryPressed);
        f.show();
        QAccessibleTableInterface *grid = QAccessible::queryAccessibleInterface(f.table.body())->tableInterface();
        QAccessibleInterface *header = QAccessible::queryAccessibleInterface(f.table.header());
        const auto actions = [](QAccessibleInterface *a) { return a->actionInterface()->actionNames(); };
        using A = QAccessibleActionInterface;

        // Without a toggle handler the switch is disabled: no Toggle that would do nothing.
        QVERIFY(!actions(grid->cellAt(0, 1)).contains(A::toggleAction()));
        QVERIFY(!actions(grid->cellAt(0, 1)).contains(A::pressAction()));
        // The cell is fetched again after the handler is set, and its offered actions are expected
        // to follow the table's present state.
        f.table.setToggleHandler([&seen](const QString &key, int, bool value) {
            seen << QStringLiteral("toggle %1 %2").arg(key).arg(value);
        });
        QAccessibleInterface *toggle = grid->cellAt(0, 1);
        QVERIFY(toggle->state().checkable);
        QVERIFY(toggle->state().checked);
        toggle->actionInterface()->doAction(A::toggleAction());
        // Pressing an ordinary cell equals Return on its row, so the tap and the double tap both
        // run.
        grid->cellAt(1, 0)->actionInterface()->doAction(A::pressAction());
        grid->cellAt(0, 0)->actionInterface()->doAction(A::showMenuAction());
        header->child(0)->actionInterface()->doAction(A::pressAction());
        // The calls come back in the order of the actions. The menu action leaves no entry here,
        // because it arrives as a signal and is counted separately.
        QCOMPARE(seen, (QStringList{"toggle Alpha 0", "tap 1", "double 1", "sort 0 1"}));
        QCOMPARE(menus.count(), 1);
        QCOMPARE(menus.first().at(0).toInt(), 0);
        // An unsortable header offers nothing to press.
        QVERIFY(actions(header->child(1)).isEmpty());
        // The direction is told in the header's description, so its name stays the plain column
        // label.
        f.table.setSort(0, false);
        QCOMPARE(header->child(0)->text(QAccessible::Description), QStringLiteral("Sorted descending"));

        // The notes cell's press opens its editor.
        grid->cellAt(1, 2)->actionInterface()->doAction(A::pressAction());
        QVERIFY(f.table.openNoteEditor());

        // A row that ignores clicks offers no press.
        f.table.setRowBuilder([](int) { return TableRowSpec{}; });
        QVERIFY(!actions(grid->cellAt(0, 0)).contains(A::pressAction()));
        QVERIFY(actions(grid->cellAt(0, 0)).contains(A::showMenuAction()));
    }

    void screenReadersSeeRowsCellsAndHeaders()
    {
        ScopedSimRoot root;
        Fixture f;
        std::vector<Item> rows = items({"Alpha", "Beta"});
        rows[1].enabled = false;
        // The note looks like markup and must be read out character by character, tags included.
        rows[1].note = QStringLiteral("<b>not bold</b>");
        f.model->setRows(rows);
        f.show();
        QAccessibleInterface *body = QAccessible::queryAccessibleInterface(f.table.body());
        QVERIFY(body);
        QAccessibleTableInterface *grid = body->tableInterface();
        QVERIFY(grid);
        QCOMPARE(grid->rowCount(), 2);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("Beta"));
        // The switch is painted, and still reads as its text.
        QCOMPARE(grid->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("Off"));
        QCOMPARE(grid->cellAt(1, 2)->text(QAccessible::Name), QStringLiteral("<b>not bold</b>"));
        QCOMPARE(grid->columnDescription(1), QStringLiteral("Enabled"));
        // These parts are drawn by the table itself and have no text of their own to fall back on,
        // so each needs a name. The class name in the message tells which one lacks it.
        for (QWidget *control :
             {static_cast<QWidget *>(f.table.header()), static_cast<QWidget *>(f.table.verticalBar()),
              static_cast<QWidget *>(f.table.horizontalBar()), f.table.resizeHandles()}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
            QVERIFY(a);
            QVERIFY2(!a->text(QAccessible::Name).isEmpty(), control->metaObject()->className());
        }
    }
};

// Creates the QApplication that widgets need and runs the slots. The generated moc code is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestCustomTable)
#include "test_custom_table.moc"
