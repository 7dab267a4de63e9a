#include <QtTest>

#include "models/common/alert_change_card_content.h"
#include "models/base/item_display_texts.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/windows_environment.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/test_items.h"

using Alert = std::shared_ptr<NotificationItem>;
using OptText = std::optional<QString>;
using OptMark = std::optional<AlertChangeHighlight>;
Q_DECLARE_METATYPE(Alert)
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(OptMark)
Q_DECLARE_METATYPE(AlertChangeCardContent)
Q_DECLARE_METATYPE(EventType)

namespace {

const QString dash = QStringLiteral("\u2014");

std::shared_ptr<StartupEntity> startup(const QString &command, const QString &state = QStringLiteral("Enabled"))
{
    return items::userRunEntry(QStringLiteral("Agent"), command).state(state);
}

std::shared_ptr<ServiceEntity> service(const QString &startMode)
{
    const QString path = QStringLiteral("\"C:\\Program Files\\Agent\\agent svc.exe\" -k run");
    return items::service(QStringLiteral("AgentSvc"))
        .caption(QStringLiteral("Agent Service"))
        .startMode(startMode)
        .pathName(path)
        .shownPath(path);
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &state)
{
    return items::task(QStringLiteral("\\Vendor\\Updater"))
        .command(QStringLiteral("C:\\Vendor\\update.exe"))
        .arguments(QStringLiteral("/quiet"))
        .state(state);
}

std::shared_ptr<EnvironmentVariableEntity> variable(const QString &name, const QString &value,
                                                    const QString &scope = QStringLiteral("User"))
{
    return items::variable(scope, name, value);
}

Alert alert(SourceTypeEnum kind, EventType event, std::shared_ptr<BaseAppItem> live,
            std::shared_ptr<BaseAppItem> stored = {}, const QString &description = {})
{
    auto record = std::make_shared<NotificationItem>(event, std::move(live), kind);
    record->storedItem = std::move(stored);
    record->changeDescription = description;
    return record;
}

AlertChangeCardContent single(AlertChangeCardKind kind, const QString &heading, const QString &tag,
                              const QString &caption, const QString &value, bool showIcon = false,
                              OptText iconPath = {})
{
    AlertChangeCardContent content;
    content.cardKind = kind;
    content.heading = heading;
    content.tag = tag;
    content.valueCaption = caption;
    content.singleValue = value;
    content.showApplicationIcon = showIcon;
    content.applicationIconPath = iconPath;
    return content;
}

AlertChangeCardContent pair(const QString &tag, const QString &before, const QString &after, OptMark beforeMark,
                            OptMark afterMark, bool isLong, bool showIcon = false, OptText iconPath = {})
{
    AlertChangeCardContent content;
    content.cardKind = AlertChangeCardKind::comparison;
    content.heading = QStringLiteral("Change Comparison");
    content.tag = tag;
    content.beforeValue = before;
    content.afterValue = after;
    content.beforeHighlight = beforeMark;
    content.afterHighlight = afterMark;
    content.isLong = isLong;
    content.showApplicationIcon = showIcon;
    content.applicationIconPath = iconPath;
    return content;
}

AlertChangeCardContent summary(const QString &description, bool showIcon)
{
    return single(AlertChangeCardKind::comparison, QStringLiteral("Change Comparison"),
                  QStringLiteral("Change Details"), QStringLiteral("Change Summary"), description, showIcon);
}

OptMark mark(qsizetype start, const QString &text)
{
    return AlertChangeHighlight{start, text};
}

QString show(const OptText &text)
{
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("<none>");
}

QString show(const OptMark &highlight)
{
    return highlight ? QStringLiteral("%1@%2").arg(highlight->text).arg(highlight->start) : QStringLiteral("<none>");
}

} // namespace

