#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "controllers/common/central_event_processor.h"
#include "controllers/environment/environment_controller.h"
#include "controllers/services/services_controller.h"
#include "controllers/startupprograms/startup_programs_controller.h"
#include "models/exceptions/app_exception.h"
#include "support/await_task.h"
#include "support/controller_machine.h"
#include "views/app_theme.h"
#include "views/modal_host.h"
#include "views/widgets/compact_switch.h"
#include "views/widgets/environment_variable_editor.h"
#include "views/widgets/service_properties_dialog.h"
#include "views/widgets/startup_properties_dialog.h"

using properties_kit::Answer;

// The dialogs on a winsim machine through the real page controllers, with the callbacks a
// page hands them: the change reaches the simulated Windows, the store follows, and the next
// collection raises no alert for the program's own change.

namespace {

const QString UserRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString UserEnvironment = QStringLiteral("HKCU\\Environment");

struct Page {
    Page()
    {
        window.resize(1000, 800);
        AppTheme::apply(&window, AppTheme::mainTheme(Brightness::light));
        page = new QWidget(&window);
        page->setGeometry(0, 0, 1000, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("window not exposed");
    }
    template <class Dialog> Dialog *open(Dialog *dialog, bool dismissible = true)
    {
        ModalHost::open(page, dialog, {dismissible}, [this](std::optional<QVariant> a) { answers << a; });
        return dialog;
    }
    QWidget window;
    QWidget *page;
    QList<std::optional<QVariant>> answers;
};

// The pages' adapters: a controller's "Success" or raised error becomes the dialog's answer.
QCoro::Task<Answer> changeStartType(QPointer<ServicesController> controller, ServicesController::ServicePtr service,
                                    QString type)
{
    const QString result = co_await controller->changeStartType(service, type);
    co_return result == QLatin1String("Success") ? Answer() : Answer(result);
}

QCoro::Task<Answer> setStartupEnabled(QPointer<StartupProgramsController> controller,
                                      StartupProgramsController::EntryPtr entry, bool enabled)
{
    try {
        co_await controller->setEnabled(entry, enabled);
    } catch (const AppException &error) {
        co_return error.message();
    }
    co_return std::nullopt;
}

QCoro::Task<Answer> saveVariable(QPointer<EnvironmentController> controller,
                                 std::shared_ptr<EnvironmentVariableEntity> edited,
                                 std::shared_ptr<EnvironmentVariableEntity> existing)
{
    co_await controller->saveVariable(edited, existing);
    co_return std::nullopt;
}

std::optional<nlohmann::ordered_json> registryValue(ControllerMachine &m, const QString &key, const QString &name)
{
    return m.machine().registryValue(key, name);
}

} // namespace

class TestPropertiesDialogsE2e : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDelayedStartChosenInTheDialogReachesTheService()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"service", "add", "VendorSvc", "--state", "Running", "--start-mode", "Manual",
                                 "--path", "C:\\Vendor\\svc.exe"}));
        m.sources().setOutput(PolledSource::services, {"VendorSvc,Manual,Running"});
        QVERIFY(m.start(EngineHarness::onlyServices));
        ServicesController *controller = m.engine().getServicesController();
        std::shared_ptr<ServiceEntity> stored = m.engine().serviceStore().items().front();

        Page page;
        auto *dialog = page.open(new ServicePropertiesDialog(
            *stored, {[controller = QPointer<ServicesController>(controller), stored](const QString &type) {
                          return changeStartType(controller, stored, type);
                      },
                      {},
                      {}}));
        QComboBox *box = dialog->startTypeBox();
        box->setCurrentIndex(1);
        Q_EMIT box->activated(1);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isChangingStartType(), 30000);
        QVERIFY2(!dialog->startTypeError(), qPrintable(dialog->startTypeError().value_or(QString())));
        QCOMPARE(dialog->selectedStartType(), QString("Automatic (Delayed Start)"));

        QFile file(m.machine().root() + "/state/services.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto services = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        QString startMode;
        for (const auto &service : services.value("services", nlohmann::ordered_json::array()))
            if (service.value("name", std::string()) == "VendorSvc")
                startMode = QString::fromStdString(service.value("startMode", std::string()));
        QCOMPARE(startMode, QString("Auto"));
        const auto delayed =
            registryValue(m, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\VendorSvc", "DelayedAutoStart");
        QVERIFY(delayed);
        const auto &data = (*delayed)["data"];
        QCOMPARE(data.is_number() ? data.get<qint64>() : QString::fromStdString(data.get<std::string>()).toLongLong(),
                 qint64(1));
        QVERIFY(stored->hasDelayedAutoStart());
        QVERIFY(m.collect(PolledSource::services, {"VendorSvc,Auto,Running"}));
        QCOMPARE(m.alertCount(), 0);
    }

    void aStartupEntryDisabledFromItsDialogRaisesNoAlert()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", UserRun, "App A", "REG_SZ", "C:\\Tools\\a.exe"}));
        const QStringList enabled{"Registry,App A,C:\\Tools\\a.exe," + UserRun + ",True,Vendor,A"};
        const QStringList disabled{"Registry,App A,C:\\Tools\\a.exe," + UserRun + ",False,Vendor,A"};
        m.sources().setOutput(PolledSource::startup, enabled);
        QVERIFY(m.start(EngineHarness::onlyStartup));
        StartupProgramsController *controller = m.engine().getStartupProgramsController();
        std::shared_ptr<StartupEntity> stored = m.engine().startupStore().items().front();

        Page page;
        auto *dialog = page.open(new StartupPropertiesDialog(
            *stored, {[controller = QPointer<StartupProgramsController>(controller), stored](bool on) {
                          return setStartupEnabled(controller, stored, on);
                      },
                      {}}));
        QTest::mouseClick(dialog->enabledSwitch(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isChangingEnabled(), 30000);
        QVERIFY2(!dialog->enableError(), qPrintable(dialog->enableError().value_or(QString())));
        QCOMPARE(dialog->statusPill()->text(), QString("Disabled"));
        QCOMPARE(stored->startupState(), QString("Disabled"));

        QVERIFY(m.collect(PolledSource::startup, disabled));
        QCOMPARE(m.alertCount(), 0);
    }

    void aVariableIsCreatedEditedAndRenamed()
    {
        ControllerMachine m;
        QVERIFY(m.machine().run({"reg", "set", UserEnvironment, "Tools", "REG_EXPAND_SZ", "%USERPROFILE%\\tools"}));
        m.sources().setOutput(PolledSource::environment, {"User,Tools,%USERPROFILE%\\tools"});
        QVERIFY(m.start(EngineHarness::onlyEnvironment));
        QPointer<EnvironmentController> controller = m.engine().getEnvironmentController();
        const auto find = [&m](const QString &scope,
                               const QString &name) -> std::shared_ptr<EnvironmentVariableEntity> {
            for (const auto &v : m.engine().environmentStore().items())
                if (v->userMachineType == scope && v->name.compare(name, Qt::CaseInsensitive) == 0)
                    return v;
            return nullptr;
        };
        const auto findExisting = [&find](const QString &scope, const QString &name) -> std::optional<QString> {
            if (const auto v = find(scope, name))
                return v->name;
            return std::nullopt;
        };

        // Created.
        {
            Page page;
            auto *dialog =
                page.open(new EnvironmentEditDialog(std::nullopt, true,
                                                    {[controller](std::shared_ptr<EnvironmentVariableEntity> edited) {
                                                         return saveVariable(controller, edited, nullptr);
                                                     },
                                                     findExisting}),
                          false);
            dialog->nameField()->setText("tools"); // taken, in another case
            dialog->handleSave();
            QCOMPARE(dialog->errorText(),
                     std::optional<QString>("A User variable named Tools already exists. Edit it instead."));
            dialog->nameField()->setText("Build");
            dialog->valueField()->setPlainText("C:\\Build");
            dialog->handleSave();
            QTRY_VERIFY_WITH_TIMEOUT(!page.answers.isEmpty(), 30000);
            QCOMPARE(page.answers[0], std::optional<QVariant>(QVariant(true)));
        }
        const auto build = registryValue(m, UserEnvironment, "Build");
        QVERIFY(build);
        QCOMPARE(QString::fromStdString(build->value("data", std::string())), QString("C:\\Build"));
        QVERIFY(find("User", "Build"));

        // Edited: the kind stays REG_EXPAND_SZ, the note stays.
        auto tools = find("User", "Tools");
        QVERIFY(tools);
        tools->userNote = QStringLiteral("team tools");
        {
            Page page;
            auto *dialog = page.open(
                new EnvironmentEditDialog(*tools, false,
                                          {[controller, tools](std::shared_ptr<EnvironmentVariableEntity> edited) {
                                               return saveVariable(controller, edited, tools);
                                           },
                                           findExisting}),
                false);
            dialog->valueField()->setPlainText("%USERPROFILE%\\tools;%USERPROFILE%\\bin");
            dialog->handleSave();
            QTRY_VERIFY_WITH_TIMEOUT(!page.answers.isEmpty(), 30000);
            QCOMPARE(page.answers[0], std::optional<QVariant>(QVariant(true)));
        }
        const auto edited = registryValue(m, UserEnvironment, "Tools");
        QVERIFY(edited);
        QCOMPARE(QString::fromStdString(edited->value("kind", std::string())), QString("REG_EXPAND_SZ"));
        QCOMPARE(QString::fromStdString(edited->value("data", std::string())),
                 QString("%USERPROFILE%\\tools;%USERPROFILE%\\bin"));
        QCOMPARE(find("User", "Tools")->userNote, QString("team tools"));

        // Renamed: the editor keeps an existing name, so the page's rename goes through the same
        // save with the variable it replaces.
        auto renamed = std::make_shared<EnvironmentVariableEntity>(*find("User", "Tools"));
        renamed->name = QStringLiteral("DevTools");
        QCOMPARE(awaitTask(saveVariable(controller, renamed, find("User", "Tools")), 30000), Answer());
        QVERIFY(!registryValue(m, UserEnvironment, "Tools"));
        QVERIFY(registryValue(m, UserEnvironment, "DevTools"));
        QVERIFY(find("User", "DevTools") && !find("User", "Tools"));

        QVERIFY(m.collect(PolledSource::environment,
                          {"User,Build,C:\\Build", "User,DevTools,%USERPROFILE%\\tools;%USERPROFILE%\\bin"}));
        QCOMPARE(m.alertCount(), 0);
    }
};

QTEST_MAIN(TestPropertiesDialogsE2e)
#include "test_properties_dialogs_e2e.moc"
