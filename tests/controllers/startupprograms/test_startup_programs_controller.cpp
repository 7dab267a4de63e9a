#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/desktop_actions.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"

namespace {

const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString MachineRun = QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString UserApproved =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");

// Collector lines of the fake: type,name,command,location,enabled,publisher,identity.
QString line(const QString &type, const QString &name, const QString &command, const QString &location, bool enabled,
             const QString &identity)
{
    return QStringList{type, name, command, location, enabled ? "True" : "False", "Vendor", identity}.join(',');
}

std::shared_ptr<StartupEntity> stored(ControllerMachine &m, const QString &identity)
{
    for (const auto &entry : m.engine().startupStore().items()) {
        if (entry->identity == identity)
            return entry;
    }
    return nullptr;
}

std::shared_ptr<StartupEntity> entry(const QString &type, const QString &name, const QString &command = {},
                                     const QString &path = {})
{
    auto made = std::make_shared<StartupEntity>();
    made->startupType = type;
    made->name = name;
    made->identity = type + '|' + name;
    made->command = command;
    made->applicationPathName = path.isEmpty() ? command : path;
    return made;
}

QString searchTermOf(const QString &url)
{
    return QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).replace('+', ' ');
}

} // namespace

class TestStartupProgramsController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void visibleEntriesDropOnlyTheKindsSwitchedOff_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("showFolder");
        QTest::addColumn<bool>("showRegistry");
        QTest::addColumn<bool>("showStore");
        QTest::addColumn<QStringList>("expected");

        const QStringList all{"Registry|Tool", "Folder|Tool", "Store|Tool", "Service|Tool"};
        QTest::newRow("all switches on") << "" << true << true << true << all;
        QTest::newRow("store off hides a matching Store entry")
            << "tool" << true << true << false << QStringList{"Registry|Tool", "Folder|Tool", "Service|Tool"};
        QTest::newRow("all off keeps an entry of another kind")
            << "*" << false << false << false << QStringList{"Service|Tool"};
        QTest::newRow("search first") << "nothing like it" << true << true << true << QStringList{};
    }
    void visibleEntriesDropOnlyTheKindsSwitchedOff()
    {
        QFETCH(QString, search);
        QFETCH(bool, showFolder);
        QFETCH(bool, showRegistry);
        QFETCH(bool, showStore);
        QFETCH(QStringList, expected);

        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        for (const QString type : {"Registry", "Folder", "Store", "Service"})
            m.engine().startupStore().add(entry(type, "Tool", "C:\\Tools\\tool.exe"));

        QStringList visible;
        for (const auto &found :
             m.engine().getStartupProgramsController()->getVisibleEntries(search, showFolder, showRegistry, showStore))
            visible << found->identity;
        QCOMPARE(visible, expected);
    }

    void disablingStoresTheEntryAtOnceAndRaisesNoAlert()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", UserRun, "App A", "REG_SZ", "C:\\Tools\\a.exe"}));
        m.sources().setOutput(PolledSource::startup,
                              {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A")});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        const auto entryA = stored(m, "A");
        QVERIFY(entryA);

        StartupProgramsController *controller = m.engine().getStartupProgramsController();
        awaitTask(controller->setEnabled(entryA, false));

        // Windows holds the disabled flag; the store holds it in memory and on disk at once.
        const auto approved = m.machine().registryValue(UserApproved, "App A");
        QVERIFY(approved);
        QVERIFY(QString::fromStdString(approved->value("data", std::string())).startsWith("03"));
        QCOMPARE(stored(m, "A")->startupState(), QString("Disabled"));
        QVERIFY(ControllerMachine::storeFile(AppSettings::startupStoreFile()).contains("\"Disabled\""));
        QVERIFY(m.engine().pendingStartupEntries().isEmpty());

        // The next collection sees what the program itself did.
        QVERIFY(m.collect(PolledSource::startup, {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, false, "A")}));
        QCOMPARE(m.alertCount(), 0);
    }

    // The collection read Windows before the change and answers after it: its view of the
    // entry is out of date and must not be reported as a change.
    void aCollectionRunningDuringTheChangeRaisesNoAlert()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", UserRun, "App A", "REG_SZ", "C:\\Tools\\a.exe"}));
        const QString before = line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A");
        m.sources().setOutput(PolledSource::startup, {before});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        m.sources().clearOutput(PolledSource::startup);
        QCOMPARE(m.harness().timers().fire(EngineHarness::startupInterval), 1);
        QCOMPARE(m.sources().runningCount(PolledSource::startup), 1);

        awaitTask(m.engine().getStartupProgramsController()->setEnabled(stored(m, "A"), false));
        QSignalSpy done(&m.engine(), &CentralEventProcessor::collectionFinished);
        QVERIFY(m.sources().answer(PolledSource::startup, {before}));
        QTRY_VERIFY(!done.isEmpty());
        QCOMPARE(m.alertCount(), 0);
        QCOMPARE(stored(m, "A")->startupState(), QString("Disabled"));
    }

    void aRefusedChangeFailsWithWindowsAnswerAndReleasesTheEntry()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", MachineRun, "Agent", "REG_SZ", "C:\\Tools\\agent.exe"}));
        const QString enabled = line("Registry", "Agent", "C:\\Tools\\agent.exe", MachineRun, true, "M");
        m.sources().setOutput(PolledSource::startup, {enabled});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        QVERIFY(m.machine().run({"control", "consent", "refuse"}));

        try {
            awaitTask(m.engine().getStartupProgramsController()->setEnabled(stored(m, "M"), false));
            QFAIL("a refused change must fail");
        } catch (const AppException &error) {
            QCOMPARE(error.message(), QString("Access denied"));
        }
        QCOMPARE(stored(m, "M")->startupState(), QString("Enabled"));
        QVERIFY(m.engine().pendingStartupEntries().isEmpty());

        // Released: a change made outside the program is reported again.
        QVERIFY(m.collect(PolledSource::startup,
                          {line("Registry", "Agent", "C:\\Tools\\agent.exe", MachineRun, false, "M")}));
        QCOMPARE(m.alertCount(), 1);
    }

    void removalDeletesFromWindowsThenTheStoreAndARefusalChangesNothing()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", UserRun, "App A", "REG_SZ", "C:\\Tools\\a.exe"}));
        m.sources().setOutput(PolledSource::startup, {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A"),
                                                      line("Store", "Photos", "", "HKCU\\Software\\Classes", true,
                                                           "Store|Vendor.Photos|Start")});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        StartupProgramsController *controller = m.engine().getStartupProgramsController();

        awaitTask(controller->removeEntry(stored(m, "A")));
        QVERIFY(!m.machine().registryValue(UserRun, "App A"));
        QVERIFY(!stored(m, "A"));
        QVERIFY(!ControllerMachine::storeFile(AppSettings::startupStoreFile()).contains("App A"));

        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException,
                                 awaitTask(controller->removeEntry(stored(m, "Store|Vendor.Photos|Start"))));
        QVERIFY(stored(m, "Store|Vendor.Photos|Start"));
        QVERIFY(m.engine().pendingStartupEntries().isEmpty());
        QVERIFY(m.collect(PolledSource::startup,
                          {line("Store", "Photos", "", "HKCU\\Software\\Classes", true, "Store|Vendor.Photos|Start")}));
        QCOMPARE(m.alertCount(), 0);
    }

    void noteAndAlwaysIgnoreAreSavedWithTheEntry()
    {
        ControllerMachine m;
        m.sources().setOutput(PolledSource::startup,
                              {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A")});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        StartupProgramsController *controller = m.engine().getStartupProgramsController();

        awaitTask(controller->setUserNotes(stored(m, "A"), "keeps the dock"));
        awaitTask(controller->setAlwaysIgnore(stored(m, "A"), true));
        const QByteArray file = ControllerMachine::storeFile(AppSettings::startupStoreFile());
        QVERIFY(file.contains("keeps the dock"));
        QVERIFY(file.contains("\"alwaysIgnore\": true"));

        // Ignored from now on.
        QVERIFY(m.collect(PolledSource::startup, {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, false, "A")}));
        QCOMPARE(m.alertCount(), 0);
    }

    void explorerAndPropertiesOpenTheProgramOfTheCommand()
    {
        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        QVERIFY(m.machine().writeFile("C:\\Program Files\\Vendor\\app.exe"));
        StartupProgramsController *controller = m.engine().getStartupProgramsController();
        const auto quoted = entry("Registry", "App", "\"C:\\Program Files\\Vendor\\app.exe\" --tray");
        const auto pathOnly = entry("Folder", "App", "", "C:\\Program Files\\Vendor\\app.exe");

        QVERIFY(controller->canShowProperties(*quoted));
        awaitTask(controller->openInExplorer(quoted));
        awaitTask(controller->showProperties(pathOnly));
        const auto actions = m.desktopActions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].action, QString("openPathInExplorer"));
        QCOMPARE(actions[0].argv, QStringList{"C:\\Program Files\\Vendor\\app.exe"});
        QCOMPARE(actions[1].action, QString("showFileProperties"));
        QCOMPARE(actions[1].argv, QStringList{"C:\\Program Files\\Vendor\\app.exe"});

        const auto empty = entry("Store", "Photos");
        QVERIFY(!controller->canShowProperties(*empty));
        for (auto action : {&StartupProgramsController::openInExplorer, &StartupProgramsController::showProperties}) {
            try {
                awaitTask((controller->*action)(empty));
                QFAIL("an entry without a path must fail");
            } catch (const os::DesktopActionError &error) {
                QCOMPARE(error.message(), QString("No path available for this startup entry"));
            }
        }
        QCOMPARE(m.desktopActions().size(), 2);

        awaitTask(controller->openTaskManager());
        QCOMPARE(m.desktopActions().last().action, QString("openTaskManager"));
    }

    void searchOnlineSendsNameOrPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("searched");

        QTest::newRow("by name") << "Vendor Updater"
                                 << "C:\\Tools\\u.exe"
                                 << "Name"
                                 << "Startup Application Vendor Updater";
        QTest::newRow("single backslashes stay") << "U"
                                                 << "C:\\Program Files\\Vendor\\u.exe"
                                                 << "Path"
                                                 << "Startup Application C:\\Program Files\\Vendor\\u.exe";
        QTest::newRow("doubled backslashes become slashes") << "U"
                                                            << "C:\\\\Tools\\\\u.exe"
                                                            << "Path"
                                                            << "Startup Application C:/Tools/u.exe";
        QTest::newRow("any other choice searches the name") << "U"
                                                            << "C:\\Tools\\u.exe"
                                                            << "Publisher"
                                                            << "Startup Application U";
    }
    void searchOnlineSendsNameOrPath()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, by);
        QFETCH(QString, searched);

        ControllerMachine m;
        QVERIFY(m.start(EngineHarness::noMonitors));
        awaitTask(m.engine().getStartupProgramsController()->searchOnline(entry("Registry", name, path), by));
        const auto actions = m.desktopActions();
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].action, QString("openUrl"));
        QCOMPARE(searchTermOf(actions[0].argv.value(0)), searched);
    }

    void aPageCallbackIsDroppedOnceThePageIsGone()
    {
        ControllerMachine m;
        m.sources().setOutput(PolledSource::startup,
                              {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A")});
        QVERIFY(m.start(EngineHarness::onlyStartup));
        StartupProgramsController *controller = m.engine().getStartupProgramsController();

        auto *page = new QObject;
        QStringList seen;
        m.engine().clearCollecting(PolledSource::startup);
        controller->refreshStartup(page, [&seen](const auto &items) { seen << QString::number(items.size()); });
        QTRY_COMPARE(seen, QStringList{"1"});

        delete page;
        QVERIFY(m.collect(PolledSource::startup, {line("Registry", "App A", "C:\\Tools\\a.exe", UserRun, true, "A")}));
        QCOMPARE(seen, QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(TestStartupProgramsController)
#include "test_startup_programs_controller.moc"
