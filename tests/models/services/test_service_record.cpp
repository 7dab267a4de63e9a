#include <QtTest>

#include "models/services/service_entity.h"
#include "models/services/service_listing.h"
#include "services/log.h"
#include "support/test_support.h"

namespace {

QString quoted(QString field)
{
    return QLatin1Char('"') + field.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

// A listing record whose fields read "f0" to "f29", with the raw CSV text `raw` (already
// quoted as the listing writes it) at `position`.
QString recordWith(qsizetype position = -1, const QString &raw = {}, qsizetype count = 30)
{
    QStringList fields;
    for (qsizetype i = 0; i < count; ++i)
        fields << (i == position ? raw : quoted(QStringLiteral("f%1").arg(i)));
    return fields.join(QLatin1Char(','));
}

// Collects the SEVERE records of the "ServiceEntity" logger while it lives.
class LoggedErrors {
public:
    LoggedErrors()
    {
        _id = Log::addListener([this](const Log::Record &r) {
            if (r.loggerName == QLatin1String("ServiceEntity") && r.level >= Log::Severe)
                messages << r.message;
        });
    }
    ~LoggedErrors() { Log::removeListener(_id); }
    QStringList messages;

private:
    int _id = 0;
};

} // namespace

class TestServiceRecord : public QObject {
    Q_OBJECT
    ScopedSimRoot _root; // the log file lands in the test's own folder

private Q_SLOTS:
    void columnsAreTakenByPosition()
    {
        const auto service = ServiceEntity::fromCsv(recordWith());
        QCOMPARE(service->name, QString("f0"));
        QCOMPARE(service->row.size(), 30);
        QCOMPARE(service->row.at(28), QString("f28"));
        QCOMPARE(service->applicationPathName, QString("f5"));
        const auto json = service->toJson();
        const std::vector<std::pair<const char *, int>> expected = {
            {"serviceStatus", 1},        {"pathName", 5},        {"startMode", 7},
            {"description", 9},          {"displayName", 17},    {"state", 20},
            {"delayedAutoStart", 23},    {"psComputerName", 26}, {"cimClass", 27},
            {"cimSystemProperties", 29},
        };
        for (const auto &[key, position] : expected)
            QCOMPARE(QString::fromStdString(json[key].get<std::string>()), QStringLiteral("f%1").arg(position));
        QVERIFY(!service->isEmpty());
    }

