#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWheelEvent>

#include "support/await_task.h"
#include "support/test_support.h"
#include "views/app_asset_image.h"
#include "views/app_theme.h"
#include "views/widgets/interval_picker.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(IntervalUnit)

namespace {

// A picker in a window of its own with every report it made.
struct PickerFixture {
    explicit PickerFixture(std::chrono::microseconds value, IntervalPicker::Options options = {})
        : picker(
              value, [this](std::chrono::seconds d) { reports.append(d.count()); }, std::move(options), &window)
    {
        window.resize(400, 80);
        window.show();
    }

    QString text() const { return picker.amountField()->text(); }
    QString unitText() const { return picker.unitBox()->currentText(); }

    void type(const QString &text)
    {
        picker.amountField()->setFocus();
        picker.amountField()->selectAll();
        QTest::keyClicks(picker.amountField(), text);
    }

    void chooseUnit(const QString &label)
    {
        const int index = picker.unitBox()->findText(label);
        picker.unitBox()->setCurrentIndex(index);
        Q_EMIT picker.unitBox()->activated(index);
    }

    void wheel(int deltaY, QWidget *target)
    {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &event);
    }

    QWidget window;
    QList<qint64> reports;
    IntervalPicker picker;
};

} // namespace

class TestIntervalPicker : public QObject {
    Q_OBJECT

    ScopedSimRoot _root;

private Q_SLOTS:
    void initTestCase() { awaitTask(AppAssetImage::ensureMaterialIconsLoaded()); }

    // Not a check: <build>/scenes/interval_picker_<light|dark>.png for a look by eye.
    void scene()
    {
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QVERIFY(QDir().mkpath(folder));
        for (Brightness brightness : {Brightness::light, Brightness::dark}) {
            PickerFixture f(300s);
            AppTheme::apply(&f.window, AppTheme::mainTheme(brightness));
            f.window.resize(f.picker.sizeHint() + QSize(24, 24));
            f.picker.move(12, 12);
            const QString name = brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
            QVERIFY(f.window.grab().save(folder + QStringLiteral("/interval_picker_") + name + QStringLiteral(".png")));
        }
    }

    void showsTheLongestWholeUnit_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<IntervalUnit>("unit");
        QTest::addColumn<qint64>("amount");

