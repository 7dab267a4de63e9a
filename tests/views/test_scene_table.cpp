#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QtTest>

#include "services/user_preferences.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "support/views/scene_shots.h"
#include "views/first_detected_format.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/item_inspector_pane.h"

// Renders the data table (selected and hovered rows, sort arrow, both scroll bars, name cells
// with icons, switches, notes, a column drag in progress) beside the inspector pane, in light
// and dark, into <build>/scenes/ for a look by eye.

namespace {

struct Entry {
    QString key, name, command, publisher, note, firstDetected;
    bool enabled = true;
    QColor icon;
};

QIcon appIcon(const QColor &colour)
{
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 2, 16, 16), 4, 4);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(7, 7, 6, 6));
    return QIcon(pixmap);
}

std::vector<Entry> entries()
{
    const QList<QColor> colours{QColor(0x2563EB), QColor(0x059669), QColor(0xD97706), QColor(0x7C3AED),
                                QColor(0xDC2626)};
    const QStringList names{"Northwind Sync",  "Contoso Updater",   "Fabrikam Tray", "Litware Helper",
                            "Adatum Agent",    "Tailspin Launcher", "Wingtip Cloud", "Proseware Notes",
                            "Lucerne Scanner", "Margie Backup",     "Trey Research", "Humongous Media"};
    std::vector<Entry> result;
    for (int i = 0; i < 60; ++i) {
        const QString name = names[i % names.size()] + (i >= names.size() ? QStringLiteral(" %1").arg(i) : QString());
        result.push_back({name, name,
                          QStringLiteral("\"C:\\Program Files\\%1\\%2.exe\" --background --profile=default")
                              .arg(names[i % names.size()], QStringLiteral("app%1").arg(i)),
                          QStringLiteral("Northwind Traders"),
                          i % 3 == 0 ? QStringLiteral("Checked with IT") : QString(),
                          QStringLiteral("2025-03-%1T09:07:00").arg(1 + i % 28, 2, 10, QChar(u'0')), i % 4 != 1,
                          colours[i % colours.size()]});
    }
    return result;
}

using Model = KeyedTableModel<Entry>;

std::unique_ptr<Model> model()
{
    QList<Model::Column> columns{
        {QStringLiteral("Name"), TableCellKind::name,
         [](const Entry &e, int role) -> QVariant {
             if (role == Qt::DisplayRole || role == PageTableModel::RowLabelRole)
                 return e.name;
             if (role == Qt::DecorationRole)
                 return appIcon(e.icon);
             return {};
         }},
        {QStringLiteral("Enabled"), TableCellKind::toggle,
         [](const Entry &e, int role) -> QVariant {
             if (role == Qt::DisplayRole)
                 return e.enabled ? QStringLiteral("On") : QStringLiteral("Off");
             if (role == PageTableModel::ToggleValueRole)
                 return e.enabled;
             if (role == PageTableModel::ToggleEnabledRole)
                 return true;
             return {};
         }},
        {QStringLiteral("Command"), TableCellKind::text,
         [](const Entry &e, int role) -> QVariant {
             return role == Qt::DisplayRole ? QVariant(e.command) : QVariant();
         }},
        {QStringLiteral("Publisher"), TableCellKind::text,
         [](const Entry &e, int role) -> QVariant {
             return role == Qt::DisplayRole ? QVariant(e.publisher) : QVariant();
         }},
        {QStringLiteral("First detected"), TableCellKind::text,
         [](const Entry &e, int role) -> QVariant {
             return role == Qt::DisplayRole ? QVariant(first_detected::format(e.firstDetected)) : QVariant();
         }},
        {QStringLiteral("Notes"), TableCellKind::notes,
         [](const Entry &e, int role) -> QVariant {
             return role == Qt::DisplayRole || role == PageTableModel::NoteRole ? QVariant(e.note) : QVariant();
         }},
    };
    auto m = std::make_unique<Model>([](const Entry &e) { return e.key; },
                                     [](const Entry &a, const Entry &b) { return a.name == b.name; }, columns);
    m->setRows(entries());
    return m;
}

