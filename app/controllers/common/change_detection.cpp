#include "controllers/common/change_detection.h"

#include <algorithm>
#include <unordered_set>

#include "services/log.h"

namespace change_detection {

namespace {

const Log &log()
{
    static const Log instance(QStringLiteral("CentralEventProcessor"));
    return instance;
}

NotificationItem alert(EventType event, ItemPtr item, SourceTypeEnum source, const QString &description,
                       ItemPtr stored = nullptr)
{
    NotificationItem record(event, std::move(item), source);
    record.storedItem = std::move(stored);
    record.changeDescription = description;
    return record;
}

template <class Entity, class Header, class Keep>
std::vector<std::shared_ptr<Entity>> readLines(const QStringList &lines, const LineReader<Entity> &read,
                                               Header isHeader, Keep keep)
{
    std::vector<std::shared_ptr<Entity>> kept;
    kept.reserve(std::size_t(lines.size()));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || isHeader(trimmed))
            continue;
        std::shared_ptr<Entity> item = read(trimmed);
        if (item && keep(*item))
            kept.push_back(std::move(item));
    }
    return kept;
}

// Which stored items the live items of one collection name, kept by store position beside
// the store's own index instead of in a set of the live items. A store that holds one identity
// twice has each of them present when the first is.
template <class Store> class StoredPresence {
public:
    explicit StoredPresence(const Store &store) : _store(store), _seen(store.items().size(), false) {}

    // `position` is where the store found a live item; items appended during the collection are
    // live ones, present by definition.
    void markFound(std::size_t position)
    {
        if (position < _seen.size())
            _seen[position] = true;
    }
    void settle()
    {
        _seen.resize(_store.items().size(), true);
        _sameIdentityTwice = _store.holdsSameIdentityTwice();
    }
    bool isPresentAt(std::size_t position) const
    {
        return _seen[_sameIdentityTwice ? _store.positionOfEqual(*_store.items()[position]) : position];
    }

private:
    const Store &_store;
    std::vector<bool> _seen;
    bool _sameIdentityTwice = false;
};

// The stored items no live item names: undecided ones leave the store without a word, the
// others are reported removed unless ignored or being changed by the program.
template <class Store, class Report>
void reportAbsent(Store &store, const StoredPresence<Store> &present, const Context &context, Report report)
{
    using EntityPtr = typename Store::EntityPtr;
    std::vector<EntityPtr> absent;
    std::unordered_set<const typename Store::EntityPtr::element_type *> undecidedGone;
    const auto &items = store.items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (present.isPresentAt(i))
            continue;
        if (store.isUndecided(items[i]))
            undecidedGone.insert(items[i].get());
        else
            absent.push_back(items[i]);
    }
    if (!undecidedGone.empty())
        store.dropUndecidedUnless(
            [&undecidedGone](const EntityPtr &item) { return !undecidedGone.contains(item.get()); });
    for (const EntityPtr &stored : absent) {
        if (!stored->alwaysIgnore && !context.skips(stored))
            report(stored);
    }
}

} // namespace

// Asked of every line of a collection. An entry's line starts with its kind ("Registry",
// "Folder", "Store"), so its first letter turns nearly every one away at once.
bool isStartupHeader(const QString &line)
{
    const QStringView text(line);
    const qsizetype first = text.startsWith(u'"') ? 1 : 0;
    if (text.size() <= first || (text[first] != u'S' && text[first] != u'K'))
        return false;
    return text.startsWith(u"\"StartupType\"") || text.startsWith(u"StartupType,") || text.startsWith(u"\"Kind\"") ||
           text.startsWith(u"Kind,");
}

bool isEnvironmentHeader(const QString &line)
{
    return QStringView(line).startsWith(u"Scope,");
}

QString startupModificationText(const StartupEntity &stored, const StartupEntity &live)
{
    QStringList parts;
    if (stored.startupState() != live.startupState())
        parts << QStringLiteral("state from ") + stored.startupState() + QStringLiteral(" to ") + live.startupState();
    if (stored.command != live.command)
        parts << QStringLiteral("command from \"") + stored.command + QStringLiteral("\" to \"") + live.command +
                     QLatin1Char('"');
    return QStringLiteral("Startup \"") + live.name + QStringLiteral("\" changed ") +
           parts.join(QStringLiteral(" and "));
}

