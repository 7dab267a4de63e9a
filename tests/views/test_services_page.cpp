#include <QToolButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <stdexcept>

#include <QCoro/QCoroSignal>

#include "controllers/common/central_event_processor.h"
#include "controllers/home/table_tab_session.h"
#include "controllers/home/tabs_controller.h"
#include "controllers/services/services_controller.h"
#include "models/settings/app_settings.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "support/views/keyboard_rows.h"
#include "support/views/scripted_prompts.h"
#include "views/app_theme.h"
#include "views/page_message_bar.h"
#include "views/pages/services_page.h"
#include "views/widgets/custom_table.h"
#include "views/widgets/filter_chip.h"
#include "views/widgets/page_frame.h"

namespace {

// The real engine and services controller, the services on winsim, and the page as the rail
// makes it. The collections answer what the test scripts ("name,start mode,state").
struct World {
    ControllerMachine m;
    TableTabSession session;
    TabsController tabs;
    ScriptedPrompts prompts;
    std::unique_ptr<ServicesPage> page;

    // A service on the machine that Windows lets the program control.
    bool addService(const QString &name, const QString &state, const QString &startMode = "Manual")
    {
        return m.machine().run({"service", "add", name, "--state", state, "--start-mode", startMode, "--path",
                                "\"C:\\Program Files\\Vendor\\" + name + ".exe\" -k run"}) &&
               m.machine().run({"service", "set", name, "adminRequired", "false"}) &&
               m.machine().run({"service", "set", name, "acceptPause", "true"});
    }
    bool start(const QStringList &lines)
    {
        m.sources().setOutput(PolledSource::services, lines);
        if (!m.start(EngineHarness::onlyServices))
            return false;
        // What the fake listing leaves out, as the real one reports it.
        for (const auto &stored : m.engine().serviceStore().items()) {
            stored->description = stored->name + " keeps the vendor's tools up to date";
            stored->pathName = "\"C:\\Program Files\\Vendor\\" + stored->name + ".exe\" -k run";
        }
        return true;
    }
    // Opens the page and waits for the collection it starts.
    bool open()
    {
        ServicesPage::Context context;
        context.engine = &m.engine();
        context.session = &session;
        context.tabs = &tabs;
        context.prompts = &prompts;
        page = std::make_unique<ServicesPage>(context);
        page->resize(1280, 560);
        page->show();
        return QTest::qWaitForWindowExposed(page.get()) &&
               QTest::qWaitFor([this] { return !m.engine().servicesCollecting(); }, 10000);
    }
    QStringList visibleNames() const
    {
        QStringList names;
        for (const auto &service : page->state().visible())
            names << service->name;
        return names;
    }
    std::shared_ptr<ServiceEntity> service(const QString &name)
    {
        for (const auto &found : m.engine().serviceStore().items())
            if (found->name == name)
                return found;
        return nullptr;
    }
    int rowOf(const QString &name) const { return int(visibleNames().indexOf(name)); }
    QString cell(const QString &name, int column) const
    {
        return page->table()->model()->index(rowOf(name), column).data().toString();
    }
    QString message() const
    {
        const PageMessageBar *bar = PageMessageBar::of(page.get());
        return bar && bar->isShowing() ? bar->text() : QString();
    }
    // The service as winsim keeps it.
    QString machineState(const QString &name)
    {
        QFile file(m.machine().root() + "/state/services.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto state = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        for (const auto &entry : state.value("services", nlohmann::ordered_json::array()))
            if (entry.value("name", std::string()) == name.toStdString())
                return QString::fromStdString(entry.value("state", std::string()));
        return {};
    }
    void choose(const QString &name, const QString &value)
    {
        prompts.queueMenu(value);
        page->openRowMenu(rowOf(name), QPoint(10, 10));
    }
    // Saves the page's look in light and dark for a look by eye.
    void screenshot(const QString &name)
    {
        const QString folder =
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../scenes"));
        QDir().mkpath(folder);
        for (const bool dark : {false, true}) {
            AppTheme::apply(page.get(), AppTheme::mainTheme(dark ? Brightness::dark : Brightness::light));
            QCoreApplication::processEvents();
            QVERIFY(
                page->grab().save(QStringLiteral("%1/services-%2-%3.png").arg(folder, name, dark ? "dark" : "light")));
        }
        AppTheme::apply(page.get(), AppTheme::mainTheme(Brightness::light));
    }
};

} // namespace

class TestServicesPage : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // Lets a held control answer.
    void released();

private Q_SLOTS:
    // A visit that starts at the top keeps where the user scrolled to, for the next visit.
    void scrollPositionOfTheLastVisitComesBack()
    {
        World w;
        QStringList lines;
        for (int i = 0; i < 60; ++i)
            lines << QString("VendorSvc%1,Manual,Running").arg(i, 2, 10, QChar('0'));
        QVERIFY(w.start(lines));
        QVERIFY(w.open());
        QTRY_VERIFY(w.page->table()->maxVerticalOffset() > 500);
        for (const double step : {81.0, 162.0, 486.0})
            w.page->table()->setVerticalOffset(step);
        w.page->saveViewState();
        w.page.reset();
        QCOMPARE(w.session.scrollOffset, 486.0);

        QVERIFY(w.open());
        QTRY_COMPARE(w.page->table()->verticalOffset(), 486.0);
    }