EverythingRow inspected()
{
    EverythingRow row;
    row.source = SourceTypeEnum::service;
    row.name = QStringLiteral("Northwind Update Service");
    row.detail = QStringLiteral("\"C:\\Program Files\\Northwind\\Update\\nwupdate.exe\" /service");
    row.status = QStringLiteral("Automatic");
    row.secondaryStatus = QStringLiteral("Running");
    row.searchText = QStringLiteral("NwUpdateSvc");
    row.publisher = QStringLiteral("LocalSystem");
    row.notes = QStringLiteral("Keeps the sync client current");
    return row;
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

class SceneTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(scenes::prepare()); }

    void render_data() { scenes::addThemeRows(); }
    void render()
    {
        QFETCH(bool, dark);
        ScopedSimRoot root;
        auto rows = model();
        QWidget window;
        window.resize(1100, 560);
        scenes::applyTheme(&window, dark);
        auto *layout = new QHBoxLayout(&window);
        layout->setContentsMargins(16, 16, 0, 16);
        layout->setSpacing(16);
        auto *table = new CustomTable(QStringLiteral("startup"), nullptr);
        table->setModel(rows.get());
        QList<TableColumnSpec> columns;
        for (const char *label : {"Name", "Enabled", "Command", "Publisher", "First detected", "Notes"}) {
            TableColumnSpec spec;
            spec.label = label;
            columns << spec;
        }
        columns[0].preferredWidth = 220;
        columns[1].preferredWidth = 90;
        columns[2].preferredWidth = 360;
        for (const Entry &e : entries())
            columns[3].sampleValues << e.publisher, columns[4].sampleValues << first_detected::format(e.firstDetected);
        table->setColumns(columns);
        table->setSort(0, true);
        table->setToggleHandler([](const QString &, int, bool) {});
        table->setRowBuilder([](int) { return TableRowSpec{[] {}, {}}; });
        table->setSelectedKey(QStringLiteral("Fabrikam Tray"));
        layout->addWidget(table, 1);
        auto *pane = new ItemInspectorPane({inspected(), nothing, {}, [] {}, [] {}});
        layout->addWidget(pane);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(table->verticalBar()->isVisible() && table->horizontalBar()->isVisible());
        QTRY_VERIFY(table->verticalBar()->thumb());
        table->setVerticalOffset(28);
        // The pointer over row 5, and the Publisher column dragged over the Command column.
        const QPoint hover = table->body()->visualRect(rows->index(5, 0)).center();
        QMouseEvent move(QEvent::MouseMove, hover, table->body()->viewport()->mapToGlobal(hover), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->body()->viewport(), &move);
        table->header()->showDrag(3, table->header()->slotRect(2).center().x() - 40);
        QApplication::processEvents();
        QVERIFY(scenes::save(window, QStringLiteral("table"), dark));

        // The inspector with nothing selected.
        pane->setOptions({std::nullopt, {}, {}, {}, [] {}});
        QApplication::processEvents();
        QVERIFY(scenes::save(*pane, QStringLiteral("inspector-empty"), dark));

        // The keyboard on the rows, the row below the selected one chosen with Down, then on
        // the header's second column: each ringed.
        table->header()->endDrag();
        QMouseEvent away(QEvent::MouseMove, QPointF(-10, -10), table->body()->viewport()->mapToGlobal(QPoint(-10, -10)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(table->body()->viewport(), &away);
        window.activateWindow();
        table->body()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table->body(), Qt::Key_Down);
        QTRY_VERIFY(table->body()->hasFocus());
        QApplication::processEvents();
        QVERIFY(scenes::save(*table, QStringLiteral("table-focused-row"), dark));
        table->header()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table->header(), Qt::Key_Right);
        QApplication::processEvents();
        QVERIFY(scenes::save(*table, QStringLiteral("table-focused-header"), dark));
    }
};

QTEST_MAIN(SceneTable)
#include "test_scene_table.moc"
