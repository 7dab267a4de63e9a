#include <QAccessible>
#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "models/os/desktop_actions.h"
#include "support/test_support.h"
#include "support/views/heard_events.h"
#include "views/app_theme.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/help_button.h"
#include "views/widgets/page_frame.h"
#include "views/widgets/services_icon.h"

Q_DECLARE_METATYPE(Brightness)

class TestPageFrame : public QObject {
    Q_OBJECT

    ScopedSimRoot _root; // the log lands in a machine of its own

private Q_SLOTS:
    void headerGapsFollowWhatItHolds_data()
    {
        QTest::addColumn<bool>("toolbar");
        QTest::addColumn<bool>("count");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("status");
        QTest::addColumn<QList<int>>("gaps");

        QTest::newRow("title only: nothing after the title row") << false << false << false << false << QList<int>{};
        QTest::newRow("toolbar") << true << false << false << false << QList<int>{24, 12};
        QTest::newRow("busy") << false << false << true << false << QList<int>{8, 12};
        QTest::newRow("status") << false << false << false << true << QList<int>{8, 12};
        QTest::newRow("count") << false << true << false << false << QList<int>{12, 10};
        QTest::newRow("everything") << true << true << true << true << QList<int>{24, 8, 8, 12, 10};
    }

    void headerGapsFollowWhatItHolds()
    {
        QFETCH(bool, toolbar);
        QFETCH(bool, count);
        QFETCH(bool, busy);
        QFETCH(bool, status);
        QFETCH(QList<int>, gaps);

        PageHeaderOptions options;
        options.title = QStringLiteral("Services");
        options.subtitle = QStringLiteral("Windows services on this machine.");
        options.toolbar = toolbar ? new QPushButton(QStringLiteral("Refresh")) : nullptr;
        options.countText = count ? new QLabel(QStringLiteral("12 services")) : nullptr;
        options.busy = busy;
        if (status)
            options.statusText = QStringLiteral("Loading");
        AppPageHeader header(options);
        QCOMPARE(header.verticalGaps(), gaps);
        QCOMPARE(header.progressBar()->isVisibleTo(&header), busy);
        QCOMPARE(header.statusLabel()->isVisibleTo(&header), status);
    }

    void busyAndStatusCanChangeLater()
    {
        PageHeaderOptions options;
        options.title = QStringLiteral("Startup Apps");
        AppPageHeader header(options);
        header.setBusy(true);
        QCOMPARE(header.verticalGaps(), (QList<int>{8, 12}));
        header.setStatusText(QStringLiteral("3 hidden"));
        QCOMPARE(header.verticalGaps(), (QList<int>{8, 8, 12}));
        header.setBusy(false);
        header.setStatusText(std::nullopt);
        QCOMPARE(header.verticalGaps(), QList<int>{});
    }

    void helpOpensThePageGuideOrShowsWhyNot()
    {
        PageHeaderOptions options;
        options.title = QStringLiteral("Scheduled Tasks");
        options.guidePageName = QStringLiteral("Scheduled Tasks");
        AppPageHeader header(options);
        QCOMPARE(header.helpButton()->toolTip(), QStringLiteral("Open help for this page"));

        QStringList opened;
        header.setUrlOpener([&](const QString &address) { opened << address; });
        QTest::mouseClick(header.helpButton(), Qt::LeftButton);
        QCOMPARE(opened, QStringList{os::buildPageGuideUrl(u"Scheduled Tasks")});
        QVERIFY(!header.messageBar()->isVisibleTo(&header));

        header.setUrlOpener([](const QString &) { throw os::DesktopActionError(QStringLiteral("No browser")); });
        header.openGuide();
        QVERIFY(header.messageBar()->isVisibleTo(&header));
        QCOMPARE(header.messageBar()->text(), QStringLiteral("Failed to open browser\n\nNo browser"));
    }

    void searchFieldTakesAtMost270_data()
    {
        QTest::addColumn<int>("toolbarWidth");
        QTest::addColumn<int>("fieldWidth");
        QTest::newRow("narrow toolbar: all of it") << 200 << 200;
        QTest::newRow("wide toolbar: 270") << 800 << 270;
    }

    void searchFieldTakesAtMost270()
    {
        QFETCH(int, toolbarWidth);
        QFETCH(int, fieldWidth);
        QWidget *search = PageAppBarTitle::searchToolbarControl(new QLineEdit);
        std::unique_ptr<QWidget> wrap(PageAppBarTitle::toolbarWrap({search}));
        wrap->resize(toolbarWidth, 100);
        wrap->show();
        QTRY_COMPARE(search->width(), fieldWidth);
        QCOMPARE(search->height(), 36);
    }

    void toolbarWrapsIntoRuns()
    {
        QList<QWidget *> controls;
        for (int i = 0; i < 3; ++i)
            controls << PageAppBarTitle::toolbarControl(new QPushButton(QStringLiteral("B")), 100);
        std::unique_ptr<QWidget> wrap(PageAppBarTitle::toolbarWrap(controls));
        wrap->resize(215, 100); // two fit side by side with 10 between them
        wrap->show();
        QTRY_COMPARE(controls[1]->x(), 110);
        QCOMPARE(controls[1]->y(), 0);
        QCOMPARE(controls[2]->x(), 0);
        QCOMPARE(controls[2]->y(), 36 + 6);
    }

