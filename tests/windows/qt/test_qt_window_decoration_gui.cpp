// The alert window's native frame through the Win32 decoration, with real top-level windows.
#include <QtTest>

#include <QWidget>
#include <QWindow>

#include <windows.h>

#include "models/os/window_decoration.h"

class TestQtWindowDecoration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noAlertWindowHasNoGeometry()
    {
        QWidget other;
        other.setWindowTitle(QStringLiteral("Quorvane ALERT (not quite)"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(!os::makeNativeWindowDecoration()->findGeometryByTitle().has_value());
    }

    void alertWindowFrameIsItsNativeFrame()
    {
        QWidget alert;
        alert.setWindowTitle(QString::fromLatin1(os::alertWindowTitle));
        alert.resize(420, 260);
        alert.show();
        QVERIFY(QTest::qWaitForWindowExposed(&alert));
        auto decoration = os::makeNativeWindowDecoration();
        decoration->applyApplicationIconToTitle();
        const auto geometry = decoration->findGeometryByTitle();
        QVERIFY(geometry.has_value());

        RECT frame{};
        QVERIFY(GetWindowRect(reinterpret_cast<HWND>(alert.windowHandle()->winId()), &frame));
        QCOMPARE(geometry->left, int(frame.left));
        QCOMPARE(geometry->top, int(frame.top));
        QCOMPARE(geometry->width, int(frame.right - frame.left));
        QCOMPARE(geometry->height, int(frame.bottom - frame.top));
        QVERIFY(geometry->clientHeight > 0 && geometry->clientHeight <= geometry->height);
        QVERIFY(geometry->workAreaBottom > geometry->workAreaTop);
    }
};

QTEST_MAIN(TestQtWindowDecoration)
#include "test_qt_window_decoration_gui.moc"
