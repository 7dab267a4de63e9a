#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class UserPreferences;

enum class ThemeMode { system, light, dark };
enum class Brightness { light, dark };

// The theme mode one window's instance shows: the stored text "light" or "dark", anything
// else follows the system. The main window and each alert window own one each, so a change
// in the main window does not re-theme an alert window that is already open.
class AppThemeController : public QObject {
    Q_OBJECT

public:
    using ReadStoredMode = std::function<QString()>;
    using StoreMode = std::function<QCoro::Task<>(const QString &)>;
    using SystemPrefersDark = std::function<bool()>;

    // readStoredMode and storeMode are the preferences' "theme_mode" getter and setter.
    AppThemeController(ReadStoredMode readStoredMode, StoreMode storeMode, SystemPrefersDark systemPrefersDark = {},
                       QObject *parent = nullptr);

    // Over the preferences' "theme_mode"; they must outlive the controller.
    explicit AppThemeController(UserPreferences &preferences, SystemPrefersDark systemPrefersDark = {},
                                QObject *parent = nullptr);

    // Exact, case and all: "Dark" is not "dark" and shows the system mode.
    static ThemeMode parseThemeMode(const QString &stored);
    static QString themeModeKey(ThemeMode mode);

    ThemeMode themeMode() const { return _themeMode; }
    // The brightness in effect: the mode, or the system's setting for the system mode.
    Brightness brightness() const;

    // Reads the stored mode and tells the listeners when it changed.
    void applyFromPreferences();
    // Stores the key, then applies it. A failing store reaches the caller and changes nothing.
    QCoro::Task<> setThemeModeKey(QString key);
    // Re-reads the system's setting; in the system mode a change re-themes the windows.
    void refreshSystemTheme();

Q_SIGNALS:
    void themeModeChanged(ThemeMode mode);
    void brightnessChanged(Brightness brightness);

private:
    void update(ThemeMode mode, bool systemDark);

    ReadStoredMode _readStoredMode;
    StoreMode _storeMode;
    SystemPrefersDark _systemPrefersDark;
    ThemeMode _themeMode = ThemeMode::system;
    bool _systemDark = false;
};