    void subtitleIsCutAfterTwoLines()
    {
        ElidedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), 2);
        const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("one two three "));
        const QStringList lines = label.linesForWidth(width);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].endsWith(QChar(0x2026)));
        QCOMPARE(ElidedLabel(QStringLiteral("short"), 2).linesForWidth(500), QStringList{"short"});
    }

    // A status text cut on screen reads whole, as a text a reader can walk, and a new one is
    // told as it comes; a caption given as its name stays its name.
    void statusTextReadsWholeAndIsHeardWhenItChanges()
    {
        const QString whole = QStringLiteral("Loaded 3 tasks from the folder that was chosen last time, with more");
        auto *header = new AppPageHeader(PageHeaderOptions{});
        QScopedPointer<QWidget> owner(header);
        header->setStatusText(QStringLiteral("Loading"));
        ElidedLabel *status = nullptr;
        for (ElidedLabel *label : header->findChildren<ElidedLabel *>())
            if (label->text() == QLatin1String("Loading"))
                status = label;
        QVERIFY(status);
        status->resize(60, 20);
        Listening listening;
        header->setStatusText(whole);
        QVERIFY(status->visibleLines().join(QString()) != whole);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(status);
        QCOMPARE(a->role(), QAccessible::StaticText);
        QCOMPARE(a->text(QAccessible::Name), whole);
        QCOMPARE(a->textInterface()->text(0, a->textInterface()->characterCount()), whole);
        QVERIFY(listening.has(QAccessible::TextUpdated, status, -1));
        QVERIFY(listening.has(QAccessible::NameChanged, status, -1));

        ElidedLabel named(QStringLiteral("long text"));
        named.setAccessibleName(QStringLiteral("Subtitle"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&named)->text(QAccessible::Name), QString("Subtitle"));
    }

    void switchWithoutCallbackIgnoresClicks_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QRgb>("thumb");
        QTest::addColumn<QRgb>("track");
        QTest::newRow("dark: own disabled colours") << Brightness::dark << QRgb(0xFFBDBDBD) << QRgb(0xFF424242);
        const ThemeColours light = AppTheme::lightTheme().colours;
        QTest::newRow("light: the theme's")
            << Brightness::light << light.switchThumb.rgba() << light.switchTrackDisabled.rgba();
    }

    void switchWithoutCallbackIgnoresClicks()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QRgb, thumb);
        QFETCH(QRgb, track);
        QWidget window;
        AppTheme::apply(&window, AppTheme::mainTheme(brightness));
        auto *toggle = new CompactSwitch(true, {}, &window);
        window.show();
        QVERIFY(!toggle->isEnabled());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->value());
        QCOMPARE(toggle->colours().thumb.rgba(), thumb);
        QCOMPARE(toggle->colours().track.rgba(), track);
    }

    void switchReportsTheNewValue()
    {
        QWidget window;
        AppTheme::apply(&window, AppTheme::darkTheme());
        QList<bool> changes;
        auto *toggle = new CompactSwitch(
            false, [&](bool on) { changes << on; }, &window);
        window.show();
        QCOMPARE(toggle->colours().track.rgba(), QRgb(0xFF808080));
        QCOMPARE(toggle->colours().outline.rgba(), QRgb(0xFFE0E0E0));
        QCOMPARE(toggle->colours().outlineWidth, 1.5);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(changes, (QList<bool>{true, false}));
        toggle->setValue(true);
        QCOMPARE(toggle->colours().track.rgba(), QRgb(0xFF4A9FE0));
        QCOMPARE(toggle->colours().outline.rgba(), QRgb(0xFF7AB8E8));
    }

    // A click, Space and a screen reader's actions all reach on-changed once; the program's
    // own setValue never does.
    void switchActsTheSameWhateverTurnsIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("Space") << "space";
        QTest::newRow("accessible Toggle") << "toggle";
        QTest::newRow("accessible Press") << "press";
    }
    void switchActsTheSameWhateverTurnsIt()
    {
        QFETCH(QString, how);
        QWidget window;
        AppTheme::apply(&window, AppTheme::lightTheme());
        QList<bool> changes;
        auto *toggle = new CompactSwitch(
            false, [&](bool on) { changes << on; }, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        toggle->setValue(true);
        toggle->setValue(false);
        QVERIFY(changes.isEmpty());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(toggle);
        QVERIFY(a && a->actionInterface());
        if (how == "click") {
            QTest::mouseClick(toggle, Qt::LeftButton);
        } else if (how == "space") {
            toggle->setFocus();
            QTest::keyClick(toggle, Qt::Key_Space);
        } else {
            a->actionInterface()->doAction(how == "toggle" ? QAccessibleActionInterface::toggleAction()
                                                           : QAccessibleActionInterface::pressAction());
        }
        QTRY_COMPARE(changes, QList<bool>{true});
        QVERIFY(toggle->value());
        QVERIFY(a->state().checked);
    }

    void servicesIconLayers()
    {
        const auto layers = ServicesIcon::layers(22);
        QCOMPARE(layers[0].box, QRectF(0, 22 - 16.5, 16.5, 16.5)); // bottom-left
        QCOMPARE(layers[1].box, QRectF(22 - 13, 22 - 13, 13, 13)); // bottom-right, the gap
        QVERIFY(layers[1].cutsGap);
        QCOMPARE(layers[2].box, QRectF(22 - 1 - 11, 22 - 1 - 11, 11, 11)); // 1 px in from the edges
        QVERIFY(!layers[0].cutsGap && !layers[2].cutsGap);
    }
};

QTEST_MAIN(TestPageFrame)
#include "test_rail_page_frame.moc"
