#include <QtTest>

#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "models/os/simulated/simulated_window_decoration.h"
#include "views/widgets/notification_placement.h"

using Geometry = os::WindowsWindowGeometry;
using OptGeometry = std::optional<os::WindowsWindowGeometry>;
using OptHeight = std::optional<qreal>;
using OptRect = std::optional<QRect>;

Q_DECLARE_METATYPE(OptGeometry)
Q_DECLARE_METATYPE(OptHeight)
Q_DECLARE_METATYPE(OptRect)

class TestNotificationPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bottomRightFrame_data();
    void bottomRightFrame();
    void fitToContent_data();
    void fitToContent();
    void signatureSeparatesEveryValue();
    void trackerSchedulesEachSignatureOnce();
    void trackerGivesUpAfterThirtyRetries();
    void trackerRefitsNewContent();
    void decorationKeepsItsContract();
    void decorationOverToolkitWindows();
};

void TestNotificationPlacement::bottomRightFrame_data()
{
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QRectF>("expected");

    QTest::newRow("1920x1040 work area at scale 1")
        << QPointF(0, 0) << QSizeF(1920, 1040) << 1.0 << QRectF(1370, 70, 500, 920);
    QTest::newRow("scale 1.5 keeps 750x1380 with a margin of 75")
        << QPointF(0, 0) << QSizeF(2560, 1400) << 1.5 << QRectF(3840 - 750 - 75, 2100 - 1380 - 75, 750, 1380);
    QTest::newRow("short display: visible height minus margin, touching the top")
        << QPointF(0, 0) << QSizeF(1366, 728) << 1.0 << QRectF(816, 0, 500, 678);
    QTest::newRow("narrow display: visible width minus margin, touching the left")
        << QPointF(0, 0) << QSizeF(400, 1040) << 1.0 << QRectF(0, 70, 350, 920);
    QTest::newRow("visible area offset by a taskbar on the left and top")
        << QPointF(60, 40) << QSizeF(1860, 1040) << 1.0 << QRectF(1370, 110, 500, 920);
    QTest::newRow("scale zero counts as 1") << QPointF(0, 0) << QSizeF(1920, 1040) << 0.0 << QRectF(1370, 70, 500, 920);
    QTest::newRow("negative scale counts as 1")
        << QPointF(0, 0) << QSizeF(1920, 1040) << -2.0 << QRectF(1370, 70, 500, 920);
    QTest::newRow("area smaller than the margin: full size, clamped to the area's corner")
        << QPointF(10, 20) << QSizeF(40, 30) << 1.0 << QRectF(10, 20, 500, 920);
    QTest::newRow("fractional scale stays unrounded")
        << QPointF(0, 0) << QSizeF(1536, 824) << 1.25 << QRectF(1232.5, 0, 625, 967.5);
}

void TestNotificationPlacement::bottomRightFrame()
{
    QFETCH(QPointF, position);
    QFETCH(QSizeF, size);
    QFETCH(qreal, scale);
    QFETCH(QRectF, expected);
    QCOMPARE(NotificationDialogPlacement::bottomRightFrame(position, size, scale), expected);
}

