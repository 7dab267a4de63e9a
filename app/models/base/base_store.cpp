#include "models/base/base_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

#include "models/base/json_text.h"
#include "models/base/off_thread.h"
#include "models/exceptions/app_exception.h"
#include "models/exceptions/first_run_exception.h"
#include "models/os/file_access.h"
#include "models/os/host_paths.h"

namespace {

using Json = BaseStore::Json;

bool isWindowsDrivePath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral(R"(^[A-Za-z]:[\\/])"));
    return drive.match(path).hasMatch();
}

// A decode failure with its own type, so that it is never mistaken for a read failure.
struct DecodeError {
    QString text;
};

bool isBlank(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return QChar::isSpace(uchar(c)); });
}

// A document that decodes but is no list of items: as broken as one that does not decode, for
// taking it as an empty record would let the next collection in without a word.
struct NotAList : std::runtime_error {
    NotAList() : std::runtime_error("the file holds no list of items") {}
};

// Hands each element of a top-level array to the reader as soon as it is decoded; the array
// itself is never built. Any other top-level value throws NotAList.
class ElementSax {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit ElementSax(BaseStore::ElementReader &reader) : _reader(reader) {}

    bool null() { return inside() ? _dom->null() : element(Json()); }
    bool boolean(bool value) { return inside() ? _dom->boolean(value) : element(Json(value)); }
    bool number_integer(number_integer_t value) { return inside() ? _dom->number_integer(value) : element(value); }
    bool number_unsigned(number_unsigned_t value) { return inside() ? _dom->number_unsigned(value) : element(value); }
    bool number_float(number_float_t value, const string_t &text)
    {
        return inside() ? _dom->number_float(value, text) : element(value);
    }
    bool string(string_t &value) { return inside() ? _dom->string(value) : element(Json(std::move(value))); }
    bool binary(binary_t &value) { return inside() ? _dom->binary(value) : element(Json(std::move(value))); }
    bool key(string_t &name) { return inside() ? _dom->key(name) : true; }
    bool start_object(std::size_t size) { return open(size, true); }
    bool end_object() { return close(true); }
    bool start_array(std::size_t size) { return open(size, false); }
    bool end_array() { return close(false); }
    template <class Exception> bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error;
    }

private:
    using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

    bool inside() const { return _dom.has_value(); }
    bool element(Json value)
    {
        if (_depth == 0)
            throw NotAList();
        if (_array && _depth == 1)
            _reader.read(std::move(value));
        return true;
    }
    bool open(std::size_t size, bool object)
    {
        if (_depth++ == 0) {
            if (object)
                throw NotAList();
            _array = true;
            return true;
        }
        if (!_array)
            return true;
        if (!inside()) {
            _element = Json();
            _dom.emplace(_element, true);
        }
        return object ? _dom->start_object(size) : _dom->start_array(size);
    }
    bool close(bool object)
    {
        if (--_depth == 0 || !_array)
            return true;
        const bool ok = object ? _dom->end_object() : _dom->end_array();
        if (_depth == 1) {
            _dom.reset();
            _reader.read(std::move(_element));
            _element = Json();
        }
        return ok;
    }

    BaseStore::ElementReader &_reader;
    int _depth = 0;
    bool _array = false;
    Json _element;
    std::optional<DomParser> _dom;
};

void saxDecode(const char *begin, const char *end, BaseStore::ElementReader &reader)
{
    ElementSax sax(reader);
    Json::sax_parse(begin, end, &sax);
}

// An open file's bytes a chunk at a time, so that a load holds one chunk of the file beside
// what is decoded of it rather than the whole file. A read error ends the bytes early and is
// kept, so that it is never taken for a broken record.
class FileChunks {
public:
    explicit FileChunks(QFile &file) : _file(file), _chunk(chunkSize, Qt::Uninitialized) { refill(); }

    bool atEnd() const { return _at == _end; }
    void advance()
    {
        if (++_at == _end)
            refill();
    }
    bool failed() const { return _failed; }

    // The bytes as an input iterator, for the SAX parser; every end iterator is alike.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char *;
        using reference = const char &;

        Iterator() = default;
        explicit Iterator(FileChunks *chunks) : _chunks(chunks) {}
        reference operator*() const { return *_chunks->_at; }
        Iterator &operator++()
        {
            _chunks->advance();
            return *this;
        }
        bool operator==(const Iterator &other) const { return done() == other.done(); }

    private:
        bool done() const { return !_chunks || _chunks->atEnd(); }
        FileChunks *_chunks = nullptr;
    };

