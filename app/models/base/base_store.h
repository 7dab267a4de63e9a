#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "services/log.h"

// Loads and saves one store file: a JSON array of item objects with a ".bak" copy beside it.
//
// A missing file means a first run. A file that was read but does not decode is broken: it
// is replaced by its backup, whose content is loaded at once; when there is no usable backup
// it is kept aside (brokenFilePath) and the load fails. A file that cannot be read at all
// (locked, denied) is left alone and the load fails; from then on the store refuses to save,
// so it can never overwrite the record it could not read. Saves write a temporary file in the
// same folder and rename it over the old one, so a crash mid-save never truncates the record.
class BaseStore {
public:
    using Json = nlohmann::ordered_json;

    // A Windows path ("C:\Users\...\startup.json"); any other path is taken as a host path
    // as it stands (tests, benchmarks).
    explicit BaseStore(QString filePath);
    BaseStore(const BaseStore &) = delete;
    BaseStore &operator=(const BaseStore &) = delete;

    const QString &filePath() const { return _filePath; }
    QString backupFilePath() const { return _filePath + QStringLiteral(".bak"); }
    // Where a broken file with no usable backup is kept for the user.
    QString brokenFilePath() const { return _filePath + QStringLiteral(".corrupt"); }
    // True once a load failed for this object; saves are refused from then on.
    bool loadFailed() const { return _loadFailed; }

    // The array's elements, unchecked. Throws FirstRunException when there was no file (an
    // empty one has been created), AppException when the file could not be read or a broken
    // file could not be restored.
    QCoro::Task<std::vector<Json>> loadFromFile();
    // Writes the array (two-space indent); refreshes ".bak" from the previous file when the
    // array holds two or more items (with the new content when the previous file was a first
    // run's empty one). Never throws: failures are logged.
    QCoro::Task<> saveToFile(const Json &array);
    // Creates the folder with its parents when missing; answers whether it exists.
    static QCoro::Task<bool> directoryExistsOrCreate(const QString &path);

protected:
    QString hostPath(const QString &path) const;
    void markLoadFailed() { _loadFailed = true; }

    Log _log{QStringLiteral("BaseStore")};

private:
    std::vector<Json> decodedElements(const QByteArray &bytes) const;
    std::vector<Json> restoreBackupStoreFile(const QString &loadError);
    bool setBrokenFileAside(QString *error) const;
    static QByteArray backupContent(const QByteArray &previous, const QByteArray &next);
    bool writeAtomically(const QString &hostFile, const QByteArray &bytes, QString *error) const;

    QString _filePath;
    bool _loadFailed = false;
};
