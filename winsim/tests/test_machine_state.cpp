#include "machine/code_pages.h"
#include "machine/drive_paths.h"
#include "machine/machine.h"
#include "machine/tasks.h"
#include "support/machine_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace winsim;

class TestMachineState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void canonicalKeyPaths_data();
    void canonicalKeyPaths();
    void registryKeysInheritTheAdminMarkAndRemoveWholeSubtrees();
    void registryRoundTripsEveryValueKind();
    void pathsAreMappedWithoutRegardToCase();
    void stateWritesLeaveNoTemporaryFilesAndBrokenFilesAreReported();
    void singleFileReadsSeeTheStateAndCreateNothing();
    void concurrentProcessesLoseNoUpdate();
    void taskFilesAreUtf16WithByteOrderMark();
    void taskEnabledFlagIsRewrittenInsideSettings_data();
    void taskEnabledFlagIsRewrittenInsideSettings();
    void taskFilesAreRewrittenInPlace();
    void protectedPathsDenyBelowThemUnlessElevated();
    void wipeRefusesAFolderWinsimDidNotMake();
    void codePageTablesMatchTheirDefinition_data();
    void codePageTablesMatchTheirDefinition();
    void codePagesWriteQuestionMarksForWhatTheyLack_data();
    void codePagesWriteQuestionMarksForWhatTheyLack();
};

void TestMachineState::canonicalKeyPaths_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("short hive") << "HKCU\\Software\\Run"
                                << "HKCU\\Software\\Run";
    QTest::newRow("long hive, any case") << "hkey_local_machine\\SOFTWARE"
                                         << "HKLM\\SOFTWARE";
    QTest::newRow("drive form") << "HKLM:\\Software\\x"
                                << "HKLM\\Software\\x";
    QTest::newRow("provider form") << "Registry::HKEY_CURRENT_USER\\Environment"
                                   << "HKCU\\Environment";
    QTest::newRow("repeated and trailing backslashes") << "HKCU\\\\Software\\\\x\\"
                                                       << "HKCU\\Software\\x";
    QTest::newRow("unknown hive") << "HKXX\\Software"
                                  << "";
    QTest::newRow("not a key") << "C:\\Windows"
                               << "";
}

void TestMachineState::canonicalKeyPaths()
{
    QFETCH(QString, input);
    QFETCH(QString, canonical);
    QCOMPARE(Registry::canonicalPath(input).value_or(QString()), canonical);
}

void TestMachineState::registryKeysInheritTheAdminMarkAndRemoveWholeSubtrees()
{
    Registry r;
    r.ensureKey(QStringLiteral("HKLM\\Software\\Vendor\\App"));
    r.ensureKey(QStringLiteral("HKCU\\Software\\Vendor\\App"));
    QVERIFY(r.key(QStringLiteral("hklm\\software\\vendor"))->adminRequired);
    QVERIFY(!r.key(QStringLiteral("HKCU\\Software\\Vendor\\App"))->adminRequired);
    r.setAdminRequired(QStringLiteral("HKCU\\Software\\Locked"), true);
    QVERIFY(r.ensureKey(QStringLiteral("HKCU\\Software\\Locked\\Child")).adminRequired);

    // The first spelling stays, and lookups ignore case.
    r.setValue(QStringLiteral("HKCU\\SOFTWARE\\vendor\\app"),
               RegistryValue::string(QStringLiteral("Mode"), QStringLiteral("a")));
    r.setValue(QStringLiteral("HKCU\\Software\\Vendor\\App"),
               RegistryValue::string(QStringLiteral("MODE"), QStringLiteral("b")));
    const RegistryKey *app = r.key(QStringLiteral("HKCU\\Software\\Vendor\\App"));
    QCOMPARE(app->path, QStringLiteral("HKCU\\Software\\Vendor\\App"));
    QCOMPARE(app->values.size(), 1);
    QCOMPARE(app->values.first().name, QStringLiteral("Mode"));
    QCOMPARE(app->values.first().text, QStringLiteral("b"));

    // "Vendor2" sorts between "Vendor" and "Vendor\App": removing Vendor must keep it.
    r.ensureKey(QStringLiteral("HKCU\\Software\\Vendor2"));
    QCOMPARE(r.subKeyNames(QStringLiteral("HKCU\\Software")),
             QStringList({QStringLiteral("Locked"), QStringLiteral("Vendor"), QStringLiteral("Vendor2")}));
    QVERIFY(r.removeKey(QStringLiteral("HKCU\\Software\\Vendor")));
    QVERIFY(!r.exists(QStringLiteral("HKCU\\Software\\Vendor\\App")));
    QVERIFY(r.exists(QStringLiteral("HKCU\\Software\\Vendor2")));
    QVERIFY(!r.removeKey(QStringLiteral("HKCU")));
}

