#include "models/base/base_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "models/base/json_text.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"
#include "models/os/host_paths.h"

namespace {

bool isWindowsDrivePath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:[\\/])"));
    return drive.match(path).hasMatch();
}

// A decode failure with its own type, so that it is never mistaken for a read failure.
struct DecodeError {
    QString text;
};

} // namespace

BaseStore::BaseStore(QString filePath) : _filePath(std::move(filePath))
{
}

QString BaseStore::hostPath(const QString &path) const
{
    return isWindowsDrivePath(path) ? os::toHostPath(path) : path;
}

std::vector<BaseStore::Json> BaseStore::decodedElements(const QByteArray &bytes) const
{
    Json value;
    try {
        value = json_text::parse(bytes);
    } catch (const std::exception &error) {
        throw DecodeError{QString::fromUtf8(error.what())};
    }
    std::vector<Json> elements;
    if (value.is_array()) {
        elements.reserve(value.size());
        for (Json &element : value)
            elements.push_back(std::move(element));
    }
    return elements;
}

bool BaseStore::writeAtomically(const QString &hostFile, const QByteArray &bytes, QString *error) const
{
    QSaveFile file(hostFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QCoro::Task<std::vector<BaseStore::Json>> BaseStore::loadFromFile()
{
    const QString host = hostPath(_filePath);
    if (host.isEmpty()) {
        markLoadFailed();
        throw AppException(QStringLiteral("Failed to read store file ") + _filePath +
                           QStringLiteral(": not a local path"));
    }

    if (!QFileInfo::exists(host)) {
        const QString folder = QFileInfo(host).absolutePath();
        QDir().mkpath(folder);
        QFile created(host);
        if (!created.open(QIODevice::WriteOnly))
            _log.e(QStringLiteral("Failed to create store file ") + _filePath, created.errorString());
        throw FirstRunException(QStringLiteral("First run of application for store ") + _filePath);
    }

    QFile file(host);
    QByteArray bytes;
    bool readOk = file.open(QIODevice::ReadOnly);
    if (readOk) {
        bytes = file.readAll();
        readOk = file.error() == QFileDevice::NoError;
    }
    if (!readOk) {
        markLoadFailed();
        throw AppException(QStringLiteral("Failed to read store file ") + _filePath + QStringLiteral(": ") +
                           file.errorString());
    }
    file.close();

    // The empty file that a first run leaves behind (and nothing to restore) is still a first run,
    // not a broken record.
    if (bytes.trimmed().isEmpty() && !QFileInfo::exists(hostPath(backupFilePath())))
        throw FirstRunException(QStringLiteral("First run of application for store ") + _filePath);

    try {
        co_return decodedElements(bytes);
    } catch (const DecodeError &error) {
        _log.warning(QStringLiteral("Store file ") + _filePath + QStringLiteral(" could not be decoded"), error.text);
        co_return restoreBackupStoreFile(error.text);
    }
}

std::vector<BaseStore::Json> BaseStore::restoreBackupStoreFile(const QString &loadError)
{
    const QString host = hostPath(_filePath);
    const QString backup = hostPath(backupFilePath());
    const auto fail = [&](const QString &why) {
        markLoadFailed();
        return AppException(QStringLiteral("Failed to load, restore, or delete store file ") + _filePath +
                            QStringLiteral(" \n") + loadError + QStringLiteral(" (") + why + QLatin1Char(')'));
    };

    if (QFileInfo::exists(backup)) {
        QFile source(backup);
        if (!source.open(QIODevice::ReadOnly))
            throw fail(source.errorString());
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            throw fail(source.errorString());
        try {
            std::vector<Json> elements = decodedElements(bytes);
            QString error;
            if (!writeAtomically(host, bytes, &error))
                throw fail(error);
            _log.info(QStringLiteral("Restored store file ") + _filePath + QStringLiteral(" from its backup"));
            return elements;
        } catch (const DecodeError &backupError) {
            _log.warning(QStringLiteral("Backup of store file ") + _filePath + QStringLiteral(" could not be decoded"),
                         backupError.text);
        }
    }

    // Starting again from a new baseline would take in, without a word, whatever changed while
    // the record was lost, and lose every note and always-ignore: the source stays out instead.
    QString error;
    if (!setBrokenFileAside(&error))
        throw fail(error);
    throw fail(QStringLiteral("no usable backup; the broken file was kept as ") + brokenFilePath());
}

bool BaseStore::setBrokenFileAside(QString *error) const
{
    const QString host = hostPath(_filePath);
    const QString aside = hostPath(brokenFilePath());
    if (QFileInfo::exists(aside) && !QFile::remove(aside)) {
        *error = QStringLiteral("the earlier broken file cannot be replaced");
        return false;
    }
    QFile broken(host);
    if (broken.exists() && !broken.rename(aside)) {
        *error = broken.errorString();
        return false;
    }
    return true;
}

QByteArray BaseStore::backupContent(const QByteArray &previous, const QByteArray &next)
{
    // The empty file of a first run is no record: the backup of a baseline is the baseline.
    return previous.trimmed().isEmpty() ? next : previous;
}

QCoro::Task<> BaseStore::saveToFile(const Json &array)
{
    if (_loadFailed) {
        _log.e(QStringLiteral("Refusing to save store file ") + _filePath +
               QStringLiteral(": it could not be loaded, and saving would overwrite it"));
        co_return;
    }
    try {
        const QString host = hostPath(_filePath);
        if (host.isEmpty())
            throw AppException(QStringLiteral("not a local path"));
        if (!QDir().mkpath(QFileInfo(host).absolutePath()))
            throw AppException(QStringLiteral("the folder cannot be created"));

        QString error;
        const QByteArray next = json_text::dumpBytes(array, 2);
        if (array.size() > 1 && QFileInfo::exists(host)) {
            QFile previous(host);
            if (!previous.open(QIODevice::ReadOnly))
                throw AppException(QStringLiteral("backup: ") + previous.errorString());
            const QByteArray bytes = previous.readAll();
            if (previous.error() != QFileDevice::NoError)
                throw AppException(QStringLiteral("backup: ") + previous.errorString());
            if (!writeAtomically(hostPath(backupFilePath()), backupContent(bytes, next), &error))
                throw AppException(QStringLiteral("backup: ") + error);
        }
        if (!writeAtomically(host, next, &error))
            throw AppException(error);
    } catch (const std::exception &error) {
        _log.e(QStringLiteral("Failed to save store file ") + _filePath, AppException::textOf(error));
    }
}

QCoro::Task<bool> BaseStore::directoryExistsOrCreate(const QString &path)
{
    const QString host = isWindowsDrivePath(path) ? os::toHostPath(path) : path;
    co_return !host.isEmpty() && QDir().mkpath(host);
}
