#pragma once

#include <QString>

// A named logger over the one shared log file (Quorvane\logs\Quorvane.log under the
// roaming folder, else under the temporary folder). Each entry is one append.
class Log {
public:
    explicit Log(const QString &name);

    // One "INFO" entry in the file; nothing on the console.
    void info(const QString &message) const;
    // One "SEVERE" entry in the file, echoed on the console.
    void e(const QString &message, const QString &error = {}, const QString &stackTrace = {}) const;
    // A WARNING record on the named logger: written to the file once and echoed.
    void warning(const QString &message, const QString &error = {}) const;
    // Composed only for verbose builds; console only.
    void debug(const QString &message) const;

    const QString &name() const { return _name; }

    // Appends one whole entry; never throws.
    static void writeLogEntry(const QString &level, const QString &loggerName, const QString &message,
                              const QString &error = {}, const QString &stackTrace = {});

private:
    QString _name;
};
