#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "views/plain_text.h"
#include "views/widgets/item_inspector_pane.h"

Q_DECLARE_METATYPE(EverythingRow)

// What the inspector shows for each kind of row, and which of its buttons work.

namespace {

EverythingRow row(SourceTypeEnum source)
{
    EverythingRow r;
    r.source = source;
    r.name = QStringLiteral("Northwind Update");
    r.detail = QStringLiteral("C:\\Program Files\\Northwind\\update.exe");
    r.status = QStringLiteral("Automatic");
    r.secondaryStatus = source == SourceTypeEnum::service ? QStringLiteral("Running") : QString();
    r.searchText = QStringLiteral("NwUpdate");
    r.publisher = QStringLiteral("LocalSystem");
    r.notes = QStringLiteral("checked");
    return r;
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

class TestInspectorPane : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingSelected()
    {
        int hides = 0;
        ItemInspectorPane pane({std::nullopt, {}, {}, {}, [&hides] { ++hides; }});
        QCOMPARE(pane.shownTexts(), QStringList{"Select an item to inspect"});
        QVERIFY(pane.actionButtons().isEmpty());
        QVERIFY(!pane.hasDivider());
        QCOMPARE(pane.hideButton()->toolTip(), QStringLiteral("Hide properties"));
        QCOMPARE(pane.hideButton()->accessibleName(), QStringLiteral("Hide properties"));
        pane.hideButton()->click();
        QCOMPARE(hides, 1);
    }

    void fields_data()
    {
        QTest::addColumn<EverythingRow>("shown");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("buttons");
        const QString path = QStringLiteral("C:\\Program Files\\Northwind\\update.exe");
        QTest::newRow("service") << row(SourceTypeEnum::service)
                                 << QStringList{"Service Details",
                                                "Northwind Update",
                                                "Automatic \u2022 Running",
                                                "Service Name",
                                                "NwUpdate",
                                                "Path",
                                                path,
                                                "Startup Type",
                                                "Automatic",
                                                "Log on as",
                                                "LocalSystem",
                                                "Notes",
                                                "checked"}
                                 << QStringList{"Disable", "Stop Service", "More actions"};
        EverythingRow startup = row(SourceTypeEnum::STARTUP_APPLICATION);
        startup.publisher.clear();
        QTest::newRow("startup: no service buttons, no empty publisher")
            << startup << QStringList{"Startup App Details",
                                      "Northwind Update",
                                      "Automatic",
                                      "Name",
                                      "NwUpdate",
                                      "Path",
                                      path,
                                      "Notes",
                                      "checked"}
            << QStringList{"More actions"};
        EverythingRow task = row(SourceTypeEnum::SCHEDULED_TASK);
        task.searchText.clear(); // its task path equals its name
        task.detail.clear();
        task.notes.clear();
        QTest::newRow("task without task path, path or note") << task << QStringList{"Scheduled Task Details",
                                                                                     "Northwind Update",
                                                                                     "Automatic",
                                                                                     "Path",
                                                                                     "\u2014",
                                                                                     "Publisher",
                                                                                     "LocalSystem"}
                                                              << QStringList{"More actions"};
        EverythingRow service = row(SourceTypeEnum::service);
        service.publisher.clear();
        service.notes.clear();
        QTest::newRow("service with an empty account") << service << QStringList{"Service Details",
                                                                                 "Northwind Update",
                                                                                 "Automatic \u2022 Running",
                                                                                 "Service Name",
                                                                                 "NwUpdate",
                                                                                 "Path",
                                                                                 path,
                                                                                 "Startup Type",
                                                                                 "Automatic"}
                                                       << QStringList{"Disable", "Stop Service", "More actions"};
        QTest::newRow("environment") << row(SourceTypeEnum::ENVIRONMENT_VARIABLE) << QStringList{"Environment Details",
                                                                                                 "Northwind Update",
                                                                                                 "Automatic",
                                                                                                 "Variable Name",
                                                                                                 "NwUpdate",
                                                                                                 "Path",
                                                                                                 path,
                                                                                                 "Publisher",
                                                                                                 "LocalSystem",
                                                                                                 "Notes",
                                                                                                 "checked"}
                                     << QStringList{"More actions"};
    }
    void fields()
    {
        QFETCH(EverythingRow, shown);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, buttons);
        ItemInspectorPane pane({shown, nothing, nothing, [] {}, [] {}});
        QCOMPARE(pane.shownTexts(), texts);
        QStringList labels;
        for (QPushButton *b : pane.actionButtons())
            labels << b->text();
        QCOMPARE(labels, buttons);
        QVERIFY(pane.hasDivider());
    }

    void absentCallbacksDisableTheirButtons()
    {
        int more = 0;
        ItemInspectorPane pane({row(SourceTypeEnum::service), {}, nothing, [&more] { ++more; }, [] {}});
        QVERIFY(!pane.actionButton(QStringLiteral("Disable"))->isEnabled());
        QVERIFY(pane.actionButton(QStringLiteral("Stop Service"))->isEnabled());
        pane.actionButton(QStringLiteral("More actions"))->click();
        QCOMPARE(more, 1);
        pane.setOptions({row(SourceTypeEnum::service), {}, {}, {}, [] {}});
        QVERIFY(!pane.actionButton(QStringLiteral("More actions"))->isEnabled());
    }

    // A name or path without blanks wraps inside the pane: no label reaches past its edge.
    void unbreakableNamesAndPathsWrapInsideThePane()
    {
        EverythingRow r = row(SourceTypeEnum::SCHEDULED_TASK);
        r.name = QStringLiteral("VendorUpdateTaskMachineUA{A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF}");
        r.searchText = QLatin1Char('\\') + r.name;
        r.detail = QStringLiteral("C:\\ProgramData\\Vendor\\") + QString(80, QLatin1Char('x')) +
                   QStringLiteral("\\updater.exe");
        ItemInspectorPane pane({r, {}, {}, {}, [] {}});
        pane.resize(ItemInspectorPane::paneWidth, 700);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QCoreApplication::processEvents();
        int checked = 0;
        for (QLabel *label : pane.findChildren<QLabel *>()) {
            if (!label->isVisibleTo(&pane))
                continue;
            const QPoint at = label->mapTo(&pane, QPoint(0, 0));
            QVERIFY2(at.x() + label->width() <= pane.width(), qPrintable(QString("'%1' ends at x %2, the pane at %3")
                                                                             .arg(plain_text::shownText(label))
                                                                             .arg(at.x() + label->width())
                                                                             .arg(pane.width())));
            ++checked;
        }
        QVERIFY(checked >= 5);
        QVERIFY(pane.shownTexts().contains(r.name));
        QVERIFY(pane.shownTexts().contains(r.detail));
    }

    void itemTextsAreNeverMarkup()
    {
        EverythingRow r = row(SourceTypeEnum::STARTUP_APPLICATION);
        r.name = QStringLiteral("<b>bold</b> <a href=\"x\">link</a>");
        ItemInspectorPane pane({r, {}, {}, {}, [] {}});
        for (QLabel *label : pane.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(pane.shownTexts().contains(r.name));
    }
};

QTEST_MAIN(TestInspectorPane)
#include "test_inspector_pane.moc"