class TestAlertChangeCardContent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromNotification_data();
    void fromNotification();
    void highlightTokens_data();
    void highlightTokens();
    void isLongValue_data();
    void isLongValue();
    void executablePath_data();
    void executablePath();
    void environmentValueDiff_data();
    void environmentValueDiff();
    void serviceDisplayPath();

    void cleanup() { os::resetSimulatedVariables(); }
};

void TestAlertChangeCardContent::fromNotification_data()
{
    QTest::addColumn<Alert>("notification");
    QTest::addColumn<AlertChangeCardContent>("expected");

    using K = SourceTypeEnum;
    using E = EventType;
    const QString agentExe = QStringLiteral("C:\\Tools\\agent.exe");
    const QString serviceExe = QStringLiteral("C:\\Program Files\\Agent\\agent svc.exe");
    const QString serviceCommand = QStringLiteral("\"C:\\Program Files\\Agent\\agent svc.exe\" -k run");
    const QString taskExe = QStringLiteral("C:\\Vendor\\update.exe");
    const QString initial = QStringLiteral("Initial Configuration");
    const QString removed = QStringLiteral("Removed Configuration");
    const auto kInitial = AlertChangeCardKind::initial;
    const auto kRemoved = AlertChangeCardKind::removed;

    // New items.
    QTest::newRow("create startup: command and its program icon")
        << alert(K::STARTUP_APPLICATION, E::ENTRY_CREATE, startup(agentExe + " --tray", "Disabled"))
        << single(kInitial, initial, "Initial State: Disabled", "Added Command & Launch Arguments",
                  agentExe + " --tray", true, agentExe);
    auto noCommand = startup({});
    noCommand->applicationPathName = QStringLiteral("C:\\Start Menu\\agent.lnk");
    QTest::newRow("create startup without command: its path as detail")
        << alert(K::STARTUP_APPLICATION, E::ENTRY_CREATE, noCommand)
        << single(kInitial, initial, "Initial State: Enabled", "Added Command & Launch Arguments",
                  "C:\\Start Menu\\agent.lnk", true, "C:\\Start Menu\\agent.lnk");
    QTest::newRow("create service: the program path without its arguments")
        << alert(K::service, E::ENTRY_CREATE, service("Auto"))
        << single(kInitial, initial, "Service Registered", "Configured ImagePath & Startup Parameters", serviceExe,
                  true, serviceExe);
    QTest::newRow("create task: command and arguments")
        << alert(K::SCHEDULED_TASK, E::ENTRY_CREATE, task("Enabled"))
        << single(kInitial, initial, "State: Enabled", "Configured Action & Trigger Schedule", taskExe + " /quiet",
                  true, taskExe);
    QTest::newRow("create environment variable: no icon slot")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_CREATE, variable("TOKEN", "abc"))
        << single(kInitial, initial, "Scope: User", "Initial Variable Value", "abc");
    QTest::newRow("create environment variable without scope or value")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_CREATE, variable("TOKEN", "", ""))
        << single(kInitial, initial, "Scope: Variable", "Initial Variable Value", dash);

    // Deleted items: never an icon slot.
    QTest::newRow("delete startup") << alert(K::STARTUP_APPLICATION, E::ENTRY_DELETE, startup(agentExe))
                                    << single(kRemoved, removed, "Removed Entry", "Last Known Command", agentExe);
    QTest::newRow("delete service") << alert(K::service, E::ENTRY_DELETE, service("Manual"))
                                    << single(kRemoved, removed, "Service Unregistered",
                                              "Last Known Service Configuration", serviceExe);
    QTest::newRow("delete task") << alert(K::SCHEDULED_TASK, E::ENTRY_DELETE, task("Enabled"))
                                 << single(kRemoved, removed, "Task Deleted", "Last Known Task Action & Schedule",
                                           taskExe + " /quiet");
    QTest::newRow("delete environment variable: its last value")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_DELETE, variable("TOKEN", "abc"))
        << single(kRemoved, removed, "Removed Variable", "Last Known Variable Value", "abc");

    // Changed items.
    QTest::newRow("service start type: short pair, marked whole")
        << alert(K::service, E::ENTRY_MODIFY, service("Disabled"), service("Manual"))
        << pair("Startup Type", "Manual", "Disabled", mark(0, "Manual"), mark(0, "Disabled"), false, true, serviceExe);
    QTest::newRow("task state") << alert(K::SCHEDULED_TASK, E::ENTRY_MODIFY, task("Disabled"), task("Enabled"))
                                << pair("Task State", "Enabled", "Disabled", mark(0, "Enabled"), mark(0, "Disabled"),
                                        false, true, taskExe);
    QTest::newRow("startup command: the changed file name, long")
        << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY, startup("C:\\Tools\\new.exe -a"),
                 startup("C:\\Tools\\old.exe -a"))
        << pair("Command Path", "C:\\Tools\\old.exe -a", "C:\\Tools\\new.exe -a", mark(9, "old.exe"),
                mark(9, "new.exe"), true, true, "C:\\Tools\\new.exe");
    QTest::newRow("startup command and state both changed: only the command")
        << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY, startup("C:\\Tools\\new.exe", "Disabled"),
                 startup("C:\\Tools\\old.exe", "Enabled"))
        << pair("Command Path", "C:\\Tools\\old.exe", "C:\\Tools\\new.exe", mark(9, "old.exe"), mark(9, "new.exe"),
                true, true, "C:\\Tools\\new.exe");
    QTest::newRow("startup state only") << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY, startup(agentExe, "Disabled"),
                                                 startup(agentExe))
                                        << pair("Startup State", "Enabled", "Disabled", mark(0, "Enabled"),
                                                mark(0, "Disabled"), false, true, agentExe);
    QTest::newRow("startup with nothing changed: summary")
        << alert(K::STARTUP_APPLICATION, E::ENTRY_MODIFY, startup(agentExe), startup(agentExe), "Publisher changed")
        << summary("Publisher changed", true);
    QTest::newRow("PATH gained an entry: the appended tail from its separator")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable("Path", "C:\\a;C:\\Tools"),
                 variable("Path", "C:\\a"))
        << pair("PATH Entry Appended", "C:\\a", "C:\\a;C:\\Tools", OptMark(), mark(4, ";C:\\Tools"), true);
    QTest::newRow("the tag follows a path variable in any case")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable("PATH", "C:\\b"), variable("PATH", "C:\\b;C:\\c"))
        << pair("PATH Entry Appended", "C:\\b;C:\\c", "C:\\b", mark(4, ";C:\\c"), OptMark(), true);
    QTest::newRow("empty stored value: dash unmarked, the live value marked whole")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable("MODE", "fast"), variable("MODE", ""))
        << pair("Variable Value", dash, "fast", OptMark(), mark(0, "fast"), false);
    QTest::newRow("a repeated word is marked where it changed, not where it first occurs")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable("LIBS", "bin;lib;bim"),
                 variable("LIBS", "bin;lib;bin"))
        << pair("Variable Value", "bin;lib;bin", "bin;lib;bim", mark(8, "bin"), mark(8, "bim"), true);
    QTest::newRow("no stored item: summary")
        << alert(K::service, E::ENTRY_MODIFY, service("Manual"), {}, "Start type changed")
        << summary("Start type changed", true);
    QTest::newRow("stored item of another kind: summary")
        << alert(K::service, E::ENTRY_MODIFY, service("Manual"), startup(agentExe), "x") << summary("x", true);
    QTest::newRow("environment summary has no icon slot")
        << alert(K::ENVIRONMENT_VARIABLE, E::ENTRY_MODIFY, variable("A", "1"), {}, {}) << summary(dash, false);
    QTest::newRow("a rename takes the change road")
        << alert(K::SCHEDULED_TASK, E::ENTRY_RENAME, task("Disabled"), task("Enabled"))
        << pair("Task State", "Enabled", "Disabled", mark(0, "Enabled"), mark(0, "Disabled"), false, true, taskExe);
}