void TestMachineState::registryRoundTripsEveryValueKind()
{
    Registry r;
    const QString key = QStringLiteral("HKCU\\Software\\Kinds");
    RegistryValue multi;
    multi.name = QStringLiteral("Multi");
    multi.kind = ValueKind::MultiString;
    multi.lines = {QStringLiteral("a"), QStringLiteral("b ü")};
    RegistryValue qword;
    qword.name = QStringLiteral("Q");
    qword.kind = ValueKind::QWord;
    qword.number = 0x1122334455667788ull;
    const QList<RegistryValue> values = {
        RegistryValue::string(QString(), QStringLiteral("default")),
        RegistryValue::string(QStringLiteral("Sz"), QStringLiteral("C:\\x \"y\"")),
        RegistryValue::string(QStringLiteral("Expand"), QStringLiteral("%SystemRoot%\\x"), true),
        RegistryValue::dword(QStringLiteral("Dw"), 0xFFFFFFFFu),
        RegistryValue::binary(QStringLiteral("Bin"), QByteArray::fromHex("020000000000000000000000")),
        multi,
        qword};
    for (const RegistryValue &v : values)
        r.setValue(key, v);
    const Registry back = Registry::fromJson(Json::parse(r.toJson().dump()));
    QCOMPARE(back.key(key)->values, values);
}

void TestMachineState::pathsAreMappedWithoutRegardToCase()
{
    TestMachine tm;
    const QString host = tm.hostPath(QStringLiteral("C:\\WINDOWS\\system32\\TASKS"));
    QCOMPARE(host, tm.root() + QStringLiteral("/drive_c/Windows/System32/Tasks"));
    QCOMPARE(tm.machine().drive().toWindows(host), QStringLiteral("C:\\Windows\\System32\\Tasks"));
    // A missing tail keeps its spelling; the existing head reuses the disk's.
    QCOMPARE(tm.hostPath(QStringLiteral("c:/users/USER/NewFolder/a.txt")),
             tm.root() + QStringLiteral("/drive_c/Users/User/NewFolder/a.txt"));
    QVERIFY(tm.hostPath(QStringLiteral("relative\\path")).isEmpty());
    QVERIFY(
        DrivePaths::isAtOrBelow(QStringLiteral("C:\\Windows\\System32\\Tasks\\A"), QStringLiteral("c:\\windows\\")));
    QVERIFY(!DrivePaths::isAtOrBelow(QStringLiteral("C:\\WindowsApps"), QStringLiteral("C:\\Windows")));
}

void TestMachineState::stateWritesLeaveNoTemporaryFilesAndBrokenFilesAreReported()
{
    TestMachine tm;
    tm.machine().update([](MachineState &s) {
        s.registry.setValue(QStringLiteral("HKCU\\Environment"),
                            RegistryValue::string(QStringLiteral("A"), QStringLiteral("1")));
    });
    const QStringList files = QDir(tm.machine().stateDir()).entryList(QDir::Files | QDir::Hidden);
    for (const QString &f : files)
        QVERIFY2(f.endsWith(QLatin1String(".json")) || f == QLatin1String(".lock"), qPrintable(f));

    // A read-only update writes nothing: the file keeps its time stamp.
    const QString registry = tm.machine().statePath(QStringLiteral("registry.json"));
    const QDateTime before = QFileInfo(registry).lastModified();
    tm.machine().update([](MachineState &s) { (void)s.registry.key(QStringLiteral("HKCU")); });
    QCOMPARE(QFileInfo(registry).lastModified(), before);

    QFile broken(registry);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"keys\": [");
    broken.close();
    QVERIFY_THROWS_EXCEPTION(MachineError, tm.machine().load());
    const auto r = tm.run({QStringLiteral("reg"), QStringLiteral("query"), QStringLiteral("HKCU")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QLatin1String("not valid JSON")));
}

