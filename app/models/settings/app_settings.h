#pragma once

#include <QString>

// Where the program works, in Windows form. Paths are joined with single separators.
class AppSettings {
public:
    // %APPDATA%, else %USERPROFILE%\AppData\Roaming, else the known roaming folder, else empty.
    static QString applicationDataPath();
    // <application data>\Quorvane\ (ends with a backslash).
    static QString workingDirectory();
    static QString startupStoreFile();
    static QString servicesStoreFile();
    static QString environmentStoreFile();
    static QString scheduledTasksStoreFile();
    // <working folder>\Tasks\ (the stored task files).
    static QString scheduledStoreDirectory();
    // %WINDIR% (or C:\Windows)\System32\Tasks, computed at every use.
    static QString scheduledTasksDirectory();
};