void TestNotificationPlacement::fitToContent_data()
{
    QTest::addColumn<OptHeight>("content");
    QTest::addColumn<qreal>("insets");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<OptGeometry>("geometry");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<OptRect>("frame");

    // left, top, width, height, clientHeight, workAreaTop, workAreaBottom
    const Geometry scaled{1000, 100, 625, 1150, 1110, 0, 1400};
    QTest::newRow("600 at 1.25: client 750, height 790, top 460, bottom kept at 1250")
        << OptHeight(600) << 0.0 << 1.25 << OptGeometry(scaled) << false << OptRect(QRect(1000, 460, 625, 790));
    Geometry wide = scaled;
    wide.width = 642;
    QTest::newRow("wider than 625 + 16: first frame not applied yet")
        << OptHeight(600) << 0.0 << 1.25 << OptGeometry(wide) << true << OptRect();
    wide.width = 641;
    QTest::newRow("exactly 625 + 16 is fitted")
        << OptHeight(600) << 0.0 << 1.25 << OptGeometry(wide) << false << OptRect(QRect(1000, 460, 641, 790));
    const Geometry halfWidth{0, 100, 579, 1000, 960, 0, 1400};
    QTest::newRow("expected width rounds halves away from zero (562.5 -> 563)")
        << OptHeight(400) << 0.0 << 1.125 << OptGeometry(halfWidth) << false << OptRect(QRect(0, 610, 579, 490));
    Geometry halfTooWide = halfWidth;
    halfTooWide.width = 580;
    QTest::newRow("one above the rounded width is retried")
        << OptHeight(400) << 0.0 << 1.125 << OptGeometry(halfTooWide) << true << OptRect();

    const Geometry first{1370, 70, 500, 920, 880, 0, 1040};
    QTest::newRow("content taller than the work area: top to bottom of the work area")
        << OptHeight(2000) << 0.0 << 1.0 << OptGeometry(first) << false << OptRect(QRect(1370, 0, 500, 1040));
    const Geometry belowTaskbar{1370, 70, 500, 920, 880, 40, 1040};
    QTest::newRow("never above a work area that starts lower")
        << OptHeight(2000) << 0.0 << 1.0 << OptGeometry(belowTaskbar) << false << OptRect(QRect(1370, 40, 500, 1000));
    QTest::newRow("insets add to the content and fractions round up")
        << OptHeight(599.2) << 20.0 << 1.0 << OptGeometry(first) << false << OptRect(QRect(1370, 330, 500, 660));
    QTest::newRow("already fitted: no frame is set")
        << OptHeight(880) << 0.0 << 1.0 << OptGeometry(first) << false << OptRect();

    QTest::newRow("window not found") << OptHeight(600) << 0.0 << 1.0 << OptGeometry() << true << OptRect();
    QTest::newRow("content not laid out") << OptHeight() << 0.0 << 1.0 << OptGeometry(first) << true << OptRect();
    QTest::newRow("content of height 0") << OptHeight(0) << 0.0 << 1.0 << OptGeometry(first) << true << OptRect();
    const Geometry oddFrame{0, 0, 500, 10, 900, 0, 1040};
    QTest::newRow("a height below 1 is retried")
        << OptHeight(100) << 0.0 << 1.0 << OptGeometry(oddFrame) << true << OptRect();
}

void TestNotificationPlacement::fitToContent()
{
    QFETCH(OptHeight, content);
    QFETCH(qreal, insets);
    QFETCH(qreal, ratio);
    QFETCH(OptGeometry, geometry);
    QFETCH(bool, retry);
    QFETCH(OptRect, frame);

    const auto fit = NotificationDialogPlacement::fitToContent(content, insets, ratio, geometry);
    QCOMPARE(fit.retry, retry);
    QCOMPARE(fit.frame, frame);
}

void TestNotificationPlacement::signatureSeparatesEveryValue()
{
    const auto signature = [](const QString &path, qreal width, bool confirming, std::optional<QString> error) {
        return NotificationDialogPlacement::contentSignature(
            QStringLiteral("New startup program"), QStringLiteral("Updater"), width, path, QStringLiteral("desc"),
            confirming, QStringLiteral("Remove it?"), error);
    };
    const QChar sep(0x0001);
    QCOMPARE(signature(QStringLiteral("C:\\a.exe"), 500.4, false, std::nullopt),
             QStringList({"New startup program", "Updater", "500", "C:\\a.exe", "desc", "false", "Remove it?", ""})
                 .join(sep));
    // A path ending in what could be the next field must not collide with a shifted one.
    QVERIFY(signature(QStringLiteral("a"), 500, false, QStringLiteral("b")) !=
            signature(QStringLiteral("a b"), 500, false, QString()));
    QVERIFY(signature(QStringLiteral("a"), 500, false, std::nullopt) !=
            signature(QStringLiteral("a"), 500, true, std::nullopt));
    QVERIFY(signature(QStringLiteral("a"), 500, false, std::nullopt) !=
            signature(QStringLiteral("a"), 501, false, std::nullopt));
    QCOMPARE(signature(QStringLiteral("a"), 500.2, false, std::nullopt),
             signature(QStringLiteral("a"), 499.8, false, std::nullopt));
}

void TestNotificationPlacement::trackerSchedulesEachSignatureOnce()
{
    NotificationFitTracker tracker;
    QVERIFY(!tracker.schedule(QStringLiteral("one"), /*sending*/ true));
    QVERIFY(tracker.schedule(QStringLiteral("one"), false));
    QVERIFY(!tracker.schedule(QStringLiteral("one"), false)); // pending already
    tracker.fitted(QStringLiteral("one"));
    QVERIFY(!tracker.schedule(QStringLiteral("one"), false)); // fitted already
    // The reject confirmation on, then off again: each is new content.
    QVERIFY(tracker.schedule(QStringLiteral("one+confirm"), false));
    tracker.fitted(QStringLiteral("one+confirm"));
    QVERIFY(tracker.schedule(QStringLiteral("one"), false));
}

