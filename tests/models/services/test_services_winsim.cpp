#include <QtTest>

#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"
#include "models/os/powershell_text.h"
#include "models/os/program_resolver.h"
#include "models/services/service_entity.h"
#include "models/services/service_store.h"
#include "models/services/services_collector.h"
#include "service_machine.h"
#include "support/await_task.h"

using namespace std::chrono_literals;

namespace {

struct Collected {
    QList<UIMessage> messages;
    QList<std::shared_ptr<ServiceEntity>> services; // the LOG records read as services
    QString completion;
    bool ended = false; // the listing's last record was its end line

    std::shared_ptr<ServiceEntity> find(const QString &name) const
    {
        for (const auto &service : services) {
            if (service->name == name)
                return service;
        }
        return nullptr;
    }
};

Collected collect()
{
    BackgroundProcessManager processes;
    Collected result;
    ServicesCollector collector(
        [&result](const UIMessage &message) {
            result.messages << message;
            if (message.type == MessageType::LOG && message.text == OsCommands::listingEnd)
                result.ended = true;
            else if (message.type == MessageType::LOG)
                result.services << ServiceEntity::fromCsv(message.text);
            if (message.type == MessageType::TASK_COMPLETE)
                result.completion = message.text;
        },
        processes);
    awaitTask(collector.execute(), 30000);
    return result;
}

// The entry as a collection of this one service reads it.
std::shared_ptr<ServiceEntity> collected(const QString &name)
{
    auto service = collect().find(name);
    return service ? service : std::make_shared<ServiceEntity>();
}

const QString adminText = ServiceEntity::consentRefusedAnswer;

} // namespace