namespace {

// A listing in store order meets the stored items one after another, each an object of its
// own with its texts elsewhere again, and past a few thousand items none of them is still in
// the cache when its record comes. The processor is asked for the cache lines of the members
// compared a few items ahead, and for their texts once the object has had time to arrive, so
// that the reads of several records overlap instead of each waiting on memory in turn.
//
// Every step is forced inline: GCC finds a function that only prefetches free of effects and
// drops each call to it.
constexpr std::size_t membersAhead = 16;
constexpr std::size_t textsAhead = 8;

[[gnu::always_inline]] inline void prefetch(const void *address)
{
    __builtin_prefetch(address);
}

// Every cache line of a text a comparison reads through (a record, a command, a value), up to
// what one record ever needs.
[[gnu::always_inline]] inline void prefetch(const QString &text)
{
    constexpr qsizetype line = 64;
    constexpr qsizetype most = 1024;
    const char *const begin = reinterpret_cast<const char *>(text.constData());
    const qsizetype bytes = std::min(text.size() * qsizetype(sizeof(QChar)), most);
    for (qsizetype at = 0; at < bytes; at += line)
        __builtin_prefetch(begin + at);
}

// What tells the two listing kinds apart; the comparison itself is one.
struct StartupListing {
    using Entity = StartupEntity;
    using Store = StartupStore;
    static constexpr SourceTypeEnum source = SourceTypeEnum::STARTUP_APPLICATION;
    static bool isHeader(const QString &line) { return isStartupHeader(line); }
    static bool keeps(const StartupEntity &entry) { return !entry.identity.isEmpty(); }
    // The alert's text when the listed entry differs from the stored one, which it then follows
    // in what the user gave it.
    static std::optional<QString> modification(const StartupEntity &stored, StartupEntity &live)
    {
        if (stored.startupState() == live.startupState() && stored.command == live.command)
            return std::nullopt;
        live.userNote = stored.userNote;
        live.alwaysIgnore = stored.alwaysIgnore;
        live.firstDetected = stored.firstDetected;
        return startupModificationText(stored, live);
    }
    // The members a record is compared with, and then their texts.
    [[gnu::always_inline]] static void prefetchMembers(const StartupEntity &entry)
    {
        prefetch(&entry.alwaysIgnore);
        prefetch(&entry.identity);
        prefetch(&entry.command);
    }
    [[gnu::always_inline]] static void prefetchTexts(const StartupEntity &entry)
    {
        prefetch(entry.identity);
        prefetch(entry.command);
    }
    static QString createdText() { return QStringLiteral("A new startup application has been detected"); }
    static QString removedText() { return QStringLiteral("A startup application was removed"); }
    static QString emptyText()
    {
        return QStringLiteral("Startup collection returned no entries; skipping change detection");
    }
};

struct EnvironmentListing {
    using Entity = EnvironmentVariableEntity;
    using Store = EnvironmentStore;
    static constexpr SourceTypeEnum source = SourceTypeEnum::ENVIRONMENT_VARIABLE;
    static bool isHeader(const QString &line) { return isEnvironmentHeader(line); }
    static bool keeps(const EnvironmentVariableEntity &variable)
    {
        return !variable.userMachineType.isEmpty() && !variable.name.isEmpty();
    }
    static std::optional<QString> modification(const EnvironmentVariableEntity &stored, EnvironmentVariableEntity &live)
    {
        if (stored.value == live.value)
            return std::nullopt;
        live.userNote = stored.userNote;
        return QStringLiteral("The environment variable value changed");
    }
    [[gnu::always_inline]] static void prefetchMembers(const EnvironmentVariableEntity &variable)
    {
        prefetch(&variable.alwaysIgnore);
        prefetch(&variable.name);
        prefetch(&variable.userMachineType);
        prefetch(&variable.value);
    }
    [[gnu::always_inline]] static void prefetchTexts(const EnvironmentVariableEntity &variable)
    {
        prefetch(variable.name);
        prefetch(variable.value);
    }
    static QString createdText() { return QStringLiteral("A new environment variable has been detected"); }
    static QString removedText() { return QStringLiteral("An environment variable was removed"); }
    static QString emptyText()
    {
        return QStringLiteral("Environment collection returned no entries; skipping change detection");
    }
};

// Where the store holds the item a record names, when the record cannot change it: the item
// is ignored, or the record repeats what is stored. Such a record (nearly every one of a
// collection) gives no alert whatever else it holds and whatever is pending, so it is never
// read into an item. npos when the record must be read whole.
template <class Listing>
std::size_t positionUnchangedBy(const typename Listing::Store &store, QStringView record, std::size_t expected)
{
    constexpr std::size_t none = IdentityIndex<typename Listing::Entity>::npos;
    const auto key = Listing::Entity::listedKey(record);
    if (!key)
        return none;
    const std::size_t position = store.positionOfListed(*key, expected);
    if (position == none || !key->leavesUnchanged(*store.items()[position]))
        return none;
    return position;
}

template <class Kind, class Items>
[[gnu::always_inline]] inline void prefetchStored(const Items &items, std::size_t expected)
{
    if (expected + membersAhead < items.size())
        Kind::prefetchMembers(*items[expected + membersAhead]);
    if (expected + textsAhead < items.size())
        Kind::prefetchTexts(*items[expected + textsAhead]);
}

// The line a few records ahead, whose text is elsewhere again.
[[gnu::always_inline]] inline void prefetchLine(const QStringList &lines, qsizetype line)
{
    if (line + qsizetype(membersAhead) < lines.size())
        prefetch(lines[line + qsizetype(membersAhead)]);
}

struct ServicePrefetch {
    [[gnu::always_inline]] static void prefetchMembers(const ServiceEntity &service)
    {
        prefetch(&service.alwaysIgnore);
        prefetch(&service.name);
        prefetch(&service.startMode);
    }
    [[gnu::always_inline]] static void prefetchTexts(const ServiceEntity &service) { prefetch(service.name); }
};

template <class Listing>
Outcome compareListing(typename Listing::Store &store, const QStringList &lines,
                       const LineReader<typename Listing::Entity> &read, const Context &context)
{
    using Entity = typename Listing::Entity;
    using Store = typename Listing::Store;
    constexpr std::size_t none = IdentityIndex<Entity>::npos;
    Outcome outcome;
    if (store.isFirstRun()) {
        const auto kept = readLines<Entity>(lines, read, Listing::isHeader, Listing::keeps);
        outcome.keptItems = qsizetype(kept.size());
        outcome.baseline = true;
        // A baseline is taken as silently as it is taken once: an item the listing names twice,
        // or that the store already holds, is stored once.
        for (const auto &item : kept)
            if (!store.findEqual(*item))
                store.add(item);
        return outcome;
    }

    // Each record is compared as it is read. Nothing reaches the store before a record that is
    // an item does, so a listing with none still leaves the store as it was.
    StoredPresence<Store> present(store);
    std::size_t expected = 0;
    const auto found = [&](std::size_t position) {
        ++outcome.keptItems;
        if (position != none)
            expected = position + 1;
        present.markFound(position);
    };
    for (qsizetype at = 0; at < lines.size(); ++at) {
        prefetchLine(lines, at);
        prefetchStored<Listing>(store.items(), expected);
        const QString trimmed = lines[at].trimmed();
        if (trimmed.isEmpty() || Listing::isHeader(trimmed))
            continue;
        if (const std::size_t unchanged = positionUnchangedBy<Listing>(store, trimmed, expected); unchanged != none) {
            found(unchanged);
            continue;
        }
        const std::shared_ptr<Entity> live = read(trimmed);
        if (!live || !Listing::keeps(*live))
            continue;
        const std::size_t position = store.positionOfEqual(*live, expected);
        found(position);
        if (context.skips(live))
            continue;
        if (position != none) {
            // Not copied: nearly every item is unchanged, and a copy would write to its count.
            const typename Store::EntityPtr &stored = store.items()[position];
            if (stored->alwaysIgnore)
                continue;
            if (std::optional<QString> description = Listing::modification(*stored, *live))
                outcome.alerts.push_back(alert(EventType::ENTRY_MODIFY, live, Listing::source, *description, stored));
            continue;
        }
        store.add(live);
        store.markUndecided(live);
        outcome.alerts.push_back(alert(EventType::ENTRY_CREATE, live, Listing::source, Listing::createdText()));
    }
    if (outcome.keptItems == 0) {
        log().e(Listing::emptyText());
        outcome.skippedEmpty = true;
        return outcome;
    }

    present.settle();
    reportAbsent(store, present, context, [&outcome](const typename Store::EntityPtr &stored) {
        outcome.alerts.push_back(
            alert(EventType::ENTRY_DELETE, stored, Listing::source, Listing::removedText(), stored));
    });
    return outcome;
}

} // namespace

