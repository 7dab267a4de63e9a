#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <optional>

#include "models/os/host_paths.h"
#include "models/os/windows_environment.h"
#include "services/log.h"
#include "support/test_support.h"

using namespace std::chrono;

namespace {

const QString defaultLogFile = QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane\\logs\\Quorvane.log");
const QString tempLogFile = QStringLiteral("C:\\Users\\User\\AppData\\Local\\Temp\\Quorvane\\logs\\Quorvane.log");
const QString unset = QStringLiteral("<unset>");

// Set as the environment of a child copy of this executable, which then writes entries and exits.
const char *writerVariable = "QUORVANE_TEST_LOG_WRITER";
const int writerEntries = 200;
const int writerMessageSize = 20000;

QStringList linesOf(const QString &windowsFile)
{
    QFile file(os::toHostPath(windowsFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A regular file where a folder should be: no user, root included, can create the folder.
void blockFolder(const QString &windowsFolder)
{
    const QString host = os::toHostPath(windowsFolder);
    QVERIFY(QDir().mkpath(QFileInfo(host).absolutePath()));
    QFile file(host);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

system_clock::time_point utc(const QString &isoTime, int extraMicroseconds)
{
    const qint64 ms = QDateTime::fromString(isoTime, Qt::ISODateWithMs).toMSecsSinceEpoch();
    return system_clock::time_point(microseconds(ms * 1000 + extraMicroseconds));
}

int runWriter()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString message(writerMessageSize, QLatin1Char('x'));
    for (int i = 0; i < writerEntries; ++i)
        Log::writeLogEntry(QStringLiteral("INFO"), QStringLiteral("Writer"), message,
                           QStringLiteral("error of ") + pid);
    return 0;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT

    std::optional<ScopedSimRoot> _root;
    QStringList _out;
    QStringList _err;

private Q_SLOTS:
    void init()
    {
        _root.emplace();
        _out.clear();
        _err.clear();
        const Log first(QStringLiteral("TestLog")); // the one-time set-up
        Log::setRootLevel(Log::Warning);
        Log::setConsoleSinks([this](const QString &line) { _out << line; },
                             [this](const QString &line) { _err << line; });
    }

    void cleanup()
    {
        Log::setConsoleSinks({}, {});
        Log::setRootLevel(QUORVANE_VERBOSE_LOGGING ? Log::All : Log::Warning);
        _root.reset();
    }

    void composesTheEntry_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expected");

        QTest::newRow("milliseconds only when the microseconds are zero")
            << "2025-03-05T09:07:01.120Z" << 0 << "hello"
            << ""
            << ""
            << "2025-03-05T09:07:01.120 PID 42 INFO: Name: hello\n";
        QTest::newRow("microseconds when not zero") << "2025-03-05T09:07:01.120Z" << 7 << "hello"
                                                    << ""
                                                    << ""
                                                    << "2025-03-05T09:07:01.120007 PID 42 INFO: Name: hello\n";
        QTest::newRow("error and stack lines follow")
            << "2025-12-31T23:59:59.999Z" << 0 << "failed"
            << "Access denied"
            << "#0 a\n#1 b\n"
            << "2025-12-31T23:59:59.999 PID 42 INFO: Name: failed\nAccess denied\n#0 a\n#1 b\n";
        QTest::newRow("a line break in the message cannot forge a line")
            << "2025-03-05T09:07:01.000Z" << 0 << "item\n2025-03-05T09:07:02.000 PID 1 SEVERE: Fake: forged"
            << ""
            << ""
            << "2025-03-05T09:07:01.000 PID 42 INFO: Name: item\\n2025-03-05T09:07:02.000 PID 1 SEVERE: Fake: forged\n";
        QTest::newRow("CR, CR LF and unicode separators are escaped")
            << "2025-03-05T09:07:01.000Z" << 0 << QString::fromUtf8("a\rb\r\nc\u2028d\u0085e") << "line\none"
            << ""
            << "2025-03-05T09:07:01.000 PID 42 INFO: Name: a\\rb\\r\\nc\\u2028d\\u0085e\nline\\none\n";
        QTest::newRow("UTF-8 text stays as it is")
            << "2025-03-05T09:07:01.000Z" << 0 << QString::fromUtf8("Grüße C:\\Temp") << ""
            << "" << QString::fromUtf8("2025-03-05T09:07:01.000 PID 42 INFO: Name: Grüße C:\\Temp\n");
    }

    void composesTheEntry()
    {
        QFETCH(QString, time);
        QFETCH(int, micros);
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(QString, stack);
        QFETCH(QString, expected);
        const QByteArray entry = Log::composeEntry(utc(time, micros), 42, QStringLiteral("INFO"),
                                                   QStringLiteral("Name"), message, error, stack);
        QCOMPARE(QString::fromUtf8(entry), expected);
    }

    void infoWritesOneLineAndPrintsNothing()
    {
        Log(QStringLiteral("OsCommands")).info(QStringLiteral("Quorvane started"));
        const QStringList lines = linesOf(defaultLogFile);
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression format(QStringLiteral(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? PID (\d+) INFO: OsCommands: Quorvane started$)"));
        const auto match = format.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(match.captured(2).toLongLong(), QCoreApplication::applicationPid());
        QVERIFY(_out.isEmpty());
        QVERIFY(_err.isEmpty());
    }

    void severeIsWrittenOnceAndPrintedOnce()
    {
        Log(QStringLiteral("ElevationUtil"))
            .e(QStringLiteral("Could not elevate"), QStringLiteral("Access denied"),
               QStringLiteral("#0 first\n#1 second"));
        const QStringList lines = linesOf(defaultLogFile);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(QStringLiteral(" SEVERE: ElevationUtil: Could not elevate")));
        QCOMPARE(lines.mid(1), (QStringList{"Access denied", "#0 first", "#1 second"}));
        QCOMPARE(_out,
                 (QStringList{"SEVERE: ElevationUtil: Could not elevate", "Access denied", "#0 first", "#1 second"}));
    }

    void warningsAreWrittenOnceInBothModes_data()
    {
        QTest::addColumn<int>("rootLevel");
        QTest::newRow("verbose") << int(Log::All);
        QTest::newRow("not verbose") << int(Log::Warning);
    }

    void warningsAreWrittenOnceInBothModes()
    {
        QFETCH(int, rootLevel);
        Log::setRootLevel(rootLevel);
        // Warnings recorded straight on the named logger, as well as through a Log.
        Log::named(QStringLiteral("TaskSchedulerUtil"))
            ->warning(QStringLiteral("Administrator access is required for some Scheduled tasks"));
        Log(QStringLiteral("Other")).warning(QStringLiteral("second"));
        const QStringList lines = linesOf(defaultLogFile);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(
            QStringLiteral(" WARNING: TaskSchedulerUtil: Administrator access is required for some Scheduled tasks")));
        QVERIFY(lines[1].endsWith(QStringLiteral(" WARNING: Other: second")));
        QCOMPARE(_out.size(), 2);
    }

    void recordsBelowTheRootLevel()
    {
        const Log log(QStringLiteral("OsCommands"));
        log.debug(QStringLiteral("Using launch command: cmd"));
        QVERIFY(_out.isEmpty());

        Log::setRootLevel(Log::All);
        log.debug(QStringLiteral("Using launch command: cmd"));
        QCOMPARE(_out, QStringList{"FINE: OsCommands: Using launch command: cmd"});
        QVERIFY(linesOf(defaultLogFile).isEmpty()); // console only, in either mode
    }

    void chooseTheFolder_data()
    {
        QTest::addColumn<QString>("appData");
        QTest::addColumn<QString>("userProfile");
        QTest::addColumn<QString>("knownFolder");
        QTest::addColumn<bool>("roamingBlocked");
        QTest::addColumn<QString>("expectedFile");

        QTest::newRow("roaming folder") << "C:\\Users\\User\\AppData\\Roaming"
                                        << "C:\\Users\\User" << unset << false << defaultLogFile;
        QTest::newRow("empty APPDATA counts as unset")
            << ""
            << "C:\\Users\\Other" << unset << false
            << "C:\\Users\\Other\\AppData\\Roaming\\Quorvane\\logs\\Quorvane.log";
        QTest::newRow("APPDATA unset, profile set")
            << unset << "C:\\Users\\Other\\" << unset << false
            << "C:\\Users\\Other\\AppData\\Roaming\\Quorvane\\logs\\Quorvane.log";
        QTest::newRow("both unset: the known roaming folder")
            << unset << unset << "D:\\Profiles\\Known\\Roaming" << false
            << "D:\\Profiles\\Known\\Roaming\\Quorvane\\logs\\Quorvane.log";
        QTest::newRow("no roaming folder at all: the temporary folder") << unset << unset << "" << false << tempLogFile;
        QTest::newRow("roaming folder not writable: the temporary folder")
            << "C:\\Users\\User\\AppData\\Roaming"
            << "C:\\Users\\User" << unset << true << tempLogFile;
    }

    void chooseTheFolder()
    {
        QFETCH(QString, appData);
        QFETCH(QString, userProfile);
        QFETCH(QString, knownFolder);
        QFETCH(bool, roamingBlocked);
        QFETCH(QString, expectedFile);
        os::setSimulatedVariable(QStringLiteral("APPDATA"), appData == unset ? std::nullopt : std::optional(appData));
        os::setSimulatedVariable(QStringLiteral("USERPROFILE"),
                                 userProfile == unset ? std::nullopt : std::optional(userProfile));
        if (knownFolder != unset)
            os::setSimulatedKnownRoamingFolder(knownFolder);
        if (roamingBlocked)
            blockFolder(QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane"));

        Log(QStringLiteral("Placement")).info(QStringLiteral("where"));

        QCOMPARE(linesOf(expectedFile).size(), 1);
        QVERIFY(linesOf(expectedFile).first().endsWith(QStringLiteral("INFO: Placement: where")));
        QVERIFY(_err.isEmpty());
        // Nothing at the drive root shared by all users.
        QVERIFY(!QFileInfo::exists(os::toHostPath(QStringLiteral("C:\\Quorvane"))));
    }

    void nowhereToWriteReportsOnStandardError()
    {
        blockFolder(QStringLiteral("C:\\Users\\User\\AppData\\Roaming\\Quorvane"));
        blockFolder(QStringLiteral("C:\\Users\\User\\AppData\\Local\\Temp\\Quorvane"));

        const Log log(QStringLiteral("Nowhere"));
        log.info(QStringLiteral("lost"));

        QCOMPARE(_err.size(), 3);
        QCOMPARE(_err[0], QStringLiteral("Could not write the Quorvane error log."));
        QVERIFY2(_err[1].contains(QStringLiteral("Temp\\Quorvane\\logs")), qPrintable(_err[1]));
        QVERIFY(!_err[2].isEmpty());
        log.info(QStringLiteral("the caller goes on"));
        QCOMPARE(_err.size(), 6);
    }

    void processesSharingTheFileNeverSplitAnEntry()
    {
        QList<QProcess *> writers;
        for (int i = 0; i < 4; ++i) {
            auto *writer = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(writerVariable), QStringLiteral("1"));
            writer->setProcessEnvironment(env);
            writer->start(QCoreApplication::applicationFilePath(), {});
            writers << writer;
        }
        for (QProcess *writer : writers) {
            QVERIFY(writer->waitForFinished(120000));
            QCOMPARE(writer->exitCode(), 0);
        }

        const QStringList lines = linesOf(defaultLogFile);
        QCOMPARE(lines.size(), 4 * writerEntries * 2);
        static const QRegularExpression entry(
            QStringLiteral(R"(^\S+ PID (\d+) INFO: Writer: x{%1}$)").arg(writerMessageSize));
        for (int i = 0; i < lines.size(); i += 2) {
            const auto match = entry.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(QStringLiteral("line %1 is not a whole entry").arg(i)));
            QCOMPARE(lines[i + 1], QStringLiteral("error of ") + match.captured(1));
        }
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(writerVariable))
        return runWriter();
    QCoreApplication app(argc, argv);
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_log.moc"
