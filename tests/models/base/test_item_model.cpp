#include <QtTest>

#include "models/base/base_app_item.h"
#include "models/base/event_type.h"
#include "models/base/source_type_enum.h"
#include "models/base/text_utils.h"
#include "models/base/json_text.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"
#include "models/exceptions/item_not_removed_exception.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/test_items.h"

using Json = nlohmann::ordered_json;

Q_DECLARE_METATYPE(std::shared_ptr<BaseAppItem>)

namespace {

QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

const QStringList baseKeys = {"name",          "applicationPathName", "userNote",
                              "firstDetected", "alwaysIgnore",        "alwaysIgnoreXML",
                              "status",        "startupState",        "type"};

std::shared_ptr<ServiceEntity> service(const QString &name)
{
    return items::service(name);
}

std::shared_ptr<ScheduledTaskEntity> task(const QString &uri, const QString &name, const QString &fullPath)
{
    return items::bareTask().set(&ScheduledTaskEntity::uri, uri).name(name).fullPath(fullPath);
}

QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const std::exception &error) {
        return AppException::textOf(error);
    }
    return {};
}

} // namespace

class TestItemModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enumTextsRoundTrip()
    {
        const QStringList sourceTexts = {"service", "SCHEDULED_TASK", "ENVIRONMENT_VARIABLE", "STARTUP_APPLICATION",
                                         "INSTALLED_APP"};
        for (int i = 0; i < int(source_type::all.size()); ++i) {
            QCOMPARE(int(source_type::all[std::size_t(i)]), i);
            QCOMPARE(source_type::toJsonText(source_type::all[std::size_t(i)]), sourceTexts[i]);
            QVERIFY(source_type::fromJsonText(sourceTexts[i]) == source_type::all[std::size_t(i)]);
        }
        QVERIFY(!source_type::fromJsonText("Service"));
        QCOMPARE(source_type::plainText(SourceTypeEnum::service), QString("SourceTypeEnum.service"));
        QCOMPARE(source_type::typeLabel(SourceTypeEnum::ENVIRONMENT_VARIABLE), QString("Environment"));
        QCOMPARE(source_type::alertTitleNoun(SourceTypeEnum::ENVIRONMENT_VARIABLE), QString("Environment Variable"));

        const QStringList eventTexts = {"entryModify", "entryCreate", "entryDelete", "entryRename"};
        for (int i = 0; i < int(event_type::all.size()); ++i) {
            QCOMPARE(event_type::toJsonText(event_type::all[std::size_t(i)]), eventTexts[i]);
            QVERIFY(event_type::fromJsonText(eventTexts[i]) == event_type::all[std::size_t(i)]);
        }
        QVERIFY(!event_type::fromJsonText("ENTRY_MODIFY"));
        QCOMPARE(event_type::plainText(EventType::ENTRY_RENAME), QString("EventType.ENTRY_RENAME"));
    }

    void timeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("micros"); // since the epoch, TZ=UTC

        QTest::newRow("milliseconds") << "2024-05-01T09:30:12.345" << true << qint64(1714555812345000);
        QTest::newRow("microseconds") << "2024-05-01T09:30:12.345678" << true << qint64(1714555812345678);
        QTest::newRow("zero microseconds written out")
            << "2024-05-01T09:30:12.345000" << true << qint64(1714555812345000);
        QTest::newRow("more than six digits are cut")
            << "2024-05-01T09:30:12.3456789" << true << qint64(1714555812345678);
        QTest::newRow("utc designator") << "2024-05-01T09:30:12Z" << true << qint64(1714555812000000);
        QTest::newRow("offset") << "2024-05-01T11:30:12+02:00" << true << qint64(1714555812000000);
        QTest::newRow("blank separator, no seconds") << "2024-05-01 09:30" << true << qint64(1714555800000000);
        QTest::newRow("date only") << "2024-05-01" << true << qint64(1714521600000000);
        QTest::newRow("basic form") << "20240501T093012" << true << qint64(1714555812000000);
        QTest::newRow("not a date") << "yesterday" << false << qint64(0);
        QTest::newRow("month 13") << "2024-13-01T00:00:00" << false << qint64(0);
        QTest::newRow("trailing junk") << "2024-05-01T09:30:12.345 x" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        // Microseconds of such years do not fit 64 bits; they must be refused, not wrap.
        QTest::newRow("largest year") << "999999-12-31T23:59:59" << false << qint64(0);
        QTest::newRow("most negative year") << "-999999-01-01" << false << qint64(0);
        QTest::newRow("year past the 64-bit range") << "+300000-01-01" << false << qint64(0);
        QTest::newRow("year inside the range") << "+290000-01-01" << true << qint64(9089348860800000000);
    }
    void timeTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, micros);
        const auto time = ItemTime::parse(text);
        QCOMPARE(time.has_value(), valid);
        if (valid) {
            QCOMPARE(time->microsecondsSinceEpoch(), micros);
            QCOMPARE(time->toText(), text); // the stored text never changes
        }
    }

    void newTimesWriteMicrosecondsOnlyWhenSet()
    {
        QCOMPARE(ItemTime::fromMicrosecondsSinceEpoch(1714555812345000).toText(), QString("2024-05-01T09:30:12.345"));
        QCOMPARE(ItemTime::fromMicrosecondsSinceEpoch(1714555812345678).toText(),
                 QString("2024-05-01T09:30:12.345678"));
        QCOMPARE(ItemTime::fromMicrosecondsSinceEpoch(-1).toText(), QString("1969-12-31T23:59:59.999999"));
        const ItemTime now = ItemTime::now();
        QVERIFY(ItemTime::parse(now.toText()) == now);
    }

    void statusAndStateMoveTogether()
    {
        StartupEntity entry;
        QVERIFY(entry.status());
        QCOMPARE(entry.startupState(), QString("Enabled"));
        entry.setStatus(false);
        QCOMPARE(entry.startupState(), QString("Disabled"));
        entry.setStartupState("Enabled");
        QVERIFY(entry.status());
        entry.setStartupState("Invalid");
        QVERIFY(!entry.status());
        entry.setStartupState("enabled");
        QVERIFY(!entry.status());
    }

    void jsonKeysInOrder_data()
    {
        QTest::addColumn<std::shared_ptr<BaseAppItem>>("item");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("type");

        QTest::newRow("startup") << std::shared_ptr<BaseAppItem>(std::make_shared<StartupEntity>())
                                 << baseKeys +
                                        QStringList{"startupType", "identity", "location", "publisher", "command"}
                                 << "STARTUP_APPLICATION";
        QTest::newRow("task") << std::shared_ptr<BaseAppItem>(std::make_shared<ScheduledTaskEntity>())
                              << baseKeys + QStringList{"fullPath",         "fullName",   "uri",         "command",
                                                        "commandArguments", "author",     "nextRunTime", "lastRunTime",
                                                        "lastModified",     "description"}
                              << "SCHEDULED_TASK";
        QTest::newRow("environment") << std::shared_ptr<BaseAppItem>(std::make_shared<EnvironmentVariableEntity>())
                                     << baseKeys + QStringList{"userMachineType", "value"} << "ENVIRONMENT_VARIABLE";
        QStringList serviceKeys = {"name",   "applicationPathName", "userNote", "alwaysIgnore", "alwaysIgnoreXML",
                                   "status", "startupState",        "isLive",   "type",         "firstDetected"};
        for (const auto &column : ServiceEntity::columns())
            serviceKeys << column.key;
        serviceKeys << "row";
        QTest::newRow("service") << std::shared_ptr<BaseAppItem>(std::make_shared<ServiceEntity>()) << serviceKeys
                                 << "service";
    }
    void jsonKeysInOrder()
    {
        QFETCH(std::shared_ptr<BaseAppItem>, item);
        QFETCH(QStringList, keys);
        QFETCH(QString, type);
        const Json json = item->toJson();
        QCOMPARE(keysOf(json), keys);
        QCOMPARE(QString::fromStdString(json["type"].get<std::string>()), type);
    }

    void everyKindRoundTripsThroughJson_data()
    {
        QTest::addColumn<std::shared_ptr<BaseAppItem>>("item");
        const ItemTime time = *ItemTime::parse("2024-05-01T09:30:12.345678");

        auto startup = std::make_shared<StartupEntity>();
        startup->name = "Updater";
        startup->identity = "Registry|HKCU\\Run|Updater";
        startup->startupType = "Folder";
        startup->command = startup->applicationPathName = "\"C:\\Tools\\up.exe\" --quiet";
        startup->userNote = "mine, ünïcode";
        startup->setStatus(false);
        startup->firstDetected = time;
        QTest::newRow("startup") << std::shared_ptr<BaseAppItem>(startup);

        auto scheduled = std::make_shared<ScheduledTaskEntity>();
        scheduled->setUri("\\Vendor\\Updater");
        scheduled->fullPath = "C:\\Windows\\System32\\Tasks\\Vendor\\Updater";
        scheduled->command = "C:\\up.exe";
        scheduled->lastRunTime = "2024-01-01";
        scheduled->setStartupState("Access Denied");
        scheduled->alwaysIgnore = true;
        scheduled->firstDetected = time;
        QTest::newRow("task") << std::shared_ptr<BaseAppItem>(scheduled);

        auto variable = std::make_shared<EnvironmentVariableEntity>("Machine", "Path", "C:\\a;%SystemRoot%");
        variable->setStartupState("Always");
        variable->firstDetected = time;
        QTest::newRow("environment") << std::shared_ptr<BaseAppItem>(variable);

        auto svc = service("CDPUserSvc_4b2c1");
        svc->caption = "Connected Devices";
        svc->delayedAutoStart = "True";
        svc->cimSystemProperties = "Microsoft.Management.Infrastructure.CimSystemProperties";
        svc->setRow(QStringList{"CDPUserSvc_4b2c1", "", "a, \"quoted\" field"});
        svc->alwaysIgnoreXML = true;
        svc->isLive = true;
        svc->firstDetected = time;
        QTest::newRow("service") << std::shared_ptr<BaseAppItem>(svc);
    }
    void everyKindRoundTripsThroughJson()
    {
        QFETCH(std::shared_ptr<BaseAppItem>, item);
        const Json written = item->toJson();
        const auto read = BaseAppItem::fromJson(json_text::parse(json_text::dumpBytes(written, 2)));
        QCOMPARE(read->type(), item->type());
        QVERIFY(read->equals(*item));
        QCOMPARE(json_text::dump(read->toJson()), json_text::dump(written));
    }

    void readerPicksKindByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("kind"); // -1: refused

        QTest::newRow("service") << "service" << int(SourceTypeEnum::service);
        QTest::newRow("plain form of startup")
            << "SourceTypeEnum.STARTUP_APPLICATION" << int(SourceTypeEnum::STARTUP_APPLICATION);
        QTest::newRow("plain form of environment")
            << "SourceTypeEnum.ENVIRONMENT_VARIABLE" << int(SourceTypeEnum::ENVIRONMENT_VARIABLE);
        QTest::newRow("older task name") << "scheduledTask" << int(SourceTypeEnum::SCHEDULED_TASK);
        QTest::newRow("task") << "SCHEDULED_TASK" << int(SourceTypeEnum::SCHEDULED_TASK);
        QTest::newRow("installed app has no class") << "INSTALLED_APP" << -1;
        QTest::newRow("capital Service") << "Service" << -1;
        QTest::newRow("missing") << "" << -1;
    }
    void readerPicksKindByType()
    {
        QFETCH(QString, type);
        QFETCH(int, kind);
        // A complete service object, so that the strict reader accepts it when chosen.
        Json object = service("Spooler")->toJson();
        if (type.isEmpty())
            object.erase("type");
        else
            object["type"] = type.toStdString();
        if (kind < 0) {
            QCOMPARE(errorOf([&] { BaseAppItem::fromJson(object); }),
                     "Exception: BaseAppItem - Unknown entity type in JSON: " + type);
        } else {
            QCOMPARE(int(BaseAppItem::fromJson(object)->type()), kind);
        }
    }

    void lenientReadersFallBack()
    {
        const auto startup = StartupEntity::fromJson(
            Json::parse(R"({"kind": "Folder", "applicationPathName": "C:\\x.exe", "identity": "id"})"));
        QCOMPARE(startup->startupType, QString("Folder"));
        QCOMPARE(startup->command, QString("C:\\x.exe"));
        QCOMPARE(startup->applicationPathName, QString("C:\\x.exe"));
        QVERIFY(startup->status());
        QCOMPARE(startup->startupState(), QString("Enabled"));

        const auto onlyCommand = StartupEntity::fromJson(Json::parse(R"({"command": "run.exe", "name": null})"));
        QCOMPARE(onlyCommand->applicationPathName, QString("run.exe"));
        QCOMPARE(onlyCommand->startupType, QString("Registry"));
        QCOMPARE(onlyCommand->name, QString());

        const auto variable = EnvironmentVariableEntity::fromJson(Json::parse(R"({"name": "Path"})"));
        QCOMPARE(variable->startupState(), QString("Always"));
        QCOMPARE(variable->userMachineType, QString());

        const auto scheduled = ScheduledTaskEntity::fromJson(Json::parse(R"({"name": "Updater"})"));
        QCOMPARE(scheduled->uri, QString("Updater"));

        // firstDetected: missing keeps the construction time, unparsable gives now.
        const ItemTime before = ItemTime::now();
        const auto badTime = StartupEntity::fromJson(Json::parse(R"({"firstDetected": "soon"})"));
        QVERIFY(badTime->firstDetected >= before);
        const auto kept = StartupEntity::fromJson(Json::parse(R"({"firstDetected": "2020-02-02T02:02:02.000002"})"));
        QCOMPARE(kept->firstDetected.toText(), QString("2020-02-02T02:02:02.000002"));

        // A present key of the wrong type is an error.
        QVERIFY(errorOf([] { StartupEntity::fromJson(Json::parse(R"({"name": 5})")); }).contains("\"name\""));
        QVERIFY(!errorOf([] { EnvironmentVariableEntity::fromJson(Json::parse(R"({"status": "yes"})")); }).isEmpty());
        QVERIFY(!errorOf([] { StartupEntity::fromJson(Json::parse(R"(["not", "a", "map"])")); }).isEmpty());
    }

    void serviceReaderIsStrict_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("replacement"); // JSON text; empty: the key is removed

        QTest::newRow("missing column") << "caption"
                                        << "";
        QTest::newRow("missing isLive") << "isLive"
                                        << "";
        QTest::newRow("number for text") << "state"
                                         << "4";
        QTest::newRow("text for boolean") << "alwaysIgnore"
                                          << "\"false\"";
        QTest::newRow("unparsable time") << "firstDetected"
                                         << "\"soon\"";
        QTest::newRow("unknown type") << "type"
                                      << "\"Service\"";
        QTest::newRow("row not a list") << "row"
                                        << "\"a,b\"";
        QTest::newRow("row with a number") << "row"
                                           << "[\"a\", 1]";
    }
    void serviceReaderIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QString, replacement);
        Json object = service("Spooler")->toJson();
        QVERIFY(ServiceEntity::fromJson(object));
        if (replacement.isEmpty())
            object.erase(key.toStdString());
        else
            object[key.toStdString()] = Json::parse(replacement.toStdString());
        QVERIFY(!errorOf([&] { ServiceEntity::fromJson(object); }).isEmpty());
    }

    void identity_data()
    {
        QTest::addColumn<std::shared_ptr<BaseAppItem>>("a");
        QTest::addColumn<std::shared_ptr<BaseAppItem>>("b");
        QTest::addColumn<bool>("equal");
        using P = std::shared_ptr<BaseAppItem>;

        QTest::newRow("service: two per-user instances")
            << P(service("CDPUserSvc_3a1b2")) << P(service("CDPUserSvc_91cc0")) << true;
        QTest::newRow("service: instance and base name")
            << P(service("CDPUserSvc_a1b2c")) << P(service("CDPUserSvc")) << true;
        QTest::newRow("service: case matters") << P(service("Spooler")) << P(service("spooler")) << false;
        QTest::newRow("service: non-hex suffix is part of the name")
            << P(service("Spooler_x")) << P(service("Spooler")) << false;
        QTest::newRow("service: inner underscore") << P(service("My_Service")) << P(service("My")) << false;

        QTest::newRow("task: same uri, other file")
            << P(task("\\V\\T", "T", "C:\\a")) << P(task("\\V\\T", "T", "C:\\b")) << true;
        QTest::newRow("task: different uri")
            << P(task("\\V\\T", "T", "C:\\a")) << P(task("\\W\\T", "T", "C:\\a")) << false;
        QTest::newRow("task: one uri empty, name and path match")
            << P(task("", "T", "C:\\a")) << P(task("\\V\\T", "T", "C:\\a")) << true;
        QTest::newRow("task: no uri, other path") << P(task("", "T", "C:\\a")) << P(task("", "T", "C:\\b")) << false;

        auto entry = [](const QString &identity) {
            auto e = std::make_shared<StartupEntity>();
            e->identity = identity;
            return P(e);
        };
        QTest::newRow("startup: identity") << entry("id") << entry("id") << true;
        QTest::newRow("startup: identity case") << entry("id") << entry("ID") << false;

        auto variable = [](const QString &scope, const QString &name, const QString &value) {
            return P(std::make_shared<EnvironmentVariableEntity>(scope, name, value));
        };
        QTest::newRow("environment: name without case")
            << variable("User", "Path", "a") << variable("User", "PATH", "b") << true;
        QTest::newRow("environment: other scope")
            << variable("User", "Path", "a") << variable("Machine", "Path", "a") << false;
        QTest::newRow("kinds never equal") << P(service("Path")) << variable("User", "Path", "") << false;
    }
    void identity()
    {
        QFETCH(std::shared_ptr<BaseAppItem>, a);
        QFETCH(std::shared_ptr<BaseAppItem>, b);
        QFETCH(bool, equal);
        QCOMPARE(*a == *b, equal);
        QCOMPARE(*b == *a, equal);
        if (equal)
            QCOMPARE(a->hashCode(), b->hashCode());
    }

    void taskPaths()
    {
        auto scheduled = std::make_shared<ScheduledTaskEntity>();
        scheduled->setUri("\\Microsoft\\Windows\\Defrag\\ScheduledDefrag");
        QCOMPARE(scheduled->name, QString("ScheduledDefrag"));
        QCOMPARE(scheduled->getPathString(false), QString("Microsoft\\Windows\\Defrag\\"));
        scheduled->fullPath = "c:\\windows\\system32\\tasks\\Vendor\\Sub\\Updater";
        QCOMPARE(scheduled->getPathString(true), QString("Vendor/Sub/"));
        scheduled->fullPath = "C:\\Windows\\System32\\Tasks\\Updater";
        QCOMPARE(scheduled->getPathString(true), QString());

        QCOMPARE(ScheduledTaskEntity::diskPathForTaskPath(" \\\\Vendor/Task").value_or("none"),
                 QString("C:\\Windows\\System32\\Tasks\\Vendor\\Task"));
        QVERIFY(!ScheduledTaskEntity::diskPathForTaskPath("\\"));

        scheduled->setState("false");
        QCOMPARE(scheduled->getStatus(), QString("Disabled"));
        scheduled->setState("");
        QCOMPARE(scheduled->getStatus(), QString("Ready"));
        scheduled->runState = "Running";
        QCOMPARE(scheduled->getStatus(), QString("Running"));
    }

    void serviceStartTypes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("AUTO") << "AUTO"
                              << "Automatic";
        QTest::newRow("delayed") << "Automatic (Delayed Start)"
                                 << "Automatic";
        QTest::newRow("manual") << "manual"
                                << "Manual";
        QTest::newRow("boot") << "Boot"
                              << "Boot";
        QTest::newRow("unknown stays") << "Unknown"
                                       << "Unknown";
    }
    void serviceStartTypes()
    {
        QFETCH(QString, input);
        QFETCH(QString, name);
        QCOMPARE(ServiceEntity::toSetServiceStartupType(input), name);
    }

    void serviceRestoresDelayedStart()
    {
        ServiceEntity entry;
        QVERIFY(entry.isEmpty());
        entry.startMode = "Auto";
        entry.delayedAutoStart = QString(QChar(0xFEFF)) + " True ";
        QVERIFY(entry.hasDelayedAutoStart());
        QCOMPARE(entry.startupTypeToRestore(), QString("Automatic (Delayed Start)"));
        entry.delayedAutoStart = "0";
        QCOMPARE(entry.startupTypeToRestore(), QString("Automatic"));
    }

    void textHelpersNeverThrow()
    {
        QCOMPARE(text::trimmed(QString(QChar(0xFEFF)) + "  x y \n"), QString("x y"));

        // A string that is not UTF-8 is written with U+FFFD instead of throwing.
        Json object = Json::object();
        object["name"] = std::string("bad \xC3\x28 byte");
        const QByteArray written = json_text::dumpBytes(object);
        QVERIFY(written.contains("\xEF\xBF\xBD"));
        // ...and such a file still reads.
        const Json read = json_text::parse(QByteArray("[{\"name\": \"bad \xC3\x28 byte\"}]"));
        QCOMPARE(QString::fromStdString(read[0]["name"].get<std::string>()), QString("bad \uFFFD( byte"));
        QVERIFY_THROWS_EXCEPTION(Json::parse_error, json_text::parse("[{"));
    }

    // A planted "\ufeffPath" must stay another variable than Path after the store reads it back.
    void aLeadingByteOrderMarkSurvivesTheStore()
    {
        const QString planted = QString(QChar(0xFEFF)) + "Path";
        EnvironmentVariableEntity variable("User", planted, "C:\\evil");
        const QByteArray written = json_text::dumpBytes(Json::array({variable.toJson()}), 2);
        const auto read = EnvironmentVariableEntity::fromJson(json_text::parse(written)[0]);
        QCOMPARE(read->name, planted);
        QVERIFY(!read->equals(EnvironmentVariableEntity("User", "Path", "C:\\evil")));
        QCOMPARE(json_text::fromStd(std::string("\xEF\xBB\xBFx")), QString(QChar(0xFEFF)) + "x");
        // A byte sequence that is not UTF-8 is repaired without losing the mark either.
        const Json repaired = json_text::parse(QByteArray("[\"\xEF\xBB\xBF\xC3\x28\"]"));
        QCOMPARE(json_text::fromStd(repaired[0].get<std::string>()), QString(QChar(0xFEFF)) + "\uFFFD(");
    }

    // A store writes its items' text from their fields without making their values; the text
    // must be what dumping those values writes, byte for byte, whatever the texts hold.
    void storeTextIsTheDumpOfTheValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Updater");
        QTest::newRow("empty") << QString();
        QTest::newRow("quotes and backslashes") << QStringLiteral("\"C:\\Program Files\\a.exe\" -x \"\\\\\"");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\be\ff") + QChar(0x01) + QChar(0x1F) +
                                                   QChar(0x7F) + QChar(0x00) + QStringLiteral("end");
        QTest::newRow("two and three bytes") << QStringLiteral("ünïcødé 服务 \u2028 \uFFFD");
        QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + QStringLiteral("Path");
        QTest::newRow("outside the basic plane") << QStringLiteral("app \U0001F600 \U00010000 \U0010FFFF");
        QTest::newRow("lone high surrogate") << QStringLiteral("evil") + QChar(0xD800) + QStringLiteral("name");
        QTest::newRow("lone low surrogate last") << QStringLiteral("evil") + QChar(0xDC00);
        QTest::newRow("reversed pair") << QString(QChar(0xDC00)) + QChar(0xD800);
    }
    void storeTextIsTheDumpOfTheValues()
    {
        QFETCH(QString, text);
        auto startup = std::make_shared<StartupEntity>();
        startup->name = text;
        startup->startupType = text;
        startup->command = startup->applicationPathName = QStringLiteral("\"C:\\x.exe\" ") + text;
        startup->userNote = text;
        auto scheduled = std::make_shared<ScheduledTaskEntity>();
        scheduled->setUri(QStringLiteral("\\Vendor\\") + text);
        scheduled->description = text;
        auto plain = std::make_shared<EnvironmentVariableEntity>("User", text, text);
        auto kinded = std::make_shared<EnvironmentVariableEntity>("Machine", "Path", "C:\\a");
        kinded->valueKind = QStringLiteral("REG_EXPAND_SZ");
        auto svc = service(QStringLiteral("Svc") + text);
        svc->description = text;
        svc->delayedAutoStart = QStringLiteral("True");
        svc->setRow(QStringList{svc->name, text, QString(), QStringLiteral("a, \"quoted\" field")});
        auto rowless = service(QStringLiteral("Bare"));
        const std::vector<std::shared_ptr<BaseAppItem>> all = {startup, scheduled, plain, kinded, svc, rowless};

        json_text::IndentedArrayText written(64);
        Json values = Json::array();
        for (const auto &item : all) {
            written.appendItem(*item);
            values.push_back(item->toJson());
        }
        const std::string fileText = written.take();
        QCOMPARE(QString::fromStdString(fileText), QString::fromStdString(json_text::dump(values, 2)));
        // And it reads back to the same items, the exact form of a lone surrogate kept.
        const Json read = json_text::parse(QByteArray::fromStdString(fileText));
        QCOMPARE(int(read.size()), int(all.size()));
        for (std::size_t i = 0; i < all.size(); ++i)
            QCOMPARE(BaseAppItem::fromJson(read[i])->name, all[i]->name);
        json_text::IndentedArrayText none;
        QCOMPARE(QString::fromStdString(none.take()), QStringLiteral("[]"));
    }

    // Texts read while a load shares them are the same texts, the mark of a leading U+FEFF kept.
    void sharedTextsReadAsPlainOnes()
    {
        json_text::SharedTexts texts;
        const std::string longText(200, 'x');
        QString running;
        {
            json_text::SharedTexts::Scope sharing(texts);
            running = json_text::fromStd("Running");
            QVERIFY(json_text::fromStd("Running").isSharedWith(running));
            QCOMPARE(json_text::fromStd("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + "x");
            QCOMPARE(json_text::fromStd("\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + "x");
            QCOMPARE(json_text::fromStd(longText), QString(longText.c_str()));
            QCOMPARE(json_text::fromStd(""), QString(""));
        }
        QCOMPARE(running, QString("Running"));
        QVERIFY(!json_text::fromStd("Running").isSharedWith(running));
    }

    void exceptionTexts()
    {
        QCOMPARE(AppException("boom").toString(), QString("Exception: boom"));
        QCOMPARE(FirstRunException("First run").toString(), QString("FirstRunException: First run"));
        QCOMPARE(ItemNotRemovedException("Access denied").toString(),
                 QString("ItemNotRemovedException: Access denied\nCause: Exception"));
        QCOMPARE(ItemNotRemovedException("Failed", AppException("inner")).toString(),
                 QString("ItemNotRemovedException: Failed\nCause: Exception: inner"));
        QCOMPARE(QString::fromUtf8(AppException("ü").what()), QString("Exception: ü"));
    }
};

QTEST_GUILESS_MAIN(TestItemModel)
#include "test_item_model.moc"
