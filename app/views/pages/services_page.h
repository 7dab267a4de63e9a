#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "models/services/service_entity.h"
#include "views/page_prompts.h"
#include "views/page_table_model.h"
#include "views/pages/keyed_list_page.h"
#include "views/pages/list_page_context.h"
#include "views/widgets/properties_dialog_kit.h"
#include "views/first_detected_format.h"

class FilterChip;
class QPushButton;
class ServicesController;

// The service menu, shared by the Services page and the Everything page. Without a service (a
// row whose service is no longer stored) every entry can be chosen: the action itself reports
// what cannot be done.
QList<PromptMenuEntry> servicesContextMenuItems(const ServiceEntity *service);

// The run state the menu and the State column go by: `state`, or `serviceStatus` where Windows
// reported no state, trimmed and in lower case; empty without a service.
QString _serviceRuntimeState(const ServiceEntity *service);

// Windows reports the service's boolean properties as text; an empty text means it did not say,
// which must not hide an action the service may well allow.
bool _serviceCimFlagAllows(const QString &text);

// One row of the Services table: the texts it shows, taken when the list was handed over, so a
// change of the stored service reaches the table as changed content.
struct ServiceRow {
    QString key;
    std::shared_ptr<ServiceEntity> service;
    QString name, description, state, startMode, firstDetected, note, path;
    bool alwaysIgnore = false;

    bool sameContent(const ServiceRow &other) const;
};

// The Windows services of the engine's service store: filter, search, sort, start, stop, pause,
// resume, restart, change the start type, delete, open in Windows tools, note and always-ignore.
// Everything that changes a service goes through the engine's services controller; the page
// lives only while the rail shows it. A Refresh leaves the page usable: only the page's own
// changes make it busy.
class ServicesPage : public KeyedListPage<ServiceEntity> {
    Q_OBJECT

public:
    using ServicePtr = std::shared_ptr<ServiceEntity>;
    // A control of ServicesController: answers "Success" or Windows' refusal.
    using Control = std::function<QCoro::Task<QString>(ServicePtr)>;
    using Context = ListPageContext;

    enum Column : int {
        nameColumn,
        descriptionColumn,
        stateColumn,
        startTypeColumn,
        firstDetectedColumn,
        alwaysIgnoreColumn,
        notesColumn,
        pathColumn,
    };
    static inline const QString hideMicrosoftFlag = QStringLiteral("hideMicrosoft");

    explicit ServicesPage(Context context, QWidget *parent = nullptr);
    ~ServicesPage() override;

    void saveViewState() override;

    // --- the rules, without the page
    static QString selectionKey(const ServiceEntity &service) { return service.name; }
    // The caption, or the name where Windows gave no caption.
    static QString displayName(const ServiceEntity &service);
    // The State column: the run state as Windows wrote it, the status where it gave no state.
    static QString stateText(const ServiceEntity &service);
    static QString sortText(const ServiceEntity &service, int column);
    static PromptConfirmation removalConfirmation(const ServiceEntity &service);
    static QString countText(std::size_t shown, std::size_t stored);

    ServicesController *controller() const { return _controller; }
    bool hidesMicrosoft() const;

    FilterChip *hideMicrosoftChip() const { return _hideMicrosoftChip; }
    QPushButton *refreshButton() const { return _refresh; }
    QPushButton *openServicesButton() const { return _openServices; }

    // --- what the user's gestures do
    void refresh();
    void selectServiceAt(int row) { selectAt(row); }
    void onActionSelected(const QString &value, const ServicePtr &service);
    void runControl(Control operation, const ServicePtr &service);
    void setServiceAlwaysIgnore(const ServicePtr &service, bool flag);
    void submitNote(const ServicePtr &service, const QString &text);
    void confirmAndRemoveService(const ServicePtr &service);
    void showServiceProperties(const ServicePtr &service);
    // The properties dialog's callbacks: none for success or the text for the dialog to show.
    // A start type change sets no busy; a control does.
    static QCoro::Task<properties_kit::Answer> startTypeFromDialog(QPointer<ServicesPage> page, ServicePtr service,
                                                                   QString startType);
    static QCoro::Task<properties_kit::Answer> runPropertiesServiceControl(QPointer<ServicesPage> page,
                                                                           ServicePtr service, QString action);
    // A control from the dialog: busy while it runs; an error it raises is shown in the message
    // bar and passed on to the dialog.
    static QCoro::Task<properties_kit::Answer> controlFromDialog(QPointer<ServicesPage> page, Control operation,
                                                                 ServicePtr service);

    // The one input of new rows: the engine's list after a collection.
    void populateServiceTableCallback(const List &services) { onRowsUpdated(services); }

private:
    void consumePendingOpenItem();
    void rebuild() override;
    void showRowMenu(const ServicePtr &service, const QPoint &globalPosition) override;
    void setHideMicrosoft(bool hide);
    // An error the controller raised instead of answering: reported as uncaught, and shown.
    void reportControlError(const std::exception_ptr &error);
    QWidget *makePropertiesDialog(const ServicePtr &service);
    QPixmap serviceIcon();
    ServiceRow rowOf(const ServicePtr &service) const;
    QWidget *buildToolbar();

    Context _context;
    ServicesController *_controller = nullptr;
    KeyedTableModel<ServiceRow> *_model = nullptr;
    FilterChip *_hideMicrosoftChip = nullptr;
    QPushButton *_refresh = nullptr;
    QPushButton *_openServices = nullptr;
    QPixmap _icon;
    QColor _iconColour, _iconSurface;
    // Every keystroke builds the rows again; the times are formatted once.
    mutable first_detected::Texts _detectedTexts;
};
