#include <QtTest>

#include <stdexcept>

#include "models/exceptions/app_exception.h"
#include "models/os/desktop_actions.h"
#include "views/pages/list_page.h"

namespace {

// A list item with only what the pattern reads: a kind for the switch, a name for the search.
struct Item {
    QString kind;
    QString name;
    QString when;
};
using State = ListPageState<Item>;

std::shared_ptr<Item> item(const QString &kind, const QString &name, const QString &when = {})
{
    return std::make_shared<Item>(Item{kind, name, when});
}

// The page's rules as a list page states them: key kind|name, search by name, one switch per kind.
State::Rules rules(const State::List &store, TableTabSession &session)
{
    return State::Rules{[](const Item &i) { return i.kind + '|' + i.name; },
                        [&store, &session](const QString &search) {
                            State::List shown;
                            for (const auto &i : store)
                                if (session.flag(i->kind) &&
                                    (search.isEmpty() || i->name.contains(search, Qt::CaseInsensitive)))
                                    shown.push_back(i);
                            return shown;
                        },
                        [](const Item &i, int column) { return column == 1 ? i.when : i.name; }};
}

QStringList names(const State::List &list)
{
    QStringList out;
    for (const auto &i : list)
        out << i->name;
    return out;
}

} // namespace

class TestListPageState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void selectionIsByKeyThroughFilterAndSort()
    {
        TableTabSession session;
        State::List store{item("A", "one"), item("A", "two"), item("B", "three")};
        State state(session, rules(store, session));
        state.setStored(store);
        QVERIFY(state.selectAt(1));
        QVERIFY(!state.selectAt(7));
        QCOMPARE(state.selectedKey(), QString("A|two"));

        state.setSort(0, false);
        QCOMPARE(names(state.visible()), (QStringList{"two", "three", "one"}));
        QCOMPARE(state.selectedVisibleIndex(), 0);

        state.setFlag("A", false);
        QCOMPARE(state.selectedVisibleIndex(), std::nullopt);
        QCOMPARE(state.selectedKey(), QString("A|two"));
        state.setFlag("A", true);
        QCOMPARE(state.selectedVisibleIndex(), 0);

        store.erase(store.begin() + 1);
        state.setStored(store);
        QCOMPARE(state.selectedKey(), std::nullopt);
        // Search, switches and sort live in the view state.
        QCOMPARE(session.sortColumn, 0);
        QCOMPARE(session.ascending, false);
        QCOMPARE(session.flag("A", false), true);
    }

    void busyIsARefreshOrARunningChange()
    {
        TableTabSession session;
        State::List store{item("A", "one")};
        State state(session, rules(store, session));
        state.setStored(store);
        state.beginAction();
        state.beginAction();
        state.endAction();
        QVERIFY(state.isBusy());
        QVERIFY(!state.secondaryPress(0));
        // A collection that ends a refresh does not end a change still running.
        state.setRefreshing(true);
        state.setRefreshing(false);
        QVERIFY(state.isBusy());
        state.endAction();
        state.endAction(); // one end too many never goes below idle
        QVERIFY(!state.isBusy());
        QCOMPARE(state.secondaryPress(0), store[0]);
        QCOMPARE(state.selectedKey(), QString("A|one"));
        QVERIFY(!state.secondaryPress(3));
    }

    void pendingKeyRevealsItsItem()
    {
        TableTabSession session;
        session.searchText = "zzz";
        session.setFlag("B", false);
        State::List store{item("A", "one"), item("B", "three")};
        State state(session, rules(store, session));
        state.setStored(store);
        QVERIFY(state.visible().empty());

        QCOMPARE(state.consumePending(QString("B|nobody"), {}), std::nullopt);
        QCOMPARE(session.searchText, QString("zzz"));
        QCOMPARE(state.consumePending(std::nullopt, {}), std::nullopt);

        const auto row =
            state.consumePending(QString("B|three"), [&](const Item &i) { session.setFlag(i.kind, true); });
        QCOMPARE(row, 1);
        QCOMPARE(session.searchText, QString());
        QCOMPARE(state.selectedKey(), QString("B|three"));
    }

    void sortByTextFollowsTheSortTextNotTheShownText()
    {
        TableTabSession session;
        State::List store{item("A", "b", "2025-03-02"), item("A", "a", "2025-01-10"), item("A", "c", "2024-12-20")};
        State state(session, rules(store, session));
        state.setStored(store);
        QCOMPARE(names(state.visible()), (QStringList{"b", "a", "c"})); // no sort column: the store's order
        state.setSort(1, true);
        QCOMPARE(names(state.visible()), (QStringList{"c", "a", "b"}));
    }

    void errorTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the program's own") << "app"
                                           << "Failed: Exception: Access denied";
        QTest::newRow("a refused desktop action") << "desktop"
                                                  << "Failed: Exception: No path";
        QTest::newRow("any other") << "std"
                                   << "Failed: disk full";
    }
    void errorTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        std::exception_ptr error;
        if (kind == "app")
            error = std::make_exception_ptr(AppException("Access denied"));
        else if (kind == "desktop")
            error = std::make_exception_ptr(os::DesktopActionError("No path"));
        else
            error = std::make_exception_ptr(std::runtime_error("disk full"));
        QCOMPARE(State::failureText("Failed: ", error), expected);
    }
};

QTEST_MAIN(TestListPageState)
#include "test_list_page_state.moc"
