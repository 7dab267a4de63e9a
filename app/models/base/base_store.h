#pragma once

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/log.h"

// Loads and saves one store file: a JSON array of item objects with a ".bak" copy beside it.
//
// A missing file means a first run, unless something of an earlier record is left: a backup
// is restored, and a broken file kept aside at an earlier start keeps the load failing until
// the user moves it away. A file that was read but holds no list of items (it does not decode,
// is blank, is another JSON value, or none of its records can be read) is broken: it is kept
// aside (brokenFilePath) and replaced by its backup, whose content is loaded at once and whose
// use the store reports (loadNotice); when there is no usable backup the load fails. An empty
// list is a record taken with nothing in it, never a first run. A file that cannot be read at all
// (locked, denied) is left alone and the load fails; from then on the store refuses to save,
// so it can never overwrite the record it could not read. Saves write a temporary file in the
// same folder and rename it over the old one, so a crash mid-save never truncates the record.
//
// The file work runs on a worker thread, never on the GUI thread: a load reads and decodes
// there, a piece of the file at a time, and hands each decoded element to the store's reader
// there; a save serialises a snapshot and writes there. Saves of one store are written one at
// a time, in order: while one is being written, later ones wait as one, the newest content
// replacing older content not yet started, and each save completes once its content or a
// newer one is on disk. A store that goes away first writes what is still waiting
// (flushSaves).
class BaseStore {
public:
    using Json = nlohmann::ordered_json;

    // Receives the decoded array's elements one at a time, on the loading thread, so that the
    // whole document is never held beside what is made of it.
    class ElementReader {
    public:
        virtual ~ElementReader() = default;
        virtual void read(Json &&element) = 0;
        // What was read so far came from a file that turned out broken.
        virtual void discard() = 0;
        // Elements were read and every one of them was refused: the file is no record.
        virtual bool refusedEveryElement() const { return false; }
    };

    // A Windows path ("C:\Users\...\startup.json"); any other path is taken as a host path
    // as it stands (tests, benchmarks).
    explicit BaseStore(QString filePath);
    BaseStore(const BaseStore &) = delete;
    BaseStore &operator=(const BaseStore &) = delete;
    // Writes the saves still waiting.
    virtual ~BaseStore();

    const QString &filePath() const { return _filePath; }
    QString backupFilePath() const { return _filePath + QStringLiteral(".bak"); }
    // Where a broken file with no usable backup is kept for the user.
    QString brokenFilePath() const { return _filePath + QStringLiteral(".corrupt"); }
    // True once a load failed for this object; saves are refused from then on.
    bool loadFailed() const { return _loadFailed; }
    // What the last load must tell the user although it succeeded (the record came from the
    // backup); empty otherwise.
    const QString &loadNotice() const { return _loadNotice; }

    // The array's elements, unchecked. Throws FirstRunException when there was no file (its
    // folder has been created), AppException when the file could not be read or a broken
    // file could not be restored.
    QCoro::Task<std::vector<Json>> loadFromFile();
    // Blocks until every save asked for so far is on disk (or has failed and been logged): for
    // shutdown, where the event loop that would finish them is about to end.
    void flushSaves();
    // Creates the folder with its parents when missing; answers whether it exists.
    static QCoro::Task<bool> directoryExistsOrCreate(const QString &path);

protected:
    QString hostPath(const QString &path) const;
    void markLoadFailed() { _loadFailed = true; }

    // loadFromFile, with each element handed to `reader` on the worker thread instead.
    QCoro::Task<> loadFromFileInto(std::shared_ptr<ElementReader> reader);
    // Saves the text that `serialise` makes on the worker thread (the two-space array text);
    // `count` is the number of items in it, for the backup rule. `serialise` must hold its own
    // snapshot of what it writes; it is given the size of the text it replaces, to reserve.
    // Refreshes ".bak" from the previous file when the array holds two or more items (with the
    // new content when there was no previous file, or a blank one). Never throws: failures are
    // logged.
    QCoro::Task<> saveInBackground(std::function<std::string(std::size_t)> serialise, std::size_t count);

    Log _log{QStringLiteral("BaseStore")};

private:
    struct SaveQueue;

    QString _filePath;
    bool _loadFailed = false;
    QString _loadNotice;
    std::shared_ptr<SaveQueue> _saves;
    // Expires with the store: work finishing later on a worker thread resumes nobody then.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};
