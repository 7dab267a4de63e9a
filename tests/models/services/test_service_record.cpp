#include <QtTest>

#include "models/base/json_text.h"
#include "models/os/powershell_text.h"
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

// The record of a running service as the listing prints it, the name's Base64 last.
QStringList spoolerFields()
{
    QStringList fields;
    for (qsizetype i = 0; i < 30; ++i)
        fields << QStringLiteral("f%1").arg(i);
    fields[0] = QStringLiteral("Spooler");
    fields[5] = QStringLiteral("C:\\Windows\\System32\\spoolsv.exe");
    fields[7] = QStringLiteral("Auto");
    fields[10] = QString();
    fields[20] = QStringLiteral("Running");
    fields << powershell::utf16Base64(QStringLiteral("Spooler"));
    return fields;
}

QString recordOf(const QStringList &fields)
{
    QStringList quotedFields;
    for (const QString &field : fields)
        quotedFields << quoted(field);
    return quotedFields.join(QLatin1Char(','));
}

std::string written(const ServiceEntity &service)
{
    return json_text::dump(service.toJson(), 2);
}

} // namespace

class TestServiceRecord : public QObject {
    Q_OBJECT
    ScopedSimRoot _root; // the log file lands in the test's own folder

private Q_SLOTS:
    void columnsAreTakenByPosition()
    {
        const auto service = ServiceEntity::fromCsv(recordWith());
        QCOMPARE(service->name, QString("f0"));
        QCOMPARE(service->rowSize(), 30);
        QCOMPARE(service->rowField(28), QString("f28"));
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
        // Shapes the listing never prints, read by the general rule from the record's start.
        QTest::newRow("an empty unquoted field") << ""
                                                 << "";
        QTest::newRow("text after the closing quote") << "\"ab\"cd"
                                                      << "\"ab\"cd";
        QTest::newRow("a quoted comma after text") << "x\"a,b\""
                                                   << "x\"a,b\"";
    }
    void fieldText()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        const auto service = ServiceEntity::fromCsv(recordWith(9, raw));
        QCOMPARE(service->description, text);
        QCOMPARE(service->rowSize(), 30);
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
        // The line break is the field's: a name may end in one.
        QTest::newRow("line break in a description is kept") << QStringList{"\"a\",\"line one", "line two\",\"b\""}
                                                             << QStringList{"\"a\",\"line one\nline two\",\"b\""} << "";
        QTest::newRow("a name that is a line break")
            << QStringList{"\"", "\",\"b\""} << QStringList{"\"\n\",\"b\""} << "";
        QTest::newRow("a line ending in an escaped quote does not end the record")
            << QStringList{"\"a\",\"He said \"\"x\"\"", "and left\",\"b\"", "\"c\""}
            << QStringList{"\"a\",\"He said \"\"x\"\"\nand left\",\"b\"", "\"c\""} << "";
        QTest::newRow("blank line inside a description")
            << QStringList{"\"a\",\"one", "", "two\",\"b\""} << QStringList{"\"a\",\"one\n\ntwo\",\"b\""} << "";
        QTest::newRow("blank line between records is no record")
            << QStringList{"\"a\"", "", "\"b\""} << QStringList{"\"a\"", "\"b\""} << "";
        QTest::newRow("record open at the end is held back")
            << QStringList{"\"a\"", "\"b\",\"open", "still open"} << QStringList{"\"a\""} << "\"b\",\"open\nstill open";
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

    // The row is what the listing printed, however much of it agrees with the columns, and
    // the stored form reads back to the same text: a file the program wrote, also one from a
    // listing of another shape or a row that disagrees with its columns, is written again as it
    // was read.
    void rowReadsBackAsWritten_data()
    {
        QTest::addColumn<QStringList>("row");
        const QStringList listed = spoolerFields();
        QTest::newRow("as listed") << listed;
        QStringList changed = listed;
        changed[7] = QStringLiteral("Manual");
        QTest::newRow("a start type the columns no longer hold") << changed;
        QStringList otherName = listed;
        otherName[0] = QStringLiteral("Spooler\uFFFD");
        otherName[30] = powershell::utf16Base64(QStringLiteral("Other"));
        QTest::newRow("name fields of another name") << otherName;
        QTest::newRow("an older listing's short row") << QStringList{"Spooler", "OK", "0"};
        QTest::newRow("more fields than the listing has") << listed + QStringList{"extra", "", "Spooler"};
        QTest::newRow("no row") << QStringList{};
    }
    void rowReadsBackAsWritten()
    {
        QFETCH(QStringList, row);
        const auto listed = ServiceEntity::fromCsv(recordOf(spoolerFields()));
        QCOMPARE(listed->row(), spoolerFields());
        json_text::Json planted = listed->toJson();
        planted["row"] = json_text::Json::array();
        for (const QString &field : row)
            planted["row"].push_back(field.toStdString());

        const auto read = ServiceEntity::fromJson(json_text::parse(json_text::dumpBytes(planted, 2)));
        QCOMPARE(read->row(), row);
        QCOMPARE(read->rowSize(), row.size());
        for (const auto &column : ServiceEntity::columns())
            QCOMPARE(column.of(*read), column.of(*listed));
        QCOMPARE(written(*read), json_text::dump(planted, 2));

        ServiceEntity set = *listed;
        set.setRow(row);
        QCOMPARE(set.row(), row);
        QCOMPARE(written(set), json_text::dump(planted, 2));
    }

    // A change the program makes (a start type set, a service stopped) is the column's; the
    // row stays what was listed, as a copy of the entity does.
    void changedColumnsLeaveTheListedRow()
    {
        const auto service = ServiceEntity::fromCsv(recordOf(spoolerFields()));
        const ServiceEntity before = *service;
        service->changeColumn(&ServiceEntity::startMode, QStringLiteral("Manual"));
        service->changeColumn(&ServiceEntity::state, QStringLiteral("Stopped"));
        service->changeColumn(&ServiceEntity::startMode, QStringLiteral("Disabled"));
        QCOMPARE(service->startMode, QString("Disabled"));
        QCOMPARE(service->state, QString("Stopped"));
        QCOMPARE(service->row(), spoolerFields());
        QCOMPARE(before.startMode, QString("Auto"));
        QCOMPARE(before.row(), spoolerFields());
        const auto read = ServiceEntity::fromJson(service->toJson());
        QCOMPARE(read->row(), spoolerFields());
        QCOMPARE(read->startMode, QString("Disabled"));
    }

    // Columns of one text share it; changing one of them must still keep only that column's
    // listed field.
    void aChangedColumnLeavesColumnsOfTheSameText()
    {
        QStringList fields = spoolerFields();
        fields[1] = fields[20] = fields[23] = QStringLiteral("False");
        const auto service = ServiceEntity::fromCsv(recordOf(fields));
        service->changeColumn(&ServiceEntity::state, QStringLiteral("Stopped"));
        QCOMPARE(service->state, QString("Stopped"));
        QCOMPARE(service->serviceStatus, QString("False"));
        QCOMPARE(service->delayedAutoStart, QString("False"));
        QCOMPARE(service->row(), fields);
        service->changeColumn(&ServiceEntity::serviceStatus, QStringLiteral("Degraded"));
        QCOMPARE(service->row(), fields);
        QCOMPARE(ServiceEntity::fromJson(service->toJson())->row(), fields);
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
