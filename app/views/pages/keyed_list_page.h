#pragma once

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "views/page_continuation.h"
#include "views/page_prompts.h"
#include "views/pages/list_page.h"
#include "views/pages/list_page_base.h"
#include "views/widgets/custom_table.h"

// A list page whose selection is an item, by its key, kept in a ListPageState: the Startup
// Apps, Services, Environment and Scheduled Tasks pages. What the user's gestures do on the
// state is here once; the page names its rows, columns, menus and controller calls.
template <class Entity> class KeyedListPage : public ListPageBase {
public:
    using Ptr = std::shared_ptr<Entity>;
    using List = typename ListPageState<Entity>::List;

    const ListPageState<Entity> &state() const { return _state; }

    // The right mouse button: the row's item is selected and its menu opened; nothing while busy.
    void openRowMenu(int row, const QPoint &globalPosition)
    {
        const std::optional<QString> before = _state.selectedKey();
        const Ptr item = _state.secondaryPress(row);
        if (!item)
            return;
        if (before != _state.selectedKey())
            rebuild();
        showRowMenu(item, globalPosition);
    }

protected:
    KeyedListPage(TableTabSession &session, typename ListPageState<Entity>::Rules rules, QWidget *parent)
        : ListPageBase(session, parent), _state(session, std::move(rules))
    {
    }

    void addBusy() override { _state.beginAction(); }
    void dropBusy() override { _state.endAction(); }

    // What the table's rows do. A tap selects and a double tap selects and opens, both not
    // while busy; a note and the always-ignore switch go to the stored item of their key.
    struct RowGestures {
        std::function<void(const Ptr &)> open;
        std::function<void(const Ptr &, const QString &)> note;
        int alwaysIgnoreColumn = -1;
        std::function<void(const Ptr &, bool)> alwaysIgnore;
    };
    // Wires the table (made by the page, its model set) to the state and the gestures, and
    // gives it the saved offset.
    void connectTable(RowGestures gestures)
    {
        _table->setRowBuilder([this, open = gestures.open](int row) {
            TableRowSpec spec;
            spec.onTap = [this, row] {
                if (!_state.isBusy())
                    selectAt(row);
            };
            spec.onDoubleTap = [this, row, open] {
                if (_state.isBusy())
                    return;
                selectAt(row);
                if (const Ptr item = _state.visibleAt(row); item && open)
                    open(item);
            };
            return spec;
        });
        _table->setNoteSubmitter([this, note = gestures.note](const QString &key, const QString &text) {
            if (const Ptr item = _state.storedEntryForKey(key); item && note)
                note(item, text);
        });
        _table->setToggleHandler([this, column = gestures.alwaysIgnoreColumn,
                                  toggle = gestures.alwaysIgnore](const QString &key, int at, bool value) {
            if (at != column || _state.isBusy() || !toggle)
                return;
            if (const Ptr item = _state.storedEntryForKey(key))
                toggle(item, value);
        });
        QObject::connect(_table, &CustomTable::typeAheadSelected, this, [this](int row) { selectAt(row); });
        QObject::connect(_table, &CustomTable::rowSecondaryPressed, this,
                         [this](int row, const QPoint &globalPosition) { openRowMenu(row, globalPosition); });
        _table->setInitialOffset(_state.session().scrollOffset);
    }

    // The search field, filtering as the user types.
    void makeSearch(const QString &placeholder, const QString &accessibleName,
                    std::optional<QPixmap> icon = std::nullopt)
    {
        makeSearchField(
            placeholder, accessibleName,
            [this](const QString &text) {
                _state.setSearchText(text);
                rebuild();
            },
            std::move(icon));
    }

    // --- what the user's gestures do
    void selectAt(int row)
    {
        const Ptr item = _state.visibleAt(row);
        if (!item || _state.selectedKey() == _state.keyOf(*item))
            return;
        _state.selectAt(row);
        rebuild();
    }
    void setSwitch(const QString &flag, bool value)
    {
        _state.setFlag(flag, value);
        rebuild();
    }
    // The menu of the item, which the page opens through its prompts.
    virtual void showRowMenu(const Ptr &item, const QPoint &globalPosition) = 0;
    // Opens entries as a menu and runs the chosen one for the item while the page is shown.
    void openMenu(PagePrompts *prompts, const QPoint &globalPosition, const QList<PromptMenuEntry> &entries,
                  const Ptr &item, std::function<void(const Ptr &, const QString &)> run)
    {
        prompts->menu(this, globalPosition, entries,
                      page_continuation::guarded(this, [item, run = std::move(run)](std::optional<QString> chosen) {
                          if (chosen)
                              run(item, *chosen);
                      }));
    }

    // --- rows from the engine
    // A collection's list; a Refresh waiting for it ends.
    void onRowsUpdated(const List &items)
    {
        if (!page_continuation::isShown(this))
            return;
        _state.setStored(items);
        _state.setRefreshing(false);
        rebuild();
    }
    // The controller's collectionFailed: a Refresh waiting ends and says why.
    void onCollectionFailed(const QString &text)
    {
        if (!page_continuation::isShown(this))
            return;
        const bool waited = _state.isRefreshing();
        _state.setRefreshing(false);
        rebuild();
        if (waited)
            showMessage(text);
    }
    // A Refresh that holds the page busy until its collection hands the rows over.
    void beginRefresh()
    {
        _state.setRefreshing(true);
        rebuild();
    }

    // The item another page handed over (its key, or none): revealed, selected, scrolled to.
    // afterRebuild runs between the page's rebuild and the scroll.
    void revealPending(const std::optional<QString> &pending, const std::function<void(const Entity &)> &reveal,
                       const std::function<void()> &afterRebuild = {})
    {
        const std::optional<int> row = _state.consumePending(pending, reveal);
        if (!pending || !_state.storedEntryForKey(*pending))
            return;
        clearSearchQuietly();
        rebuild();
        if (afterRebuild)
            afterRebuild();
        if (row)
            scrollRowIntoView(*row);
    }

    // --- changes
    // Busy while it runs; a failure is shown after prefix.
    void runChange(QCoro::Task<> change, std::function<void()> onSuccess, QString failurePrefix)
    {
        runBusy<void>(std::move(change), std::move(onSuccess), messageOnError(std::move(failurePrefix)));
    }
    // After a removal: the removed item's selection goes.
    void forgetSelectionOf(const QString &key)
    {
        if (_state.selectedKey() == key)
            _state.clearSelection();
    }
    // A note typed into a row or a dialog; a failure is shown, the page stays usable.
    void saveNote(QCoro::Task<> save)
    {
        page_continuation::whenDone(
            this, std::move(save), [this] { rebuild(); }, messageOnError(QStringLiteral("Failed to save notes: ")));
    }

    ListPageState<Entity> _state;
};
