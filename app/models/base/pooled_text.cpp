#include "models/base/pooled_text.h"

#include <QHash>
#include <QThreadStorage>

#include <atomic>
#include <mutex>

struct PooledText::Entry {
    std::atomic<int> holders;
    QString text;
};

namespace {

struct Pool {
    std::mutex mutex;
    QHash<QStringView, PooledText::Entry *> entries; // keyed by the entry's own text
};

// Never destroyed: items still alive while static objects are torn down release into it.
Pool &pool()
{
    static Pool *const instance = new Pool;
    return *instance;
}

const QString &emptyText()
{
    static const QString empty = QStringLiteral("");
    return empty;
}

using Entry = PooledText::Entry;

void releaseEntry(Entry *entry) noexcept
{
    // Only the last holder takes the lock: while there are others, none of them can be the one
    // that removes the entry, and a new holder from the pool only comes in under the lock.
    int holders = entry->holders.load(std::memory_order_relaxed);
    while (holders > 1) {
        if (entry->holders.compare_exchange_weak(holders, holders - 1, std::memory_order_acq_rel))
            return;
    }
    Pool &shared = pool();
    std::lock_guard lock(shared.mutex);
    if (entry->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    shared.entries.remove(QStringView(entry->text));
    delete entry;
}

template <class Make> Entry *acquireFromPool(QStringView text, Make make)
{
    Pool &shared = pool();
    std::lock_guard lock(shared.mutex);
    const auto found = shared.entries.constFind(text);
    if (found != shared.entries.cend()) {
        found.value()->holders.fetch_add(1, std::memory_order_relaxed);
        return found.value();
    }
    auto *entry = new Entry{1, make()};
    shared.entries.insert(QStringView(entry->text), entry);
    return entry;
}

// The texts a thread pooled last, each held once more here: reading a listing asks for the
// same few texts thousands of times, and this answers them without the pool's lock. It holds
// short texts only, and lets go of them when the thread ends.
//
// Kept in Qt's per-thread storage, which frees it while its thread is still finishing, never in
// a thread_local: under mingw a thread_local's destructor runs after the thread's storage has
// already been freed, and releasing what that freed memory then holds corrupts the heap.
struct RecentEntries {
    static constexpr std::size_t slotCount = 256;
    static constexpr qsizetype longestKept = 64;
    Entry *slots[slotCount] = {};

    ~RecentEntries()
    {
        for (Entry *entry : slots) {
            if (entry)
                releaseEntry(entry);
        }
    }
};

RecentEntries &recentEntries()
{
    // Never destroyed, as the pool: texts are still made while static objects are torn down.
    static QThreadStorage<RecentEntries *> *const perThread = new QThreadStorage<RecentEntries *>;
    RecentEntries *&entries = perThread->localData();
    if (!entries)
        entries = new RecentEntries;
    return *entries;
}

template <class Make> Entry *acquire(QStringView text, Make make)
{
    if (text.size() > RecentEntries::longestKept)
        return acquireFromPool(text, make);
    Entry *&slot = recentEntries().slots[qHash(text) % RecentEntries::slotCount];
    if (slot && slot->text == text) {
        slot->holders.fetch_add(1, std::memory_order_relaxed);
        return slot;
    }
    Entry *entry = acquireFromPool(text, make);
    entry->holders.fetch_add(1, std::memory_order_relaxed);
    if (Entry *previous = std::exchange(slot, entry))
        releaseEntry(previous);
    return entry;
}

} // namespace

PooledText::PooledText(const QString &text)
{
    if (!text.isEmpty())
        _entry = acquire(text, [&] { return text; });
}

PooledText::PooledText(QStringView text)
{
    if (!text.isEmpty())
        _entry = acquire(text, [&] { return text.toString(); });
}

PooledText::PooledText(QLatin1StringView text) : PooledText(QString(text))
{
}

PooledText::PooledText(const PooledText &other) noexcept : _entry(other._entry)
{
    if (_entry)
        _entry->holders.fetch_add(1, std::memory_order_relaxed);
}

PooledText &PooledText::operator=(const PooledText &other) noexcept
{
    if (other._entry)
        other._entry->holders.fetch_add(1, std::memory_order_relaxed);
    release();
    _entry = other._entry;
    return *this;
}

PooledText &PooledText::operator=(PooledText &&other) noexcept
{
    if (this != &other) {
        release();
        _entry = std::exchange(other._entry, nullptr);
    }
    return *this;
}

const QString &PooledText::text() const noexcept
{
    return _entry ? _entry->text : emptyText();
}

void PooledText::release() noexcept
{
    if (Entry *entry = std::exchange(_entry, nullptr))
        releaseEntry(entry);
}

std::size_t PooledText::pooledCount()
{
    Pool &shared = pool();
    std::lock_guard lock(shared.mutex);
    return std::size_t(shared.entries.size());
}
