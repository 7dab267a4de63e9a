#pragma once

#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "models/startup/startup_entity.h"
#include "views/page_prompts.h"
#include "views/page_table_model.h"
#include "views/pages/keyed_list_page.h"
#include "views/pages/list_page_context.h"

class FilterChip;
class QPushButton;
class StartupProgramsController;
namespace os {
class FileIconProvider;
}

// One row of the Startup Apps table: the texts it shows, taken when the list was handed over,
// so a change of the stored entry reaches the table as changed content.
struct StartupRow {
    QString key;
    std::shared_ptr<StartupEntity> entry;
    QString name, publisher, status, startupType, command, location, firstDetected, note, iconPath;
    bool alwaysIgnore = false;

    bool sameContent(const StartupRow &other) const;
};

// The startup programs of the engine's startup store: filter, search, sort, enable or disable,
// remove, open in Windows tools, note and always-ignore. Everything that changes an item goes
// through the engine's startup controller; the page lives only while the rail shows it.
class StartupAppsPage : public KeyedListPage<StartupEntity> {
    Q_OBJECT

public:
    using EntryPtr = std::shared_ptr<StartupEntity>;

    struct Context : ListPageContext {
        os::FileIconProvider *icons = nullptr; // none: every row shows the placeholder icon
    };

    enum Column : int {
        nameColumn,
        publisherColumn,
        statusColumn,
        typeColumn,
        commandColumn,
        locationColumn,
        firstDetectedColumn,
        alwaysIgnoreColumn,
        notesColumn,
    };

    explicit StartupAppsPage(Context context, QWidget *parent = nullptr);
    ~StartupAppsPage() override;

    void saveViewState() override;

    // --- the rules, without the page
    static QString selectionKey(const StartupEntity &entry);
    static QString sortText(const StartupEntity &entry, int column);
    static QString statusText(const StartupEntity &entry);
    static QList<PromptMenuEntry> menuEntries(const StartupEntity &entry, bool canShowProperties);
    static PromptConfirmation removalConfirmation(const StartupEntity &entry);
    static QString countText(std::size_t shown, std::size_t stored);

    StartupProgramsController *controller() const { return _controller; }

    FilterChip *registryChip() const { return _registryChip; }
    FilterChip *folderChip() const { return _folderChip; }
    FilterChip *storeChip() const { return _storeChip; }
    QPushButton *refreshButton() const { return _refresh; }
    QPushButton *taskManagerButton() const { return _taskManager; }

    // --- what the user's gestures do
    void refresh();
    void selectEntryAt(int row) { selectAt(row); }
    void setEntryEnabled(const EntryPtr &entry, bool enabled);
    void setEntryAlwaysIgnore(const EntryPtr &entry, bool flag);
    void submitNote(const EntryPtr &entry, const QString &text);
    void confirmAndRemove(const EntryPtr &entry);
    void showEntryProperties(const EntryPtr &entry);
    // The properties dialog's callbacks: the state change answers none or the error's text for
    // the dialog to show (no busy; the page reloads from the store while shown); a note goes the
    // row's way, so its failure shows in the message bar.
    static QCoro::Task<std::optional<QString>> setEnabledFromDialog(QPointer<StartupAppsPage> page, EntryPtr entry,
                                                                    bool enabled);
    void notesFromDialog(const EntryPtr &entry, const QString &text) { submitNote(entry, text); }

    // The one input of new rows: the engine's list after a collection.
    void onEntriesUpdated(const List &entries);

private:
    void loadFromStore();
    void consumePendingOpenItem();
    void rebuild() override;
    void showRowMenu(const EntryPtr &entry, const QPoint &globalPosition) override;
    void runMenuChoice(const EntryPtr &entry, const QString &value);
    // Opens the startup properties dialog through the prompts; a stand-in until that dialog
    // is part of the program.
    QWidget *makePropertiesDialog(const EntryPtr &entry);
    QPixmap iconFor(const QString &path);
    StartupRow rowOf(const EntryPtr &entry);
    // The stored list again: the texts derived from the old one go.
    void forgetDerivedTexts();
    QWidget *buildToolbar();

    Context _context;
    StartupProgramsController *_controller = nullptr;
    KeyedTableModel<StartupRow> *_model = nullptr;
    FilterChip *_registryChip = nullptr;
    FilterChip *_folderChip = nullptr;
    FilterChip *_storeChip = nullptr;
    QPushButton *_refresh = nullptr;
    QPushButton *_taskManager = nullptr;
    QHash<QString, QPixmap> _icons;
    // What a row derives from its entry's command and time, with what it was derived from:
    // every keystroke builds the rows again, a local time reads the zone each time it is
    // formatted and expanding a command reads the machine's variables. Kept until the next list.
    struct Derived {
        bool made = false;
        std::int64_t detectedAt = 0;
        QString detected;
        QString launchText;
        QString programPath;
    };
    QHash<const StartupEntity *, Derived> _derived;
    QPixmap _placeholderIcon;
};
