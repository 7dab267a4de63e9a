#include "machine/state_files.h"

#include <QStringDecoder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace winsim {

#ifdef Q_OS_WIN

// LockFileEx on the whole file is the Windows form of flock: shared or exclusive, blocking,
// and released by the system when the handle closes or the process dies.
StateLock::StateLock(const QString &stateDir, Mode mode)
{
    QDir().mkpath(stateDir);
    const QString path = QDir::toNativeSeparators(stateDir + QStringLiteral("/.lock"));
    HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw MachineError(QStringLiteral("cannot open the state lock %1: error %2").arg(path).arg(::GetLastError()));
    OVERLAPPED whole{};
    const DWORD flags = mode == Mode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (!::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        ::CloseHandle(handle);
        throw MachineError(QStringLiteral("cannot lock the machine state"));
    }
    _handle = handle;
}

StateLock::~StateLock()
{
    if (_handle) {
        OVERLAPPED whole{};
        ::UnlockFileEx(static_cast<HANDLE>(_handle), 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(static_cast<HANDLE>(_handle));
    }
}

#else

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

#endif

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

QString withoutLoneSurrogates(const QString &text)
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
    return clean;
}

std::string jsonText(const QString &text)
{
    return withoutLoneSurrogates(text).toStdString();
}

namespace {

constexpr char16_t escapeMark = 0xFDD0;

} // namespace

QString escapeLoneSurrogates(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || c.unicode() == escapeMark) {
            out += QChar(escapeMark);
            out += QStringLiteral("%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString unescapeLoneSurrogates(const QString &text)
{
    if (!text.contains(QChar(escapeMark)))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() == escapeMark && i + 4 < text.size()) {
            const QString digits = text.mid(i + 1, 4);
            bool ok = std::all_of(digits.cbegin(), digits.cend(), [](QChar d) {
                return (d >= QLatin1Char('0') && d <= QLatin1Char('9')) ||
                       (d >= QLatin1Char('A') && d <= QLatin1Char('F'));
            });
            const uint unit = ok ? digits.toUInt(&ok, 16) : 0;
            if (ok && ((unit >= 0xD800 && unit <= 0xDFFF) || unit == escapeMark)) {
                out += QChar(char16_t(unit));
                i += 4;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string stateText(const QString &text)
{
    return escapeLoneSurrogates(text).toStdString();
}

QString toQString(const Json &value, const QString &fallback)
{
    if (value.is_string()) {
        // fromStdString drops a leading U+FEFF as a byte-order mark; a name may start with one.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return unescapeLoneSurrogates(decoder(QByteArrayView(value.get_ref<const std::string &>())));
    }
    if (value.is_null())
        return fallback;
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return QString::fromStdString(value.dump());
}

} // namespace winsim