    void builtInServicesShowUntilHiddenAndTheChoiceHolds()
    {
        World w;
        QVERIFY(w.start({"Spooler,Auto,Running", "VendorSvc,Manual,Stopped", "wuauserv,Manual,Stopped"}));
        QVERIFY(w.open());
        QVERIFY(!w.page->hideMicrosoftChip()->isChecked());
        QCOMPARE(w.visibleNames(), (QStringList{"Spooler", "VendorSvc", "wuauserv"}));
        QCOMPARE(w.page->countLabel()->text(), QString("3 shown (3 stored)"));
        w.screenshot("all");

        w.page->hideMicrosoftChip()->click();
        QCOMPARE(w.visibleNames(), QStringList{"VendorSvc"});
        QCOMPARE(w.page->countLabel()->text(), QString("1 shown (3 stored)"));
        QCOMPARE(w.session.flag(ServicesPage::hideMicrosoftFlag, false), true);

        w.page->saveViewState();
        w.page.reset();
        QVERIFY(w.open());
        QVERIFY(w.page->hideMicrosoftChip()->isChecked());
        QCOMPARE(w.visibleNames(), QStringList{"VendorSvc"});
    }

    void theRowsShowWhatWindowsReported()
    {
        World w;
        // Windows lists no state for Bare, only its status.
        QVERIFY(w.start({"VendorSvc,Manual,Stopped", "Bare,Auto,,Degraded"}));
        const auto bare = w.service("Bare");
        bare->caption.clear();
        w.service("VendorSvc")->caption = "Vendor Update Service";
        QVERIFY(w.open());
        QCOMPARE(w.cell("VendorSvc", ServicesPage::nameColumn), QString("Vendor Update Service"));
        QCOMPARE(w.cell("Bare", ServicesPage::nameColumn), QString("Bare"));
        QCOMPARE(w.cell("Bare", ServicesPage::stateColumn), QString("Degraded"));
        QCOMPARE(w.cell("VendorSvc", ServicesPage::pathColumn), QString("C:\\Program Files\\Vendor\\VendorSvc.exe"));
        // The search reaches description and path, not only the name.
        QTest::keyClicks(w.page->searchField(), "bare.exe");
        QCOMPARE(w.visibleNames(), QStringList{"Bare"});
        w.page->searchField()->clear();
        QTest::keyClicks(w.page->searchField(), "VENDORSVC KEEPS");
        QCOMPARE(w.visibleNames(), QStringList{"VendorSvc"});
        w.page->searchField()->clear();
        // State sorts by what is shown, the status standing in for a missing state.
        w.page->table()->columns().at(ServicesPage::stateColumn).onSort(ServicesPage::stateColumn, true);
        QCOMPARE(w.visibleNames(), (QStringList{"Bare", "VendorSvc"}));
    }

