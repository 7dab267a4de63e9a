#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// The icon font that ships beside the executable
// (<exe dir>/data/kestrine_assets/fonts/MaterialIcons-Regular.otf).
class AppAssetImage {
public:
    // Registers the font once per process; a missing file is not an error (the icons then
    // fall back to whatever the system draws). Needs a QGuiApplication.
    static QCoro::Task<> ensureMaterialIconsLoaded();
    // The same from another executable folder (tests).
    static QCoro::Task<> ensureMaterialIconsLoaded(const QString &executableDir);
    // The family the font registered under, e.g. "Material Icons"; empty until it is loaded.
    static QString iconFontFamily();
    static QString fontFile(const QString &executableDir);
};