        const qint64 s = 1'000'000;
        QTest::newRow("300 s is 5 minutes") << 300 * s << IntervalUnit::min << qint64(5);
        QTest::newRow("3600 s is 1 hour") << 3600 * s << IntervalUnit::hours << qint64(1);
        QTest::newRow("7200 s is 2 hours") << 7200 * s << IntervalUnit::hours << qint64(2);
        QTest::newRow("90 s stays seconds") << 90 * s << IntervalUnit::sec << qint64(90);
        QTest::newRow("5 s") << 5 * s << IntervalUnit::sec << qint64(5);
        QTest::newRow("999 hours, the largest") << 999 * 3600 * s << IntervalUnit::hours << qint64(999);
        QTest::newRow("1000 hours: too many of every unit, seconds at the limit")
            << 1000 * 3600 * s << IntervalUnit::sec << qint64(999);
        QTest::newRow("1000 s: neither whole minutes nor few enough seconds")
            << 1000 * s << IntervalUnit::sec << qint64(999);
        QTest::newRow("1200 s: 20 minutes beats 1200 seconds") << 1200 * s << IntervalUnit::min << qint64(20);
        QTest::newRow("60000 s: 1000 minutes is past the limit, not whole hours")
            << 60000 * s << IntervalUnit::sec << qint64(999);
        QTest::newRow("0 s shows the minimum") << qint64(0) << IntervalUnit::sec << qint64(1);
        QTest::newRow("negative shows the minimum") << -30 * s << IntervalUnit::sec << qint64(1);
        QTest::newRow("a fraction of a second is dropped") << 300 * s + 400'000 << IntervalUnit::min << qint64(5);
    }

    void showsTheLongestWholeUnit()
    {
        QFETCH(qint64, microseconds);
        QFETCH(IntervalUnit, unit);
        QFETCH(qint64, amount);

        const std::chrono::microseconds value(microseconds);
        QCOMPARE(IntervalPicker::deriveUnit(value), unit);
        QCOMPARE(IntervalPicker::amountFor(unit, value), amount);

        PickerFixture f(value);
        QCOMPARE(f.picker.unit(), unit);
        QCOMPARE(f.text(), QString::number(amount));
        QCOMPARE(f.unitText(), IntervalUnitX::label(unit));
        QVERIFY2(f.reports.isEmpty(), "showing a value reports nothing");
    }

    void amountInAnotherUnitRoundsHalfAway_data()
    {
        QTest::addColumn<IntervalUnit>("unit");
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<qint64>("amount");

        QTest::newRow("90 s is 2 minutes (half up)") << IntervalUnit::min << qint64(90) << qint64(2);
        QTest::newRow("89 s is 1 minute") << IntervalUnit::min << qint64(89) << qint64(1);
        QTest::newRow("29 s is no minute: the minimum") << IntervalUnit::min << qint64(29) << qint64(1);
        QTest::newRow("5400 s is 2 hours") << IntervalUnit::hours << qint64(5400) << qint64(2);
        QTest::newRow("one second in hours: the minimum") << IntervalUnit::hours << qint64(1) << qint64(1);
        QTest::newRow("ten million hours: the maximum") << IntervalUnit::hours << qint64(36'000'000'000) << qint64(999);
    }

    void amountInAnotherUnitRoundsHalfAway()
    {
        QFETCH(IntervalUnit, unit);
        QFETCH(qint64, seconds);
        QFETCH(qint64, amount);
        QCOMPARE(IntervalPicker::amountFor(unit, std::chrono::seconds(seconds)), amount);
    }

    void stepsStopAtTheBounds_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<qint64>>("reports");

        QTest::newRow("plus from 5 minutes") << qint64(300) << +1 << QStringLiteral("6") << QList<qint64>{360};
        QTest::newRow("minus at 1 does nothing") << qint64(1) << -1 << QStringLiteral("1") << QList<qint64>{};
        QTest::newRow("plus at 999 does nothing") << qint64(999) << +1 << QStringLiteral("999") << QList<qint64>{};
        QTest::newRow("minus from 1000 s (shown 999) reports 998")
            << qint64(1000) << -1 << QStringLiteral("998") << QList<qint64>{998};
        QTest::newRow("plus from 1000 s (shown 999) does nothing")
            << qint64(1000) << +1 << QStringLiteral("999") << QList<qint64>{};
        QTest::newRow("minus from 999 hours keeps hours")
            << qint64(999 * 3600) << -1 << QStringLiteral("998") << QList<qint64>{998 * 3600};
    }

    void stepsStopAtTheBounds()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, delta);
        QFETCH(QString, shown);
        QFETCH(QList<qint64>, reports);

        PickerFixture f{std::chrono::seconds(seconds)};
        QToolButton *button = delta > 0 ? f.picker.increaseButton() : f.picker.decreaseButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(f.text(), shown);
        QCOMPARE(f.reports, reports);
    }

    void stepButtonsAreNamed()
    {
        PickerFixture f(300s);
        QCOMPARE(f.picker.decreaseButton()->toolTip(), QStringLiteral("Decrease"));
        QCOMPARE(f.picker.decreaseButton()->accessibleName(), QStringLiteral("Decrease"));
        QCOMPARE(f.picker.increaseButton()->toolTip(), QStringLiteral("Increase"));
        QVERIFY(f.picker.decreaseButton()->width() >= 28 && f.picker.decreaseButton()->height() >= 28);

        QLabel caption(QStringLiteral("Poll every"));
        f.picker.setCaption(&caption);
        QCOMPARE(caption.buddy(), f.picker.amountField());
        QCOMPARE(f.picker.amountField()->accessibleName(), QStringLiteral("Poll every"));
        QVERIFY(!f.picker.unitBox()->accessibleName().isEmpty());
    }

    void typedTextIsCommitted_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byEnter"); // else by leaving the field
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QList<qint64>>("reports");

        QTest::newRow("Enter on 12 minutes")
            << qint64(300) << QStringLiteral("12") << true << QStringLiteral("12") << QList<qint64>{720};
        QTest::newRow("1500 is held to 999 of the unit")
            << qint64(300) << QStringLiteral("1500") << true << QStringLiteral("999") << QList<qint64>{999 * 60};
        QTest::newRow("a number past 64 bits is the maximum") << qint64(30) << QStringLiteral("99999999999999999999999")
                                                              << true << QStringLiteral("999") << QList<qint64>{999};
        QTest::newRow("empty field on leaving restores and reports nothing")
            << qint64(300) << QString() << false << QStringLiteral("5") << QList<qint64>{};
        QTest::newRow("leaving the field commits")
            << qint64(300) << QStringLiteral("7") << false << QStringLiteral("7") << QList<qint64>{420};
        QTest::newRow("leading zeros vanish, same amount reports nothing")
            << qint64(300) << QStringLiteral("005") << true << QStringLiteral("5") << QList<qint64>{};
        QTest::newRow("zero at the minimum shows 1 and reports nothing")
            << qint64(1) << QStringLiteral("0") << true << QStringLiteral("1") << QList<qint64>{};
        QTest::newRow("zero above the minimum reports the minimum")
            << qint64(300) << QStringLiteral("0") << true << QStringLiteral("1") << QList<qint64>{60};
        QTest::newRow("letters cannot be typed")
            << qint64(300) << QStringLiteral("1a2-") << true << QStringLiteral("12") << QList<qint64>{720};
    }

    void typedTextIsCommitted()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, typed);
        QFETCH(bool, byEnter);
        QFETCH(QString, shown);
        QFETCH(QList<qint64>, reports);

        PickerFixture f{std::chrono::seconds(seconds)};
        QLineEdit other(&f.window);
        other.move(0, 50);
        other.show();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));

        f.type(typed);
        if (typed.isEmpty())
            f.picker.amountField()->clear();
        QVERIFY2(f.reports.isEmpty(), "typing alone reports nothing");
        if (byEnter)
            QTest::keyClick(f.picker.amountField(), Qt::Key_Return);
        else
            other.setFocus();
        QTRY_VERIFY(byEnter || !f.picker.amountField()->hasFocus());
        QCOMPARE(f.text(), shown);
        QCOMPARE(f.reports, reports);
    }

    void restoredTextPutsTheCursorAtTheEnd()
    {
        PickerFixture f(120s);
        f.picker.amountField()->setFocus();
        f.picker.amountField()->clear();
        QTest::keyClick(f.picker.amountField(), Qt::Key_Return);
        QCOMPARE(f.text(), QStringLiteral("2"));
        QCOMPARE(f.picker.amountField()->cursorPosition(), 1);
    }

    void changingTheUnitKeepsTheNumber_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QList<qint64>>("reports");

        QTest::newRow("45 minutes to hours is 45 hours")
            << qint64(45 * 60) << QStringLiteral("hours") << QList<qint64>{45 * 3600};
        QTest::newRow("1000 s (999 s) to minutes is 999 minutes")
            << qint64(1000) << QStringLiteral("minutes") << QList<qint64>{999 * 60};
        QTest::newRow("999 to hours: 999 hours reach the owner whole")
            << qint64(999) << QStringLiteral("hours") << QList<qint64>{3'596'400};
        QTest::newRow("the current unit reports nothing")
            << qint64(300) << QStringLiteral("minutes") << QList<qint64>{};
    }

    void changingTheUnitKeepsTheNumber()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, unit);
        QFETCH(QList<qint64>, reports);

        PickerFixture f{std::chrono::seconds(seconds)};
        const QString before = f.text();
        f.chooseUnit(unit);
        QCOMPARE(f.text(), before);
        QCOMPARE(f.unitText(), unit);
        QCOMPARE(f.reports, reports);
    }

    void arrowsAndWheelStep_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QList<qint64>>("reports");

        QTest::newRow("Up in the field") << QStringLiteral("up:field") << QList<qint64>{360};
        QTest::newRow("Down in the field") << QStringLiteral("down:field") << QList<qint64>{240};
        QTest::newRow("Up on the unit box steps, not the unit") << QStringLiteral("up:unit") << QList<qint64>{360};
        QTest::newRow("held Up repeats") << QStringLiteral("repeat:field") << QList<qint64>{360, 420, 480};
        QTest::newRow("wheel up over the field") << QStringLiteral("wheel+:field") << QList<qint64>{360};
        QTest::newRow("wheel down over the unit box") << QStringLiteral("wheel-:unit") << QList<qint64>{240};
        QTest::newRow("wheel down over the picker") << QStringLiteral("wheel-:picker") << QList<qint64>{240};
        QTest::newRow("a zero wheel delta does nothing") << QStringLiteral("wheel0:field") << QList<qint64>{};
    }

    void arrowsAndWheelStep()
    {
        QFETCH(QString, input);
        QFETCH(QList<qint64>, reports);

        PickerFixture f(300s);
        const QString kind = input.section(QLatin1Char(':'), 0, 0);
        const QString where = input.section(QLatin1Char(':'), 1);
        QWidget *target = where == QLatin1String("field")  ? static_cast<QWidget *>(f.picker.amountField())
                          : where == QLatin1String("unit") ? static_cast<QWidget *>(f.picker.unitBox())
                                                           : static_cast<QWidget *>(&f.picker);
        if (kind == QLatin1String("up")) {
            QTest::keyClick(target, Qt::Key_Up);
        } else if (kind == QLatin1String("down")) {
            QTest::keyClick(target, Qt::Key_Down);
        } else if (kind == QLatin1String("repeat")) {
            QTest::keyPress(target, Qt::Key_Up);
            for (int i = 0; i < 2; ++i) {
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
                QCoreApplication::sendEvent(target, &repeat);
            }
            QTest::keyRelease(target, Qt::Key_Up);
        } else {
            const int delta = kind == QLatin1String("wheel+") ? 120 : kind == QLatin1String("wheel-") ? -120 : 0;
            f.wheel(delta, target);
        }
        QCOMPARE(f.reports, reports);
        QCOMPARE(f.unitText(), QStringLiteral("minutes"));
    }

    void disabledPickerIgnoresInput()
    {
        PickerFixture f(300s);
        f.picker.setEnabled(false);
        QTest::keyClick(f.picker.amountField(), Qt::Key_Up);
        f.wheel(120, &f.picker);
        QTest::mouseClick(f.picker.increaseButton(), Qt::LeftButton);
        QCOMPARE(f.reports, QList<qint64>{});
        QCOMPARE(f.text(), QStringLiteral("5"));
    }

    void newValueFromTheOwner_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QString>("chosenUnit"); // chosen before the new value, empty: none
        QTest::addColumn<qint64>("next");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("unit");

        QTest::newRow("whole in the current unit: unit kept")
            << qint64(300) << QString() << qint64(600) << QStringLiteral("10") << QStringLiteral("minutes");
        QTest::newRow("the unit the user chose is kept when the value fits it")
            << qint64(120) << QStringLiteral("seconds") << qint64(180) << QStringLiteral("180")
            << QStringLiteral("seconds");
        QTest::newRow("not whole in the current unit: derived afresh")
            << qint64(300) << QString() << qint64(90) << QStringLiteral("90") << QStringLiteral("seconds");
        QTest::newRow("too many of the current unit: derived afresh")
            << qint64(5) << QString() << qint64(3600) << QStringLiteral("1") << QStringLiteral("hours");
    }

    void newValueFromTheOwner()
    {
        QFETCH(qint64, start);
        QFETCH(QString, chosenUnit);
        QFETCH(qint64, next);
        QFETCH(QString, shown);
        QFETCH(QString, unit);

        PickerFixture f{std::chrono::seconds(start)};
        if (!chosenUnit.isEmpty()) {
            f.chooseUnit(chosenUnit);
            f.reports.clear();
        }
        f.picker.setValue(std::chrono::seconds(next));
        QCOMPARE(f.text(), shown);
        QCOMPARE(f.unitText(), unit);
        QVERIFY2(f.reports.isEmpty(), "a value from the owner is not reported back");
    }

    void ownerTakesBackAFailedChange()
    {
        // The owner could not store the reported value and hands back the stored one.
        PickerFixture f(300s);
        QTest::mouseClick(f.picker.increaseButton(), Qt::LeftButton);
        QCOMPARE(f.reports, QList<qint64>{360});
        f.picker.setValue(300s);
        QCOMPARE(f.text(), QStringLiteral("5"));
        QCOMPARE(f.unitText(), QStringLiteral("minutes"));
    }

    void newValueNeverOverwritesTyping()
    {
        PickerFixture f(300s);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.type(QStringLiteral("4"));
        f.picker.setValue(600s);
        QCOMPARE(f.text(), QStringLiteral("4"));
        QTest::keyClick(f.picker.amountField(), Qt::Key_Return);
        QCOMPARE(f.reports, QList<qint64>{240});
    }
};

QTEST_MAIN(TestIntervalPicker)
#include "test_interval_picker.moc"