    void pendingServiceIsRevealedAndSelected_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("hideAfter");
        QTest::addColumn<bool>("selected");
        QTest::newRow("a built-in service while built-ins are hidden") << "Spooler" << false << true;
        QTest::newRow("a vendor service leaves the filter as it is") << "VendorSvc" << true << true;
        QTest::newRow("a name no service has") << "Nobody" << true << false;
    }
    void pendingServiceIsRevealedAndSelected()
    {
        QFETCH(QString, key);
        QFETCH(bool, hideAfter);
        QFETCH(bool, selected);
        World w;
        QVERIFY(w.start({"Spooler,Auto,Running", "VendorSvc,Manual,Stopped"}));
        w.session.setFlag(ServicesPage::hideMicrosoftFlag, true);
        w.session.searchText = "zzz";
        w.tabs.requestOpenItem(SourceTypeEnum::service, key);
        QVERIFY(w.open());

        QVERIFY(!w.tabs.pendingOpenItem());
        // The search is cleared even for a name that is not stored: the key is looked for only
        // among what then shows.
        QCOMPARE(w.page->searchField()->text(), QString());
        QCOMPARE(w.session.searchText, QString());
        QCOMPARE(w.page->hideMicrosoftChip()->isChecked(), hideAfter);
        QCOMPARE(w.session.flag(ServicesPage::hideMicrosoftFlag, false), hideAfter);
        QCOMPARE(w.page->state().selectedKey(), selected ? std::optional<QString>(key) : std::nullopt);
        if (selected)
            QCOMPARE(w.page->table()->shownSelectedRow(), w.rowOf(key));
        if (key == "Spooler")
            w.screenshot("handed-over");
    }

    void refreshKeepsThePageUsableAndEveryCollectionUpdatesIt()
    {
        World w;
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        w.m.sources().clearOutput(PolledSource::services);
        const int before = w.m.sources().startedCount(PolledSource::services);

        w.page->refreshButton()->click();
        w.page->refreshButton()->click();
        QCOMPARE(w.m.sources().startedCount(PolledSource::services), before + 2);
        QVERIFY(!w.page->state().isBusy());
        QVERIFY(w.page->refreshButton()->isEnabled());
        QVERIFY(w.page->openServicesButton()->isEnabled());
        QVERIFY(!w.page->frame()->header()->isBusy());
        // The menu still opens while the collections run.
        w.page->openRowMenu(0, QPoint(5, 5));
        QCOMPARE(w.prompts.asked.size(), 1);
        w.prompts.answerPendingMenu(std::nullopt);

        // Each collection hands its list over as it completes; the new service is stored once.
        QVERIFY(w.m.sources().answer(PolledSource::services, {"VendorSvc,Manual,Running", "Other,Auto,Running"}));
        QTRY_COMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
        QVERIFY(w.m.sources().answer(PolledSource::services, {"VendorSvc,Manual,Running", "Other,Auto,Running"}));
        QTRY_VERIFY(!w.m.engine().servicesCollecting());
        QCOMPARE(w.page->countLabel()->text(), QString("2 shown (2 stored)"));
        QCOMPARE(w.m.engine().serviceStore().items().size(), std::size_t(2));
    }

    void aDoubleClickOpensThePropertiesUnlessBusy()
    {
        World w;
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        std::chrono::milliseconds now{1000};
        w.page->table()->setClock([&now] { return now; });
        w.page->table()->tapRow(0);
        w.page->table()->tapRow(0);
        QCOMPARE(w.page->state().selectedKey(), std::optional<QString>("VendorSvc"));
        QCOMPARE(w.prompts.asked.size(), 1);
        QCOMPARE(w.prompts.asked[0].kind, QString("dialog"));
        w.prompts.answerPendingDialog(std::nullopt);

        const auto held = [this](ServicesPage::ServicePtr) -> QCoro::Task<QString> {
            co_await qCoro(this, &TestServicesPage::released);
            co_return QStringLiteral("Success");
        };
        w.page->runControl(held, w.service("VendorSvc"));
        now += std::chrono::milliseconds(1000);
        w.page->table()->tapRow(0);
        w.page->table()->tapRow(0);
        QCOMPARE(w.prompts.asked.size(), 1);
        Q_EMIT released();
        QTRY_VERIFY(!w.page->state().isBusy());
    }

    void theRowsAreWorkedFromTheKeyboard()
    {
        World w;
        QVERIFY(w.addService("Beta", "Running"));
        QVERIFY(w.start({"Alpha,Manual,Stopped", "Beta,Manual,Running", "Gamma,Manual,Stopped"}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        // The search field's own buttons, the magnifier and the clear button, are named.
        const QList<QToolButton *> fieldButtons = w.page->searchField()->findChildren<QToolButton *>();
        QCOMPARE(fieldButtons.size(), 2);
        for (QToolButton *button : fieldButtons)
            QVERIFY(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty());
        const QString walked = keyboard_rows::tabToTheRowsAndDown(w.page.get(), w.page->searchField(), table);
        QVERIFY2(walked.isEmpty(), qPrintable(walked));
        QTest::keyClick(table->body(), Qt::Key_Return);
        QTRY_COMPARE(w.prompts.asked.size(), 1);
        QCOMPARE(w.prompts.asked[0].kind, QString("dialog"));
        QCOMPARE(w.prompts.asked[0].title, w.page->state().visible()[1]->displayName + QString(" Properties"));
        w.prompts.answerPendingDialog(std::nullopt);
        const QString menu = keyboard_rows::menuKeysOpenTheMenuAtTheRow(table, w.prompts);
        QVERIFY2(menu.isEmpty(), qPrintable(menu));

        // Stopped from its menu with keys alone, in Windows too.
        QTest::keyClick(table->body(), Qt::Key_Home);
        for (int i = 0; i < 3 && table->shownSelectedRow() != w.rowOf("Beta"); ++i)
            QTest::keyClick(table->body(), Qt::Key_Down);
        w.prompts.queueMenu(QString("stop"));
        QTest::keyClick(table->body(), Qt::Key_F10, Qt::ShiftModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w.machineState("Beta"), QString("Stopped"), 10000);
        QTRY_VERIFY(!w.page->state().isBusy());
    }

    void anAlwaysIgnoredServiceChangesWithoutAlert()
    {
        World w;
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        CustomTable *table = w.page->table();
        table->toggleCell(table->model()->index(0, ServicesPage::alwaysIgnoreColumn));
        QTRY_VERIFY(w.service("VendorSvc")->alwaysIgnore);
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(
            table->model()->index(0, ServicesPage::alwaysIgnoreColumn).data(PageTableModel::ToggleValueRole).toBool());
        QTRY_VERIFY(ControllerMachine::storeFile(AppSettings::servicesStoreFile()).contains("\"alwaysIgnore\": true"));

        QVERIFY(w.m.collect(PolledSource::services, {"VendorSvc,Disabled,Running"}));
        QCOMPARE(w.m.alertCount(), 0);
    }

    // --- journeys on winsim

    void stoppingFromTheMenuShowsStoppedWithoutACollectionOrAlert()
    {
        World w;
        QVERIFY(w.addService("VendorSvc", "Running"));
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        w.screenshot("before-stop");
        w.m.sources().clearOutput(PolledSource::services);
        const int collections = w.m.sources().startedCount(PolledSource::services);

        w.choose("VendorSvc", "stop");
        QTRY_COMPARE_WITH_TIMEOUT(w.cell("VendorSvc", ServicesPage::stateColumn), QString("Stopped"), 30000);
        QVERIFY(!w.page->state().isBusy());
        QCOMPARE(w.cell("VendorSvc", ServicesPage::stateColumn), QString("Stopped"));
        QCOMPARE(w.machineState("VendorSvc"), QString("Stopped"));
        QCOMPARE(w.m.sources().startedCount(PolledSource::services), collections);
        QCOMPARE(w.message(), QString());
        w.screenshot("after-stop");

        QVERIFY(w.m.collect(PolledSource::services, {"VendorSvc,Manual,Stopped"}));
        QCOMPARE(w.m.alertCount(), 0);
        QCOMPARE(w.cell("VendorSvc", ServicesPage::stateColumn), QString("Stopped"));
    }

    void aStartWindowsRefusesShowsItsAnswerAndKeepsTheState()
    {
        World w;
        QVERIFY(w.addService("Guarded", "Stopped"));
        QVERIFY(w.start({"Guarded,Manual,Stopped"}));
        QVERIFY(w.open());
        // Windows denies the plain and the elevated attempt alike.
        for (const char *kind : {"service-control", "elevated-powershell-timeout"})
            QVERIFY(w.m.machine().run({"control", "fail", kind, "--exit", "1", "--stdout",
                                       "Start-Service : PermissionDenied: Access is denied.", "--times", "1"}));
        w.choose("Guarded", "start");
        QTRY_VERIFY_WITH_TIMEOUT(!w.message().isEmpty() || w.service("Guarded")->state != "Stopped", 30000);
        QCOMPARE(w.message(), QString("Access denied"));
        QVERIFY(!w.page->state().isBusy());
        QCOMPARE(w.cell("Guarded", ServicesPage::stateColumn), QString("Stopped"));
        QCOMPARE(w.service("Guarded")->state, QString("Stopped"));
        QCOMPARE(w.machineState("Guarded"), QString("Stopped"));
        QVERIFY(w.m.engine().pendingServices().isEmpty());
        w.screenshot("start-refused");
    }

    void deletingAsksFirstAndARefusalSaysSo_data()
    {
        QTest::addColumn<int>("answer"); // 0 Cancel, 1 a click beside the dialog, 2 Remove
        QTest::addColumn<bool>("refused");
        QTest::newRow("Cancel") << 0 << false;
        QTest::newRow("dismissed") << 1 << false;
        QTest::newRow("Remove, refused by Windows") << 2 << true;
        QTest::newRow("Remove") << 2 << false;
    }
    void deletingAsksFirstAndARefusalSaysSo()
    {
        QFETCH(int, answer);
        QFETCH(bool, refused);
        World w;
        QVERIFY(w.addService("VendorSvc", "Stopped"));
        QVERIFY(w.start({"VendorSvc,Manual,Stopped", "Other,Manual,Stopped"}));
        w.service("VendorSvc")->caption = "Vendor Update Service";
        QVERIFY(w.open());
        w.page->selectServiceAt(w.rowOf("VendorSvc"));
        if (refused)
            QVERIFY(w.m.machine().run(
                {"control", "fail", "sc", "--exit", "5", "--stdout", "[SC] OpenService FAILED 5:  Access is denied."}));

        w.prompts.queueConfirm(answer == 0   ? std::optional<bool>(false)
                               : answer == 1 ? std::nullopt
                                             : std::optional<bool>(true));
        w.choose("VendorSvc", "remove");
        QTRY_COMPARE(w.prompts.asked.size(), 2);
        QCOMPARE(w.prompts.asked[1].title, QString("Remove service?"));
        QCOMPARE(w.prompts.asked[1].text, QString("This permanently deletes \"Vendor Update Service\" from Windows. "
                                                  "Admin rights are usually required."));
        const bool removed = answer == 2 && !refused;
        if (removed)
            QTRY_VERIFY_WITH_TIMEOUT(!w.service("VendorSvc"), 30000);
        else if (refused)
            QTRY_COMPARE_WITH_TIMEOUT(w.message(), QString("Failed to remove service"), 30000);
        else
            QTest::qWait(20);
        // The store drops the service before the removal's answer reaches the page.
        QTRY_VERIFY(!w.page->state().isBusy());
        QCOMPARE(w.machineState("VendorSvc").isEmpty(), removed);
        QCOMPARE(bool(w.service("VendorSvc")), !removed);
        QCOMPARE(w.page->countLabel()->text(), removed ? QString("1 shown (1 stored)") : QString("2 shown (2 stored)"));
        QCOMPARE(w.page->state().selectedKey(), removed ? std::nullopt : std::optional<QString>("VendorSvc"));
        QCOMPARE(w.message(), refused ? QString("Failed to remove service") : QString());
        if (refused)
            w.screenshot("removal-refused");
    }

    void aRunningControlHoldsThePageBusyUntilItAnswers()
    {
        World w;
        QVERIFY(w.start({"VendorSvc,Manual,Running", "Other,Manual,Running"}));
        QVERIFY(w.open());
        const auto held = [this](ServicesPage::ServicePtr service) -> QCoro::Task<QString> {
            co_await qCoro(this, &TestServicesPage::released);
            service->state = "Stopped";
            co_return QStringLiteral("Success");
        };
        w.page->runControl(held, w.service("VendorSvc"));
        QVERIFY(w.page->state().isBusy());
        QVERIFY(!w.page->refreshButton()->isEnabled());
        QVERIFY(!w.page->openServicesButton()->isEnabled());
        QVERIFY(w.page->frame()->header()->isBusy());
        QVERIFY(!w.page->table()
                     ->model()
                     ->index(0, ServicesPage::alwaysIgnoreColumn)
                     .data(PageTableModel::ToggleEnabledRole)
                     .toBool());
        // No menu, no second change; the search and the filter stay usable.
        w.page->openRowMenu(w.rowOf("Other"), QPoint(5, 5));
        QVERIFY(w.prompts.asked.isEmpty());
        QTest::keyClicks(w.page->searchField(), "vendorsvc");
        QCOMPARE(w.visibleNames(), QStringList{"VendorSvc"});
        w.screenshot("busy");

        Q_EMIT released();
        QTRY_VERIFY(!w.page->state().isBusy());
        QVERIFY(w.page->refreshButton()->isEnabled());
        QCOMPARE(w.cell("VendorSvc", ServicesPage::stateColumn), QString("Stopped"));
        QCOMPARE(w.message(), QString());
    }

    void aControlThatThrowsEndsBusyAndSaysWhy()
    {
        World w;
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        const auto throwing = [](ServicesPage::ServicePtr) -> QCoro::Task<QString> {
            throw std::runtime_error("the service manager went away");
            co_return QString();
        };
        w.page->runControl(throwing, w.service("VendorSvc"));
        QTRY_VERIFY(!w.page->state().isBusy());
        QCOMPARE(w.message(), QString("the service manager went away"));
        QVERIFY(w.page->refreshButton()->isEnabled());

        // From the properties dialog: the dialog is answered with the error and the bar shows it.
        PageMessageBar::of(w.page.get())->expire();
        QPointer<ServicesPage> page(w.page.get());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 awaitTask(ServicesPage::controlFromDialog(page, throwing, w.service("VendorSvc"))));
        QCOMPARE(w.message(), QString("the service manager went away"));
        QVERIFY(!w.page->state().isBusy());
    }

    void thePropertiesDialogIsAnsweredWithWhatWindowsSaid()
    {
        World w;
        QVERIFY(w.addService("VendorSvc", "Running"));
        QVERIFY(w.start({"VendorSvc,Manual,Running"}));
        QVERIFY(w.open());
        QPointer<ServicesPage> page(w.page.get());
        const auto service = w.service("VendorSvc");

        QCOMPARE(awaitTask(ServicesPage::runPropertiesServiceControl(page, service, "restart")),
                 std::optional<QString>("Unsupported service action: restart"));
        QCOMPARE(awaitTask(ServicesPage::runPropertiesServiceControl(page, service, "pause"), 30000), std::nullopt);
        QCOMPARE(w.cell("VendorSvc", ServicesPage::stateColumn), QString("Paused"));
        QVERIFY(!w.page->state().isBusy());

        QCOMPARE(awaitTask(ServicesPage::startTypeFromDialog(page, service, "Automatic"), 30000), std::nullopt);
        QCOMPARE(w.cell("VendorSvc", ServicesPage::startTypeColumn), QString("Automatic"));
        QVERIFY(w.m.machine().run({"service", "set", "VendorSvc", "adminRequired", "true"}));
        QVERIFY(w.m.machine().run({"control", "consent", "refuse"}));
        QCOMPARE(awaitTask(ServicesPage::startTypeFromDialog(page, service, "Disabled"), 30000),
                 std::optional<QString>(ServiceEntity::consentRefusedAnswer));
        QCOMPARE(w.cell("VendorSvc", ServicesPage::startTypeColumn), QString("Automatic"));
        // The dialog shows a refusal itself: the page adds no message.
        QCOMPARE(w.message(), QString());
    }
};

QTEST_MAIN(TestServicesPage)
#include "test_services_page.moc"
