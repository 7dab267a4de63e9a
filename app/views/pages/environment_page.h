#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "models/environmentvariables/environment_variable_entity.h"
#include "views/page_prompts.h"
#include "views/page_table_model.h"
#include "views/pages/keyed_list_page.h"
#include "views/pages/list_page_context.h"
#include "views/first_detected_format.h"

class EnvironmentController;
class FilterChip;
class QPushButton;

// One row of the Environment table: the texts it shows, taken when the list was handed over,
// so a change of the stored variable reaches the table as changed content.
struct EnvironmentRow {
    QString key;
    std::shared_ptr<EnvironmentVariableEntity> variable;
    QString scope, name, value, firstDetected, note;
    bool alwaysIgnore = false;

    bool sameContent(const EnvironmentRow &other) const;
};

// The user and machine environment variables of the engine's environment store: scope chips,
// search, sort, the editor for new and changed variables, removal, the check of path entries
// on disk, note and always-ignore. Everything that changes a variable goes through the
// engine's environment controller; the page lives only while the rail shows it.
class EnvironmentPage : public KeyedListPage<EnvironmentVariableEntity> {
    Q_OBJECT

public:
    using VariablePtr = std::shared_ptr<EnvironmentVariableEntity>;

    struct Context : ListPageContext {
        // The path check; none: the environment controller's.
        std::function<EnvironmentPathValidationReport()> checkPaths;
    };

    enum Column : int {
        scopeColumn,
        nameColumn,
        valueColumn,
        firstDetectedColumn,
        alwaysIgnoreColumn,
        notesColumn,
    };
    static constexpr int reportWidth = 560;
    static constexpr int reportListMaxHeight = 320;

    explicit EnvironmentPage(Context context, QWidget *parent = nullptr);
    ~EnvironmentPage() override;

    void saveViewState() override;

    // --- the rules, without the page (the Everything page shares them)
    static QString selectionKey(const EnvironmentVariableEntity &variable);
    static QString sortText(const EnvironmentVariableEntity &variable, int column);
    // "Machine" for the machine scope, "User" for any other.
    static QString scopeLabel(const QString &scope);
    static QList<PromptMenuEntry> menuEntries();
    static PromptConfirmation removalConfirmation(const EnvironmentVariableEntity &variable);
    static QString countText(std::size_t shown, std::size_t stored);
    // The report's first line.
    static QString pathValidationSummary(const EnvironmentPathValidationReport &report);
    // A missing entry's bold title, and its text: the entry as written, and on a second line
    // after "→ " its expansion when that differs.
    static QString missingPathTitle(const EnvironmentMissingPath &missing);
    static QString missingPathText(const EnvironmentMissingPath &missing);
    // The report's card; "Close" (or a click beside it) closes it.
    static QWidget *pathValidationReportCard(const EnvironmentPathValidationReport &report);

    EnvironmentController *controller() const { return _controller; }

    FilterChip *userChip() const { return _userChip; }
    FilterChip *machineChip() const { return _machineChip; }
    QPushButton *refreshButton() const { return _refresh; }
    QPushButton *validateButton() const { return _validate; }
    QPushButton *newButton() const { return _new; }

    // --- what the user's gestures do
    void refresh();
    void selectVariableAt(int row) { selectAt(row); }
    // New (isNew, or no variable), or the editor of an existing variable.
    void openEditor(const VariablePtr &existing = {}, bool isNew = false);
    void confirmAndRemove(const VariablePtr &variable);
    void setVariableAlwaysIgnore(const VariablePtr &variable, bool flag);
    void submitNote(const VariablePtr &variable, const QString &text);
    void validatePaths();

    // The one input of new rows: the engine's list after a collection.
    void onVariablesUpdated(const List &variables) { onRowsUpdated(variables); }

private:
    void loadFromStore();
    void consumePendingOpenItem();
    void rebuild() override;
    void showRowMenu(const VariablePtr &variable, const QPoint &globalPosition) override;
    void runMenuChoice(const VariablePtr &variable, const QString &value);
    EnvironmentRow rowOf(const VariablePtr &variable) const;
    QPixmap scopeIcon();
    QWidget *buildToolbar();

    Context _context;
    EnvironmentController *_controller = nullptr;
    KeyedTableModel<EnvironmentRow> *_model = nullptr;
    FilterChip *_userChip = nullptr;
    FilterChip *_machineChip = nullptr;
    QPushButton *_refresh = nullptr;
    QPushButton *_validate = nullptr;
    QPushButton *_new = nullptr;
    QPixmap _scopeIcon;
    // Every keystroke builds the rows again; the times are formatted once.
    mutable first_detected::Texts _detectedTexts;
};