Outcome compareStartup(StartupStore &store, const QStringList &lines, const LineReader<StartupEntity> &read,
                       const Context &context)
{
    return compareListing<StartupListing>(store, lines, read, context);
}

Outcome compareEnvironment(EnvironmentStore &store, const QStringList &lines,
                           const LineReader<EnvironmentVariableEntity> &read, const Context &context)
{
    return compareListing<EnvironmentListing>(store, lines, read, context);
}

namespace {

// The run state is what Windows says at each collection, not a change to alert on: the stored
// service takes it silently, whatever becomes of its start type.
void followRunState(ServiceEntity &stored, const ServiceEntity &live)
{
    if (stored.state != live.state)
        stored.state = live.state;
    if (stored.serviceStatus != live.serviceStatus)
        stored.serviceStatus = live.serviceStatus;
    if (stored.processId != live.processId)
        stored.processId = live.processId;
}

bool sameRunState(const ServiceEntity &stored, const ServiceEntity::ListedKey &listed)
{
    return stored.state.text() == listed.state && stored.serviceStatus.text() == listed.serviceStatus &&
           stored.processId == listed.processId;
}

} // namespace

bool ServiceComparison::appendBaseline(const std::shared_ptr<ServiceEntity> &live)
{
    if (!live || live->name.isEmpty())
        return false;
    if (_store.containsName(live->name))
        return false;
    _store.add(live);
    return true;
}

