#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"

namespace {

const QString UserKey = QStringLiteral("HKCU\\Environment");
const QString MachineKey = QStringLiteral("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

QString keyOf(const QString &scope)
{
    return scope == QLatin1String("Machine") ? MachineKey : UserKey;
}

std::shared_ptr<EnvironmentVariableEntity> stored(ControllerMachine &m, const QString &scope, const QString &name)
{
    for (const auto &variable : m.engine().environmentStore().items()) {
        if (variable->userMachineType == scope && variable->name == name)
            return variable;
    }
    return nullptr;
}

QStringList storedNames(ControllerMachine &m)
{
    QStringList names;
    for (const auto &variable : m.engine().environmentStore().items())
        names << variable->userMachineType + ':' + variable->name + '=' + variable->value;
    return names;
}

// What winsim holds under the scope's key, by name as spelled there.
QStringList windowsNames(ControllerMachine &m, const QString &scope)
{
    QStringList names;
    if (const auto values = m.machine().registryValues(keyOf(scope))) {
        for (const auto &value : *values)
            names << QString::fromStdString(value.value("name", std::string()));
    }
    return names;
}

QString windowsValue(ControllerMachine &m, const QString &scope, const QString &name)
{
    const auto value = m.machine().registryValue(keyOf(scope), name);
    return value ? QString::fromStdString(value->value("data", std::string())) : QString();
}

QString line(const QString &scope, const QString &name, const QString &value)
{
    return scope + ',' + name + ',' + value;
}

} // namespace

class TestEnvironmentController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void visibleVariablesFollowTheScopeSwitches_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("showMachine");
        QTest::addColumn<bool>("showUser");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("both") << "" << true << true << QStringList{"User:TOOLS=C:\\Tools", "Machine:TOOLS=D:\\Tools"};
        QTest::newRow("machine only") << "" << true << false << QStringList{"Machine:TOOLS=D:\\Tools"};
        QTest::newRow("user only, searching the value")
            << "c:\\" << false << true << QStringList{"User:TOOLS=C:\\Tools"};
        QTest::newRow("neither") << "*" << false << false << QStringList{};
    }
    void visibleVariablesFollowTheScopeSwitches()
    {
        QFETCH(QString, search);
        QFETCH(bool, showMachine);
        QFETCH(bool, showUser);
        QFETCH(QStringList, expected);
        ControllerMachine m;
        m.sources().setOutput(PolledSource::environment,
                              {line("User", "TOOLS", "C:\\Tools"), line("Machine", "TOOLS", "D:\\Tools")});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));

        QStringList visible;
        for (const auto &variable :
             m.engine().getEnvironmentController()->getVisibleVariables(search, showMachine, showUser))
            visible << variable->userMachineType + ':' + variable->name + '=' + variable->value;
        QCOMPARE(visible, expected);
    }

    // The old variable goes only once the new one is written; a case-only change of name is
    // the same variable.
    void savingWritesTheNewVariableAndDeletesARenamedOne_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("userNames");
        QTest::addColumn<QStringList>("machineNames");
        QTest::newRow("same name and scope rewrites") << "User"
                                                      << "Tools" << QStringList{"Tools"} << QStringList{};
        QTest::newRow("new name") << "User"
                                  << "VendorTools" << QStringList{"VendorTools"} << QStringList{};
        QTest::newRow("new scope") << "Machine"
                                   << "Tools" << QStringList{} << QStringList{"Tools"};
        QTest::newRow("only the case differs") << "User"
                                               << "TOOLS" << QStringList{"Tools"} << QStringList{};
    }
    void savingWritesTheNewVariableAndDeletesARenamedOne()
    {
        QFETCH(QString, scope);
        QFETCH(QString, name);
        QFETCH(QStringList, userNames);
        QFETCH(QStringList, machineNames);
        ControllerMachine m;
        QVERIFY(m.machine().run({"env", "set", "user", "Tools", "C:\\Tools"}));
        m.sources().setOutput(PolledSource::environment, {line("User", "Tools", "C:\\Tools")});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));
        const auto existing = stored(m, "User", "Tools");
        QVERIFY(existing);

        auto edited = std::make_shared<EnvironmentVariableEntity>(scope, name, "D:\\Tools");
        awaitTask(m.engine().getEnvironmentController()->saveVariable(edited, existing), 30000);

        QCOMPARE(windowsNames(m, "User"), userNames);
        QCOMPARE(windowsNames(m, "Machine"), machineNames);
        QCOMPARE(windowsValue(m, scope, name), QString("D:\\Tools"));
        QCOMPARE(storedNames(m), QStringList{scope + ':' + name + "=D:\\Tools"});
        QVERIFY(m.engine().pendingEnvironmentVariables().isEmpty());

        // The next collection sees the program's own change: nothing to report.
        const QString collectedName = userNames.isEmpty() ? machineNames.value(0) : userNames.value(0);
        QVERIFY(m.collect(PolledSource::environment, {line(scope, collectedName, "D:\\Tools")}));
        QCOMPARE(m.alertCount(), 0);
    }

    void aCollectionRunningThroughARenameReportsNeitherName()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"env", "set", "user", "Tools", "C:\\Tools"}));
        m.sources().setOutput(PolledSource::environment, {line("User", "Tools", "C:\\Tools")});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));
        const auto existing = stored(m, "User", "Tools");
        QVERIFY(existing);

        // Started before the rename and answered after it, as read between the write of the new
        // name and the removal of the old one.
        m.sources().clearOutput(PolledSource::environment);
        m.engine().refreshEnvironmentVariables();
        QTRY_COMPARE(m.sources().runningCount(PolledSource::environment), 1);
        auto renamed = std::make_shared<EnvironmentVariableEntity>("User", "VendorTools", "C:\\Tools");
        awaitTask(m.engine().getEnvironmentController()->saveVariable(renamed, existing), 30000);
        QVERIFY(m.sources().answer(PolledSource::environment,
                                   {line("User", "Tools", "C:\\Tools"), line("User", "VendorTools", "C:\\Tools")}));
        QTRY_VERIFY(!m.engine().environmentCollecting());
        QCOMPARE(m.alertCount(), 0);
    }

    void aRefusedWriteKeepsTheOldVariable()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"env", "set", "user", "Tools", "C:\\Tools"}));
        m.sources().setOutput(PolledSource::environment, {line("User", "Tools", "C:\\Tools")});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));
        QVERIFY(m.machine().run({"control", "consent", "refuse"}));

        auto moved = std::make_shared<EnvironmentVariableEntity>("Machine", "Tools", "C:\\Tools");
        QVERIFY_THROWS_EXCEPTION(
            ItemNotRemovedException,
            awaitTask(m.engine().getEnvironmentController()->saveVariable(moved, stored(m, "User", "Tools")), 30000));
        QCOMPARE(windowsNames(m, "User"), QStringList{"Tools"});
        QCOMPARE(windowsNames(m, "Machine"), QStringList{});
        QCOMPARE(storedNames(m), QStringList{"User:Tools=C:\\Tools"});
        QVERIFY(m.engine().pendingEnvironmentVariables().isEmpty());

        // Released: a change made outside the program is reported.
        QVERIFY(m.collect(PolledSource::environment, {line("User", "Tools", "E:\\Elsewhere")}));
        QCOMPARE(m.alertCount(), 1);
    }

    void removalDeletesFromWindowsAndTheStore()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"env", "set", "user", "Tools", "C:\\Tools"}));
        QVERIFY(m.machine().run({"env", "set", "machine", "Shared", "C:\\Shared"}));
        m.sources().setOutput(PolledSource::environment,
                              {line("User", "Tools", "C:\\Tools"), line("Machine", "Shared", "C:\\Shared")});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));
        EnvironmentController *controller = m.engine().getEnvironmentController();

        awaitTask(controller->removeVariable(stored(m, "User", "Tools")), 30000);
        QCOMPARE(windowsNames(m, "User"), QStringList{});
        QCOMPARE(storedNames(m), QStringList{"Machine:Shared=C:\\Shared"});

        QVERIFY(m.machine().run({"control", "consent", "refuse"}));
        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException,
                                 awaitTask(controller->removeVariable(stored(m, "Machine", "Shared")), 30000));
        QCOMPARE(storedNames(m), QStringList{"Machine:Shared=C:\\Shared"});
        QVERIFY(m.engine().pendingEnvironmentVariables().isEmpty());
    }

    void validatePathsReportsSegmentsMissingOnDisk_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("checked");
        QTest::addColumn<QStringList>("missing"); // segment => expansion

        QTest::newRow("system folder through SystemRoot") << "%SystemRoot%\\System32" << 1 << QStringList{};
        QTest::newRow("a reference in other case") << "%systemroot%\\System32" << 1 << QStringList{};
        QTest::newRow("an unknown reference stays as written")
            << "%NoSuchRoot%\\bin" << 1 << QStringList{"%NoSuchRoot%\\bin => %NoSuchRoot%\\bin"};
        QTest::newRow("a path list, one gone")
            << "C:\\Windows; C:\\Gone\\bin ;%SystemRoot%\\Gone" << 3
            << QStringList{"C:\\Gone\\bin => C:\\Gone\\bin", "%SystemRoot%\\Gone => C:\\Windows\\Gone"};
        QTest::newRow("a file counts as present") << "C:\\Windows\\explorer.exe" << 1 << QStringList{};
        QTest::newRow("not a path") << "1" << 0 << QStringList{};
    }
    void validatePathsReportsSegmentsMissingOnDisk()
    {
        QFETCH(QString, value);
        QFETCH(int, checked);
        QFETCH(QStringList, missing);
        ControllerMachine m;
        m.sources().setOutput(PolledSource::environment, {line("Machine", "CHECKED", value)});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));

        const EnvironmentPathValidationReport report = m.engine().getEnvironmentController()->validatePaths();
        QCOMPARE(report.checkedSegments, checked);
        QStringList found;
        for (const EnvironmentMissingPath &path : report.missingPaths) {
            QCOMPARE(path.scope, QString("Machine"));
            QCOMPARE(path.variableName, QString("CHECKED"));
            found << path.segment + " => " + path.expandedSegment;
        }
        QCOMPARE(found, missing);
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentController)
#include "test_environment_controller.moc"