// The program's in-process stand-ins read one file at a time without the lock; such a read
// must neither make a folder of a machine that is not there nor read a broken file as empty.
void TestMachineState::singleFileReadsSeeTheStateAndCreateNothing()
{
    QTemporaryDir parent;
    const Machine absent(parent.filePath(QStringLiteral("absent")));
    QVERIFY(!absent.readRegistry().key(QStringLiteral("HKCU\\Environment")));
    QVERIFY(absent.readControls().protectedPaths.isEmpty());
    QVERIFY(!QFileInfo::exists(absent.root()));

    TestMachine tm;
    tm.machine().update([](MachineState &s) {
        s.controls.elevated = true;
        s.controls.protectedPaths << ProtectedPath{QStringLiteral("C:\\Secret"), false};
        s.controls.dirty = true;
        s.registry.setValue(QStringLiteral("HKCU\\Environment"),
                            RegistryValue::string(QStringLiteral("A"), QStringLiteral("1")));
    });
    const Controls controls = tm.machine().readControls();
    QVERIFY(controls.elevated);
    QCOMPARE(controls.protectedPaths.size(), 1);
    const Registry registry = tm.machine().readRegistry();
    const RegistryKey *environment = registry.key(QStringLiteral("hkcu\\ENVIRONMENT"));
    QVERIFY(environment && environment->value(QStringLiteral("a")));

    QFile broken(tm.machine().statePath(QStringLiteral("controls.json")));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{\"elevated\": ");
    broken.close();
    QVERIFY_THROWS_EXCEPTION(MachineError, tm.machine().readControls());
}

void TestMachineState::concurrentProcessesLoseNoUpdate()
{
    // Each process reads the registry, adds a value and writes it back: without the lock
    // the writers would overwrite each other's values.
    TestMachine tm;
    QList<QProcess *> processes;
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        auto *p = new QProcess;
        p->start(TestMachine::winsimExecutable(),
                 {QStringLiteral("--root"), tm.root(), QStringLiteral("env"), QStringLiteral("set"),
                  QStringLiteral("user"), QStringLiteral("VAR_%1").arg(i), QString::number(i)});
        processes << p;
    }
    for (QProcess *p : processes) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitCode(), 0);
        delete p;
    }
    const MachineState s = tm.machine().load();
    QCOMPARE(s.registry.key(QStringLiteral("HKCU\\Environment"))->values.size(), count);
}

void TestMachineState::taskFilesAreUtf16WithByteOrderMark()
{
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><Task><Description>caf\u00e9 \U0001F600</Description></Task>");
    const QByteArray bytes = taskfiles::encode(xml);
    QVERIFY(bytes.startsWith("\xFF\xFE<\0?\0"));
    QCOMPARE(bytes.size(), 2 + xml.size() * 2);
    QCOMPARE(taskfiles::decode(bytes), std::optional<QString>(xml));

    QByteArray bigEndian("\xFE\xFF", 2);
    for (QChar c : xml)
        bigEndian.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    QCOMPARE(taskfiles::decode(bigEndian), std::optional<QString>(xml));
    QCOMPARE(taskfiles::decode(QByteArray("\xEF\xBB\xBF") + xml.toUtf8()), std::optional<QString>(xml));
    QVERIFY(!taskfiles::decode(QByteArray("<Task>\xC3\x28</Task>")).has_value());
}

void TestMachineState::taskEnabledFlagIsRewrittenInsideSettings_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("enabledBefore");
    // The trigger's own Enabled element comes first and must stay as it is.
    QTest::newRow("enabled element in settings")
        << "<Task><Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
           "<Settings><Enabled>true</Enabled></Settings></Task>"
        << true;
    QTest::newRow("no enabled element means enabled")
        << "<Task><Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
           "<Settings><Hidden>false</Hidden></Settings></Task>"
        << true;
    QTest::newRow("disabled, other case") << "<Task><Settings><Enabled> FALSE </Enabled></Settings></Task>" << false;
}

void TestMachineState::taskEnabledFlagIsRewrittenInsideSettings()
{
    QFETCH(QString, xml);
    QFETCH(bool, enabledBefore);
    QCOMPARE(taskfiles::enabledIn(xml), std::optional<bool>(enabledBefore));
    const QString disabled = taskfiles::withEnabled(xml, false);
    QCOMPARE(taskfiles::enabledIn(disabled), std::optional<bool>(false));
    if (xml.contains(QLatin1String("LogonTrigger")))
        QVERIFY(disabled.contains(QLatin1String("<LogonTrigger><Enabled>true</Enabled></LogonTrigger>")));
    QCOMPARE(taskfiles::enabledIn(taskfiles::withEnabled(disabled, true)), std::optional<bool>(true));
}

void TestMachineState::taskFilesAreRewrittenInPlace()
{
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("task"), QStringLiteral("add"), QStringLiteral("\\Vendor\\Updater")}).exitCode, 0);
    const QString host = tm.hostPath(QStringLiteral("C:\\Windows\\System32\\Tasks\\Vendor\\Updater"));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(host).constData(), &before), 0);
    QCOMPARE(tm.run({QStringLiteral("schtasks"), QStringLiteral("/change"), QStringLiteral("/tn"),
                     QStringLiteral("\\vendor\\updater"), QStringLiteral("/disable")})
                 .exitCode,
             0);
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(host).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    const auto xml =
        taskfiles::decode(tm.readHostFile(QStringLiteral("C:\\Windows\\System32\\Tasks\\Vendor\\Updater")));
    QVERIFY(xml);
    QCOMPARE(taskfiles::enabledIn(*xml), std::optional<bool>(false));
    QCOMPARE(taskfiles::uriIn(*xml), QStringLiteral("\\Vendor\\Updater"));
}

