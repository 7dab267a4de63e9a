#include "support/machine_fixture.h"

#include <QFile>
#include <QProcess>

TestMachine::TestMachine() : _machine(_dir.path())
{
    _machine.initialiseEmpty();
}

QString TestMachine::winsimExecutable()
{
    return qEnvironmentVariable("QUORVANE_WINSIM");
}

TestMachine::Result TestMachine::run(const QStringList &args, const QProcessEnvironment &env) const
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(winsimExecutable(), QStringList{QStringLiteral("--root"), root()} + args);
    p.closeWriteChannel();
    Result r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.outBytes = p.readAllStandardOutput();
    r.errBytes = p.readAllStandardError();
    r.out = QString::fromUtf8(r.outBytes);
    r.err = QString::fromUtf8(r.errBytes);
    return r;
}

QByteArray TestMachine::readHostFile(const QString &windowsPath) const
{
    QFile f(hostPath(windowsPath));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
