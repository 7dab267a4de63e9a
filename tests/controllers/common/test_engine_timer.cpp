#include <QtTest>

#include "controllers/common/alert_window_frame.h"
#include "controllers/common/engine_timer.h"

class TestEngineTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void intervalsAreClamped_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("expectedMs");
        QTest::newRow("negative") << -5 << qint64(1000);
        QTest::newRow("zero") << 0 << qint64(1000);
        QTest::newRow("smallest picker value") << 1 << qint64(1000);
        QTest::newRow("default") << 300 << qint64(300'000);
        // 999 hours is past QTimer's int milliseconds; the value itself must survive.
        QTest::newRow("999 hours") << 999 * 3600 << qint64(999) * 3600 * 1000;
    }
    void intervalsAreClamped()
    {
        QFETCH(int, seconds);
        QFETCH(qint64, expectedMs);
        QCOMPARE(poll_interval::fromSeconds(seconds).count(), expectedMs);
    }

    void aLongIntervalIsReachedByChaining()
    {
        // Chunks of 10 ms stand in for QTimer's int limit: a 35 ms interval takes four chunks
        // and fires once at the end of them, then starts over.
        auto timer = makeEventLoopTimer(10);
        int ticks = 0;
        QElapsedTimer clock;
        qint64 firstTickAt = -1;
        qint64 secondTickAt = -1;
        bool rearmedBeforeItsHandler = false;
        // Stopped at its second tick, so a late poll of the count cannot see a third.
        timer->onTimeout = [&] {
            if (++ticks == 1) {
                firstTickAt = clock.elapsed();
            } else if (ticks == 2) {
                secondTickAt = clock.elapsed();
                rearmedBeforeItsHandler = timer->isActive();
                timer->stop();
            }
        };
        clock.start();
        timer->start(std::chrono::milliseconds(35));
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
        QCOMPARE(ticks, 2);
        QVERIFY2(firstTickAt >= 35, qPrintable(QString::number(firstTickAt)));
        QVERIFY2(secondTickAt - firstTickAt >= 35, qPrintable(QString::number(secondTickAt - firstTickAt)));
        QVERIFY(rearmedBeforeItsHandler);
        QVERIFY(!timer->isActive());
        QTest::qWait(50);
        QCOMPARE(ticks, 2);
    }

    void firstFrame_data()
    {
        QTest::addColumn<QSizeF>("visible");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("full HD at 1") << QSizeF(1920, 1040) << 1.0 << QRectF(1370, 70, 500, 920);
        QTest::newRow("scale 1.5 keeps a scaled margin") << QSizeF(1920, 1040) << 1.5 << QRectF(2055, 105, 750, 1380);
        QTest::newRow("short display shrinks to fit") << QSizeF(1280, 700) << 1.0 << QRectF(730, 0, 500, 650);
        QTest::newRow("scale 0 counts as 1") << QSizeF(1920, 1040) << 0.0 << QRectF(1370, 70, 500, 920);
    }
    void firstFrame()
    {
        QFETCH(QSizeF, visible);
        QFETCH(qreal, scale);
        QFETCH(QRectF, expected);
        QCOMPARE(alert_window_frame::bottomRight(QPointF(0, 0), visible, scale), expected);
    }
};

QTEST_GUILESS_MAIN(TestEngineTimer)
#include "test_engine_timer.moc"