void TestAlertChangeCardContent::fromNotification()
{
    QFETCH(Alert, notification);
    QFETCH(AlertChangeCardContent, expected);

    const auto content = AlertChangeCardContent::fromNotification(*notification);
    QCOMPARE(alert_change_card_kind::plainText(content.cardKind), alert_change_card_kind::plainText(expected.cardKind));
    QCOMPARE(content.heading, expected.heading);
    QCOMPARE(content.tag, expected.tag);
    QCOMPARE(show(content.valueCaption), show(expected.valueCaption));
    QCOMPARE(show(content.singleValue), show(expected.singleValue));
    QCOMPARE(show(content.beforeValue), show(expected.beforeValue));
    QCOMPARE(show(content.afterValue), show(expected.afterValue));
    QCOMPARE(show(content.beforeHighlight), show(expected.beforeHighlight));
    QCOMPARE(show(content.afterHighlight), show(expected.afterHighlight));
    QCOMPARE(content.isLong, expected.isLong);
    QCOMPARE(content.showApplicationIcon, expected.showApplicationIcon);
    QCOMPARE(show(content.applicationIconPath), show(expected.applicationIconPath));

    // Either one value or a pair, never both.
    QVERIFY(content.singleValue.has_value() != (content.beforeValue.has_value() && content.afterValue.has_value()));
    // A mark always names the text at its own position.
    for (const auto &[value, highlight] : {std::pair(content.beforeValue, content.beforeHighlight),
                                           std::pair(content.afterValue, content.afterHighlight)}) {
        if (highlight)
            QCOMPARE(value->mid(highlight->start, highlight->text.size()), highlight->text);
    }
}