private:
    static constexpr qsizetype chunkSize = qsizetype(1) << 18;

    void refill()
    {
        const qint64 read = _failed ? -1 : _file.read(_chunk.data(), chunkSize);
        if (read < 0 || _file.error() != QFileDevice::NoError)
            _failed = true;
        _at = _chunk.constData();
        _end = _at + (read > 0 ? read : 0);
    }

    QFile &_file;
    QByteArray _chunk;
    const char *_at = nullptr;
    const char *_end = nullptr;
    bool _failed = false;
};

// Decodes the open file as it is read. False when reading it failed, whatever was decoded;
// a decode failure throws, as decodeElements does.
bool streamDecode(QFile &file, BaseStore::ElementReader &reader)
{
    FileChunks chunks(file);
    ElementSax sax(reader);
    try {
        Json::sax_parse(FileChunks::Iterator(&chunks), FileChunks::Iterator(), &sax);
    } catch (...) {
        if (!chunks.failed())
            throw;
    }
    return !chunks.failed();
}

// As json_text::parse: a byte sequence that is not UTF-8 is replaced rather than failing the
// whole document.
void decodeElements(const QByteArray &bytes, BaseStore::ElementReader &reader)
{
    try {
        try {
            saxDecode(bytes.constBegin(), bytes.constEnd(), reader);
        } catch (const Json::parse_error &) {
            QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
            const QByteArray repaired = QString(decoder(bytes)).toUtf8();
            if (repaired == bytes)
                throw;
            reader.discard();
            saxDecode(repaired.constBegin(), repaired.constEnd(), reader);
        }
    } catch (const std::exception &error) {
        reader.discard();
        throw DecodeError{QString::fromUtf8(error.what())};
    }
}

