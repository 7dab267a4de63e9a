#include <QtTest>

#include <memory>

#include "models/environmentvariables/environment_collector.h"
#include "models/os/os_commands.h"
#include "models/environmentvariables/environment_store.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/os/background_process_manager.h"
#include "models/os/program_resolver.h"
#include "support/await_task.h"
#include "support/test_machine.h"

// The environment source against a simulated machine: the listing's records as variables, and
// set, delete and the undo of a change through the real command lines, checked in the registry.
namespace {

using Json = TestMachine::Json;
using VariablePtr = std::shared_ptr<EnvironmentVariableEntity>;

const QString userKey = "HKCU\\Environment";
const QString machineKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

struct Collected {
    QList<VariablePtr> variables;
    QList<UIMessage> others;
    bool ended = false; // the listing's last record was its end line
};

Collected collect()
{
    Collected result;
    BackgroundProcessManager processes;
    EnvironmentCollector collector(
        [&](const UIMessage &message) {
            if (message.type == MessageType::LOG && message.text == OsCommands::listingEnd)
                result.ended = true;
            else if (message.type == MessageType::LOG)
                result.variables << EnvironmentVariableEntity::fromCsv(message.text);
            else
                result.others << message;
        },
        processes);
    awaitTask(collector.execute(), 30000);
    return result;
}

VariablePtr find(const Collected &collected, const QString &scope, const QString &name)
{
    for (const VariablePtr &variable : collected.variables) {
        if (variable->userMachineType == scope && variable->name == name)
            return variable;
    }
    return nullptr;
}

QString keyOf(const QString &scope)
{
    return scope == "Machine" ? machineKey : userKey;
}

QString text(const Json &json, const char *key)
{
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                       : QString();
}

// "KIND data" of a stored value, or "(missing)".
QString stored(const TestMachine &machine, const QString &scope, const QString &name)
{
    const std::optional<Json> value = machine.registryValue(keyOf(scope), name);
    return value ? text(*value, "kind") + " " + text(*value, "data") : QString("(missing)");
}

int consentPrompts(const TestMachine &machine)
{
    int prompts = 0;
    for (const Json &line : machine.journal())
        prompts += text(line, "consent").isEmpty() ? 0 : 1;
    return prompts;
}

} // namespace

class TestEnvironmentOnMachine : public QObject {
    Q_OBJECT

    std::unique_ptr<TestMachine> _machine;

    TestMachine &machine() { return *_machine; }
    bool setVariable(const QString &scope, const QString &name, const QString &value, const QString &kind)
    {
        return machine().run({"env", "set", scope.toLower(), name, value, "--kind", kind});
    }

private Q_SLOTS:
    void init()
    {
        _machine = std::make_unique<TestMachine>();
        QVERIFY2(_machine->ready(), qPrintable(_machine->initError()));
    }
    void cleanup()
    {
        os::resetSimulatedPrograms();
        _machine.reset();
    }

    void collectionGivesRawValuesUserFirst()
    {
        QVERIFY(setVariable("Machine", "Path", "%SystemRoot%\\system32;%SystemRoot%", "REG_EXPAND_SZ"));
        QVERIFY(setVariable("User", "Path", "%USERPROFILE%\\bin;C:\\a", "REG_EXPAND_SZ"));
        QVERIFY(setVariable("User", "José", "Ü, \"日本\"", "REG_SZ"));
        QVERIFY(setVariable("User", "NOTE", "first\nsecond", "REG_SZ"));

        const Collected collected = collect();
        QVERIFY(collected.ended);
        QCOMPARE(collected.others.size(), 1);
        QCOMPARE(collected.others.first().text, QString("Success."));
        QStringList seen;
        for (const VariablePtr &variable : collected.variables)
            seen << variable->userMachineType + "|" + variable->name + "|" + variable->value;
        QCOMPARE(seen, (QStringList{"User|Path|%USERPROFILE%\\bin;C:\\a", "User|José|Ü, \"日本\"",
                                    "User|NOTE|first\nsecond", "Machine|Path|%SystemRoot%\\system32;%SystemRoot%"}));
        QCOMPARE(find(collected, "User", "José")->applicationPathName, QString("Ü, \"日本\""));
    }