void TestMachineState::protectedPathsDenyBelowThemUnlessElevated()
{
    Controls c;
    c.protectedPaths << ProtectedPath{QStringLiteral("C:\\Windows\\System32\\Tasks\\Microsoft"), false}
                     << ProtectedPath{QStringLiteral("C:\\Windows\\System32\\Tasks\\SystemOnly"), true};
    QVERIFY(c.isDenied(QStringLiteral("c:\\windows\\system32\\tasks\\microsoft\\windows\\x"), false));
    QVERIFY(!c.isDenied(QStringLiteral("C:\\Windows\\System32\\Tasks\\Microsoft\\Windows\\x"), true));
    QVERIFY(c.isDenied(QStringLiteral("C:\\Windows\\System32\\Tasks\\SystemOnly"), true));
    QVERIFY(!c.isDenied(QStringLiteral("C:\\Windows\\System32\\Tasks\\MicrosoftEdgeUpdate"), false));
}

void TestMachineState::codePageTablesMatchTheirDefinition_data()
{
    QTest::addColumn<int>("codePage");
    QTest::newRow("437") << 437;
    QTest::newRow("850") << 850;
}

// Checked byte by byte against the system's ICU tables, which winsim cannot rely on in its
// Windows build.
void TestMachineState::codePageTablesMatchTheirDefinition()
{
    QFETCH(int, codePage);
    QStringDecoder reference(QByteArray("IBM" + QByteArray::number(codePage)).constData());
    QVERIFY(reference.isValid());
    for (int b = 0x20; b <= 0xFF; ++b) {
        // ICU follows IBM's tables: 0x7F is a control code there, and in 437 0xE6 is the Greek
        // mu, where Windows has the micro sign (checked below).
        if (b == 0x7F || (codePage == 437 && b == 0xE6))
            continue;
        const QByteArray byte(1, char(b));
        const QString expected = reference.decode(byte);
        QCOMPARE(codepages::decode(codePage, byte), expected);
        QCOMPARE(codepages::encode(codePage, expected), byte);
    }
}

void TestMachineState::codePagesWriteQuestionMarksForWhatTheyLack_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("850: the euro sign and omega") << 850 << QStringLiteral("\u20ac \u03a9") << QByteArray("? ?");
    QTest::newRow("437: omega is there, the euro sign is not")
        << 437 << QStringLiteral("\u20ac \u03a9") << QByteArray("? \xea");
    QTest::newRow("437: 0xE6 is the micro sign, as on Windows")
        << 437 << QStringLiteral("\u00b5") << QByteArray("\xe6");
    QTest::newRow("a character beyond the BMP is one ?") << 850 << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
    QTest::newRow("UTF-8 holds everything")
        << 65001 << QStringLiteral("\u20ac\U0001F600") << QByteArray("\xe2\x82\xac\xf0\x9f\x98\x80");
    QTest::newRow("UTF-8 writes a lone surrogate as U+FFFD")
        << 65001 << QString(QChar(char16_t(0xD800))) << QByteArray("\xef\xbf\xbd");
}

void TestMachineState::codePagesWriteQuestionMarksForWhatTheyLack()
{
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(codepages::encode(codePage, text), bytes);
}

void TestMachineState::wipeRefusesAFolderWinsimDidNotMake()
{
    QTemporaryDir dir;
    QFile keep(dir.filePath(QStringLiteral("notes.txt")));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    QProcess p;
    p.start(TestMachine::winsimExecutable(), {QStringLiteral("--root"), dir.path(), QStringLiteral("init")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QFile::exists(keep.fileName()));

    // An existing machine is replaced: its old state is gone.
    TestMachine tm;
    QCOMPARE(tm.run({QStringLiteral("env"), QStringLiteral("set"), QStringLiteral("user"), QStringLiteral("OLD"),
                     QStringLiteral("1")})
                 .exitCode,
             0);
    // ...but only when asked to.
    QCOMPARE(tm.run({QStringLiteral("init")}).exitCode, 1);
    QVERIFY(!tm.machine().load().registry.key(QStringLiteral("HKCU\\Environment"))->values.isEmpty());
    QCOMPARE(tm.run({QStringLiteral("init"), QStringLiteral("--force")}).exitCode, 0);
    QVERIFY(tm.machine().load().registry.key(QStringLiteral("HKCU\\Environment"))->values.isEmpty());
}

QTEST_GUILESS_MAIN(TestMachineState)
#include "test_machine_state.moc"