void TestAlertChangeCardContent::highlightTokens_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<OptMark>("beforeMark");
    QTest::addColumn<OptMark>("afterMark");

    QTest::newRow("equal texts: no marks") << "C:\\a"
                                           << "C:\\a" << OptMark() << OptMark();
    QTest::newRow("empty before: the whole after") << ""
                                                   << "C:\\x y" << OptMark() << mark(0, "C:\\x y");
    QTest::newRow("appended word continues the last one: widened back to its start")
        << "C:\\tool"
        << "C:\\toolbox" << OptMark() << mark(3, "toolbox");
    QTest::newRow("middle word replaced") << "run --fast now"
                                          << "run --slow now" << mark(4, "--fast") << mark(4, "--slow");
    QTest::newRow("prefix and suffix never overlap on repeated letters") << "aaa"
                                                                         << "aaaa" << OptMark() << mark(0, "aaaa");
    QTest::newRow("separators inside the change stay in the mark") << "a_b"
                                                                   << "a c_b" << OptMark() << mark(1, " c");
    QTest::newRow("removed tail: only the before side is marked") << "x;y"
                                                                  << "x" << mark(1, ";y") << OptMark();
}

void TestAlertChangeCardContent::highlightTokens()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(OptMark, beforeMark);
    QFETCH(OptMark, afterMark);
    const auto [gotBefore, gotAfter] = AlertChangeCardContent::highlightTokens(before, after);
    QCOMPARE(show(gotBefore), show(beforeMark));
    QCOMPARE(show(gotAfter), show(afterMark));
}

void TestAlertChangeCardContent::isLongValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isLong");
    QTest::newRow("40 plain characters are short") << QString(40, u'a') << false;
    QTest::newRow("41 are long") << QString(41, u'a') << true;
    QTest::newRow("a semicolon is long") << "a;b" << true;
    QTest::newRow("a backslash is long") << "C:\\" << true;
    QTest::newRow("a slash is short") << "a/b" << false;
}