bool writeAtomically(const QString &hostFile, QByteArrayView bytes, QString *error)
{
    QSaveFile file(hostFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The empty file of a first run is no record: the backup of a baseline is the baseline.
QByteArrayView backupContent(QByteArrayView previous, QByteArrayView next)
{
    return isBlank(previous) ? next : previous;
}

// Copies the open file into `partial` a chunk at a time.
bool copyInto(QFile &previous, const QString &partial, QString *error)
{
    constexpr qint64 chunkSize = qint64(1) << 20;
    QFile copy(partial);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = copy.errorString();
        return false;
    }
    for (;;) {
        const QByteArray chunk = previous.read(chunkSize);
        if (previous.error() != QFileDevice::NoError) {
            *error = previous.errorString();
            return false;
        }
        if (chunk.isEmpty())
            break;
        if (copy.write(chunk) != chunk.size()) {
            *error = copy.errorString();
            return false;
        }
    }
    if (!copy.flush()) {
        *error = copy.errorString();
        return false;
    }
    return true;
}

// The previous file becomes the backup; the empty file of a first run is no record, so the
// backup of a baseline is the baseline.
//
// The backup is a second name of the previous file where the file system has them: the store
// file is then replaced by a rename, which leaves that file to the backup alone, so the record
// is kept without being read or written again. Elsewhere it is copied a chunk at a time rather
// than held whole. Either way it is whole or absent, never torn, but not forced to the disk:
// the store file itself is, right after, and flushing the copy as well doubled the time of
// every small save. A power cut that loses the fresh copy leaves the store file that the copy
// would only repeat.
bool refreshBackup(const QString &host, const QString &backup, QByteArrayView next, QString *error)
{
    QFile previous(host);
    if (!previous.open(QIODevice::ReadOnly)) {
        *error = previous.errorString();
        return false;
    }
    constexpr qint64 blankCheck = 4096;
    QByteArray chunk = previous.read(blankCheck);
    if (previous.error() != QFileDevice::NoError) {
        *error = previous.errorString();
        return false;
    }
    if (isBlank(chunk)) {
        chunk += previous.readAll();
        if (previous.error() != QFileDevice::NoError) {
            *error = previous.errorString();
            return false;
        }
        return writeAtomically(backup, backupContent(chunk, next), error);
    }
    const QString partial = backup + QStringLiteral(".part");
    QFile::remove(partial); // left by a save that was cut short
    // Closed first: Windows may refuse a second name for a file that is open.
    previous.close();
    if (!os::linkFile(host, partial)) {
        if (!previous.open(QIODevice::ReadOnly)) {
            *error = previous.errorString();
            return false;
        }
        if (!copyInto(previous, partial, error)) {
            QFile::remove(partial);
            return false;
        }
    }
    // Renamed over the old backup in one step: removing it first left a moment (and, after a
    // kill, a state) with no backup but the partial copy, which no load reads.
    if (!os::replaceFile(partial, backup)) {
        *error = QStringLiteral("the backup cannot be replaced");
        QFile::remove(partial);
        return false;
    }
    return true;
}

// Where one load happens, all of it on a worker thread.
//
// No load ever leaves the store empty where a record was: a record that cannot be used is
// replaced by its backup (the broken file kept as brokenName, and the user told), or kept aside
// with the source out of the run. Only a store that never had a file is a first run.
struct FileLoad {
    QString name; // the store's path as the messages name it
    QString host;
    QString backup;
    QString backupName;
    QString broken;
    QString brokenName;
    Log log{QStringLiteral("BaseStore")};

    enum class Outcome { loaded, firstRun, failed };
    struct Result {
        Outcome outcome = Outcome::loaded;
        QString message; // firstRun and failed: why; loaded: what the user must be told, if anything
    };

    Result firstRun() const
    {
        return {Outcome::firstRun, QStringLiteral("First run of application for store ") + name};
    }

    Result run(BaseStore::ElementReader &reader) const
    {
        if (!QFileInfo::exists(host))
            return missing(reader);

        QFile file(host);
        const auto readFailed = [&] {
            reader.discard();
            return Result{Outcome::failed, QStringLiteral("Failed to read store file ") + name + QStringLiteral(": ") +
                                               file.errorString()};
        };
        if (!file.open(QIODevice::ReadOnly))
            return readFailed();
        // Nearly every load is of a sound file, decoded as it is read. Anything else is read
        // again whole, to be judged (blank, not UTF-8, broken) exactly as it always was.
        try {
            if (!streamDecode(file, reader))
                return readFailed();
            if (!reader.refusedEveryElement())
                return {};
        } catch (const std::exception &) {
        }
        reader.discard();
        if (!file.seek(0))
            return readFailed();
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return readFailed();
        file.close();

        const QString error = decodeRecord(bytes, reader);
        if (error.isEmpty())
            return {};
        log.warning(QStringLiteral("Store file ") + name + QStringLiteral(" could not be decoded"), error);
        bytes = QByteArray();
        return restoreBackup(reader, error);
    }

    // Empty when the bytes hold a list of items the reader took (or an empty list); else why not.
    static QString decodeRecord(const QByteArray &bytes, BaseStore::ElementReader &reader)
    {
        if (isBlank(bytes))
            return QStringLiteral("the file is blank");
        try {
            decodeElements(bytes, reader);
        } catch (const DecodeError &error) {
            return error.text;
        }
        if (!reader.refusedEveryElement())
            return {};
        reader.discard();
        return QStringLiteral("none of its records could be read");
    }

    // No store file. Only where nothing of an earlier record is left is this a first run: a
    // broken file set aside at an earlier start means the record is lost, not that none was
    // taken, and a backup is the record.
    Result missing(BaseStore::ElementReader &reader) const
    {
        if (QFileInfo::exists(broken)) {
            return {Outcome::failed,
                    QStringLiteral("The store file ") + name +
                        QStringLiteral(" is missing, and the broken record set aside at an earlier start is still "
                                       "there as ") +
                        brokenName +
                        QStringLiteral(". Nothing is taken in without you: this source stays out until that "
                                       "file is moved away or deleted. The start after that takes what Windows "
                                       "lists then as the new baseline.")};
        }
        if (QFileInfo::exists(backup)) {
            const Result restored = restoreFromBackup(reader, QStringLiteral("the file is missing"));
            if (restored.outcome == Outcome::loaded)
                return restored;
            log.warning(QStringLiteral("Store file ") + name +
                        QStringLiteral(" is missing and its backup cannot be used; a new baseline is taken"));
        }
        if (!QDir().mkpath(QFileInfo(host).absolutePath()))
            log.e(QStringLiteral("Failed to create the folder of store file ") + name);
        return firstRun();
    }

    // The backup's record in place of the store file's, or why not (failed).
    Result restoreFromBackup(BaseStore::ElementReader &reader, const QString &loadError) const
    {
        const auto fail = [&](const QString &why) {
            reader.discard();
            return Result{Outcome::failed, QStringLiteral("Failed to load, restore, or delete store file ") + name +
                                               QStringLiteral(" \n") + loadError + QStringLiteral(" (") + why +
                                               QLatin1Char(')')};
        };
        QFile source(backup);
        if (!source.open(QIODevice::ReadOnly))
            return fail(source.errorString());
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            return fail(source.errorString());
        const QString backupError = decodeRecord(bytes, reader);
        if (!backupError.isEmpty()) {
            log.warning(QStringLiteral("Backup of store file ") + name + QStringLiteral(" could not be decoded"),
                        backupError);
            return fail(QStringLiteral("the backup cannot be used either: ") + backupError);
        }
        // The broken bytes stay for the user; the backup may miss the last changes.
        QString error;
        const bool keptAside = QFileInfo::exists(host);
        if (keptAside && !setBrokenFileAside(&error))
            return fail(error);
        if (!writeAtomically(host, bytes, &error))
            return fail(error);
        log.warning(QStringLiteral("Restored store file ") + name + QStringLiteral(" from its backup"), loadError);
        QString notice = QStringLiteral("The store file ") + name + QStringLiteral(" could not be used (") + loadError +
                         QStringLiteral("). It was restored from its backup ") + backupName +
                         QStringLiteral(", which may not hold the latest decisions and notes.");
        if (keptAside)
            notice += QStringLiteral(" The broken file was kept as ") + brokenName + QLatin1Char('.');
        return {Outcome::loaded, notice};
    }

    Result restoreBackup(BaseStore::ElementReader &reader, const QString &loadError) const
    {
        if (QFileInfo::exists(backup)) {
            const Result restored = restoreFromBackup(reader, loadError);
            if (restored.outcome == Outcome::loaded)
                return restored;
        }

        // Starting again from a new baseline would take in, without a word, whatever changed while
        // the record was lost, and lose every note and always-ignore: the source stays out instead.
        reader.discard();
        const auto fail = [&](const QString &why) {
            return Result{Outcome::failed, QStringLiteral("Failed to load, restore, or delete store file ") + name +
                                               QStringLiteral(" \n") + loadError + QStringLiteral(" (") + why +
                                               QLatin1Char(')')};
        };
        QString error;
        if (!setBrokenFileAside(&error))
            return fail(error);
        return fail(QStringLiteral("no usable backup; the broken file was kept as ") + brokenName);
    }

    bool setBrokenFileAside(QString *error) const
    {
        QFile file(host);
        if (file.exists() && !os::replaceFile(host, broken)) {
            *error = QStringLiteral("the broken file cannot be kept as ") + brokenName;
            return false;
        }
        return true;
    }
};

// The elements themselves, for loadFromFile.
class ElementList : public BaseStore::ElementReader {
public:
    void read(Json &&element) override { elements.push_back(std::move(element)); }
    void discard() override { elements.clear(); }
    std::vector<Json> elements;
};

} // namespace

