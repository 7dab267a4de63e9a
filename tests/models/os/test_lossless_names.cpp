// Names Windows holds but a listing's text column cannot carry (a lone UTF-16 surrogate, which
// UTF-8 cannot hold; a CR, which the output's lines turn into LF; a line break at all, where
// records were once joined without one), from the hostile-name corpus, on the simulated
// machine: each is collected exactly, and every action on the collected item reaches that
// entry. Its twin, the name as a lossy reading shows it, is the entry such a reading would
// reach instead, and must stay. Then the parsers' Base64 columns and the stored records.

#include <QtTest>

#include <memory>

#include <nlohmann/json.hpp>

#include "controllers/common/change_detection.h"
#include "models/base/json_text.h"
#include "models/environmentvariables/environment_collector.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/background_process_manager.h"
#include "models/os/os_commands.h"
#include "models/os/powershell_text.h"
#include "models/os/program_resolver.h"
#include "models/services/service_entity.h"
#include "models/services/service_store.h"
#include "models/services/services_collector.h"
#include "models/startup/startup_collector.h"
#include "models/startup/startup_entity.h"
#include "support/await_task.h"
#include "support/test_machine.h"

namespace {

using Json = TestMachine::Json;

const QString userRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString userApproved =
    QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
const QString userEnvironment = QStringLiteral("HKCU\\Environment");

// A name as the listing's output lines deliver its text column: a lone surrogate as U+FFFD, a
// CR before LF or alone as LF.
QString asListed(const QString &name)
{
    QString text = powershell::withoutLoneSurrogates(name);
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

struct LookAlike {
    QString id;
    QString name;
    // The entry a lossy reading of the name would reach instead: the name as the text column
    // shows it, or for a name the text shows exactly, the name without its line breaks.
    QString twin;
};

// The corpus texts with a lone surrogate or ending in a line break, each with its twin.
QList<LookAlike> lookAlikes()
{
    QFile file(QStringLiteral(QUORVANE_TEST_DATA_DIR "/hostile_names.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the hostile name corpus");
    const Json doc = Json::parse(file.readAll().toStdString());
    QList<LookAlike> texts;
    for (const Json &e : doc.at("entries")) {
        const QString id = json_text::fromStd(e.at("id").get<std::string>());
        if (e.contains("utf16")) {
            QString text;
            for (const Json &unit : e.at("utf16"))
                text += QChar(char16_t(unit.get<int>()));
            if (powershell::hasLoneSurrogate(text))
                texts.append({id, text, powershell::withoutLoneSurrogates(text)});
            continue;
        }
        bool ending = false;
        for (const Json &c : e.at("classes"))
            ending = ending || c.get<std::string>() == "line-break-ending";
        if (!ending || !e.contains("text"))
            continue;
        const QString text = json_text::fromStd(e.at("text").get<std::string>());
        QString twin = asListed(text);
        if (twin == text) {
            while (twin.endsWith(QLatin1Char('\n')))
                twin.chop(1);
        }
        // A quote in a name is a service's or a file's only by chance; the readers' handling of
        // those is the record tests'.
        if (!twin.isEmpty() && !text.contains(QLatin1Char('"')))
            texts.append({id, text, twin});
    }
    return texts;
}

void addLookAlikeRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("twin");
    const auto texts = lookAlikes();
    QVERIFY(!texts.isEmpty());
    for (const LookAlike &text : texts)
        QTest::newRow(text.id.toUtf8().constData()) << text.name << text.twin;
}

template <typename Entity, typename Collector> QList<std::shared_ptr<Entity>> collect()
{
    BackgroundProcessManager processes;
    QList<std::shared_ptr<Entity>> items;
    Collector collector(
        [&](const UIMessage &message) {
            if (message.type == MessageType::LOG && message.text != OsCommands::listingEnd)
                items << Entity::fromCsv(message.text);
        },
        processes);
    awaitTask(collector.execute(), 30000);
    return items;
}

template <typename Entity>
std::shared_ptr<Entity> named(const QList<std::shared_ptr<Entity>> &items, const QString &name)
{
    for (const auto &item : items)
        if (item->name == name)
            return item;
    return nullptr;
}

std::optional<Json> service(const TestMachine &machine, const QString &name)
{
    for (const Json &s : machine.services())
        if (TestMachine::simTextOf(s.value("name", Json())) == name)
            return s;
    return std::nullopt;
}

QString stateOf(const TestMachine &machine, const QString &name)
{
    const std::optional<Json> s = service(machine, name);
    return s ? TestMachine::simTextOf(s->value("state", Json())) : QStringLiteral("(gone)");
}

// One record of each collector's output for `name`, with the Base64 column as given (none:
// the output of an older collector).
QString startupRecord(const QString &name, const std::optional<QString> &base64)
{
    QString record = QStringLiteral("\"Registry\",\"%1\",\"tool.exe\",\"%2\",\"True\",\"\",\"Registry|%2|%1\"")
                         .arg(asListed(name), userRun);
    if (base64)
        record += QStringLiteral(",\"%1\",\"%2\",\"%3\"")
                      .arg(*base64, powershell::utf16Base64(userRun),
                           powershell::utf16Base64(QStringLiteral("Registry|") + userRun + QLatin1Char('|') + name));
    return record;
}

QString environmentRecord(const QString &name, const std::optional<QString> &base64)
{
    QString record = QStringLiteral("\"User\",\"%1\",\"value\",\"String\"").arg(asListed(name));
    if (base64)
        record += QStringLiteral(",\"%1\"").arg(*base64);
    return record;
}

QString serviceRecord(const QString &name, const std::optional<QString> &base64)
{
    QStringList fields{asListed(name)};
    for (int i = 1; i < 30; ++i)
        fields << QString();
    if (base64)
        fields << *base64;
    for (QString &f : fields)
        f = QLatin1Char('"') + f + QLatin1Char('"');
    return fields.join(QLatin1Char(','));
}

QString parsedName(const QString &kind, const QString &name, const std::optional<QString> &base64)
{
    if (kind == QLatin1String("startup"))
        return StartupEntity::fromCsv(startupRecord(name, base64))->name;
    if (kind == QLatin1String("environment"))
        return EnvironmentVariableEntity::fromCsv(environmentRecord(name, base64))->name;
    return ServiceEntity::fromCsv(serviceRecord(name, base64))->name;
}

} // namespace

class TestLosslessNames : public QObject {
    Q_OBJECT