class TestServicesWinsim : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { os::resetSimulatedPrograms(); }

    void collectionGivesEveryServiceWithItsFields()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("VendorUpdate"),
                                   {"--display", "Vendor Update, Service", "--start-mode", "Automatic (Delayed Start)",
                                    "--state", "Running", "--path", "\"C:\\Program Files\\Vendor\\upd.exe\" -k run",
                                    "--description", "Keeps Vendor up to date.\nRuns at start."},
                                   {{"adminRequired", "false"}, {"acceptPause", "true"}}));
        QVERIFY(
            machine.addService(QStringLiteral("Quoter"), {"--description", "He said \"stop\"\nand it stopped \"\""}));
        QVERIFY(machine.addService(QStringLiteral("Dienst-Ü日本"),
                                   {"--display", "José's Dienst ‘quoted’", "--start-mode", "Manual"}));

        const Collected result = collect();
        QCOMPARE(result.completion, QString("Success."));
        QVERIFY(result.ended);
        QCOMPARE(result.services.size(), 3);
        for (const UIMessage &message : result.messages)
            QVERIFY2(message.type != MessageType::ERROR, qPrintable(message.text));

        const auto vendor = result.find(QStringLiteral("VendorUpdate"));
        QVERIFY(vendor);
        QCOMPARE(vendor->displayName, QString("Vendor Update, Service"));
        QCOMPARE(vendor->caption, QString("Vendor Update, Service"));
        // The listing's line break splits the record; the lines are joined by it again.
        QCOMPARE(vendor->description, QString("Keeps Vendor up to date.\nRuns at start."));
        QCOMPARE(vendor->pathName, QString("\"C:\\Program Files\\Vendor\\upd.exe\" -k run"));
        QCOMPARE(vendor->applicationPathName, vendor->pathName);
        QCOMPARE(vendor->getDisplayPath(), QString("C:\\Program Files\\Vendor\\upd.exe"));
        QCOMPARE(vendor->startMode, QString("Auto"));
        QCOMPARE(vendor->delayedAutoStart, QString("True"));
        QCOMPARE(vendor->startupTypeToRestore(), QString("Automatic (Delayed Start)"));
        QCOMPARE(vendor->state, QString("Running"));
        QCOMPARE(vendor->started, QString("True"));
        QCOMPARE(vendor->acceptPause, QString("True"));
        // The CIM columns, then the name as Base64 of its UTF-16 code units.
        QCOMPARE(vendor->rowSize(), 31);
        QCOMPARE(vendor->rowField(30), powershell::utf16Base64(vendor->name));

        const auto quoter = result.find(QStringLiteral("Quoter"));
        QVERIFY(quoter);
        QCOMPARE(quoter->description, QString("He said \"stop\"\nand it stopped \"\""));
        QCOMPARE(quoter->delayedAutoStart, QString("False"));

        const auto dienst = result.find(QStringLiteral("Dienst-Ü日本"));
        QVERIFY(dienst);
        QCOMPARE(dienst->displayName, QString("José's Dienst ‘quoted’"));

        // Through the store file and back, unchanged.
        {
            ServiceStore store;
            awaitTask(store.load());
            for (const auto &service : result.services)
                awaitTask(store.addUpdate(service));
        }
        ServiceStore reloaded;
        awaitTask(reloaded.load());
        QCOMPARE(reloaded.items().size(), std::size_t(3));
        for (const auto &service : result.services)
            QCOMPARE(reloaded.findByName(service->name)->toJson().dump(), service->toJson().dump());
    }

    void failedCollection_data()
    {
        QTest::addColumn<QStringList>("failure"); // `control fail` options, or none: cannot start
        QTest::addColumn<QString>("completion");
        QTest::newRow("exits non-zero") << QStringList{"--exit", "3"} << "Failure.  Exit Code: 3";
        QTest::newRow("fails inside an open record")
            << QStringList{"--exit", "2", "--stdout",
                           "#TYPE x\n\"Name\",\"Status\"\n\"Half\",\"OK\",\"a description that never ends"}
            << "Failure.  Exit Code: 2";
        QTest::newRow("cannot start") << QStringList{} << "Failure. ERROR: Failed to start";
    }
    void failedCollection()
    {
        QFETCH(QStringList, failure);
        QFETCH(QString, completion);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Present")));
        if (failure.isEmpty())
            os::setSimulatedProgram(QStringLiteral("powershell"), machine.root() + QStringLiteral("/no-such-program"));
        else
            QCOMPARE(machine.winsim(QStringList{"control", "fail", "powershell"} + failure), 0);

        const Collected result = collect();
        QVERIFY2(result.completion.startsWith(completion), qPrintable(result.completion));
        QVERIFY(result.services.isEmpty());
        QCOMPARE(result.messages.size(), 1);
    }

    void startTypeChange_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("startMode");     // the entry's afterwards
        QTest::addColumn<QString>("delayed");       // the entry's delayedAutoStart
        QTest::addColumn<QString>("machineMode");   // winsim's
        QTest::addColumn<qint64>("machineDelayed"); // the registry's DelayedAutoStart
        QTest::addColumn<QString>("restore");       // startupTypeToRestore() afterwards
        QTest::newRow("manual to delayed") << "Manual"
                                           << "Automatic (Delayed Start)"
                                           << "Automatic"
                                           << "True"
                                           << "Auto" << qint64(1) << "Automatic (Delayed Start)";
        QTest::newRow("delayed to automatic clears the flag") << "Automatic (Delayed Start)"
                                                              << "Automatic"
                                                              << "Automatic"
                                                              << "False"
                                                              << "Auto" << qint64(0) << "Automatic";
        QTest::newRow("auto in any case") << "Manual"
                                          << "AUTO"
                                          << "Automatic"
                                          << "False"
                                          << "Auto" << qint64(0) << "Automatic";
        QTest::newRow("disabled") << "Automatic (Delayed Start)"
                                  << "disabled"
                                  << "Disabled"
                                  << "False"
                                  << "Disabled" << qint64(0) << "Disabled";
    }
    void startTypeChange()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, startMode);
        QFETCH(QString, delayed);
        QFETCH(QString, machineMode);
        QFETCH(qint64, machineDelayed);
        QFETCH(QString, restore);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Vendor Svc"), {"--start-mode", from}));
        // The service's key is under HKLM: without rights the flag could not be written.
        QCOMPARE(machine.winsim({"control", "elevated", "on"}), 0);
        const auto service = collected(QStringLiteral("Vendor Svc"));

        QCOMPARE(awaitTask(service->updateStartType(to)), QString("Success"));
        QCOMPARE(service->startMode, startMode);
        QCOMPARE(service->delayedAutoStart, delayed);
        QCOMPARE(service->startupTypeToRestore(), restore);
        QCOMPARE(machine.field(QStringLiteral("Vendor Svc"), "startMode"), machineMode);
        QCOMPARE(machine.delayedAutoStart(QStringLiteral("Vendor Svc")), std::optional<qint64>(machineDelayed));
        QCOMPARE(machine.consentPrompts("accepted") + machine.consentPrompts("refused"), 0);
    }

    // Exit code 1 and no output: Windows is unchanged, so the entry must be too.
    void aSilentStartTypeFailureIsNoSuccess()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Svc"), {"--start-mode", "Manual"}, {{"adminRequired", "false"}}));
        const auto service = collected(QStringLiteral("Svc"));
        QCOMPARE(machine.winsim({"control", "fail", "service-start-type", "--exit", "1"}), 0);
        const QString answer = awaitTask(service->updateStartType(QStringLiteral("Disabled")));
        QVERIFY2(answer.startsWith("ERROR: ") && answer.contains("exit code 1"), qPrintable(answer));
        QCOMPARE(service->startMode, QString("Manual"));
        QCOMPARE(machine.field(QStringLiteral("Svc"), "startMode"), QString("Manual"));
    }

    // Set-Service -Name would take the text as a display name too and change another service.
    void startTypeNeverActsOnADisplayName()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Spooler"), {"--start-mode", "Auto"},
                                   {{"adminRequired", "false"}, {"displayName", "Print Spooler"}}));
        QVERIFY(machine.addService(QStringLiteral("Print Spooler"), {"--start-mode", "Auto"},
                                   {{"adminRequired", "false"}}));
        const auto service = collected(QStringLiteral("Print Spooler"));
        // The entry's own service is gone; its name is still another service's display name.
        QCOMPARE(machine.winsim({"service", "delete", "Print Spooler"}), 0);
        const QString answer = awaitTask(service->updateStartType(QStringLiteral("Disabled")));
        QVERIFY2(answer.contains("Cannot find any service with service name 'Print Spooler'"), qPrintable(answer));
        QCOMPARE(machine.field(QStringLiteral("Spooler"), "startMode"), QString("Auto"));
    }

    // A listing that fails says nothing about the service; it is not taken as gone.
    void aRemovalIsCheckedByAListingThatRan()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Stubborn")));
        QVERIFY(machine.consent(true));
        const auto service = collected(QStringLiteral("Stubborn"));
        QCOMPARE(machine.winsim({"control", "fail", "sc-delete", "--exit", "1"}), 0);
        QCOMPARE(machine.winsim({"control", "fail", "service-by-name", "--exit", "1"}), 0);
        QVERIFY_THROWS_EXCEPTION(ItemNotRemovedException, awaitTask(service->remove()));
        QVERIFY(machine.service(QStringLiteral("Stubborn")).has_value());
    }

    void startTypeOutsideTheKnownNamesIsRefused()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Svc"), {}, {{"adminRequired", "false"}}));
        const auto service = collected(QStringLiteral("Svc"));
        machine.clearJournal();
        const QString answer = awaitTask(service->updateStartType(QStringLiteral("Manual -ErrorAction Ignore")));
        QVERIFY2(answer.startsWith("ERROR: "), qPrintable(answer));
        QCOMPARE(service->startMode, QString("Manual"));
        QVERIFY(machine.journal().isEmpty());
    }

    // The non-elevated try is denied; the one elevated retry asks for consent.
    void elevatedStartType_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("answer");
        QTest::newRow("consent accepted") << true << "Success";
        QTest::newRow("consent refused") << false << adminText;
    }
    void elevatedStartType()
    {
        QFETCH(bool, accept);
        QFETCH(QString, answer);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Protected"), {"--start-mode", "Manual"}));
        QVERIFY(machine.consent(accept));
        const auto service = collected(QStringLiteral("Protected"));
        machine.clearJournal();

        QCOMPARE(awaitTask(service->updateStartType(QStringLiteral("Automatic (Delayed Start)"))), answer);
        QCOMPARE(machine.consentPrompts(accept ? "accepted" : "refused"), 1);
        QCOMPARE(machine.field(QStringLiteral("Protected"), "startMode"), accept ? QString("Auto") : QString("Manual"));
        QCOMPARE(service->startMode, accept ? QString("Automatic") : QString("Manual"));
        QCOMPARE(service->delayedAutoStart, accept ? QString("True") : QString("False"));
    }

    // Denied even elevated: one prompt, an error text, the entry unchanged.
    void startTypeDeniedEvenElevated()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Locked"), {"--start-mode", "Manual"}));
        const auto service = collected(QStringLiteral("Locked"));
        QCOMPARE(machine.winsim({"control", "fail", "service-start-type", "--exit", "1", "--stdout",
                                 "ERROR: Access is denied. (PermissionDenied)"}),
                 0);
        machine.clearJournal();

        const QString answer = awaitTask(service->updateStartType(QStringLiteral("Disabled")));
        QVERIFY2(answer != QLatin1String("Success") && answer != QLatin1String("Access denied"), qPrintable(answer));
        QCOMPARE(machine.consentPrompts("accepted"), 1);
        QCOMPARE(service->startMode, QString("Manual"));
        QCOMPARE(machine.field(QStringLiteral("Locked"), "startMode"), QString("Manual"));
    }

    void control_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("after");
        QTest::newRow("start") << "Svc"
                               << "Stopped"
                               << "Start-Service"
                               << "Running";
        QTest::newRow("stop") << "Svc"
                              << "Running"
                              << "Stop-Service"
                              << "Stopped";
        QTest::newRow("pause") << "Svc"
                               << "Running"
                               << "Suspend-Service"
                               << "Paused";
        QTest::newRow("resume") << "Svc"
                                << "Paused"
                                << "Resume-Service"
                                << "Running";
        QTest::newRow("restart") << "Svc"
                                 << "Running"
                                 << "Restart-Service"
                                 << "Running";
        QTest::newRow("non-ASCII name") << "Dienst-Ü日本"
                                        << "Stopped"
                                        << "Start-Service"
                                        << "Running";
        QTest::newRow("wildcard characters are literal") << "Svc[1]*"
                                                         << "Stopped"
                                                         << "Start-Service"
                                                         << "Running";
    }
    void control()
    {
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(QString, verb);
        QFETCH(QString, after);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        const QList<std::pair<QString, QString>> fields = {{"adminRequired", "false"}, {"acceptPause", "true"}};
        QVERIFY(machine.addService(name, {"--state", before}, fields));
        QVERIFY(machine.addService(QStringLiteral("Svc1"), {"--state", before}, fields));
        const auto service = collected(name);
        machine.clearJournal();

        QCOMPARE(awaitTask(service->control(verb), 30000), QString("Success"));
        QCOMPARE(machine.field(name, "state"), after);
        QCOMPARE(machine.field(QStringLiteral("Svc1"), "state"), before);
        QCOMPARE(machine.consentPrompts("accepted"), 0);
        QCOMPARE(service->state, before); // the controller sets the new state, not the entry
    }

    void elevatedControl_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("state");
        QTest::newRow("consent accepted") << true << "Success"
                                          << "Running";
        QTest::newRow("consent refused") << false << adminText << "Stopped";
    }
    void elevatedControl()
    {
        QFETCH(bool, accept);
        QFETCH(QString, answer);
        QFETCH(QString, state);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Protected")));
        QVERIFY(machine.consent(accept));
        const auto service = collected(QStringLiteral("Protected"));
        machine.clearJournal();

        QCOMPARE(awaitTask(service->control(QStringLiteral("Start-Service")), 30000), answer);
        QCOMPARE(machine.consentPrompts(accept ? "accepted" : "refused"), 1);
        QCOMPARE(machine.field(QStringLiteral("Protected"), "state"), state);
    }

    void controlFailuresAnswerWindowsText()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Off"), {}, {{"adminRequired", "false"}}));
        const auto service = collected(QStringLiteral("Off"));
        QCOMPARE(machine.winsim({"service", "delete", "Off"}), 0);

        const QString gone = awaitTask(service->control(QStringLiteral("Start-Service")), 30000);
        QVERIFY2(gone.contains("Cannot find any service with service name 'Off'"), qPrintable(gone));
        const QString unknown = awaitTask(service->control(QStringLiteral("Delete-Service")), 30000);
        QVERIFY2(unknown.startsWith("ERROR: "), qPrintable(unknown));
    }

    void controlThatHangsTimesOut()
    {
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("Slow"), {}, {{"adminRequired", "false"}}));
        const auto service = collected(QStringLiteral("Slow"));
        QCOMPARE(machine.winsim({"control", "fail", "service-control", "--hang", "forever"}), 0);
        machine.clearJournal();

        const ServiceEntity::ControlTimeouts shortWait{500ms, 500ms};
        const QString answer = awaitTask(service->control(QStringLiteral("Start-Service"), shortWait), 30000);
        QVERIFY2(answer.contains(OsCommands::serviceControlTimeoutMessage()), qPrintable(answer));
        QCOMPARE(machine.consentPrompts("accepted"), 0); // a time-out is not retried elevated
    }

    void removal_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("removed");
        QTest::newRow("consent accepted") << true << true;
        QTest::newRow("consent refused") << false << false;
    }
    void removal()
    {
        QFETCH(bool, accept);
        QFETCH(bool, removed);
        ServiceMachine machine;
        QVERIFY(machine.ready());
        QVERIFY(machine.addService(QStringLiteral("GameInput")));
        QVERIFY(machine.addService(QStringLiteral("GameInput Service")));
        QVERIFY(machine.consent(accept));
        const auto service = collected(QStringLiteral("GameInput Service"));
        machine.clearJournal();

        QString error;
        try {
            awaitTask(service->remove());
        } catch (const ItemNotRemovedException &e) {
            error = e.message();
        }
        QCOMPARE(error.isEmpty(), removed);
        if (!removed)
            QVERIFY2(error.startsWith("Service not removed: ") && error.contains("canceled by the user"),
                     qPrintable(error));
        QCOMPARE(machine.service(QStringLiteral("GameInput Service")).has_value(), !removed);
        QVERIFY(machine.service(QStringLiteral("GameInput")).has_value());
        int scRuns = 0;
        for (const auto &line : machine.journal()) {
            if (line["persona"] == "sc") {
                ++scRuns;
                QCOMPARE(QString::fromStdString(line["argv"].dump()), QString(R"(["delete","GameInput Service"])"));
            }
        }
        QCOMPARE(scRuns, removed ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestServicesWinsim)
#include "test_services_winsim.moc"