// The saves of one store: at most one being written (by a worker) and one waiting, the newest.
// Each save has a number; a save completes once a save of its number or a later one is written.
struct BaseStore::SaveQueue {
    struct Job {
        std::function<std::string(std::size_t)> serialise;
        std::size_t count = 0;
        quint64 number = 0;
        QString host;
        QString backup;
    };

    explicit SaveQueue(QString storeName) : name(std::move(storeName)) {}

    const QString name;
    const Log log{QStringLiteral("BaseStore")};

    std::mutex mutex;
    std::condition_variable idle;
    std::optional<Job> waiting; // guarded by mutex
    bool writing = false;       // guarded by mutex: a worker is writing or about to

    // GUI thread only.
    quint64 asked = 0;
    quint64 written = 0;
    std::vector<std::pair<quint64, std::coroutine_handle<>>> waiters;

    struct Done {
        std::shared_ptr<SaveQueue> queue;
        quint64 number;
        bool await_ready() const noexcept { return queue->written >= number; }
        void await_suspend(std::coroutine_handle<> waiter) { queue->waiters.emplace_back(number, waiter); }
        void await_resume() const noexcept {}
    };

    void write(Job &job) const
    {
        try {
            if (!QDir().mkpath(QFileInfo(job.host).absolutePath()))
                throw AppException(QStringLiteral("the folder cannot be created"));
            // The previous file is the best guess of the text's size: the text is made without
            // growing, and so copying, a buffer as large as the whole record several times.
            const QFileInfo previous(job.host);
            const std::string next = job.serialise(previous.exists() ? std::size_t(previous.size()) : 0);
            job.serialise = nullptr; // the snapshot goes as soon as its text is made
            const QByteArrayView nextBytes(next.data(), qsizetype(next.size()));
            QString error;
            const bool first = !previous.exists();
            if (job.count > 1 && !first && !refreshBackup(job.host, job.backup, nextBytes, &error))
                throw AppException(QStringLiteral("backup: ") + error);
            if (!writeAtomically(job.host, nextBytes, &error))
                throw AppException(error);
            // The backup of a baseline is the baseline; written after the record, so that a
            // save cut short between the two leaves the record without a backup, not the reverse.
            if (job.count > 1 && first && !writeAtomically(job.backup, nextBytes, &error))
                throw AppException(QStringLiteral("backup: ") + error);
        } catch (const std::exception &error) {
            log.e(QStringLiteral("Failed to save store file ") + name, AppException::textOf(error));
        }
    }