void TestAlertChangeCardContent::isLongValue()
{
    QFETCH(QString, text);
    QFETCH(bool, isLong);
    QCOMPARE(AlertChangeCardContent::isLongValue(text), isLong);
}

void TestAlertChangeCardContent::executablePath_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<OptText>("expected");
    QTest::newRow("quoted path with blanks and arguments")
        << "\"C:\\Program Files\\App\\app.exe\" --minimized" << OptText("C:\\Program Files\\App\\app.exe");
    QTest::newRow("unquoted path with blanks stops at the first program extension")
        << "C:\\Program Files\\App\\app.EXE -x" << OptText("C:\\Program Files\\App\\app.EXE");
    QTest::newRow("rundll32 with a library and entry point")
        << "rundll32.exe shell32.dll,Control_RunDLL" << OptText("rundll32.exe");
    QTest::newRow("no known extension: the first word with a backslash")
        << "C:\\Tools\\agent --run" << OptText("C:\\Tools\\agent");
    QTest::newRow("a bare word: the whole text") << "agent --run" << OptText("agent --run");
    QTest::newRow("variables are expanded first, in any case")
        << "%systemroot%\\system32\\svchost.exe -k netsvcs" << OptText("C:\\Windows\\system32\\svchost.exe");
    QTest::newRow("blank: nothing") << "   " << OptText();
}

void TestAlertChangeCardContent::executablePath()
{
    QFETCH(QString, command);
    QFETCH(OptText, expected);
    QCOMPARE(show(item_texts::executablePathFromCommand(command)), show(expected));
}

void TestAlertChangeCardContent::environmentValueDiff_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<EventType>("event");
    QTest::addColumn<OptText>("previous");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("new variable: name=value") << "1" << EventType::ENTRY_CREATE << OptText() << " A "
                                              << "A=1";
    QTest::newRow("new variable without name or value") << "" << EventType::ENTRY_CREATE << OptText() << ""
                                                        << "(none)";
    QTest::newRow("list: removed and added segments")
        << "C:\\b;C:\\c" << EventType::ENTRY_MODIFY << OptText("C:\\a;C:\\b") << "Path"
        << "Removed:\nC:\\a\n\nAdded:\nC:\\c";
    QTest::newRow("list: only order and case differ")
        << "c:\\B;C:\\A" << EventType::ENTRY_MODIFY << OptText("C:\\a;C:\\b") << "Path"
        << "Segment order changed:\nc:\\B\nC:\\A";
    QTest::newRow("plain values") << "2" << EventType::ENTRY_MODIFY << OptText("1") << "N"
                                  << "Changed from:\n1\n\nto:\n2";
    QTest::newRow("equal plain values") << "1" << EventType::ENTRY_MODIFY << OptText("1") << "N"
                                        << "1";
}

void TestAlertChangeCardContent::environmentValueDiff()
{
    QFETCH(QString, value);
    QFETCH(EventType, event);
    QFETCH(OptText, previous);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(item_texts::environmentValueDiff(value, event, previous, name), expected);
}

void TestAlertChangeCardContent::serviceDisplayPath()
{
    ServiceEntity listed;
    QStringList row{"", "", "", "", "", "\"C:\\Svc\\a b.exe\" -k", ""};
    listed.setRow(row);
    QCOMPARE(item_texts::serviceDisplayPath(listed), QString("C:\\Svc\\a b.exe"));
    row[5] = "\"C:\\Svc\\unclosed";
    listed.setRow(row);
    QCOMPARE(item_texts::serviceDisplayPath(listed), QString());

    ServiceEntity unlisted;
    unlisted.applicationPathName = "C:\\Windows\\System32\\svchost.exe -k LocalService";
    QCOMPARE(item_texts::serviceDisplayPath(unlisted), QString("C:\\Windows\\System32\\svchost.exe"));
}

QTEST_APPLESS_MAIN(TestAlertChangeCardContent)
#include "test_alert_change_card_content.moc"