std::optional<NotificationItem> ServiceComparison::compare(const std::shared_ptr<ServiceEntity> &live,
                                                           const Context &context)
{
    if (!live || live->name.isEmpty() || live->isEmpty() || context.skips(live))
        return std::nullopt;
    prefetchStored<ServicePrefetch>(_store.items(), _next);
    const auto stored = findStored(live);
    if (!stored) {
        _store.add(live);
        _store.markUndecided(live);
        return alert(EventType::ENTRY_CREATE, live, SourceTypeEnum::service,
                     QStringLiteral("A new service has been detected"));
    }
    followRunState(*stored, *live);
    if (stored->alwaysIgnore)
        return std::nullopt;
    if (ServiceEntity::sameStartType(stored->startMode, live->startMode.text()))
        return std::nullopt;
    live->userNote = stored->userNote;
    return alert(EventType::ENTRY_MODIFY, live, SourceTypeEnum::service,
                 QStringLiteral("The start up type has changed from ") + stored->startMode + QStringLiteral(" to ") +
                     live->startMode,
                 stored);
}

std::optional<NotificationItem> ServiceComparison::compareRecord(const QString &record, const Context &context,
                                                                 const RecordReader &read)
{
    if (const auto key = ServiceEntity::listedKey(record); key && !key->name.isEmpty()) {
        // As compare() finds it, which asks for the items ahead itself: the exact name first.
        prefetchStored<ServicePrefetch>(_store.items(), _next);
        const auto stored = _store.findNamed(key->name, _next);
        if (stored && sameRunState(*stored, *key) &&
            (stored->alwaysIgnore || ServiceEntity::sameStartType(stored->startMode, key->startMode)))
            return std::nullopt;
    }
    return compare(read(record), context);
}

std::shared_ptr<ScheduledTaskEntity> findStoredTask(const ScheduledTaskStore &store, const ScheduledTaskEntity &live)
{
    for (const auto &stored : store.items()) {
        if (stored->equals(live))
            return stored;
    }
    if (!live.uri.isEmpty()) {
        for (const auto &stored : store.items()) {
            if (!stored->uri.isEmpty() && stored->uri.compare(live.uri, Qt::CaseInsensitive) == 0)
                return stored;
        }
    }
    if (!live.fullPath.isEmpty()) {
        for (const auto &stored : store.items()) {
            if (!stored->fullPath.isEmpty() && stored->fullPath.compare(live.fullPath, Qt::CaseInsensitive) == 0)
                return stored;
        }
    }
    return nullptr;
}

StoredTaskFinder::StoredTaskFinder(const ScheduledTaskStore &store) : _items(store.items())
{
    // Each index keeps the first task of each key, as a scan in store order finds it.
    for (std::size_t at = 0; at < _items.size(); ++at) {
        const ScheduledTaskEntity &task = *_items[at];
        _byNameAndFile.insert(_items, at);
        if (task.uri.isEmpty()) {
            _withoutUriByNameAndFile.insert(_items, at);
        } else {
            _byUri.insert(_items, at);
            _byCaseBlindUri.insert(_items, at);
        }
        if (!task.fullPath.isEmpty())
            _byCaseBlindFile.insert(_items, at);
    }
}

std::shared_ptr<ScheduledTaskEntity> StoredTaskFinder::find(const ScheduledTaskEntity &live) const
{
    constexpr std::size_t none = Index<ByUri>::npos; // every index's
    // Task equality: the same uri where both have one, else the same name and file.
    const std::size_t equal = live.uri.isEmpty()
                                  ? _byNameAndFile.find(_items, live)
                                  : std::min(_byUri.find(_items, live), _withoutUriByNameAndFile.find(_items, live));
    if (equal != none)
        return _items[equal];
    if (!live.uri.isEmpty()) {
        if (const std::size_t at = _byCaseBlindUri.find(_items, live); at != none)
            return _items[at];
    }
    if (!live.fullPath.isEmpty()) {
        if (const std::size_t at = _byCaseBlindFile.find(_items, live); at != none)
            return _items[at];
    }
    return nullptr;
}

