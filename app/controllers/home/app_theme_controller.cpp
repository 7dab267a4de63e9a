#include "controllers/home/app_theme_controller.h"

#include "models/os/system_theme.h"
#include "services/user_preferences.h"

AppThemeController::AppThemeController(ReadStoredMode readStoredMode, StoreMode storeMode,
                                       SystemPrefersDark systemPrefersDark, QObject *parent)
    : QObject(parent), _readStoredMode(std::move(readStoredMode)), _storeMode(std::move(storeMode)),
      _systemPrefersDark(systemPrefersDark ? std::move(systemPrefersDark) : SystemPrefersDark(os::systemPrefersDark))
{
    _systemDark = _systemPrefersDark();
}

AppThemeController::AppThemeController(UserPreferences &preferences, SystemPrefersDark systemPrefersDark,
                                       QObject *parent)
    : AppThemeController([&preferences] { return preferences.themeMode(); },
                         [&preferences](const QString &key) { return preferences.setThemeMode(key); },
                         std::move(systemPrefersDark), parent)
{
}

ThemeMode AppThemeController::parseThemeMode(const QString &stored)
{
    if (stored == QLatin1String("light"))
        return ThemeMode::light;
    if (stored == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

QString AppThemeController::themeModeKey(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

Brightness AppThemeController::brightness() const
{
    switch (_themeMode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return _systemDark ? Brightness::dark : Brightness::light;
}

void AppThemeController::applyFromPreferences()
{
    update(parseThemeMode(_readStoredMode ? _readStoredMode() : QString()), _systemDark);
}

QCoro::Task<> AppThemeController::setThemeModeKey(QString key)
{
    if (_storeMode)
        co_await _storeMode(key);
    applyFromPreferences();
}

void AppThemeController::refreshSystemTheme()
{
    update(_themeMode, _systemPrefersDark());
}

void AppThemeController::update(ThemeMode mode, bool systemDark)
{
    const Brightness before = brightness();
    const bool modeChanged = mode != _themeMode;
    _themeMode = mode;
    _systemDark = systemDark;
    if (modeChanged)
        Q_EMIT themeModeChanged(mode);
    if (brightness() != before)
        Q_EMIT brightnessChanged(brightness());
}
