#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "support/task_outcome.h"
#include "support/test_support.h"
#include "support/views/answer_gate.h"
#include "support/views/scene_shots.h"
#include "views/modal_host.h"
#include "views/widgets/environment_variable_editor.h"
#include "views/widgets/scheduled_task_properties_dialog.h"
#include "views/widgets/service_properties_dialog.h"
#include "views/widgets/startup_properties_dialog.h"

// Renders the properties dialogs and the environment editor (both modes, and while saving)
// over a page, in light and dark, into <build>/scenes/ for a look by eye.

namespace {

ServiceEntity service()
{
    ServiceEntity s;
    s.name = QStringLiteral("NwUpdateSvc");
    s.displayName = QStringLiteral("Northwind Update Service");
    s.description = QStringLiteral("Keeps Northwind applications up to date. If this service is stopped, updates "
                                   "are not installed.");
    s.pathName = QStringLiteral("\"C:\\Program Files\\Northwind\\Update\\nwupdate.exe\" /service /log:verbose");
    s.state = QStringLiteral("Running");
    s.startMode = QStringLiteral("Auto");
    s.processId = QStringLiteral("4242");
    s.acceptPause = QStringLiteral("True");
    s.userNote = QStringLiteral("Checked with IT");
    return s;
}

StartupEntity startup()
{
    StartupEntity e;
    e.name = QStringLiteral("Northwind Sync");
    e.publisher = QStringLiteral("Northwind Traders");
    e.identity = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|Northwind Sync");
    e.location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    e.command = QStringLiteral("\"C:\\Program Files\\Northwind\\sync.exe\" --tray");
    e.firstDetected = *ItemTime::parse(QStringLiteral("2025-03-05T09:07:00"));
    e.setStartupState(QStringLiteral("Disabled"));
    return e;
}

ScheduledTaskEntity task()
{
    ScheduledTaskEntity t;
    t.setUri(QStringLiteral("\\Northwind\\Nightly Sync"));
    t.fullPath = QStringLiteral("C:\\Windows\\System32\\Tasks\\Northwind\\Nightly Sync");
    t.author = QStringLiteral("NORTHWIND\\admin");
    t.command = QStringLiteral("C:\\Program Files\\Northwind\\sync.exe");
    t.commandArguments = QStringLiteral("--nightly");
    t.nextRunTime = QStringLiteral("06/03/2025 02:00");
    t.setState(QStringLiteral("true"));
    return t;
}

QCoro::Task<properties_kit::Answer> refused()
{
    co_return QStringLiteral("Access denied");
}

} // namespace

class SceneDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(scenes::prepare()); }

    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("scene");
        for (const char *scene : {"service", "startup", "task", "editor-single", "editor-paths", "editor-saving"}) {
            QTest::addRow("%s light", scene) << false << scene;
            QTest::addRow("%s dark", scene) << true << scene;
        }
    }
    void render()
    {
        QFETCH(bool, dark);
        QFETCH(QString, scene);
        QWidget window;
        window.resize(1000, 800);
        scenes::applyTheme(&window, dark);
        auto *page = new QWidget(&window);
        page->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        AnswerGate gate;
        QWidget *dialog = nullptr;
        bool dismissible = true;
        if (scene == QLatin1String("service")) {
            auto *d = new ServicePropertiesDialog(service(), {{}, [](const QString &) { return refused(); }, {}});
            d->runServiceControl(QStringLiteral("stop"));
            dialog = d;
        } else if (scene == QLatin1String("startup")) {
            auto *d = new StartupPropertiesDialog(startup(), {[](bool) { return refused(); }, {}});
            d->changeEnabled(true);
            dialog = d;
        } else if (scene == QLatin1String("task")) {
            dialog =
                new ScheduledTaskPropertiesDialog(task(), {{}, {}, [] { return refused(); }, [] { return refused(); }});
        } else {
            dismissible = false;
            const bool isNew = scene == QLatin1String("editor-single");
            EnvironmentVariableEntity path(
                QStringLiteral("Machine"), QStringLiteral("Path"),
                QStringLiteral("C:\\Windows\\system32;C:\\Windows;%SystemRoot%\\System32\\Wbem;"
                               "C:\\Program Files\\Northwind\\bin"));
            auto *d = new EnvironmentEditDialog(
                isNew ? std::nullopt : std::optional(path), isNew,
                {[&gate](std::shared_ptr<EnvironmentVariableEntity> v) { return gate.call(v->value); }, {}});
            if (isNew) {
                d->nameField()->setText(QStringLiteral("NORTHWIND_HOME"));
                d->valueField()->setPlainText(QStringLiteral("C:\\Program Files\\Northwind"));
            }
            dialog = d;
        }
        ModalHost::open(page, dialog, {dismissible}, [](std::optional<QVariant>) {});
        if (scene == QLatin1String("editor-saving"))
            static_cast<EnvironmentEditDialog *>(dialog)->handleSave();
        QTest::qWait(50);
        QApplication::processEvents();
        QVERIFY(scenes::save(window, QStringLiteral("dialog-") + scene, dark));
        gate.succeed();
        QApplication::processEvents();
    }
};

QTEST_MAIN(SceneDialogs)
#include "test_scene_dialogs.moc"