    std::unique_ptr<TestMachine> _machine;
    TestMachine &machine() { return *_machine; }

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

    void runValueIsCollectedAndActedOnExactly_data() { addLookAlikeRows(); }
    void runValueIsCollectedAndActedOnExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        QVERIFY(machine().run({"reg", "set", userRun, TestMachine::simText(name), "REG_SZ", "tool.exe"}));
        QVERIFY(machine().run({"reg", "set", userRun, twin, "REG_SZ", "twin.exe"}));

        const auto entries = collect<StartupEntity, StartupCollector>();
        const std::shared_ptr<StartupEntity> entry = named(entries, name);
        QVERIFY2(entry, "the Run value was not collected under its own name");
        QCOMPARE(entry->command, QStringLiteral("tool.exe"));
        QCOMPARE(entry->identity, QStringLiteral("Registry|") + userRun + QLatin1Char('|') + name);
        QCOMPARE(entry->location, userRun);
        QVERIFY(named(entries, twin));

        QCOMPARE(awaitTask(entry->updateLiveStartupStatus(false), 30000), QStringLiteral("Success"));
        QVERIFY2(machine().registryValue(userApproved, name), "the approval went to another value");
        QVERIFY(!machine().registryValue(userApproved, twin));

        awaitTask(entry->remove(), 30000);
        QVERIFY2(!machine().registryValue(userRun, name), "the Run value is still there");
        QVERIFY(machine().registryValue(userRun, twin));
    }

    void variableIsCollectedAndActedOnExactly_data() { addLookAlikeRows(); }
    void variableIsCollectedAndActedOnExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        QVERIFY(machine().run({"env", "set", "user", TestMachine::simText(name), "old"}));
        QVERIFY(machine().run({"env", "set", "user", twin, "twin"}));

        const auto variables = collect<EnvironmentVariableEntity, EnvironmentCollector>();
        const std::shared_ptr<EnvironmentVariableEntity> variable = named(variables, name);
        QVERIFY2(variable, "the variable was not collected under its own name");
        QCOMPARE(variable->value, QStringLiteral("old"));

        // A revert writes the stored value back to that variable.
        EnvironmentVariableEntity stored(QStringLiteral("User"), name, QStringLiteral("restored"));
        awaitTask(stored.applyRejectToWindows(EventType::ENTRY_MODIFY), 30000);
        const auto written = machine().registryValue(userEnvironment, name);
        QVERIFY(written);
        QCOMPARE(TestMachine::simTextOf((*written)["data"]), QStringLiteral("restored"));

