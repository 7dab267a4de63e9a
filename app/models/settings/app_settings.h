#pragma once

#include <QString>

// Where the program works, in Windows form. Paths are joined with single separators.
// Nothing is cached: the texts follow the environment, so a test that changes a simulated
// variable sees the change at once (in a real process the environment does not change).
class AppSettings {
public:
    // %APPDATA%, else %USERPROFILE%\AppData\Roaming, else the known roaming folder, else
    // empty. An empty variable counts as unset, so the working folder never becomes the
    // shared "\Quorvane\" at the drive root.
    static QString applicationDataPath();
    // <application data>\Quorvane\ (ends with a backslash); empty when there is no
    // application-data path, and so are the files below.
    static QString workingDirectory();
    static QString startupStoreFile();
    static QString servicesStoreFile();
    static QString environmentStoreFile();
    static QString scheduledTasksStoreFile();
    // <working folder>\Tasks\ (the stored task files).
    static QString scheduledStoreDirectory();
    // The user preferences: <working folder>\preferences.json.
    static QString preferencesFile();
    // <application data>\Quorvane\logs\ (no trailing backslash), or empty.
    static QString logDirectory();
    // %WINDIR% (or C:\Windows)\System32\Tasks, computed at every use.
    static QString scheduledTasksDirectory();
};
