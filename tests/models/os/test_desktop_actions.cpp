#include <QDir>
#include <QFile>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>
#include <nlohmann/json.hpp>

#include "models/os/desktop_actions.h"
#include "models/os/host_paths.h"
#include "models/os/windows_environment.h"
#include "support/test_support.h"

using json = nlohmann::ordered_json;

namespace {

// A simulated machine with just the files and folders a test names, and its journal.
class DesktopMachine {
public:
    void folder(const QString &windowsPath) const { QDir().mkpath(hostPath(windowsPath)); }
    void file(const QString &windowsPath) const
    {
        const QString host = hostPath(windowsPath);
        QDir().mkpath(QFileInfo(host).absolutePath());
        QFile f(host);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QString journalPath() const { return _root.path() + "/state/journal.jsonl"; }
    std::vector<json> journal() const
    {
        std::vector<json> lines;
        QFile f(journalPath());
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            lines.push_back(json::parse(line.toStdString()));
        }
        return lines;
    }
    // The actions the desktop carried out, as action name and argv.
    QStringList actions() const
    {
        QStringList out;
        for (const json &line : journal()) {
            if (line.value("persona", "") != "desktop")
                continue;
            QStringList parts{QString::fromStdString(line["action"].get<std::string>())};
            for (const auto &arg : line["argv"])
                parts << QString::fromStdString(arg.get<std::string>());
            out << parts.join(" | ");
        }
        return out;
    }

private:
    // Builds the host path segment by segment, since toHostPath leaves missing parts as written.
    QString hostPath(const QString &windowsPath) const
    {
        QString rest = windowsPath.mid(3);
        rest.replace('\\', '/');
        return _root.path() + "/drive_" + windowsPath.left(1).toLower() + "/" + rest;
    }

    ScopedSimRoot _root;
};

// Decodes a query value as a search form reads it: "+" is a blank, then percent escapes.
QString formDecoded(const QString &encodedValue)
{
    QString v = encodedValue;
    v.replace('+', ' ');
    return QUrl::fromPercentEncoding(v.toUtf8());
}

} // namespace

class TestDesktopActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void expandsEnvironmentReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expanded");
        QTest::newRow("name in other case") << "%systemroot%\\x"
                                            << "C:\\Windows\\x";
        QTest::newRow("two in a row") << "%SystemDrive%%ProgramFiles(x86)%"
                                      << "C:C:\\Program Files (x86)";
        QTest::newRow("unset stays, next still expands") << "%NOPE%%WINDIR%"
                                                         << "%NOPE%C:\\Windows";
        QTest::newRow("empty value counts as unset") << "%QV_EMPTY%\\x"
                                                     << "%QV_EMPTY%\\x";
        QTest::newRow("value is not expanded again") << "[%QV_NESTED%]"
                                                     << "[a%WINDIR%b]";
        QTest::newRow("lone and doubled percent") << "100% %% 50%"
                                                  << "100% %% 50%";
        QTest::newRow("unclosed reference") << "%WINDIR\\x"
                                            << "%WINDIR\\x";
    }
    void expandsEnvironmentReferences()
    {
        QFETCH(QString, text);
        QFETCH(QString, expanded);
        ScopedSimRoot root;
        os::setSimulatedVariable("QV_EMPTY", QString());
        os::setSimulatedVariable("QV_NESTED", QString("a%WINDIR%b"));
        QCOMPARE(os::expandEnvironmentReferences(text), expanded);
    }

    void pathActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("opened"); // the path the shell gets; empty when refused
        QTest::addColumn<QString>("error");

        const QString hosts = "C:\\Windows\\System32\\drivers\\etc\\hosts";
        const QString etc = "C:\\Windows\\System32\\drivers\\etc";
        QTest::newRow("select: variable expanded") << "select"
                                                   << "%SystemRoot%\\System32\\drivers\\etc\\hosts" << hosts << "";
        QTest::newRow("select: variable in other case") << "select"
                                                        << "%systemroot%\\System32\\drivers\\etc\\hosts" << hosts << "";
        QTest::newRow("select: forward slashes, blanks around")
            << "select"
            << " \tC:/Windows/System32/drivers/etc/hosts " << hosts << "";
        QTest::newRow("select: unset variable fails absolute check") << "select"
                                                                     << "%NOPE%\\agent.exe"
                                                                     << ""
                                                                     << "Path must be absolute: %NOPE%\\agent.exe";
        QTest::newRow("select: relative") << "select"
                                          << "agent.exe"
                                          << ""
                                          << "Path must be absolute: agent.exe";
        QTest::newRow("select: empty") << "select"
                                       << ""
                                       << ""
                                       << "No path available";
        QTest::newRow("select: blanks only") << "select"
                                             << "  "
                                             << ""
                                             << "No path available";
        QTest::newRow("select: quote would split the operand") << "select"
                                                               << "C:\\a\" /e,C:\\b"
                                                               << ""
                                                               << "Path contains a double quote or a control character";
        QTest::newRow("select: tab inside") << "select"
                                            << "C:\\Windows\\a\tb"
                                            << ""
                                            << "Path contains a double quote or a control character";
        QTest::newRow("select: NUL inside") << "select" << QString::fromUtf16(u"C:\\Windows\\a\0b", 14) << ""
                                            << "Path contains a double quote or a control character";
        QTest::newRow("select: quote from a variable's value") << "select"
                                                               << "%QV_QUOTED%\\x"
                                                               << ""
                                                               << "Path contains a double quote or a control character";
        QTest::newRow("select: missing file") << "select"
                                              << "C:\\Windows\\absent.exe"
                                              << ""
                                              << "Windows could not open the file location (code 0x80070002)";

        QTest::newRow("folder: exists") << "folder"
                                        << "%WINDIR%/System32/drivers/etc/" << etc + "\\"
                                        << "";
        QTest::newRow("folder: a file is refused") << "folder" << hosts << ""
                                                   << "Not a folder: " + hosts;
        QTest::newRow("folder: missing, parent exists") << "folder" << etc + "\\absent"
                                                        << ""
                                                        << "Windows could not open the folder (code 2)";
        QTest::newRow("folder: missing parent") << "folder"
                                                << "C:\\absent\\deeper"
                                                << ""
                                                << "Windows could not open the folder (code 3)";
        QTest::newRow("folder: network path outside the drive tree") << "folder"
                                                                     << "\\\\server\\share"
                                                                     << ""
                                                                     << "Windows could not open the folder (code 3)";
        QTest::newRow("folder: relative") << "folder"
                                          << "Tasks"
                                          << ""
                                          << "Folder path must be absolute: Tasks";
        QTest::newRow("folder: empty") << "folder"
                                       << ""
                                       << ""
                                       << "No folder path available";
        QTest::newRow("folder: line break") << "folder"
                                            << "C:\\Windows\nC:\\Users"
                                            << ""
                                            << "Folder path contains a double quote or a control character";

        QTest::newRow("properties: file") << "properties"
                                          << "c:/windows/system32/drivers/etc/hosts"
                                          << "c:\\windows\\system32\\drivers\\etc\\hosts"
                                          << "";
        QTest::newRow("properties: relative reaches the shell") << "properties"
                                                                << "notepad.exe"
                                                                << ""
                                                                << "Windows could not open file properties (code 2)";
        QTest::newRow("properties: empty") << "properties"
                                           << ""
                                           << ""
                                           << "No path available";
        QTest::newRow("properties: control character") << "properties" << QString("C:\\x") + QChar(0x85) + "y"
                                                       << ""
                                                       << "Path contains a double quote or a control character";
    }
    void pathActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, input);
        QFETCH(QString, opened);
        QFETCH(QString, error);
        DesktopMachine machine;
        machine.file("C:\\Windows\\System32\\drivers\\etc\\hosts");
        os::setSimulatedVariable("QV_QUOTED", QString("C:\\a\" /e,"));

        const QMap<QString, QString> journalAction{
            {"select", "openPathInExplorer"}, {"folder", "openFolderInExplorer"}, {"properties", "showFileProperties"}};
        QString thrown;
        try {
            if (action == "select")
                os::DesktopActions::openPathInExplorer(input);
            else if (action == "folder")
                os::DesktopActions::openFolderInExplorer(input);
            else
                os::DesktopActions::showFileProperties(input);
        } catch (const os::DesktopActionError &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, error);
        QCOMPARE(machine.actions(),
                 opened.isEmpty() ? QStringList() : QStringList{journalAction[action] + " | " + opened});
    }

    void consolesStartFromTheSystemFolder()
    {
        DesktopMachine machine;
        os::DesktopActions::openServicesConsole();
        os::DesktopActions::openTaskSchedulerConsole();
        os::DesktopActions::openTaskManager();
        for (const QString &name : {QString("..\\..\\Users\\User\\evil.msc"), QString("C:\\Temp\\services.msc"),
                                    QString("a\"b.msc"), QString("..")}) {
            QVERIFY_THROWS_EXCEPTION(os::DesktopActionError, os::DesktopActions::openMmcSnapIn(name));
        }
        QCOMPARE(machine.actions(),
                 (QStringList{"openMmcSnapIn | C:\\Windows\\System32\\mmc.exe | C:\\Windows\\System32\\services.msc",
                              "openMmcSnapIn | C:\\Windows\\System32\\mmc.exe | C:\\Windows\\System32\\taskschd.msc",
                              "openTaskManager | C:\\Windows\\System32\\taskmgr.exe"}));
    }

    void openUrlTakesOnlyHttps_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened"); // empty: refused
        QTest::newRow("plain https") << "https://quorvane.example/guides/alerts/#task"
                                     << "https://quorvane.example/guides/alerts/#task";
        QTest::newRow("scheme in capitals, normalised") << "HTTPS://Quorvane.Example/a b"
                                                        << "https://quorvane.example/a%20b";
        QTest::newRow("plain web scheme") << "http://quorvane.example/"
                                          << "";
        QTest::newRow("https without host") << "https:///guides"
                                            << "";
        QTest::newRow("host that does not parse") << "https://exa mple.com/"
                                                  << "";
        QTest::newRow("local file") << "file:///C:/Windows/System32/calc.exe"
                                    << "";
        QTest::newRow("script") << "javascript:alert(1)"
                                << "";
        QTest::newRow("no scheme") << "quorvane.example"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void openUrlTakesOnlyHttps()
    {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        DesktopMachine machine;
        try {
            os::WebCommands::openUrl(address);
            QVERIFY2(!opened.isEmpty(), "the address should have been refused");
        } catch (const os::InvalidArgumentError &e) {
            QVERIFY2(opened.isEmpty(), qPrintable(e.message()));
            QCOMPARE(e.argumentName(), QString("url"));
            QCOMPARE(e.message(), "Must be an https URL: " + address);
        }
        QCOMPARE(machine.actions(), opened.isEmpty() ? QStringList() : QStringList{"openUrl | " + opened});
    }

    void searchEncodesTheWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query"); // the encoded q value
        QTest::addColumn<QString>("searched");
        QTest::newRow("plus joins words") << "Startup Application+OneDrive"
                                          << "Startup+Application+OneDrive"
                                          << "Startup Application OneDrive";
        QTest::newRow("percent stays a percent") << "%41 100%"
                                                 << "%2541+100%25"
                                                 << "%41 100%";
        QTest::newRow("escaped blank stays text") << "x%20y"
                                                  << "x%2520y"
                                                  << "x%20y";
        QTest::newRow("query delimiters") << "a&q=b#c"
                                          << "a%26q%3Db%23c"
                                          << "a&q=b#c";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Überwachung €") << "%C3%9Cberwachung+%E2%82%AC"
                                   << QString::fromUtf8("Überwachung €");
        QTest::newRow("line break") << "a\r\nb"
                                    << "a%0D%0Ab"
                                    << "a\r\nb";
        QTest::newRow("quotes") << "\"x\" \u201Cy\u201D"
                                << "%22x%22+%E2%80%9Cy%E2%80%9D"
                                << "\"x\" \u201Cy\u201D";
    }
    void searchEncodesTheWholeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, searched);
        DesktopMachine machine;
        const QString expected = "https://duckduckgo.com/search?q=" + query;
        QCOMPARE(os::WebCommands::searchUrl(text), expected);
        QCOMPARE(formDecoded(query), searched);

        os::WebCommands::searchOnline(text);
        QCOMPARE(machine.actions(), QStringList{"openUrl | " + expected});
    }

    void guideAddresses_data()
    {
        QTest::addColumn<QString>("kind"); // "alert" or "page"
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("address");
        const QString alerts = "https://quorvane.example/guides/alerts/";
        QTest::newRow("new startup app") << "alert"
                                         << "entryCreate"
                                         << "STARTUP_APPLICATION" << alerts + "#startup-new";
        QTest::newRow("changed service") << "alert"
                                         << "entryModify"
                                         << "service" << alerts + "#service-changed";
        QTest::newRow("deleted task") << "alert"
                                      << "entryDelete"
                                      << "SCHEDULED_TASK" << alerts + "#task-deleted";
        QTest::newRow("new variable") << "alert"
                                      << "entryCreate"
                                      << "ENVIRONMENT_VARIABLE" << alerts + "#environment-new";
        QTest::newRow("rename has no fragment") << "alert"
                                                << "entryRename"
                                                << "SCHEDULED_TASK" << alerts;
        QTest::newRow("installed app has no fragment") << "alert"
                                                       << "entryCreate"
                                                       << "INSTALLED_APP" << alerts;
        QTest::newRow("unknown kind") << "alert"
                                      << "entryCreate"
                                      << "" << alerts;
        QTest::newRow("settings page") << "page"
                                       << "Settings"
                                       << ""
                                       << "https://quorvane.example/guides/settings/";
        QTest::newRow("tasks page") << "page"
                                    << "Scheduled Tasks"
                                    << "" << alerts + "#task";
        QTest::newRow("startup page") << "page"
                                      << "Startup Apps"
                                      << "" << alerts + "#startup";
        QTest::newRow("services page") << "page"
                                       << "Services"
                                       << "" << alerts + "#service";
        QTest::newRow("environment page") << "page"
                                          << "Environment"
                                          << "" << alerts + "#environment";
        QTest::newRow("other page") << "page"
                                    << "Everything"
                                    << "" << alerts;
    }
    void guideAddresses()
    {
        QFETCH(QString, kind);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, address);
        QCOMPARE(kind == "alert" ? os::buildAlertGuideUrl(first, second) : os::buildPageGuideUrl(first), address);
    }

    void journalLinesAreAppendedWhole()
    {
        DesktopMachine machine;
        QDir().mkpath(QFileInfo(machine.journalPath()).absolutePath());
        {
            QFile f(machine.journalPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"time":"2025-01-01T00:00:00.000Z","persona":"schtasks","argv":["/query"]})"
                    "\n");
        }
        machine.folder("C:\\Users\\User\\Ünïcødé 'x' [1]");
        os::DesktopActions::openFolderInExplorer("C:\\Users\\User\\Ünïcødé 'x' [1]");
        os::WebCommands::openUrl("https://quorvane.example/");

        const auto lines = machine.journal();
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0]["persona"], "schtasks");
        const json &line = lines[1];
        std::vector<std::string> keys;
        for (const auto &item : line.items())
            keys.push_back(item.key());
        QCOMPARE(keys, (std::vector<std::string>{"time", "persona", "action", "argv"}));
        QCOMPARE(line["persona"], "desktop");
        QVERIFY(QDateTime::fromString(QString::fromStdString(line["time"].get<std::string>()), Qt::ISODateWithMs)
                    .isValid());
        QCOMPARE(QString::fromStdString(line["argv"][0].get<std::string>()),
                 QString::fromUtf8("C:\\Users\\User\\Ünïcødé 'x' [1]"));
        QCOMPARE(lines[2]["action"], "openUrl");
    }
};

QTEST_GUILESS_MAIN(TestDesktopActions)
#include "test_desktop_actions.moc"