void TestNotificationPlacement::trackerGivesUpAfterThirtyRetries()
{
    NotificationFitTracker tracker;
    const QString sig = QStringLiteral("never findable");
    int schedules = 0;
    while (tracker.schedule(sig, false)) {
        ++schedules;
        if (!tracker.retry(sig))
            break;
        QVERIFY(schedules <= 31);
    }
    // The first attempt and 30 retries, then the window is shown as it is and nothing more is tried.
    QCOMPARE(schedules, 31);
    QVERIFY(!tracker.schedule(sig, false));

    // Other content starts counting again.
    QVERIFY(tracker.schedule(QStringLiteral("other"), false));
    QCOMPARE(tracker.retries(), 0);
}

void TestNotificationPlacement::trackerRefitsNewContent()
{
    NotificationFitTracker tracker;
    const QString sig = QStringLiteral("alert");
    QVERIFY(tracker.schedule(sig, false));
    QVERIFY(tracker.retry(sig));
    QVERIFY(tracker.schedule(sig, false));
    QCOMPARE(tracker.retries(), 1); // the same content keeps its count across schedules
    tracker.fitted(sig);
    QCOMPARE(tracker.retries(), 0);

    // The next alert with a signature equal to the fitted one is still fitted and shown again.
    tracker.contentChanged();
    QVERIFY(!tracker.fittedSignature());
    QVERIFY(tracker.schedule(sig, false));
}

void TestNotificationPlacement::decorationKeepsItsContract()
{
    using Window = os::SimulatedWindowDecoration::Window;
    const Geometry upper{10, 10, 500, 900, 860, 0, 1040};
    const Geometry lower{20, 20, 400, 800, 760, 0, 1040};
    std::vector<Window> windows{{1, QStringLiteral("quorvane alert"), Geometry{}},
                                {2, QStringLiteral("Quorvane ALERT"), upper},
                                {3, QStringLiteral("Quorvane ALERT"), lower}};
    QList<quintptr> iconsSet;
    bool iconAvailable = false;
    os::SimulatedWindowDecoration decoration([&] { return windows; },
                                             [&](quintptr id) {
                                                 if (!iconAvailable)
                                                     return false;
                                                 iconsSet << id;
                                                 return true;
                                             });

    QCOMPARE(decoration.findGeometryByTitle(), OptGeometry(upper)); // topmost of the exact title
    decoration.applyApplicationIconToTitle();                       // no icon yet: nothing marked
    iconAvailable = true;
    decoration.applyApplicationIconToTitle();
    decoration.applyApplicationIconToTitle();
    QCOMPARE(iconsSet, (QList<quintptr>{2, 3}));

    windows.clear();
    QCOMPARE(decoration.findGeometryByTitle(), OptGeometry());
}

void TestNotificationPlacement::decorationOverToolkitWindows()
{
    QWidget alert, other;
    alert.setWindowTitle(QString::fromLatin1(os::alertWindowTitle));
    other.setWindowTitle(QStringLiteral("Quorvane"));
    alert.setGeometry(100, 120, 500, 600);
    alert.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&alert));

    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::blue);
    const auto decoration = NotificationDialogPlacement::makeWindowDecoration(QIcon(pixmap));
    decoration->applyApplicationIconToTitle();
    QVERIFY(!alert.windowHandle()->icon().isNull());
    QVERIFY(other.windowHandle()->icon().isNull());

    const auto geometry = decoration->findGeometryByTitle();
    QVERIFY(geometry);
    const qreal r = alert.windowHandle()->devicePixelRatio();
    const QRect frame = alert.windowHandle()->frameGeometry();
    QCOMPARE(geometry->top, qRound(frame.y() * r));
    QCOMPARE(geometry->width, qRound(frame.width() * r));
    QCOMPARE(geometry->height, qRound(frame.height() * r));
    QCOMPARE(geometry->clientHeight, qRound(600 * r));
    const QRect work = alert.screen()->availableGeometry();
    QCOMPARE(geometry->workAreaBottom, qRound((work.y() + work.height()) * r));
}

QTEST_MAIN(TestNotificationPlacement)
#include "test_notification_placement.moc"
