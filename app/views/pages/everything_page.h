#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "controllers/common/monitored_sources.h"
#include "models/common/everything_row.h"
#include "views/page_prompts.h"
#include "views/page_table_model.h"
#include "views/pages/list_page_base.h"

class CentralEventProcessor;
class ColourPill;
class CustomTable;
class EnvironmentVariableEntity;
class ItemInspectorPane;
class QPushButton;
class QToolButton;
class ScheduledTaskEntity;
class ServiceEntity;
class StartupEntity;
class TabsController;
class UserPreferences;
struct TableTabSession;

// One row as the table holds it: the combined row and a key unique in the table, since two
// kinds may give their items the same selection key.
struct EverythingTableRow {
    QString key;
    EverythingRow row;
};

// Every item of the engine's four stores in one table: filter by kind and search, sort, an
// inspector beside the table, a menu per kind and hand-over to the item's own page. The
// selection is a position in the shown rows, not an item: it stays where it is when the rows
// are sorted, filtered or reloaded. Every change goes through the engine's own controllers,
// so the other pages see it at once.
class EverythingPage : public ListPageBase {
    Q_OBJECT

public:
    struct Context {
        // The engine, or none while it does not exist yet; the page fills itself once it has
        // initialised.
        std::function<CentralEventProcessor *()> engine;
        TableTabSession *session = nullptr;
        TabsController *tabs = nullptr;
        UserPreferences *preferences = nullptr;
        PagePrompts *prompts = nullptr;
        // How the page waits for the engine: rounds of this many milliseconds.
        int engineWaitIntervalMs = 200;
        int engineWaitRounds = 50;
    };

    enum Column : int { typeColumn, nameColumn, detailColumn, statusColumn };
    static constexpr int statusSampleRows = 40;

    explicit EverythingPage(Context context, QWidget *parent = nullptr);
    ~EverythingPage() override;

    void saveViewState() override;

    // --- the rules, without the page
    static QString typeLabel(SourceTypeEnum source);
    static QString badgeText(SourceTypeEnum source);
    static QColor badgeColour(SourceTypeEnum source);
    static QString includeFlag(SourceTypeEnum source); // empty for a kind without a filter
    static QString sortText(const EverythingRow &row, int column);
    static std::optional<int> clampSelection(std::optional<int> selected, std::size_t shown);
    static QString countText(std::size_t shown, std::size_t stored);

    // The stored item behind a row, or none (no engine, empty key, not stored).
    static std::shared_ptr<ServiceEntity> findService(CentralEventProcessor *engine, const QString &key);
    static std::shared_ptr<ScheduledTaskEntity> findTask(CentralEventProcessor *engine, const QString &key);
    static std::shared_ptr<EnvironmentVariableEntity> findEnvironment(CentralEventProcessor *engine,
                                                                      const QString &key);
    static std::shared_ptr<StartupEntity> findStartup(CentralEventProcessor *engine, const QString &key);

    // The right-click menu of a row, with the item the engine stores for it (none: every
    // entry that depends on the item can be chosen, and choosing it says it is gone).
    static QList<PromptMenuEntry> menuEntries(const EverythingRow &row, CentralEventProcessor *engine);
    static PromptConfirmation serviceRemoval(const ServiceEntity &service);
    static PromptConfirmation taskRemoval(const ScheduledTaskEntity &task);
    static PromptConfirmation environmentRemoval(const EnvironmentVariableEntity &variable);
    static PromptConfirmation startupRemoval(const StartupEntity &entry);

    // --- what the page holds
    const std::vector<EverythingRow> &shownRows() const { return _shownRows; }
    std::optional<int> selectedIndex() const { return _selected; }
    std::optional<EverythingRow> selectedRow() const;
    bool isIncluded(SourceTypeEnum source) const;
    bool isBusy() const { return _busy > 0; }
    bool isInspectorShown() const { return _inspectorShown; }

    ColourPill *pill(SourceTypeEnum source) const;
    QPushButton *refreshButton() const { return _refresh; }
    QToolButton *inspectorButton() const { return _inspectorToggle; }
    ItemInspectorPane *inspector() const { return _inspector; }

    // --- what the user's gestures do
    void refresh();
    void selectRow(int index);
    void setIncluded(SourceTypeEnum source, bool included);
    void sortBy(int column, bool ascending);
    void setInspectorVisible(bool shown);
    void openOnItsPage(const EverythingRow &row);
    void openRowMenu(int index, const QPoint &globalPosition);
    void runMenuChoice(const EverythingRow &row, const QString &value);
    void disableSelectedService();
    void stopSelectedService();

protected:
    void showEvent(QShowEvent *event) override;

private:
    CentralEventProcessor *engine() const;
    void reloadRows();
    // On a first run the stores fill as each polled source takes its baseline, after the
    // engine's start: the rows are read again once as each of those collections ends.
    void followFirstBaselines(CentralEventProcessor *current);
    void reloadRowsIfChanged();
    void waitForEngine(int round);
    void onTabChanged(int index);
    void applyFilters();
    void applySort();
    void rebuild() override;
    void rebuildSelection();
    std::vector<EverythingTableRow> tableRows() const;
    QWidget *buildToolbar();
    void updateInspector();

    // --- actions (everything_page_actions.cpp)
    void onServiceAction(const EverythingRow &row, const QString &value);
    void onTaskAction(const EverythingRow &row, const QString &value);
    void onEnvironmentAction(const EverythingRow &row, const QString &value);
    void onStartupAction(const EverythingRow &row, const QString &value);
    void runServiceControl(QCoro::Task<QString> action);
    void setTaskEnabled(const std::shared_ptr<ScheduledTaskEntity> &task, bool enabled);
    void setStartupEnabled(const std::shared_ptr<StartupEntity> &entry, bool enabled);
    void confirmAndRemove(const PromptConfirmation &question, std::function<QCoro::Task<>()> removal,
                          QString failurePrefix);
    void showServiceProperties(const std::shared_ptr<ServiceEntity> &service);
    void editEnvironmentVariable(const std::shared_ptr<EnvironmentVariableEntity> &variable);
    void addBusy() override;
    void dropBusy() override;
    // A change's Windows answer: "Success" reloads the rows, any other text is shown.
    void showAnswer(const QString &answer);
    // The message of a failed action, written to the log too.
    std::function<void(const std::exception_ptr &)> loggedFailure(QString prefix);

    Context _context;
    std::vector<EverythingRow> _allRows;
    std::vector<EverythingRow> _shownRows;
    std::map<SourceTypeEnum, bool> _included;
    std::optional<int> _selected;
    bool _inspectorShown = false;
    int _busy = 0;
    // A reload came while the page was hidden (a start in the tray): it runs when shown.
    bool _reloadMissed = false;
    std::set<PolledSource> _awaitedBaselines;
    QMetaObject::Connection _baselineWatch;

    KeyedTableModel<EverythingTableRow> *_model = nullptr;
    std::map<SourceTypeEnum, ColourPill *> _pills;
    QPushButton *_refresh = nullptr;
    QToolButton *_inspectorToggle = nullptr;
    QWidget *_divider = nullptr;
    ItemInspectorPane *_inspector = nullptr;
};
