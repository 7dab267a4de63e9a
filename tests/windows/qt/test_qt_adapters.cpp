// The Qt-side Windows adapters against the real system calls (under Wine in the build): the
// process runners, the directory watch, file icons and where the log goes.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <windows.h>

#include "models/os/directory_watcher.h"
#include "models/os/elevation_util.h"
#include "models/os/file_icon_provider.h"
#include "models/os/host_paths.h"
#include "models/os/os_commands.h"
#include "models/os/platform_gaps.h"
#include "models/os/windows/win32_elevation.h"
#include "models/os/windows_environment.h"
#include "models/settings/app_settings.h"
#include "services/log.h"
#include "support/await_task.h"

Q_DECLARE_METATYPE(os::DirectoryChange::Kind)

namespace {

QString cmdExe()
{
    return OsCommands::systemFolder() + QStringLiteral("\\cmd.exe");
}

QString ownExecutable()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

bool hasChange(const QList<os::DirectoryChange> &changes, os::DirectoryChange::Kind kind, const QString &path)
{
    for (const auto &change : changes) {
        if (change.kind == kind &&
            QDir::cleanPath(change.path).compare(QDir::cleanPath(path), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<os::DirectoryChange> collected(const QSignalSpy &spy)
{
    QList<os::DirectoryChange> changes;
    for (const auto &args : spy)
        changes << args.at(0).value<os::DirectoryChange>();
    return changes;
}

} // namespace

class TestQtAdapters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<os::DirectoryChange>(); }

    // The runners start the named program itself on Windows: its full path, no stand-in.
    void systemProgramsAreFullPathsInTheSystemFolder()
    {
        wchar_t buffer[MAX_PATH] = {};
        QVERIFY(GetSystemDirectoryW(buffer, MAX_PATH) > 0);
        const QString system = QString::fromWCharArray(buffer);
        QCOMPARE(OsCommands::systemFolder().compare(system, Qt::CaseInsensitive), 0);
        QVERIFY(OsCommands::powershellPath().endsWith(QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe")));
        QCOMPARE(OsCommands::schtasksPath(), OsCommands::systemFolder() + QStringLiteral("\\schtasks.exe"));
    }

    void runnersAnswerAChildsOutput_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("synchronous") << false;
        QTest::newRow("asynchronous") << true;
    }
    void runnersAnswerAChildsOutput()
    {
        QFETCH(bool, async);
        const QStringList command{cmdExe(), QStringLiteral("/c"), QStringLiteral("echo first&echo second")};
        const QStringList lines =
            async ? awaitTask(OsCommands::_executeCommandAsync(command)) : OsCommands::executeCommand(command);
        QCOMPARE(lines, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    }

    void runnersReportAProgramThatCannotStart_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("synchronous") << false;
        QTest::newRow("asynchronous") << true;
    }
    void runnersReportAProgramThatCannotStart()
    {
        QFETCH(bool, async);
        const QStringList command{QStringLiteral("C:\\Quorvane\\no-such-program.exe"), QStringLiteral("x")};
        const QStringList lines =
            async ? awaitTask(OsCommands::_executeCommandAsync(command)) : OsCommands::executeCommand(command);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("ERROR: ")), qPrintable(lines.first()));
    }

    void directoryWatchReportsFilesAddedChangedAndRemoved()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("Vendor")));
        auto watcher = os::createDirectoryWatcher();
        QString error;
        QVERIFY2(watcher->start(dir.path(), &error), qPrintable(error));
        // By name: a member-function pointer taken here names the import thunk, not the
        // library's function, and the spy would not find the signal.
        QSignalSpy spy(watcher.get(), SIGNAL(changed(os::DirectoryChange)));

        // The watch thread arms itself asynchronously; a probe file tells when it is live.
        const QString probe = dir.filePath(QStringLiteral("probe"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QFile f(probe);
                f.open(QIODevice::WriteOnly | QIODevice::Append);
                f.write("x");
                f.close();
                return !spy.isEmpty();
            }(),
            10000);

        const QString file = dir.filePath(QStringLiteral("Vendor/Updater"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<Task/>");
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasChange(collected(spy), os::DirectoryChange::Kind::Added, file), 10000);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
            f.write("<!-- changed -->");
        }
        QTRY_VERIFY_WITH_TIMEOUT(hasChange(collected(spy), os::DirectoryChange::Kind::Modified, file), 10000);
        QVERIFY(QFile::remove(file));
        QTRY_VERIFY_WITH_TIMEOUT(hasChange(collected(spy), os::DirectoryChange::Kind::Removed, file), 10000);

        watcher->stop();
        spy.clear();
        QFile(dir.filePath(QStringLiteral("after-stop"))).open(QIODevice::WriteOnly);
        QTest::qWait(300);
        QCoreApplication::processEvents();
        QVERIFY(spy.isEmpty());
    }

    void directoryWatchRefusesAMissingFolder()
    {
        auto watcher = os::createDirectoryWatcher();
        QString error;
        QVERIFY(!watcher->start(QStringLiteral("C:/Quorvane/no/such/folder"), &error));
        QVERIFY(!error.isEmpty());
    }

    // This executable carries an icon resource: the shell's icon comes back as a BMP.
    void fileIconOfAnExecutableIsABitmap()
    {
        auto provider = os::makeFileIconProvider();
        const auto bytes = provider->extract(ownExecutable());
        QVERIFY(bytes.has_value());
        QVERIFY(bytes->startsWith("BM"));
        QImage image;
        QVERIFY(image.loadFromData(*bytes, "BMP"));
        QVERIFY(image.width() > 0 && image.height() > 0);
    }

    void fileIconOfNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty path") << QString();
        QTest::newRow("missing file") << QStringLiteral("C:\\Quorvane\\missing\\tool.exe");
        QTest::newRow("network location") << QStringLiteral("\\\\server\\share\\tool.exe");
    }
    void fileIconOfNothing()
    {
        QFETCH(QString, path);
        auto provider = os::makeFileIconProvider();
        QVERIFY(!provider->extract(path).has_value());
    }

    // On Windows the log goes under the known roaming folder, and host paths are Windows paths.
    void logGoesToTheRoamingWorkingFolder()
    {
        const QString roaming = os::knownRoamingFolder();
        QVERIFY(!roaming.isEmpty());
        const QString logs = AppSettings::logDirectory();
        QVERIFY2(logs.startsWith(AppSettings::workingDirectory(), Qt::CaseInsensitive), qPrintable(logs));
        QCOMPARE(os::toHostPath(QStringLiteral("C:\\Windows\\System32")), QStringLiteral("C:/Windows/System32"));
        QVERIFY(os::toHostPath(QStringLiteral("Windows\\System32")).isEmpty());

        const QString marker = QStringLiteral("windows log path check %1").arg(QCoreApplication::applicationPid());
        Log(QStringLiteral("TestQtAdapters")).info(marker);
        QFile file(os::toHostPath(logs) + QStringLiteral("/Quorvane.log"));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY(file.readAll().contains(marker.toUtf8()));
    }

    void temporaryFolderIsTheSystemsWithoutTrailingBackslash()
    {
        wchar_t buffer[MAX_PATH + 1] = {};
        QVERIFY(GetTempPathW(MAX_PATH + 1, buffer) > 0);
        QString expected = QString::fromWCharArray(buffer);
        while (expected.endsWith(QLatin1Char('\\')))
            expected.chop(1);
        QCOMPARE(os::temporaryFolder().compare(expected, Qt::CaseInsensitive), 0);
    }

    // The test runs under Wine exactly when Wine started it (it passes its prefix on).
    // The program's elevation is the token's, and asking leaves no failure in the log.
    void elevationIsTheProcessTokens()
    {
        const win32::ElevationAnswer token = win32::processTokenElevation();
        QVERIFY(token.failedCall.empty());
        QCOMPARE(ElevationUtil::isRunningAsAdministrator(), token.elevated);
    }

    void wineIsRecognised() { QCOMPARE(os::runsUnderWine(), qEnvironmentVariableIsSet("WINEPREFIX")); }

    void callsWineLacksAreToldApart_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("wineGap");
        QTest::newRow("non-client DPI scaling")
            << QStringLiteral("EnableNonClientDpiScaling() failed for HWND 0x10070 (120)") << true;
        QTest::newRow("DPI awareness context")
            << QStringLiteral("SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) failed: "
                              "The parameter is incorrect.")
            << true;
        QTest::newRow("another failing call") << QStringLiteral("OleInitialize() failed: ") << false;
        QTest::newRow("the name inside another message")
            << QStringLiteral("Cannot create window: EnableNonClientDpiScaling() failed") << false;
        QTest::newRow("the call without a failure") << QStringLiteral("EnableNonClientDpiScaling() done") << false;
    }
    void callsWineLacksAreToldApart()
    {
        QFETCH(QString, message);
        QFETCH(bool, wineGap);
        QCOMPARE(os::namesCallWineLacks(message), wineGap);
        QCOMPARE(os::isUnimplementedUnderWine(message), wineGap && os::runsUnderWine());
    }
};

QTEST_GUILESS_MAIN(TestQtAdapters)
#include "test_qt_adapters.moc"
