#pragma once

#include "machine/machine.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fresh simulated machine in a temporary folder, and a way to run the winsim executable
// against it.
class TestMachine {
public:
    TestMachine();

    struct Result {
        int exitCode = -1;
        QString out; // read as UTF-8
        QString err;
        QByteArray outBytes; // as written
        QByteArray errBytes;
    };

    QString root() const { return _dir.path(); }
    winsim::Machine &machine() { return _machine; }
    // Runs "winsim --root <root> args..." to its end.
    Result run(const QStringList &args,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) const;
    // The journal's lines, parsed.
    QList<winsim::Json> journal() const { return _machine.journal(); }
    QString hostPath(const QString &windowsPath) const { return _machine.hostPath(windowsPath); }
    QByteArray readHostFile(const QString &windowsPath) const;

    static QString winsimExecutable();

private:
    QTemporaryDir _dir;
    winsim::Machine _machine;
};