    // An existing variable keeps its registry kind whatever the value; a new one is expandable
    // exactly when its value holds "%". Machine variables go through the consent prompt.
    void writeKeepsTheKind_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("existingKind"); // empty: a new variable
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("machine expandable keeps its kind without %") << "Machine"
                                                                     << "REG_EXPAND_SZ"
                                                                     << "C:\\Tools"
                                                                     << "REG_EXPAND_SZ C:\\Tools";
        QTest::newRow("machine plain keeps its kind with %") << "Machine"
                                                             << "REG_SZ"
                                                             << "100%"
                                                             << "REG_SZ 100%";
        QTest::newRow("new user variable with %") << "User"
                                                  << ""
                                                  << "%USERPROFILE%\\go"
                                                  << "REG_EXPAND_SZ %USERPROFILE%\\go";
        QTest::newRow("new machine variable without %") << "Machine"
                                                        << ""
                                                        << "C:\\x"
                                                        << "REG_SZ C:\\x";
    }
    void writeKeepsTheKind()
    {
        QFETCH(QString, scope);
        QFETCH(QString, existingKind);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        if (!existingKind.isEmpty())
            QVERIFY(setVariable(scope, "Var", "old", existingKind));
        machine().clearJournal();
        const EnvironmentVariableEntity variable(scope, "Var", value);
        awaitTask(variable.addUpdateWindowsVariable());
        QCOMPARE(stored(machine(), scope, "Var"), expected);
        QCOMPARE(consentPrompts(machine()), scope == "Machine" ? 1 : 0);
    }

    // The stored variable, read back from the store file, undoes each kind of change.
    void rejectWritesTheStoredVariableBack_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kind");
        // "edit" (kind kept), "retype" (the other kind), "set" (by the program) or "delete"
        QTest::addColumn<QString>("change");
        const QString systemPath = "%SystemRoot%\\system32;%SystemRoot%;%SYSTEMROOT%\\System32\\Wbem";
        QTest::newRow("machine Path with %SystemRoot%, edited") << "Machine"
                                                                << "Path" << systemPath << "REG_EXPAND_SZ"
                                                                << "edit";
        QTest::newRow("machine Path with %SystemRoot%, set by the program") << "Machine"
                                                                            << "Path" << systemPath << "REG_EXPAND_SZ"
                                                                            << "set";
        QTest::newRow("machine Path with %SystemRoot%, deleted") << "Machine"
                                                                 << "Path" << systemPath << "REG_EXPAND_SZ"
                                                                 << "delete";
        QTest::newRow("non-ASCII user variable, edited") << "User"
                                                         << "José"
                                                         << "Ü;日本;C:\\Über"
                                                         << "REG_SZ"
                                                         << "edit";
        QTest::newRow("non-ASCII user variable, deleted") << "User"
                                                          << "日本"
                                                          << "José Ü"
                                                          << "REG_SZ"
                                                          << "delete";
        // Written back as the kind it had: %USERPROFILE% expands again, 100% stays as written.
        QTest::newRow("user Path rewritten as a plain string") << "User"
                                                               << "Path"
                                                               << "%USERPROFILE%\\bin;C:\\a"
                                                               << "REG_EXPAND_SZ"
                                                               << "retype";
        QTest::newRow("plain value with %, deleted") << "User"
                                                     << "Ratio"
                                                     << "100%"
                                                     << "REG_SZ"
                                                     << "delete";
        QTest::newRow("expandable value without %, deleted") << "Machine"
                                                             << "ToolDir"
                                                             << "C:\\Tools"
                                                             << "REG_EXPAND_SZ"
                                                             << "delete";
    }
    void rejectWritesTheStoredVariableBack()
    {
        QFETCH(QString, scope);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, kind);
        QFETCH(QString, change);
        QVERIFY(setVariable(scope, name, value, kind));
        const QString before = stored(machine(), scope, name);
        const QString file = machine().root() + "/environment.json";
        {
            EnvironmentStore store(file);
            awaitTask(store.load());
            store.add(find(collect(), scope, name));
            awaitTask(store.save());
        }
        EnvironmentStore reloaded(file);
        awaitTask(reloaded.load());
        const VariablePtr kept = reloaded.find(EnvironmentVariableEntity(scope, name));
        QCOMPARE(kept->value, value);

        if (change == "edit" || change == "retype") {
            const QString other = kind == "REG_SZ" ? "REG_EXPAND_SZ" : "REG_SZ";
            QVERIFY(setVariable(scope, name, "C:\\changed", change == "edit" ? kind : other));
            awaitTask(kept->applyRejectToWindows(EventType::ENTRY_MODIFY));
        } else if (change == "set") {
            const EnvironmentVariableEntity changed(scope, name, "C:\\changed");
            awaitTask(changed.addUpdateWindowsVariable());
            QCOMPARE(find(collect(), scope, name)->value, QString("C:\\changed"));
            awaitTask(kept->applyRejectToWindows(EventType::ENTRY_MODIFY));
        } else {
            QVERIFY(machine().run({"env", "delete", scope.toLower(), name}));
            awaitTask(kept->applyRejectToWindows(EventType::ENTRY_DELETE));
        }
        QCOMPARE(stored(machine(), scope, name), before);
        QCOMPARE(find(collect(), scope, name)->value, value);
    }

    void rejectedCreationDeletesTheVariable()
    {
        QVERIFY(setVariable("User", "NEW_ONE", "x", "REG_SZ"));
        QVERIFY(setVariable("User", "OTHER", "y", "REG_SZ"));
        const VariablePtr created = find(collect(), "User", "NEW_ONE");
        QVERIFY(created);
        awaitTask(created->applyRejectToWindows(EventType::ENTRY_CREATE));
        QCOMPARE(stored(machine(), "User", "NEW_ONE"), QString("(missing)"));
        QCOMPARE(stored(machine(), "User", "OTHER"), QString("REG_SZ y"));
        QCOMPARE(created->value, QString());
        QCOMPARE(created->applicationPathName, QString());
    }

    void removal_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("consent");
        QTest::addColumn<bool>("removed");
        QTest::newRow("user variable") << "User"
                                       << "José" << true << "accept" << true;
        QTest::newRow("a name that is a pattern removes only itself") << "User"
                                                                      << "*" << true << "accept" << true;
        QTest::newRow("already gone counts as removed") << "User"
                                                        << "GONE" << false << "accept" << true;
        QTest::newRow("machine variable through the prompt") << "Machine"
                                                             << "JAVA_HOME" << true << "accept" << true;
        QTest::newRow("machine variable, consent refused") << "Machine"
                                                           << "JAVA_HOME" << true << "refuse" << false;
    }
    void removal()
    {
        QFETCH(QString, scope);
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(QString, consent);
        QFETCH(bool, removed);
        if (exists)
            QVERIFY(setVariable(scope, name, "C:\\v", "REG_SZ"));
        QVERIFY(setVariable(scope, "Stays", "s", "REG_SZ"));
        QVERIFY(machine().run({"control", "consent", consent}));
        EnvironmentVariableEntity variable(scope, name, "C:\\v");

        QString error;
        try {
            awaitTask(variable.remove());
        } catch (const ItemNotRemovedException &failure) {
            error = failure.message();
        }
        QCOMPARE(error.isEmpty(), removed);
        QCOMPARE(stored(machine(), scope, name) == "(missing)", removed || !exists);
        QCOMPARE(stored(machine(), scope, "Stays"), QString("REG_SZ s"));
        QCOMPARE(variable.value.isEmpty(), removed);
    }

    // A refused write is an error carrying the output, never a quiet success.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<bool>("keyNeedsAdmin");
        QTest::addColumn<QString>("consent");
        QTest::newRow("machine, consent refused") << "Machine" << false << "refuse";
        QTest::newRow("user key denied") << "User" << true << "accept";
    }
    void refusedWrites()
    {
        QFETCH(QString, scope);
        QFETCH(bool, keyNeedsAdmin);
        QFETCH(QString, consent);
        QVERIFY(setVariable(scope, "Var", "old", "REG_SZ"));
        if (keyNeedsAdmin)
            QVERIFY(machine().run({"reg", "admin", keyOf(scope), "on"}));
        QVERIFY(machine().run({"control", "consent", consent}));
        const EnvironmentVariableEntity variable(scope, "Var", "s3cr3t-value");
        try {
            awaitTask(variable.addUpdateWindowsVariable());
            QFAIL("a refused write succeeded");
        } catch (const ItemNotRemovedException &error) {
            QVERIFY2(error.message().toUpper().contains("ERROR"), qPrintable(error.message()));
            QVERIFY2(!error.message().contains("s3cr3t"), "the value reached the error text");
        }
        QCOMPARE(stored(machine(), scope, "Var"), QString("REG_SZ old"));
    }

    void collectorFailures_data()
    {
        QTest::addColumn<bool>("cannotStart");
        QTest::newRow("exits with 1") << false;
        QTest::newRow("cannot start") << true;
    }
    void collectorFailures()
    {
        QFETCH(bool, cannotStart);
        QVERIFY(setVariable("User", "A", "1", "REG_SZ"));
        if (cannotStart)
            os::setSimulatedProgram("powershell", machine().root() + "/no-such-program");
        else
            QVERIFY(machine().run({"control", "fail", "environment-listing", "--exit", "1"}));

        const Collected collected = collect();
        for (const VariablePtr &variable : collected.variables)
            QVERIFY(variable->isEmpty());
        QVERIFY(!collected.others.isEmpty());
        QCOMPARE(collected.others.last().type, MessageType::TASK_COMPLETE);
        QVERIFY2(collected.others.last().text.startsWith("Failure"), qPrintable(collected.others.last().text));
    }
};

QTEST_GUILESS_MAIN(TestEnvironmentOnMachine)
#include "test_environment_on_machine.moc"
