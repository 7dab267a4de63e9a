#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/services/services_controller.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/desktop_actions.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/test_items.h"

namespace {

std::shared_ptr<ServiceEntity> stored(ControllerMachine &m, const QString &name)
{
    for (const auto &service : m.engine().serviceStore().items()) {
        if (service->name == name)
            return service;
    }
    return nullptr;
}

// The service as winsim keeps it.
QString machineField(ControllerMachine &m, const QString &name, const char *key)
{
    QFile file(m.machine().root() + "/state/services.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto state = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    for (const auto &service : state.value("services", nlohmann::ordered_json::array())) {
        if (service.value("name", std::string()) == name.toStdString())
            return QString::fromStdString(service.value(key, std::string()));
    }
    return {};
}

bool addService(ControllerMachine &m, const QString &name, const QString &state, bool admin = false)
{
    return m.machine().run({"service", "add", name, "--state", state, "--start-mode", "Manual", "--path",
                            "\"C:\\Program Files\\Vendor\\svc.exe\" -k run"}) &&
           m.machine().run({"service", "set", name, "adminRequired", admin ? "true" : "false"}) &&
           m.machine().run({"service", "set", name, "acceptPause", "true"});
}

} // namespace

class TestServicesController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hideMicrosoftDropsBuiltInServicesWhateverTheSearch_data()
    {
        QTest::addColumn<bool>("hideMicrosoft");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("shown") << false << "" << QStringList{"Spooler", "VendorSvc"};
        QTest::newRow("hidden") << true << "" << QStringList{"VendorSvc"};
        QTest::newRow("hidden although the search names it") << true << "spool" << QStringList{};
        QTest::newRow("search alone") << false << "vendor" << QStringList{"VendorSvc"};
    }
    void hideMicrosoftDropsBuiltInServicesWhateverTheSearch()
    {
        QFETCH(bool, hideMicrosoft);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        ControllerMachine m;
        m.sources().setOutput(PolledSource::services, {"Spooler,Auto", "VendorSvc,Manual"});
        QVERIFY(m.start(EngineHarness::onlyServices));

        QStringList visible;
        for (const auto &service : m.engine().getServicesController()->getVisibleServices(hideMicrosoft, search))
            visible << service->name;
        QCOMPARE(visible, expected);
    }

    void controlStoresTheNewStateAtOnce_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("after");
        // The process id shown until the next collection: none for a stopped service (as Windows
        // lists it), unknown for a new process, the same one after pause and resume.
        QTest::addColumn<QString>("processAfter");
        QTest::newRow("start") << "Stopped"
                               << "start"
                               << "Running"
                               << "";
        QTest::newRow("stop") << "Running"
                              << "stop"
                              << "Stopped"
                              << "0";
        QTest::newRow("pause") << "Running"
                               << "pause"
                               << "Paused"
                               << "4242";
        QTest::newRow("resume") << "Paused"
                                << "resume"
                                << "Running"
                                << "4242";
        QTest::newRow("restart") << "Running"
                                 << "restart"
                                 << "Running"
                                 << "";
    }
    void controlStoresTheNewStateAtOnce()
    {
        QFETCH(QString, before);
        QFETCH(QString, operation);
        QFETCH(QString, after);
        QFETCH(QString, processAfter);
        ControllerMachine m;
        QVERIFY(addService(m, "VendorSvc", before));
        m.sources().setOutput(PolledSource::services, {"VendorSvc,Manual," + before});
        QVERIFY(m.start(EngineHarness::onlyServices));
        ServicesController *controller = m.engine().getServicesController();
        const auto service = stored(m, "VendorSvc");
        service->processId = before == QLatin1String("Stopped") ? QStringLiteral("0") : QStringLiteral("4242");

        const QMap<QString, QCoro::Task<QString> (ServicesController::*)(ServicesController::ServicePtr)> operations{
            {"start", &ServicesController::startService},
            {"stop", &ServicesController::stopService},
            {"pause", &ServicesController::pauseService},
            {"resume", &ServicesController::resumeService},
            {"restart", &ServicesController::restartService}};
        QCOMPARE(awaitTask((controller->*operations.value(operation))(service), 30000), QString("Success"));

        QCOMPARE(machineField(m, "VendorSvc", "state"), after);
        QCOMPARE(stored(m, "VendorSvc")->state, after);
        QCOMPARE(stored(m, "VendorSvc")->serviceStatus, after);
        QCOMPARE(stored(m, "VendorSvc")->processId, processAfter);
        QVERIFY(ControllerMachine::storeFile(AppSettings::servicesStoreFile()).contains(after.toUtf8()));
        QVERIFY(m.engine().pendingServices().isEmpty());
        QVERIFY(m.collect(PolledSource::services, {"VendorSvc,Manual," + after}));
        QCOMPARE(m.alertCount(), 0);
    }

    void aRefusedControlAnswersWindowsTextAndChangesNothing()
    {
        ControllerMachine m;
        QVERIFY(addService(m, "Guarded", "Stopped", true));
        m.sources().setOutput(PolledSource::services, {"Guarded,Manual,Stopped"});
        QVERIFY(m.start(EngineHarness::onlyServices));
        QVERIFY(m.machine().run({"control", "consent", "refuse"}));

        const QString answer = awaitTask(m.engine().getServicesController()->startService(stored(m, "Guarded")), 30000);
        QVERIFY2(answer != QLatin1String("Success") && !answer.isEmpty(), qPrintable(answer));
        QCOMPARE(stored(m, "Guarded")->state, QString("Stopped"));
        QCOMPARE(machineField(m, "Guarded", "state"), QString("Stopped"));
        QVERIFY(m.engine().pendingServices().isEmpty());
    }

    void aStartTypeChangeIsAcceptedAndRaisesNoAlert()
    {
        ControllerMachine m;
        QVERIFY(addService(m, "VendorSvc", "Running"));
        m.sources().setOutput(PolledSource::services, {"VendorSvc,Manual,Running"});
        QVERIFY(m.start(EngineHarness::onlyServices));

        const QString answer =
            awaitTask(m.engine().getServicesController()->changeStartType(stored(m, "VendorSvc"), "auto"), 30000);
        QCOMPARE(answer, QString("Success"));
        QCOMPARE(machineField(m, "VendorSvc", "startMode"), QString("Auto"));
        QCOMPARE(stored(m, "VendorSvc")->startupState(), QString("Automatic"));
        QVERIFY(m.engine().pendingServices().isEmpty());
        QTRY_VERIFY(ControllerMachine::storeFile(AppSettings::servicesStoreFile()).contains("\"Automatic\""));

        QVERIFY(m.collect(PolledSource::services, {"VendorSvc,Auto,Running"}));
        QCOMPARE(m.alertCount(), 0);
    }

    void aRefusedStartTypeChangeReleasesTheServiceForLaterCollections()
    {
        ControllerMachine m;
        QVERIFY(addService(m, "Guarded", "Running", true));
        m.sources().setOutput(PolledSource::services, {"Guarded,Manual,Running"});
        QVERIFY(m.start(EngineHarness::onlyServices));
        QVERIFY(m.machine().run({"control", "consent", "refuse"}));

        const QString answer =
            awaitTask(m.engine().getServicesController()->changeStartType(stored(m, "Guarded"), "Disabled"), 30000);
        QCOMPARE(answer, ServiceEntity::consentRefusedAnswer);
        QCOMPARE(stored(m, "Guarded")->startupState(), QString("Manual"));
        QVERIFY(m.engine().pendingServices().isEmpty());

        // Someone else disables it: that is reported.
        QVERIFY(m.collect(PolledSource::services, {"Guarded,Disabled,Running"}));
        QCOMPARE(m.alertCount(), 1);
    }

    void removalDeletesTheServiceAndARefusalKeepsItStored()
    {
        ControllerMachine m;
        QVERIFY(addService(m, "Gone", "Stopped"));
        QVERIFY(addService(m, "Stays", "Stopped"));
        m.sources().setOutput(PolledSource::services, {"Gone,Manual,Stopped", "Stays,Manual,Stopped"});
        QVERIFY(m.start(EngineHarness::onlyServices));
        ServicesController *controller = m.engine().getServicesController();

        awaitTask(controller->removeService(stored(m, "Gone")), 30000);
        QVERIFY(machineField(m, "Gone", "name").isEmpty());
        QVERIFY(!stored(m, "Gone"));

        QVERIFY(m.machine().run(
            {"control", "fail", "sc", "--exit", "5", "--stdout", "[SC] OpenService FAILED 5:  Access is denied."}));
        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException,
                                 awaitTask(controller->removeService(stored(m, "Stays")), 30000));
        QVERIFY(stored(m, "Stays"));
        QVERIFY(m.engine().pendingServices().isEmpty());
    }

    void explorerOpensTheProgramAndTheConsoleOpens()
    {
        ControllerMachine m;
        QVERIFY(m.machine().writeFile("C:\\Program Files\\Vendor\\svc.exe"));
        QVERIFY(m.start(EngineHarness::noMonitors));
        ServicesController *controller = m.engine().getServicesController();

        std::shared_ptr<ServiceEntity> service =
            items::service("VendorSvc").pathName("\"C:\\Program Files\\Vendor\\svc.exe\" -k run");
        awaitTask(controller->openInExplorer(service));
        awaitTask(controller->openServicesMmc());
        const auto actions = m.desktopActions();
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0].action, QString("openPathInExplorer"));
        QCOMPARE(actions[0].argv, QStringList{"C:\\Program Files\\Vendor\\svc.exe"});
        QCOMPARE(actions[1].action, QString("openMmcSnapIn"));
        QVERIFY(actions[1].argv.last().endsWith("services.msc", Qt::CaseInsensitive));

        std::shared_ptr<ServiceEntity> pathless = items::service("Bare");
        try {
            awaitTask(controller->openInExplorer(pathless));
            QFAIL("a service without a path must fail");
        } catch (const os::DesktopActionError &error) {
            QCOMPARE(error.message(), QString("No path available for this service"));
        }
    }
};

QTEST_GUILESS_MAIN(TestServicesController)
#include "test_services_controller.moc"