    // On a worker: writes until nothing waits.
    static void drain(const std::shared_ptr<SaveQueue> &queue, const std::weak_ptr<const bool> &alive)
    {
        for (;;) {
            std::optional<Job> job;
            {
                std::lock_guard lock(queue->mutex);
                if (!queue->waiting) {
                    queue->writing = false;
                    queue->idle.notify_all();
                    return;
                }
                job.swap(queue->waiting);
            }
            queue->write(*job);
            const quint64 number = job->number;
            job.reset();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [queue, alive, number] { queue->completed(number, alive); },
                Qt::QueuedConnection);
        }
    }

    // On the GUI thread: the saves up to `number` are done.
    void completed(quint64 number, const std::weak_ptr<const bool> &alive)
    {
        if (alive.expired())
            return;
        written = std::max(written, number);
        std::vector<std::coroutine_handle<>> ready;
        std::erase_if(waiters, [&](const auto &waiter) {
            if (waiter.first > written)
                return false;
            ready.push_back(waiter.second);
            return true;
        });
        for (std::coroutine_handle<> waiter : ready) {
            // A waiter may end the store, and the waiters after it with it.
            if (alive.expired())
                return;
            waiter.resume();
        }
    }
};

BaseStore::BaseStore(QString filePath) : _filePath(std::move(filePath)), _saves(std::make_shared<SaveQueue>(_filePath))
{
}

BaseStore::~BaseStore()
{
    flushSaves();
}

void BaseStore::flushSaves()
{
    std::unique_lock lock(_saves->mutex);
    _saves->idle.wait(lock, [this] { return !_saves->writing; });
}

QString BaseStore::hostPath(const QString &path) const
{
    return isWindowsDrivePath(path) ? os::toHostPath(path) : path;
}

QCoro::Task<std::vector<BaseStore::Json>> BaseStore::loadFromFile()
{
    auto elements = std::make_shared<ElementList>();
    QCoro::Task<> loading = loadFromFileInto(elements);
    co_await loading;
    co_return std::move(elements->elements);
}

QCoro::Task<> BaseStore::loadFromFileInto(std::shared_ptr<ElementReader> reader)
{
    FileLoad load;
    load.name = _filePath;
    load.host = hostPath(_filePath);
    if (load.host.isEmpty()) {
        markLoadFailed();
        throw AppException(QStringLiteral("Failed to read store file ") + _filePath +
                           QStringLiteral(": not a local path"));
    }
    load.backup = hostPath(backupFilePath());
    load.backupName = backupFilePath();
    load.broken = hostPath(brokenFilePath());
    load.brokenName = brokenFilePath();

    off_thread::Job<FileLoad::Result> job([load, reader] { return load.run(*reader); }, _alive);
    const FileLoad::Result result = co_await job;
    switch (result.outcome) {
    case FileLoad::Outcome::loaded:
        _loadNotice = result.message;
        if (!result.message.isEmpty())
            _log.warning(result.message);
        co_return;
    case FileLoad::Outcome::firstRun:
        throw FirstRunException(result.message);
    case FileLoad::Outcome::failed:
        markLoadFailed();
        throw AppException(result.message);
    }
}

QCoro::Task<> BaseStore::saveInBackground(std::function<std::string(std::size_t)> serialise, std::size_t count)
{
    if (_loadFailed) {
        _log.e(QStringLiteral("Refusing to save store file ") + _filePath +
               QStringLiteral(": it could not be loaded, and saving would overwrite it"));
        co_return;
    }
    const QString host = hostPath(_filePath);
    if (host.isEmpty()) {
        _log.e(QStringLiteral("Failed to save store file ") + _filePath, QStringLiteral("not a local path"));
        co_return;
    }
    const std::shared_ptr<SaveQueue> queue = _saves;
    const quint64 number = ++queue->asked;
    {
        std::lock_guard lock(queue->mutex);
        queue->waiting = SaveQueue::Job{std::move(serialise), count, number, host, hostPath(backupFilePath())};
        if (!queue->writing) {
            queue->writing = true;
            QThreadPool::globalInstance()->start(
                [queue, alive = std::weak_ptr<const bool>(_alive)] { SaveQueue::drain(queue, alive); });
        }
    }
    SaveQueue::Done done{queue, number};
    co_await done;
}

QCoro::Task<bool> BaseStore::directoryExistsOrCreate(const QString &path)
{
    const QString host = isWindowsDrivePath(path) ? os::toHostPath(path) : path;
    co_return !host.isEmpty() && QDir().mkpath(host);
}