std::size_t StoredTaskFinder::caseBlindHash(const QString &text)
{
    // As the comparison reads it: a high surrogate as it stands, and the unit after it as the
    // folded character the pair makes. ASCII, nearly every unit of a task path, folds here.
    std::uint64_t hash = 0xCBF29CE484222325ull;
    char16_t last = 0;
    for (const QChar unit : text) {
        const char16_t at = unit.unicode();
        char32_t folded = at;
        if (at < 0x80) {
            if (at >= u'A' && at <= u'Z')
                folded = at + (u'a' - u'A');
        } else {
            folded = QChar::toCaseFolded(QChar::isLowSurrogate(at) && QChar::isHighSurrogate(last)
                                             ? QChar::surrogateToUcs4(last, at)
                                             : char32_t(at));
        }
        last = at;
        hash = (hash ^ folded) * 0x100000001B3ull;
    }
    return std::size_t(hash);
}

namespace {

template <class FindStored>
std::optional<NotificationItem> compareTask(const FindStored &findStored, PendingChangeList &pending, EventType event,
                                            const std::shared_ptr<ScheduledTaskEntity> &live, qint64 nowMs,
                                            quint64 startedAtGeneration)
{
    if (!live)
        return std::nullopt;
    const QString &state = live->startupState();
    if (state == QLatin1String("Access Denied") || state == QLatin1String("Invalid"))
        return std::nullopt;
    if (pending.isHeld(*live) || pending.changedSince(live, startedAtGeneration))
        return std::nullopt;

    const std::shared_ptr<ScheduledTaskEntity> stored = findStored(*live);
    if (!stored) {
        if (event == EventType::ENTRY_DELETE || event == EventType::ENTRY_RENAME)
            return std::nullopt;
        return alert(EventType::ENTRY_CREATE, live, SourceTypeEnum::SCHEDULED_TASK,
                     QStringLiteral("A new scheduled task has been detected"));
    }
    // A revert's own event shows the stored state again; anything else is a real change made since.
    const bool asStored = event != EventType::ENTRY_DELETE && stored->startupState() == live->startupState();
    if (asStored && (pending.consumeAbsorbing(*stored, nowMs) || pending.consumeAbsorbing(*live, nowMs)))
        return std::nullopt;
    if (stored->alwaysIgnore)
        return std::nullopt;
    if (event == EventType::ENTRY_DELETE)
        return alert(EventType::ENTRY_DELETE, stored, SourceTypeEnum::SCHEDULED_TASK,
                     QStringLiteral("A scheduled task was removed"), stored);
    if (stored->startupState() == live->startupState())
        return std::nullopt;
    live->userNote = stored->userNote;
    return alert(EventType::ENTRY_MODIFY, live, SourceTypeEnum::SCHEDULED_TASK,
                 QStringLiteral("The status has changed from ") + stored->startupState() + QStringLiteral(" to ") +
                     live->startupState(),
                 stored);
}

} // namespace

std::optional<NotificationItem> compareTaskEvent(const ScheduledTaskStore &store, PendingChangeList &pending,
                                                 EventType event, const std::shared_ptr<ScheduledTaskEntity> &live,
                                                 qint64 nowMs, quint64 startedAtGeneration)
{
    // One event: a scan costs what building a finder would.
    const auto findStored = [&](const ScheduledTaskEntity &task) { return findStoredTask(store, task); };
    return compareTask(findStored, pending, event, live, nowMs, startedAtGeneration);
}

std::vector<NotificationItem> reconcileLiveTasks(const ScheduledTaskStore &store, PendingChangeList &pending,
                                                 const std::vector<std::shared_ptr<ScheduledTaskEntity>> &live,
                                                 qint64 nowMs, quint64 startedAtGeneration)
{
    const StoredTaskFinder finder(store);
    const auto findStored = [&](const ScheduledTaskEntity &task) { return finder.find(task); };
    std::vector<NotificationItem> alerts;
    for (const auto &task : live) {
        if (auto found = compareTask(findStored, pending, EventType::ENTRY_CREATE, task, nowMs, startedAtGeneration))
            alerts.push_back(std::move(*found));
    }
    return alerts;
}

} // namespace change_detection
