#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

#include "support/test_support.h"
#include "views/app_asset_image.h"

class TestAppAssetImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs first: the font database is process-wide, so nothing may be loaded yet.
    void aMissingFontFileLoadsNothing()
    {
        ScopedSimRoot root;
        QTemporaryDir elsewhere;
        QCoro::waitFor(AppAssetImage::ensureMaterialIconsLoaded(elsewhere.path()));
        QCOMPARE(AppAssetImage::iconFontFamily(), QString());
    }

    void theFontBesideTheExecutableIsRegistered()
    {
        ScopedSimRoot root;
        QVERIFY2(QFile::exists(AppAssetImage::fontFile(QCoreApplication::applicationDirPath())),
                 "the build copies the icon font beside the executables");
        QCoro::waitFor(AppAssetImage::ensureMaterialIconsLoaded());
        QCOMPARE(AppAssetImage::iconFontFamily(), QStringLiteral("Material Icons"));
        QVERIFY(QFontDatabase::families().contains(AppAssetImage::iconFontFamily()));

        QCoro::waitFor(AppAssetImage::ensureMaterialIconsLoaded());
        QCOMPARE(AppAssetImage::iconFontFamily(), QStringLiteral("Material Icons"));
    }
};

QTEST_MAIN(TestAppAssetImage)
#include "test_app_asset_image.moc"
