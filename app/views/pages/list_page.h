#pragma once

#include <QHash>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controllers/home/table_tab_session.h"
#include "views/widgets/table_geometry.h"

// The state every list page keeps, and the steps it takes on it, without a widget: the stored
// list (what the engine last handed over), the visible list (filter, prune, sort), the
// selection by key, the busy flag and the hand-over of an item from another page. The page
// widget only draws this state and forwards the user's gestures, so the rules are tested
// without a window and the Services, Environment and Scheduled Tasks pages share them.
template <class Entity> class ListPageState {
public:
    using Ptr = std::shared_ptr<Entity>;
    using List = std::vector<Ptr>;

    struct Rules {
        // The selection key; unique per stored item.
        std::function<QString(const Entity &)> key;
        // The stored items the search text and the page's switches let through, in store order
        // (the page controller's filtered view).
        std::function<List(const QString &search)> visible;
        // What a column sorts by.
        std::function<QString(const Entity &, int column)> sortText;
    };

    ListPageState(TableTabSession &session, Rules rules) : _session(session), _rules(std::move(rules)) {}

    TableTabSession &session() { return _session; }
    const TableTabSession &session() const { return _session; }

    // --- the lists
    const List &stored() const { return _stored; }
    const List &visible() const { return _visible; }
    void setStored(List items)
    {
        _stored = std::move(items);
        // The keys once per list, not at every keystroke: the table, the selection and the
        // hand-over ask for them row by row.
        _keys.clear();
        _byKey.clear();
        _keys.reserve(qsizetype(_stored.size()));
        _byKey.reserve(qsizetype(_stored.size()));
        for (const Ptr &item : _stored) {
            const QString key = _rules.key(*item);
            _keys.insert(item.get(), key);
            if (!_byKey.contains(key))
                _byKey.insert(key, item);
        }
        applyFilters();
    }
    // visible = filter, then prune the selection, then sort.
    void applyFilters()
    {
        _visible = _rules.visible(_session.searchText);
        pruneSelection();
        applySort();
    }
    // The selection goes only when its item has left the store; one hidden by the search or a
    // switch stays selected and is highlighted again when it shows.
    void pruneSelection()
    {
        if (_selectedKey && !storedEntryForKey(*_selectedKey))
            _selectedKey.reset();
    }
    void applySort()
    {
        if (!_session.sortColumn)
            return;
        const int column = *_session.sortColumn;
        const std::function<QString(const Ptr &)> textOf = [this, column](const Ptr &item) {
            return _rules.sortText(*item, column);
        };
        table_geometry::sortByString<Ptr>(_session.ascending, _visible, textOf);
    }

    // --- search, switches, sort: each kept in the view state at once
    QString searchText() const { return _session.searchText; }
    void setSearchText(const QString &text)
    {
        _session.searchText = text;
        applyFilters();
    }
    bool flag(const QString &name) const { return _session.flag(name, true); }
    void setFlag(const QString &name, bool value)
    {
        _session.setFlag(name, value);
        applyFilters();
    }
    std::optional<int> sortColumn() const { return _session.sortColumn; }
    bool ascending() const { return _session.ascending; }
    void setSort(int column, bool ascending)
    {
        _session.sortColumn = column;
        _session.ascending = ascending;
        applyFilters();
    }

    // --- selection by key
    QString keyOf(const Entity &item) const
    {
        const auto known = _keys.constFind(&item);
        return known != _keys.constEnd() ? *known : _rules.key(item);
    }
    std::optional<QString> selectedKey() const { return _selectedKey; }
    void clearSelection() { _selectedKey.reset(); }
    std::optional<int> visibleIndexForKey(const QString &key) const
    {
        for (std::size_t i = 0; i < _visible.size(); ++i) {
            if (keyOf(*_visible[i]) == key)
                return int(i);
        }
        return std::nullopt;
    }
    std::optional<int> selectedVisibleIndex() const
    {
        return _selectedKey ? visibleIndexForKey(*_selectedKey) : std::nullopt;
    }
    Ptr visibleAt(int row) const
    {
        return row >= 0 && row < int(_visible.size()) ? _visible[std::size_t(row)] : nullptr;
    }
    // Selects the visible row; false for a row outside the visible list.
    bool selectAt(int row)
    {
        const Ptr item = visibleAt(row);
        if (!item)
            return false;
        _selectedKey = keyOf(*item);
        return true;
    }
    // The first stored item of the key.
    Ptr storedEntryForKey(const QString &key) const { return _byKey.value(key); }
    Ptr selectedEntry() const { return _selectedKey ? storedEntryForKey(*_selectedKey) : nullptr; }

    // --- busy: a Refresh waits for the next collection; changes count while they run. Either
    // keeps the page from starting another change.
    bool isBusy() const { return _refreshing || _actions > 0; }
    bool isRefreshing() const { return _refreshing; }
    void setRefreshing(bool refreshing) { _refreshing = refreshing; }
    void beginAction() { ++_actions; }
    void endAction()
    {
        if (_actions > 0)
            --_actions;
    }

    // The right mouse button on a row: the row's item, selected, or none while busy or for a row
    // outside the visible list (no menu then).
    Ptr secondaryPress(int row)
    {
        if (isBusy() || !selectAt(row))
            return nullptr;
        return visibleAt(row);
    }

    // The hand-over from another page: the pending key, when one of the stored items has it,
    // is revealed (search cleared, its kind's switch on through reveal) and selected. Answers
    // its visible row, to scroll to; none when there was no key or no item has it.
    std::optional<int> consumePending(const std::optional<QString> &pendingKey,
                                      const std::function<void(const Entity &)> &reveal)
    {
        if (!pendingKey)
            return std::nullopt;
        const Ptr item = storedEntryForKey(*pendingKey);
        if (!item)
            return std::nullopt;
        _session.searchText.clear();
        if (reveal)
            reveal(*item);
        applyFilters();
        const std::optional<int> row = visibleIndexForKey(*pendingKey);
        if (row)
            _selectedKey = *pendingKey;
        return row;
    }

    // A failure as the message bar shows it: the action's prefix and the error's text form.
    static QString failureText(const QString &prefix, const std::exception_ptr &error)
    {
        return prefix + errorText(error);
    }
    static QString errorText(const std::exception_ptr &error);

private:
    TableTabSession &_session;
    Rules _rules;
    List _stored;
    QHash<const Entity *, QString> _keys;
    QHash<QString, Ptr> _byKey;
    List _visible;
    std::optional<QString> _selectedKey;
    bool _refreshing = false;
    int _actions = 0;
};

namespace list_page {
// The text form of a caught error: "Exception: " + message for the program's own errors (its
// exceptions and the desktop actions' refusals), what() for any other.
QString errorText(const std::exception_ptr &error);
} // namespace list_page

template <class Entity> QString ListPageState<Entity>::errorText(const std::exception_ptr &error)
{
    return list_page::errorText(error);
}
