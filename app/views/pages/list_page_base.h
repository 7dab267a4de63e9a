#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <utility>

#include "views/page_continuation.h"
#include "views/page_prompts.h"
#include "views/pages/rail_page.h"
#include "views/widgets/elided_label.h"
#include "views/widgets/table_columns.h"

class AppPageLayout;
class CustomTable;

class PageTableModel;
class QLabel;
class QLineEdit;
class QWidget;
struct PageHeaderOptions;
struct TableTabSession;

// The widgets every list page is made of beside its rows, and what it does with them alike:
// the search field, the count under the title, the header, the table's scroll memory, the
// busy look of the toolbar, the message bar and changes that hold the page busy while they
// run. A page builds its own rows, columns and toolbar buttons and says only what differs.
class ListPageBase : public RailPage {
    Q_OBJECT

public:
    static constexpr int rowHeight = 28;

    AppPageLayout *frame() const { return _frame; }
    CustomTable *table() const { return _table; }
    QLineEdit *searchField() const { return _search; }
    ElidedLabel *countLabel() const { return _count; }

protected:
    // When the table's offset is the user's, to be kept in the view state.
    enum class ScrollMemory {
        // Once the table has restored the saved offset.
        afterRestore,
        // Also while no offset was saved (there is nothing to restore then).
        unlessRestorePending,
    };

    ListPageBase(TableTabSession &session, QWidget *parent, ScrollMemory memory = ScrollMemory::afterRestore);

    // Draws the page from its state again.
    virtual void rebuild() = 0;
    // The count of running changes, which the page's state keeps; rebuild shows it.
    virtual void addBusy() = 0;
    virtual void dropBusy() = 0;

    // --- made once, in the page's constructor
    // The search field of the toolbar, with the page's saved search; onText gets each edit.
    QLineEdit *makeSearchField(const QString &placeholder, const QString &accessibleName,
                               std::function<void(const QString &)> onText, std::optional<QPixmap> icon = std::nullopt);
    // The search field as the toolbar holds it.
    QWidget *searchControl() const;
    ElidedLabel *makeCountLabel(const QString &caption);
    // The header over body (the table where none), filling the page.
    void placeFrame(PageHeaderOptions header, QWidget *body = nullptr);
    // The outline magnifier in the search field.
    static QPixmap magnifierIcon(const QColor &colour);
    // The count's text: "12 shown (40 stored)", with of naming the whole.
    static QString shownCount(std::size_t shown, std::size_t total, const QString &of);
    // A removal's question, answered "Remove" or "Cancel".
    static PromptConfirmation removalQuestion(const QString &title, const QString &message);

    // --- at every build
    // The columns in table order; each sorts through onSort.
    class Columns {
    public:
        explicit Columns(std::function<void(int column, bool ascending)> onSort) : _onSort(std::move(onSort)) {}
        TableColumnSpec &add(const QString &label, std::optional<double> width, QStringList samples = {},
                             double extra = 0);
        const QList<TableColumnSpec> &specs() const { return _specs; }

    private:
        std::function<void(int, bool)> _onSort;
        QList<TableColumnSpec> _specs;
    };
    // The busy look: the controls off, the header's indicator on; the always-ignore switches
    // of toggleColumn are painted again when busy turns (they read it).
    void showBusy(bool busy, std::initializer_list<QWidget *> controls, PageTableModel *model, int toggleColumn);
    // The count text, in the theme's secondary colour.
    void showCount(const QString &text);
    // Empties the search field without the edit that would filter again.
    void clearSearchQuietly();

    // --- scroll memory
    void rememberScroll();
    // Asks the table for the row's offset and keeps it as the page's offset.
    void scrollRowIntoView(int row);

    // --- messages
    void showMessage(const QString &text);
    // Shows prefix and the error's text form.
    std::function<void(const std::exception_ptr &)> messageOnError(QString prefix);

    // --- changes that hold the page busy
    template <class T> struct Then {
        using type = std::function<void(const T &)>;
    };
    // A change on Windows or a store: busy while it runs (it ends with the change, also when
    // it fails or the page is gone), then onSuccess or onFailure while the page is shown, and
    // a rebuild either way.
    template <class T>
    void runBusy(QCoro::Task<T> change, typename Then<T>::type onSuccess,
                 std::function<void(const std::exception_ptr &)> onFailure);
    // Awaits the change and ends one busy hold of the page when it is over, before the page's
    // continuation runs, whatever the outcome.
    template <class T> static QCoro::Task<T> endingBusy(QPointer<ListPageBase> page, QCoro::Task<T> change);

    AppPageLayout *_frame = nullptr;
    CustomTable *_table = nullptr;
    QLineEdit *_search = nullptr;
    ElidedLabel *_count = nullptr;

private:
    TableTabSession &_session;
    ScrollMemory _memory;
    QWidget *_searchControl = nullptr;
};

template <> struct ListPageBase::Then<void> {
    using type = std::function<void()>;
};

template <class T> QCoro::Task<T> ListPageBase::endingBusy(QPointer<ListPageBase> page, QCoro::Task<T> change)
{
    struct End {
        QPointer<ListPageBase> page;
        ~End()
        {
            if (page)
                page->dropBusy();
        }
    } end{page};
    if constexpr (std::is_void_v<T>) {
        co_await std::move(change);
    } else {
        T result = co_await std::move(change);
        co_return result;
    }
}

template <class T>
void ListPageBase::runBusy(QCoro::Task<T> change, typename Then<T>::type onSuccess,
                           std::function<void(const std::exception_ptr &)> onFailure)
{
    addBusy();
    rebuild();
    auto onError = [this, onFailure = std::move(onFailure)](const std::exception_ptr &error) {
        rebuild();
        if (onFailure)
            onFailure(error);
    };
    if constexpr (std::is_void_v<T>) {
        page_continuation::whenDone(
            this, endingBusy<T>(QPointer<ListPageBase>(this), std::move(change)),
            [this, onSuccess = std::move(onSuccess)] {
                if (onSuccess)
                    onSuccess();
                rebuild();
            },
            std::move(onError));
    } else {
        page_continuation::whenDone(
            this, endingBusy<T>(QPointer<ListPageBase>(this), std::move(change)),
            [this, onSuccess = std::move(onSuccess)](const T &result) {
                if (onSuccess)
                    onSuccess(result);
                rebuild();
            },
            std::move(onError));
    }
}
