#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <stdexcept>

#include "models/common/alert_change_card_content.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/task_outcome.h"
#include "support/test_items.h"
#include "views/widgets/alert_change_card.h"
#include "views/widgets/alert_glyph.h"
#include "views/widgets/help_button.h"

namespace {

std::shared_ptr<StartupEntity> startup(const QString &command)
{
    return items::userRunEntry(QStringLiteral("Agent"), command);
}

AlertChangeCardContent contentOf(EventType event, std::shared_ptr<BaseAppItem> live,
                                 std::shared_ptr<BaseAppItem> stored = {},
                                 SourceTypeEnum kind = SourceTypeEnum::STARTUP_APPLICATION)
{
    NotificationItem alert(event, std::move(live), kind);
    alert.storedItem = std::move(stored);
    alert.changeDescription = QStringLiteral("Publisher changed");
    return AlertChangeCardContent::fromNotification(alert);
}

// The character format at a position inside a view's text.
QTextCharFormat formatAt(const SelectableTextView *view, int position)
{
    QTextCursor cursor(view->document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

// The stretches drawn on a mark fill.
QStringList markedRuns(const SelectableTextView *view)
{
    QStringList runs;
    const QString text = view->toPlainText();
    QString run;
    for (int i = 0; i < text.size(); ++i) {
        if (formatAt(view, i).background().style() != Qt::NoBrush) {
            run += text.at(i);
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty())
        runs.append(run);
    return runs;
}

QString markerOf(const AlertChangeCard &card)
{
    const auto *marker = card.findChild<QLabel *>(QStringLiteral("changeCardMarker"));
    return marker ? marker->text() : QString();
}

} // namespace

class TestAlertChangeCard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void removedValueIsStruckThrough();
    void summaryIsNotStruckThrough();
    void shortPairSitsSideBySideWithoutMarks();
    void longPairMarksTheChangedWordWhereItChanged();
    void themesUseTheirOwnBlockColours();
    void helpButtonOpensTheGuide();
    void disabledHelpButtonDoesNotReact();
    void failingOpenerIsReportedOnce();
};

void TestAlertChangeCard::removedValueIsStruckThrough()
{
    const AlertChangeCard card(contentOf(EventType::ENTRY_DELETE, startup("C:\\Tools\\agent.exe")), Brightness::light);
    QCOMPARE(markerOf(card), QStringLiteral("\u2212"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("changeCardCaption"))->text(),
             QStringLiteral("LAST KNOWN COMMAND"));
    const auto *value = card.findChild<SelectableTextView *>(QStringLiteral("changeCardValue"));
    QCOMPARE(value->toPlainText(), QStringLiteral("C:\\Tools\\agent.exe"));
    QVERIFY(formatAt(value, 0).fontStrikeOut());
}

void TestAlertChangeCard::summaryIsNotStruckThrough()
{
    const AlertChangeCard card(contentOf(EventType::ENTRY_MODIFY, startup("C:\\a.exe"), startup("C:\\a.exe")),
                               Brightness::dark);
    QCOMPARE(markerOf(card), QStringLiteral("\u00B1"));
    QCOMPARE(card.findChild<QLabel *>(QStringLiteral("changeCardTag"))->text(), QStringLiteral("Change Details"));
    const auto *value = card.findChild<SelectableTextView *>(QStringLiteral("changeCardValue"));
    QCOMPARE(value->toPlainText(), QStringLiteral("Publisher changed"));
    QVERIFY(!formatAt(value, 0).fontStrikeOut());
}

void TestAlertChangeCard::shortPairSitsSideBySideWithoutMarks()
{
    auto before = std::make_shared<ServiceEntity>();
    before->startMode = QStringLiteral("Manual");
    auto after = std::make_shared<ServiceEntity>();
    after->startMode = QStringLiteral("Disabled");
    AlertChangeCard card(contentOf(EventType::ENTRY_MODIFY, after, before, SourceTypeEnum::service), Brightness::light);
    card.resize(460, 300);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    const auto *was = card.findChild<SelectableTextView *>(QStringLiteral("changeCardBefore"));
    const auto *now = card.findChild<SelectableTextView *>(QStringLiteral("changeCardAfter"));
    QCOMPARE(was->toPlainText(), QStringLiteral("Manual"));
    QCOMPARE(now->toPlainText(), QStringLiteral("Disabled"));
    QVERIFY(markedRuns(was).isEmpty());
    QVERIFY(markedRuns(now).isEmpty());
    // Side by side: the after value starts to the right of the before value.
    QVERIFY(now->mapTo(&card, QPoint()).x() > was->mapTo(&card, QPoint()).x() + was->width());
    QVERIFY(card.findChild<QLabel *>(QStringLiteral("changeCardMarker")) == nullptr);
}

void TestAlertChangeCard::longPairMarksTheChangedWordWhereItChanged()
{
    auto stored = std::make_shared<EnvironmentVariableEntity>("User", "LIBS", "bin;lib;bin");
    auto live = std::make_shared<EnvironmentVariableEntity>("User", "LIBS", "bin;lib;bim");
    AlertChangeCard card(contentOf(EventType::ENTRY_MODIFY, live, stored, SourceTypeEnum::ENVIRONMENT_VARIABLE),
                         Brightness::dark);
    card.resize(460, 400);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));