    void fieldText_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("commas inside quotes stay") << "\"Hosts a, b, and c\""
                                                   << "Hosts a, b, and c";
        QTest::newRow("two quote characters are empty") << "\"\""
                                                        << "";
        QTest::newRow("quoted single character") << "\"x\""
                                                 << "x";
        QTest::newRow("doubled quote becomes one") << "\"say \"\"hi\"\" now\""
                                                   << "say \"hi\" now";
        QTest::newRow("ends in an escaped quote") << "\"ends with \"\"quoted\"\"\""
                                                  << "ends with \"quoted\"";
        QTest::newRow("only a quote") << "\"\"\"\""
                                      << "\"";
        QTest::newRow("non-ASCII") << "\"Dienst für José 日本\""
                                   << "Dienst für José 日本";
        QTest::newRow("unquoted text is kept") << "plain"
                                               << "plain";
    }
    void fieldText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        const auto service = ServiceEntity::fromCsv(recordWith(9, raw));
        QCOMPARE(service->description, text);
        QCOMPARE(service->row.size(), 30);
        QCOMPARE(service->caption, QString("f8"));
        QCOMPARE(service->installDate, QString("f10"));
    }

    // None of these may become a service: the engine would announce it as a new one.
    void unreadableRecords_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("logged");
        const QString parseFailure = QStringLiteral("The Service failed to parse.  This may be due to an error in the "
                                                    "csv output generated from the collector.\nCSV line: '%1'");
        const QString twelve = recordWith(-1, {}, 12);
        QTest::newRow("twelve fields") << twelve << parseFailure.arg(twelve);
        const QString open = recordWith(9, QStringLiteral("\"never closed"));
        QTest::newRow("quotes do not pair up") << open << parseFailure.arg(open);
        const QString nameless = recordWith(0, QStringLiteral("\"\""));
        QTest::newRow("empty name")
            << nameless << QStringLiteral("A service record without a name was dropped.\nCSV line: '%1'").arg(nameless);
        QTest::newRow("empty line") << QString() << parseFailure.arg(QString());
    }
    void unreadableRecords()
    {
        QFETCH(QString, record);
        QFETCH(QString, logged);
        LoggedErrors errors;
        const auto service = ServiceEntity::fromCsv(record);
        QCOMPARE(service->name, QString());
        QVERIFY(!service->isEmpty()); // not the "not found" placeholder either
        QCOMPARE(errors.messages, QStringList{logged});
    }

    void joiningListingLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("leftOpen");
        QTest::newRow("one line each") << QStringList{"\"a\",\"b\"", "\"c\",\"d\""}
                                       << QStringList{"\"a\",\"b\"", "\"c\",\"d\""} << "";
        QTest::newRow("line break in a description joins with nothing")
            << QStringList{"\"a\",\"line one", "line two\",\"b\""} << QStringList{"\"a\",\"line oneline two\",\"b\""}
            << "";
        QTest::newRow("a line ending in an escaped quote does not end the record")
            << QStringList{"\"a\",\"He said \"\"x\"\"", "and left\",\"b\"", "\"c\""}
            << QStringList{"\"a\",\"He said \"\"x\"\"and left\",\"b\"", "\"c\""} << "";
        QTest::newRow("blank line inside a description")
            << QStringList{"\"a\",\"one", "", "two\",\"b\""} << QStringList{"\"a\",\"onetwo\",\"b\""} << "";
        QTest::newRow("blank line between records is no record")
            << QStringList{"\"a\"", "", "\"b\""} << QStringList{"\"a\"", "\"b\""} << "";
        QTest::newRow("record open at the end is held back")
            << QStringList{"\"a\"", "\"b\",\"open", "still open"} << QStringList{"\"a\""} << "\"b\",\"openstill open";
    }
    void joiningListingLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, records);
        QFETCH(QString, leftOpen);
        ServiceRecordJoiner joiner;
        QStringList delivered;
        for (const QString &line : lines) {
            if (auto record = joiner.add(line))
                delivered << *record;
        }
        QCOMPARE(delivered, records);
        QCOMPARE(joiner.hasOpenRecord(), !leftOpen.isEmpty());
        QCOMPARE(joiner.dropOpenRecord(), leftOpen);
        QVERIFY(!joiner.hasOpenRecord());
        QCOMPARE(joiner.add(QStringLiteral("\"next\"")), std::optional<QString>(QStringLiteral("\"next\"")));
    }

    void commandOutput_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("answer");
        const QString admin = ServiceEntity::consentRefusedAnswer;
        QTest::newRow("no output") << QStringList{} << "Success";
        QTest::newRow("blank lines only") << QStringList{"", "   ", "\t"} << "Success";
        QTest::newRow("access is denied, any case") << QStringList{"ERROR: ACCESS IS DENIED."} << "Access denied";
        QTest::newRow("PermissionDenied category")
            << QStringList{"ERROR: Service 'Spooler' cannot be configured (PermissionDenied)"} << "Access denied";
        QTest::newRow("OpenError with cannot open")
            << QStringList{"ERROR: Cannot open Spooler service on computer '.'. (OpenError)"} << "Access denied";
        QTest::newRow("cannot open a service on stop")
            << QStringList{"ERROR: Service 'x' cannot be stopped: Cannot open x service (CloseError)"}
            << "Access denied";
        QTest::newRow("refused consent") << QStringList{"ERROR: The operation was canceled by the user. (x)"} << admin;
        QTest::newRow("a warning is not success")
            << QStringList{"  WARNING: Waiting for service 'x' to start...  ", "", "done"}
            << "WARNING: Waiting for service 'x' to start...\ndone";
        QTest::newRow("service not found")
            << QStringList{"ERROR: Cannot find any service with service name 'x'. (ObjectNotFound)"}
            << "ERROR: Cannot find any service with service name 'x'. (ObjectNotFound)";
    }
    void commandOutput()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, answer);
        QCOMPARE(ServiceEntity::parseCommandOutput(lines), answer);
    }

    void displayPathOfAQuotedCommand()
    {
        const auto service = ServiceEntity::fromCsv(
            recordWith(5, QStringLiteral("\"\"\"C:\\Program Files\\Vendor\\svc.exe\"\" -k run\"")));
        QCOMPARE(service->pathName, QString("\"C:\\Program Files\\Vendor\\svc.exe\" -k run"));
        QCOMPARE(service->getDisplayPath(), QString("C:\\Program Files\\Vendor\\svc.exe"));
    }
};

QTEST_GUILESS_MAIN(TestServiceRecord)
#include "test_service_record.moc"
