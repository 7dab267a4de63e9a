#include "machine/state_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace winsim {

StateLock::StateLock(const QString &stateDir, Mode mode)
{
    QDir().mkpath(stateDir);
    const QByteArray path = QFile::encodeName(stateDir + QStringLiteral("/.lock"));
    _fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (_fd < 0)
        throw MachineError(QStringLiteral("cannot open the state lock %1: %2")
                               .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno))));
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    while (::flock(_fd, op) != 0) {
        if (errno != EINTR) {
            ::close(_fd);
            throw MachineError(QStringLiteral("cannot lock the machine state"));
        }
    }
}

StateLock::~StateLock()
{
    if (_fd >= 0) {
        ::flock(_fd, LOCK_UN);
        ::close(_fd);
    }
}

Json readJsonFile(const QString &path, const Json &fallback)
{
    QFile file(path);
    if (!file.exists())
        return fallback;
    if (!file.open(QIODevice::ReadOnly))
        throw MachineError(QStringLiteral("cannot read %1").arg(path));
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return fallback;
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception &e) {
        throw MachineError(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

void writeJsonFileAtomically(const QString &path, const Json &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw MachineError(QStringLiteral("cannot write %1").arg(path));
    const std::string text = value.dump(2) + "\n";
    file.write(text.data(), qint64(text.size()));
    if (!file.commit())
        throw MachineError(QStringLiteral("cannot write %1").arg(path));
}

std::string jsonText(const QString &text)
{
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        } else if (c.isSurrogate()) {
            clean += QChar(QChar::ReplacementCharacter);
        } else {
            clean += c;
        }
    }
    return clean.toStdString();
}

QString toQString(const Json &value, const QString &fallback)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(value.dump());
}

} // namespace winsim