        awaitTask(variable->remove(), 30000);
        QVERIFY2(!machine().registryValue(userEnvironment, name), "the variable is still there");
        const auto kept = machine().registryValue(userEnvironment, twin);
        QVERIFY(kept);
        QCOMPARE(TestMachine::simTextOf((*kept)["data"]), QStringLiteral("twin"));
    }

    void serviceIsCollectedAndActedOnExactly_data() { addLookAlikeRows(); }
    void serviceIsCollectedAndActedOnExactly()
    {
        QFETCH(QString, name);
        QFETCH(QString, twin);
        QVERIFY(machine().run({"control", "elevated", "on"}));
        QVERIFY(machine().run(
            {"service", "add", TestMachine::simText(name), "--state", "Running", "--start-mode", "Automatic"}));
        QVERIFY(machine().run({"service", "add", twin, "--state", "Running", "--start-mode", "Automatic"}));

        const auto services = collect<ServiceEntity, ServicesCollector>();
        const std::shared_ptr<ServiceEntity> entry = named(services, name);
        QVERIFY2(entry, "the service was not collected under its own name");
        QVERIFY(named(services, twin));

        QCOMPARE(awaitTask(entry->control(QStringLiteral("Stop-Service")), 60000), QStringLiteral("Success"));
        QCOMPARE(stateOf(machine(), name), QStringLiteral("Stopped"));
        QCOMPARE(stateOf(machine(), twin), QStringLiteral("Running"));

        const auto startMode = [&](const QString &n) {
            return TestMachine::simTextOf(service(machine(), n)->value("startMode", Json()));
        };
        const QString twinMode = startMode(twin);
        QCOMPARE(awaitTask(entry->updateStartType(QStringLiteral("Manual")), 30000), QStringLiteral("Success"));
        QCOMPARE(startMode(name), QStringLiteral("Manual"));
        QCOMPARE(startMode(twin), twinMode);

        awaitTask(entry->remove(), 60000);
        QVERIFY2(!service(machine(), name), "the service is still there");
        QVERIFY(service(machine(), twin));
    }

    // A service named by a line break alone is a service like any other: listed under that
    // name, and new beside the stored ones.
    void aServiceNamedALineBreakIsCollected()
    {
        QVERIFY(machine().run({"service", "add", "Svc", "--state", "Running"}));
        QVERIFY(machine().run({"service", "add", "\n", "--state", "Running"}));
        const auto services = collect<ServiceEntity, ServicesCollector>();
        const std::shared_ptr<ServiceEntity> lineBreak = named(services, QStringLiteral("\n"));
        QVERIFY2(lineBreak, "the service was dropped");
        QVERIFY(named(services, QStringLiteral("Svc")));
        QCOMPARE(services.size(), 2);

        QTemporaryDir folder;
        ServiceStore store(folder.filePath(QStringLiteral("services.json")));
        store.add(named(services, QStringLiteral("Svc")));
        change_detection::ServiceComparison comparison(store);
        PendingChangeList pending;
        const auto alert = comparison.compare(lineBreak, change_detection::Context{pending, 0, 0});
        QVERIFY(alert);
        QCOMPARE(alert->eventType, EventType::ENTRY_CREATE);
    }

    // The Base64 column of each listing is the name, where the text column is what the output
    // makes of it (U+FFFD for a lone surrogate, LF for a CR); a column that names another text
    // belongs to another record, which is refused (no name). Without the column (older output)
    // or with a field there that does not decode, the text is the name.
    void base64Column_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("base64");
        QTest::addColumn<QString>("expected");
        const QString lone = QStringLiteral("T") + QChar(char16_t(0xD800)) + QStringLiteral("x");
        const QString shown = powershell::withoutLoneSurrogates(lone);
        const QString plain = QStringLiteral("Tool \u00e9\U0001F600");
        const QString shortLone = QStringLiteral("T") + QChar(char16_t(0xD800));
        const QString refused;
        for (const char *kind : {"startup", "environment", "service"}) {
            QTest::addRow("%s, lone surrogate", kind)
                << kind << lone << std::optional(powershell::utf16Base64(lone)) << lone;
            QTest::addRow("%s, plain name", kind)
                << kind << plain << std::optional(powershell::utf16Base64(plain)) << plain;
            // The column is checked three units at a time, then the one or two left.
            for (const QString &longLone : {QStringLiteral("Updater") + QChar(char16_t(0xDBFF)) + QStringLiteral("xy"),
                                            QStringLiteral("Update") + QChar(char16_t(0xDC00))})
                QTest::addRow("%s, lone surrogate at unit %d", kind, int(longLone.size()) - 1)
                    << kind << longLone << std::optional(powershell::utf16Base64(longLone)) << longLone;
            // Two, four and six bytes: each padding of the column.
            for (const QString &shortName : {QStringLiteral("A"), QStringLiteral("Ab"), QStringLiteral("Abc")})
                QTest::addRow("%s, plain name of %d units", kind, int(shortName.size()))
                    << kind << shortName << std::optional(powershell::utf16Base64(shortName)) << shortName;
            for (const QString &broken : {QStringLiteral("Twin\r\n"), QStringLiteral("Twin\n"), QStringLiteral("\n"),
                                          QStringLiteral("\r"), QStringLiteral("a\rb\r\n\nc")}) {
                QTest::addRow("%s, line breaks %s", kind, broken.toUtf8().toPercentEncoding().constData())
                    << kind << broken << std::optional(powershell::utf16Base64(broken)) << broken;
            }
            QTest::addRow("%s, older output without the column", kind)
                << kind << lone << std::optional<QString>() << shown;
            QTest::addRow("%s, not Base64", kind) << kind << lone << std::optional(QStringLiteral("VAAA2Hg*")) << shown;
            QTest::addRow("%s, odd byte count", kind)
                << kind << lone << std::optional(QString::fromLatin1(QByteArray("T\0\0\xd8x", 5).toBase64())) << shown;
            // PowerShell pads; "VAAA2A" would be T and a lone surrogate.
            QTest::addRow("%s, unpadded", kind) << kind << shortLone << std::optional(QStringLiteral("VAAA2A"))
                                                << powershell::withoutLoneSurrogates(shortLone);
            QTest::addRow("%s, cut short", kind)
                << kind << lone << std::optional(QStringLiteral("VAAA2A==")) << refused;
            QTest::addRow("%s, another name", kind)
                << kind << lone << std::optional(powershell::utf16Base64(QStringLiteral("Other"))) << refused;
            QTest::addRow("%s, a plain name with another's column", kind)
                << kind << QStringLiteral("App2") << std::optional(powershell::utf16Base64(QStringLiteral("App4")))
                << refused;
            // Only a CR becomes LF on the way: a column that lacks the text's LF is another name's.
            QTest::addRow("%s, a line feed the column lacks", kind)
                << kind << QStringLiteral("Twin\n") << std::optional(powershell::utf16Base64(QStringLiteral("Twin")))
                << refused;
        }
    }
    void base64Column()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, base64);
        QFETCH(QString, expected);
        QCOMPARE(parsedName(kind, name, base64), expected);
    }

    // A stored record keeps such a name, and a record of an older file (no exact texts) or one
    // whose exact text disagrees with its plain one reads as the plain one.
    void storedRecordsKeepTheName()
    {
        const QString lone = QChar(char16_t(0xDC00)) + QStringLiteral("'x");
        StartupEntity startup;
        startup.name = lone;
        startup.identity = QStringLiteral("Registry|") + userRun + QLatin1Char('|') + lone;
        startup.location = userRun;
        EnvironmentVariableEntity variable(QStringLiteral("User"), lone, lone);
        ServiceEntity service;
        service.name = lone;

        const auto roundTrip = [](const Json &json) { return json_text::parse(json_text::dumpBytes(json, 2)); };
        const auto readStartup = StartupEntity::fromJson(roundTrip(startup.toJson()));
        QCOMPARE(readStartup->name, lone);
        QCOMPARE(readStartup->identity, startup.identity);
        const auto readVariable = EnvironmentVariableEntity::fromJson(roundTrip(variable.toJson()));
        QCOMPARE(readVariable->name, lone);
        QCOMPARE(readVariable->value, lone);
        QCOMPARE(ServiceEntity::fromJson(roundTrip(service.toJson()))->name, lone);

        // The plain key shows the name as UTF-8 output would; the exact one sits beside it.
        const Json json = roundTrip(variable.toJson());
        QCOMPARE(json_text::fromStd(json.at("name").get<std::string>()), powershell::withoutLoneSurrogates(lone));

        Json older = json;
        older.erase("utf16Base64");
        QCOMPARE(EnvironmentVariableEntity::fromJson(older)->name, powershell::withoutLoneSurrogates(lone));
        Json altered = json;
        altered["utf16Base64"]["name"] = powershell::utf16Base64(QStringLiteral("Other")).toStdString();
        QCOMPARE(EnvironmentVariableEntity::fromJson(altered)->name, powershell::withoutLoneSurrogates(lone));
        // A name without a lone surrogate writes no exact text at all.
        QVERIFY(!EnvironmentVariableEntity(QStringLiteral("User"), QStringLiteral("Path"), QString())
                     .toJson()
                     .contains("utf16Base64"));
    }
};

QTEST_GUILESS_MAIN(TestLosslessNames)
#include "test_lossless_names.moc"
