#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "controllers/scheduledtasks/scheduled_tasks_controller.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "views/page_prompts.h"
#include "views/page_table_model.h"
#include "views/pages/keyed_list_page.h"
#include "views/pages/list_page_context.h"
#include "views/first_detected_format.h"

class QPushButton;
class QStackedWidget;
class TaskFolderTree;

// One row of the Scheduled Tasks table: the texts it shows, taken when the list was handed
// over, so a change of the task reaches the table as changed content.
struct ScheduledTaskRow {
    QString key;
    std::shared_ptr<ScheduledTaskEntity> task;
    QString name, status, firstDetected, note, pathCommand;
    bool alwaysIgnore = false;

    bool sameContent(const ScheduledTaskRow &other) const;
};

// The scheduled tasks of one Task Scheduler folder at a time: the folder tree on the left, the
// folder's tasks on the right. It waits for the engine, shows the stored tasks at once, then
// the live ones the tasks controller collects, and takes over a task another page hands it.
// Everything that changes a task goes through the engine's tasks controller; the page lives
// only while the rail shows it.
class ScheduledTasksPage : public KeyedListPage<ScheduledTaskEntity> {
    Q_OBJECT

public:
    using TaskPtr = std::shared_ptr<ScheduledTaskEntity>;

    struct Context : ListPageContext {
        // How long the first load waits for an engine that has not finished starting.
        std::chrono::milliseconds engineWait{120'000};
    };

    enum Column : int {
        nameColumn,
        statusColumn,
        firstDetectedColumn,
        alwaysIgnoreColumn,
        notesColumn,
        pathCommandColumn,
    };

    static inline const QString loadingText = QStringLiteral("Loading scheduled tasks\u2026");
    static inline const QString refreshingText = QStringLiteral("Refreshing tasks\u2026");
    static inline const QString refreshWarningPrefix = QStringLiteral("Refresh warning: ");

    explicit ScheduledTasksPage(Context context, QWidget *parent = nullptr);
    ~ScheduledTasksPage() override;

    void saveViewState() override;

    // --- the rules, without the page
    static QString selectionKey(const ScheduledTaskEntity &task);
    static QString sortText(const ScheduledTaskEntity &task, int column);
    static QList<PromptMenuEntry> menuEntries(const ScheduledTaskEntity &task);
    static PromptConfirmation removalConfirmation(const ScheduledTaskEntity &task);
    static QString countText(std::size_t shown, std::size_t loaded);
    static QString loadedText(std::size_t loaded);
    // The folder of a task as the tree names it: "/" for the top level.
    static QString folderOf(const ScheduledTaskEntity &task);
    // Whether the folder (or one below it) is among the folder paths; the root always is.
    static bool folderIsListed(const QString &folder, const QStringList &folderPaths);

    ScheduledTasksController *controller() const { return _controller; }
    QString selectedFolder() const { return _selectedFolder; }
    const QStringList &folderPaths() const { return _folderPaths; }
    bool isFolderTreeLoading() const { return _folderTreeLoading; }
    bool adminRequired() const { return _adminRequired; }
    // The admin-required view stands in the table's place.
    bool showsAdminRequired() const;
    std::optional<QString> statusText() const { return _status; }
    bool isBusy() const { return _state.isBusy(); }
    // The first load has ended (loaded, or given up because the page was left).
    bool isBootstrapped() const { return _bootstrapped; }
    const QSet<QString> &tasksBeingSwitched() const { return _switching; }

    TaskFolderTree *folderTree() const { return _tree; }
    QWidget *adminRequiredView() const { return _adminView; }
    QPushButton *refreshButton() const { return _refresh; }
    QPushButton *taskSchedulerButton() const { return _scheduler; }

    // --- what the user's gestures do
    void refresh();
    void selectFolder(const QString &path);
    void openFolderMenu(const QString &path, const QPoint &globalPosition);
    void selectTaskAt(int row) { selectAt(row); }
    void setTaskEnabled(const TaskPtr &task, bool enable);
    void setTaskAlwaysIgnore(const TaskPtr &task, bool flag);
    void submitNote(const TaskPtr &task, const QString &text);
    void confirmAndRemove(const TaskPtr &task);
    void showTaskProperties(const TaskPtr &task);
    void openInExplorer(const TaskPtr &task);
    void openFilePathInExplorer(const TaskPtr &task);

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<> bootstrap(QPointer<ScheduledTasksPage> page);
    static QCoro::Task<> refreshLive(QPointer<ScheduledTasksPage> page);
    static QCoro::Task<> refreshFolderTree(QPointer<ScheduledTasksPage> page, bool force);
    static QCoro::Task<> switchEnabled(QPointer<ScheduledTasksPage> page, TaskPtr task, bool enable);
    static QCoro::Task<std::optional<QString>> setEnabledFromDialog(QPointer<ScheduledTasksPage> page, TaskPtr task,
                                                                    bool enable);
    // The dialog's Explorer buttons: none, or the error's text for the dialog to show.
    static QCoro::Task<std::optional<QString>> openFromDialog(QPointer<ScheduledTasksPage> page, TaskPtr task,
                                                              bool taskFile);

    void loadFromStore();
    void consumePendingOpenItem();
    void setStatus(const std::optional<QString> &text);
    void rebuild() override;
    void showRowMenu(const TaskPtr &task, const QPoint &globalPosition) override;
    void runMenuChoice(const TaskPtr &task, const QString &value);
    QWidget *makePropertiesDialog(const TaskPtr &task);
    ScheduledTaskRow rowOf(const TaskPtr &task) const;
    QWidget *buildToolbar();
    QWidget *buildAdminRequiredView();
    QPixmap clockIcon();

    Context _context;
    QPointer<ScheduledTasksController> _controller;
    QStringList _folderPaths;
    QString _selectedFolder = QStringLiteral("/");
    bool _folderTreeLoading = true;
    bool _adminRequired = false;
    QSet<QString> _switching;
    std::optional<QString> _status;
    bool _started = false;
    bool _bootstrapped = false;

    KeyedTableModel<ScheduledTaskRow> *_model = nullptr;
    TaskFolderTree *_tree = nullptr;
    QStackedWidget *_tableOrAdmin = nullptr;
    QWidget *_adminView = nullptr;
    QPushButton *_refresh = nullptr;
    QPushButton *_scheduler = nullptr;
    QPixmap _clock;
    // Every keystroke builds the rows again; the times are formatted once.
    mutable first_detected::Texts _detectedTexts;
};
