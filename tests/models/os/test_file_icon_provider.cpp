#include <QtTest>

#include <QImage>

#include "models/os/simulated/simulated_file_icon_provider.h"
#include "support/test_support.h"

using Kind = os::SimulatedFileIconProvider::Kind;
Q_DECLARE_METATYPE(Kind)

namespace {

void touch(const QString &root, const QString &relative)
{
    const QString path = root + QLatin1Char('/') + relative;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TestFileIconProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void iconDecodesWithItsTransparency();
    void kinds_data();
    void kinds();
    void answersAreCachedFailuresIncluded();
    void networkLocationsGiveNothing();
};

void TestFileIconProvider::iconDecodesWithItsTransparency()
{
    ScopedSimRoot root;
    touch(root.path(), QStringLiteral("drive_c/Program Files/App/app.exe"));
    os::SimulatedFileIconProvider provider;

    const auto bytes = provider.extract(QStringLiteral("C:\\Program Files\\App\\app.exe"));
    QVERIFY(bytes);
    QCOMPARE(bytes->size(), 122 + 32 * 32 * 4);
    const QImage image = QImage::fromData(*bytes, "BMP");
    QCOMPARE(image.size(), QSize(32, 32));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(image.pixel(16, 16), qRgba(0x25, 0x63, 0xEB, 0xFF));
    // Rows come back the right way up: the outline is at the top, the fill below it.
    QVERIFY(image.pixel(16, 2) != image.pixel(16, 16));
    QCOMPARE(image.pixel(16, 2), image.pixel(16, 29));
}

void TestFileIconProvider::kinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("program, any letter case") << "C:\\App\\Tool.EXE" << false << Kind::program;
    QTest::newRow("shortcut") << "C:\\Users\\User\\Start Menu\\Tool.lnk" << false << Kind::shortcut;
    QTest::newRow("script") << "C:\\Scripts\\run.ps1" << false << Kind::script;
    QTest::newRow("library") << "C:\\Windows\\System32\\x.dll" << false << Kind::library;
    QTest::newRow("no extension") << "C:\\App\\README" << false << Kind::document;
    QTest::newRow("dot in a folder name only") << "C:\\App.exe\\README" << false << Kind::document;
    QTest::newRow("folder") << "C:\\App" << true << Kind::folder;
}

void TestFileIconProvider::kinds()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(Kind, kind);
    QCOMPARE(os::SimulatedFileIconProvider::kindOf(path, folder), kind);
}

void TestFileIconProvider::answersAreCachedFailuresIncluded()
{
    ScopedSimRoot root;
    os::SimulatedFileIconProvider provider;
    QVERIFY(!provider.extract(QStringLiteral("C:\\Tools\\late.exe")));
    QVERIFY(!provider.extract(QStringLiteral("   ")));

    // The file appears later: the first answer stays for every spelling of the path.
    touch(root.path(), QStringLiteral("drive_c/Tools/late.exe"));
    QVERIFY(!provider.extract(QStringLiteral("  c:\\TOOLS\\Late.exe ")));
    QVERIFY(os::SimulatedFileIconProvider().extract(QStringLiteral("C:\\Tools\\late.exe")));
}

void TestFileIconProvider::networkLocationsGiveNothing()
{
    ScopedSimRoot root;
    touch(root.path(), QStringLiteral("drive_n/app.exe"));
    touch(root.path(), QStringLiteral("drive_c/app.exe"));
    os::SimulatedFileIconProvider provider([](QChar letter) { return letter == QLatin1Char('N'); });

    QVERIFY(!provider.extract(QStringLiteral("N:\\app.exe")));
    QVERIFY(!provider.extract(QStringLiteral("\\\\server\\share\\app.exe")));
    QVERIFY(!provider.extract(QStringLiteral("\\\\?\\UNC\\server\\share\\app.exe")));
    QVERIFY(!provider.extract(QStringLiteral("app.exe")));
    QVERIFY(provider.extract(QStringLiteral("\\\\?\\C:\\app.exe")));
    QVERIFY(provider.extract(QStringLiteral("c:/app.exe")));
    QVERIFY(os::SimulatedFileIconProvider().extract(QStringLiteral("N:\\app.exe")));
}

QTEST_GUILESS_MAIN(TestFileIconProvider)
#include "test_file_icon_provider.moc"