    const auto *was = card.findChild<SelectableTextView *>(QStringLiteral("changeCardBefore"));
    const auto *now = card.findChild<SelectableTextView *>(QStringLiteral("changeCardAfter"));
    // Stacked: the after panel lies below the before panel.
    QVERIFY(now->mapTo(&card, QPoint()).y() > was->mapTo(&card, QPoint()).y() + was->height());
    QCOMPARE(markedRuns(was), QStringList{QStringLiteral("bin")});
    QVERIFY(formatAt(was, 8).fontWeight() >= 600);
    QVERIFY(formatAt(was, 0).fontWeight() < 600);
    QCOMPARE(formatAt(was, 8).background().color(), QColor::fromRgba(0x40DC2626));
    QCOMPARE(markedRuns(now), QStringList{QStringLiteral("bim")});
    const auto markers = card.findChildren<QLabel *>(QStringLiteral("changeCardMarker"));
    QCOMPARE(markers.size(), 2);
    QCOMPARE(markers.at(0)->text(), QStringLiteral("\u2212"));
    QCOMPARE(markers.at(1)->text(), QStringLiteral("+"));
}

void TestAlertChangeCard::themesUseTheirOwnBlockColours()
{
    using Part = AlertChangeCard::Part;
    QCOMPARE(AlertChangeCard::colours(Part::removedBlock, Brightness::dark).fill, QColor::fromRgba(0x33DC2626));
    QCOMPARE(AlertChangeCard::colours(Part::removedBlock, Brightness::light).fill, QColor::fromRgba(0x73FEF2F2));
    QCOMPARE(AlertChangeCard::colours(Part::initialBlock, Brightness::dark).accent, QColor::fromRgba(0xFF93C5FD));
    QCOMPARE(AlertChangeCard::colours(Part::initialBlock, Brightness::light).accent, QColor::fromRgba(0xFF1D4ED8));
    QCOMPARE(AlertChangeCard::colours(Part::afterPanel, Brightness::light).markFill, QColor::fromRgba(0x2610B981));
}

void TestAlertChangeCard::helpButtonOpensTheGuide()
{
    QStringList opened;
    AlertHelpButton::Options options;
    options.guideSource = SourceTypeEnum::service;
    options.guideEvent = EventType::ENTRY_DELETE;
    options.helpLabel = QStringLiteral("What do these options mean?");
    options.opener = [&opened](QString address) -> QCoro::Task<> {
        opened.append(address);
        co_return;
    };
    AlertHelpButton button(options);
    QCOMPARE(button.toolTip(), QStringLiteral("What do these options mean?"));
    button.click();
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.first().startsWith(QStringLiteral("https://")), qPrintable(opened.first()));
    QVERIFY2(opened.first().endsWith(QStringLiteral("#service-deleted")), qPrintable(opened.first()));

    options.guideAddress = QStringLiteral("https://quorvane.example/guides/settings/");
    AlertHelpButton page(options);
    page.click();
    QCOMPARE(opened.last(), QStringLiteral("https://quorvane.example/guides/settings/"));
}

void TestAlertChangeCard::disabledHelpButtonDoesNotReact()
{
    int calls = 0;
    AlertHelpButton::Options options;
    options.isEnabled = false;
    options.opener = [&calls](QString) -> QCoro::Task<> {
        ++calls;
        co_return;
    };
    AlertHelpButton button(options);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(!button.isEnabled());
    QCOMPARE(calls, 0);
}

void TestAlertChangeCard::failingOpenerIsReportedOnce()
{
    QStringList errors;
    AlertHelpButton::Options options;
    options.opener = [](QString) -> QCoro::Task<> {
        throw std::runtime_error("no browser");
        co_return;
    };
    options.onOpenError = [&errors](const QString &error) { errors.append(error); };
    AlertHelpButton button(options);
    button.click();
    QCOMPARE(errors, QStringList{QStringLiteral("no browser")});
}

QTEST_MAIN(TestAlertChangeCard)
#include "test_alert_change_card.moc"
