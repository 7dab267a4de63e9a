#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

#include <QCoro/QCoroSignal>

#include <deque>
#include <stdexcept>

#include "controllers/common/notification_action_bridge.h"
#include "controllers/common/window_broker.h"
#include "models/common/notification_item.h"
#include "models/environmentvariables/environment_variable_entity.h"
#include "models/os/desktop_actions.h"
#include "models/scheduledtasks/scheduled_task_entity.h"
#include "models/services/service_entity.h"
#include "models/startup/startup_entity.h"
#include "support/task_outcome.h"
#include "support/test_support.h"
#include "support/test_items.h"
#include "views/app_theme.h"
#include "views/widgets/alert_glyph.h"
#include "views/widgets/alert_window_factory.h"
#include "views/widgets/help_button.h"
#include "views/widgets/notification_dialog.h"

using Json = nlohmann::ordered_json;
using Alert = std::shared_ptr<NotificationItem>;
Q_DECLARE_METATYPE(Alert)

namespace {

Alert record(SourceTypeEnum kind, EventType event, std::shared_ptr<BaseAppItem> live,
             std::shared_ptr<BaseAppItem> stored = {})
{
    auto alert = std::make_shared<NotificationItem>(event, std::move(live), kind);
    alert->storedItem = std::move(stored);
    alert->changeDescription = QStringLiteral("changed");
    return alert;
}

std::shared_ptr<StartupEntity> startupItem(const QString &name, const QString &command = "C:\\Tools\\agent.exe --tray")
{
    return items::userRunEntry(name, command);
}

Alert newStartup(const QString &name = QStringLiteral("Agent"), const QString &note = {})
{
    auto item = startupItem(name);
    item->userNote = note;
    return record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_CREATE, item);
}

std::shared_ptr<ServiceEntity> serviceItem()
{
    const QString path = QStringLiteral("C:\\Agent\\svc.exe -k");
    return items::service(QStringLiteral("AgentSvc"))
        .caption(QStringLiteral("Agent Service"))
        .startMode(QStringLiteral("Manual"))
        .pathName(path)
        .shownPath(path);
}

std::shared_ptr<ScheduledTaskEntity> taskItem(const QString &fullPath = {})
{
    return items::task(QStringLiteral("\\Vendor\\Updater"))
        .command(QStringLiteral("C:\\Vendor\\update.exe"))
        .fullPath(fullPath);
}

std::shared_ptr<EnvironmentVariableEntity> variableItem(const QString &value = QStringLiteral("s3cr3t-value"))
{
    return items::variable(QStringLiteral("User"), QStringLiteral("API TOKEN"), value);
}

// Plays the main window: records every call and answers from a script, optionally holding the
// answer until the test releases it.
class MainWindowStandIn : public QObject {
    Q_OBJECT
public:
    explicit MainWindowStandIn(WindowBroker &broker)
    {
        broker.mainChannel().setMethodHandler([this](WindowMessage message) { return answer(this, message); });
    }

    QList<WindowMessage> calls;
    std::deque<QString> replies; // empty: {"status": "close"}
    bool holdReplies = false;
    bool failNext = false;

    Json lastArguments() const { return Json::parse(calls.last().arguments.toStdString()); }
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    static QCoro::Task<QString> answer(QPointer<MainWindowStandIn> self, WindowMessage message)
    {
        self->calls.append(message);
        if (self->holdReplies)
            co_await qCoro(self.data(), &MainWindowStandIn::released);
        if (std::exchange(self->failNext, false))
            throw std::runtime_error("decision handler crashed");
        if (self->replies.empty())
            co_return NotificationActionBridge::toText(NotificationActionBridge::buildCloseResult());
        QString reply = self->replies.front();
        self->replies.pop_front();
        co_return reply;
    }
};

QString nextReply(const NotificationItem &alert)
{
    return NotificationActionBridge::toText(NotificationActionBridge::buildNextResult(alert));
}

// Geometry as Qt knows it, on a work area tall enough for every alert.
std::optional<os::WindowsWindowGeometry> tallWorkArea(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    return os::WindowsWindowGeometry{frame.x(), frame.y(), frame.width(), frame.height(), window.height(), 0, 2000};
}

struct Fixture {
    ScopedSimRoot root;
    WindowBroker broker;
    MainWindowStandIn main{broker};
    AlertWindowOptions options;
    QStringList searched;
    QStringList opened;
    QStringList explored;
    int geometryReads = 0;
    std::function<std::optional<os::WindowsWindowGeometry>(const QWidget &)> geometry = tallWorkArea;

    Fixture()
    {
        options.systemPrefersDark = [] { return false; };
        auto &p = options.platform;
        p.readGeometry = [this](const QWidget &window) {
            ++geometryReads;
            return geometry(window);
        };
        p.searchOnline = [this](const QString &text) { searched.append(text); };
        p.openUrl = [this](const QString &address) { opened.append(address); };
        p.openPathInExplorer = [this](const QString &path) { explored.append(path); };
        p.pathExists = [](const QString &path) { return !path.contains(QStringLiteral("missing")); };
        registerAlertWindowFactory(broker, options);
    }

    // As the engine opens an alert window: created hidden, titled, given its first frame.
    WindowId open(const NotificationItem &alert)
    {
        auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(alert)));
        if (!created->value)
            return -1;
        const WindowId id = *created->value;
        runTask(broker.setTitle(id, NotificationDialog::windowTitleText));
        runTask(broker.setFrame(id, QRectF(1000, 100, 500, 920)));
        return id;
    }

    static NotificationDialog *dialog(WindowId id)
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<NotificationDialog *>(widget); dialog && dialog->windowId() == id)
                return dialog;
        }
        return nullptr;
    }

    template <typename T = QPushButton> static T *find(WindowId id, const QString &name)
    {
        NotificationDialog *window = dialog(id);
        return window ? window->findChild<T *>(name) : nullptr;
    }
};

// Counts the times a window is put on screen.
class ShowCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++count;
        return false;
    }
};

bool visibleAndEnabled(QWidget *widget)
{
    return widget && widget->isVisibleTo(widget->window()) && widget->isEnabled();
}

// A new startup program whose command fills many lines.
Alert tallStartup()
{
    return record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_CREATE,
                  startupItem(QStringLiteral("Long"), QStringLiteral("C:\\Tools\\long.exe ") + QString(2000, u'x')));
}

// The height a window gets when it opens with this alert alone; -1 when it never shows.
int freshHeight(const NotificationItem &alert)
{
    Fixture f;
    NotificationDialog *window = Fixture::dialog(f.open(alert));
    if (!window || !QTest::qWaitFor([window] { return window->isVisible(); }))
        return -1;
    return window->height();
}

// The controls Tab reaches from the window's start, in order.
QList<QWidget *> tabStops(QWidget *window)
{
    QList<QWidget *> stops;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled())
            stops << w;
    }
    return stops;
}

} // namespace

class TestNotificationDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsItselfOnceFittedToItsContent();
    void decisionReachesTheMainWindow_data();
    void decisionReachesTheMainWindow();
    void showsThatTheDecisionIsOnItsWay();
    void showsTheNextAlertInTheSameWindow();
    void repliesThatCloseTheWindow_data();
    void repliesThatCloseTheWindow();
    void failedDecisionKeepsTheAlert_data();
    void failedDecisionKeepsTheAlert();
    void appliedDecisionNeverComesBack_data();
    void appliedDecisionNeverComesBack();
    void rejectIsOfferedExceptForDeletions_data();
    void rejectIsOfferedExceptForDeletions();
    void rejectConfirmationRefitsTheWindow();
    void itemTextsAreNeverRichText();
    void webSearchNeverSendsAVariableValue();
    void pathActions();
    void quotesAroundThePathAreDropped_data();
    void quotesAroundThePathAreDropped();
    void windowThatIsNeverFoundIsShownAfterTheRetries();
    void closingWithTheTitleBarSendsNothing();
    void browserFailuresShowInTheBanner_data();
    void browserFailuresShowInTheBanner();
    void malformedStartIsRefused();
    void everyAlertInTheQueueIsFittedAnew();
    void keyboardDrivesTheDecisions();
    void tabOrderFollowsTheScreen();
    void fieldsAreNamedByTheirCaptions();
    void focusedButtonsShowTheAccentRing();
    void buttonsShowHoverAndPressed_data();
    void buttonsShowHoverAndPressed();
    void styleOutlivesAFocusedWindowsTeardown();
};

void TestNotificationDialog::showsItselfOnceFittedToItsContent()
{
    Fixture f;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(window->isVisible());

    // The bottom edge stays where the engine put it; the height is the content's own.
    QCOMPARE(window->geometry().bottom(), 100 + 920 - 1);
    QCOMPARE(window->width(), 500);
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("alertScroll"));
    QVERIFY(scroll);
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QWidget *content = scroll->widget();
    QCOMPARE(window->height(), content->layout()->totalHeightForWidth(scroll->viewport()->width()));
    QCOMPARE(window->windowTitle(), QStringLiteral("Quorvane ALERT"));
}

void TestNotificationDialog::decisionReachesTheMainWindow_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("accept") << "accept";
    QTest::newRow("reject through its confirmation") << "reject";
    QTest::newRow("always ignore") << "alwaysIgnore";
}

void TestNotificationDialog::decisionReachesTheMainWindow()
{
    QFETCH(QString, action);
    Fixture f;
    const Alert alert = newStartup(QStringLiteral("Agent"), QStringLiteral("old note"));
    const WindowId id = f.open(*alert);
    QTRY_VERIFY(Fixture::dialog(id)->isVisible());

    auto *notes = Fixture::find<QPlainTextEdit>(id, QStringLiteral("noteField"));
    QCOMPARE(notes->toPlainText(), QStringLiteral("old note"));
    notes->setPlainText(QStringLiteral("checked by me"));
    if (action == QLatin1String("accept")) {
        QTest::mouseClick(Fixture::find(id, QStringLiteral("acceptButton")), Qt::LeftButton);
    } else if (action == QLatin1String("alwaysIgnore")) {
        QTest::mouseClick(Fixture::find(id, QStringLiteral("alwaysIgnoreButton")), Qt::LeftButton);
    } else {
        QTest::mouseClick(Fixture::find(id, QStringLiteral("rejectButton")), Qt::LeftButton);
        QVERIFY(f.main.calls.isEmpty());
        QTest::mouseClick(Fixture::find(id, QStringLiteral("confirmRejectButton")), Qt::LeftButton);
    }

    QTRY_COMPARE(f.main.calls.size(), 1);
    QCOMPARE(f.main.calls.first().method, QStringLiteral("notificationAction"));
    QCOMPARE(f.main.calls.first().sender, id);
    const Json arguments = f.main.lastArguments();
    QCOMPARE(QString::fromStdString(arguments.at("action").get<std::string>()), action);
    QCOMPARE(arguments.at("notification"), alert->toJson());
    QCOMPARE(QString::fromStdString(arguments.at("userNotes").get<std::string>()), QStringLiteral("checked by me"));
    // {"status": "close"} closes the window.
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::showsThatTheDecisionIsOnItsWay()
{
    Fixture f;
    f.main.holdReplies = true;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());

    window->handleAccept();
    window->handleAccept();
    window->handleAlwaysIgnore();
    // In sight, saying what it waits for (an elevated reject may wait minutes on the consent prompt).
    QVERIFY(window->isVisible());
    QVERIFY(window->isSending());
    QVERIFY(Fixture::find<QLabel>(id, QStringLiteral("progressBanner"))->isVisible());
    for (const char *name : {"acceptButton", "rejectButton", "alwaysIgnoreButton", "searchNameLink"})
        QVERIFY2(!Fixture::find(id, QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(!window->findChild<AlertHelpButton *>()->isEnabled());
    // Nothing takes it away nor lets a second decision through while the decision waits.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(window->isVisible());
    QVERIFY(Fixture::find<QLabel>(id, QStringLiteral("progressBanner"))->isVisible());
    QCOMPARE(f.main.calls.size(), 1);

    f.main.release();
    QTRY_VERIFY(!f.broker.isOpen(id));
    QCOMPARE(f.main.calls.size(), 1);
}

void TestNotificationDialog::showsTheNextAlertInTheSameWindow()
{
    Fixture f;
    auto next = record(SourceTypeEnum::service, EventType::ENTRY_MODIFY, serviceItem(), serviceItem());
    next->sourceItem->userNote = QStringLiteral("service note");
    f.main.replies.push_back(nextReply(*next));
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    window->handleShowRejectOkCancel();
    window->handleRejectOkButton();

    QTRY_COMPARE(window->notificationItem().sourceType, SourceTypeEnum::service);
    QVERIFY(f.broker.isOpen(id));
    QTRY_VERIFY(window->isVisible());
    QVERIFY(!window->isSending());
    QVERIFY(!window->isConfirmingReject());
    QCOMPARE(window->rejectQuestion(), QString());
    QCOMPARE(Fixture::find<QLabel>(id, QStringLiteral("summaryText"))->text(), next->getSummaryText());
    QCOMPARE(Fixture::find<QPlainTextEdit>(id, QStringLiteral("noteField"))->toPlainText(),
             QStringLiteral("service note"));
    QVERIFY(visibleAndEnabled(Fixture::find(id, QStringLiteral("acceptButton"))));

    // The next decision is about the alert now on screen.
    window->handleAccept();
    QTRY_COMPARE(f.main.calls.size(), 2);
    QCOMPARE(f.main.lastArguments().at("notification"), next->toJson());
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::repliesThatCloseTheWindow_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("close") << R"({"status":"close"})";
    QTest::newRow("ignored") << "ignored";
    QTest::newRow("no value") << "";
    QTest::newRow("next without a record map") << R"({"status":"next","notification":"text"})";
    QTest::newRow("another status") << R"({"status":"later"})";
}

void TestNotificationDialog::repliesThatCloseTheWindow()
{
    QFETCH(QString, reply);
    Fixture f;
    f.main.replies.push_back(reply);
    const WindowId id = f.open(*newStartup());
    QTRY_VERIFY(Fixture::dialog(id)->isVisible());
    Fixture::dialog(id)->handleAccept();
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::failedDecisionKeepsTheAlert_data()
{
    QTest::addColumn<bool>("handlerCrashes");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("banner");
    QTest::newRow("error reply") << false << "error: invalid arguments"
                                 << "Error: Agent\n\nException: invalid arguments";
    QTest::newRow("the message could not be carried")
        << true << ""
        << "Error: Agent\n\nwindow 0 failed to answer: decision handler crashed";
}

void TestNotificationDialog::failedDecisionKeepsTheAlert()
{
    QFETCH(bool, handlerCrashes);
    QFETCH(QString, reply);
    QFETCH(QString, banner);
    Fixture f;
    f.main.failNext = handlerCrashes;
    if (!handlerCrashes)
        f.main.replies.push_back(reply);
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    const int shownHeight = window->height();
    window->handleAccept();

    QTRY_VERIFY(window->errorText().has_value());
    QCOMPARE(*window->errorText(), banner);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(f.broker.isOpen(id));
    auto *errorBanner = Fixture::find<QLabel>(id, QStringLiteral("errorBanner"));
    QVERIFY(errorBanner->isVisible());
    QCOMPARE(errorBanner->text(), banner);
    QVERIFY(!Fixture::find<QLabel>(id, QStringLiteral("progressBanner"))->isVisible());
    // Fitted again for the banner.
    QTRY_VERIFY(window->height() > shownHeight);
    QVERIFY(visibleAndEnabled(Fixture::find(id, QStringLiteral("acceptButton"))));

    // The user may decide again; the next decision clears the banner.
    window->handleAlwaysIgnore();
    QVERIFY(!window->errorText().has_value());
    QTRY_COMPARE(f.main.calls.size(), 2);
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::appliedDecisionNeverComesBack_data()
{
    QTest::addColumn<bool>("closeFails");
    QTest::addColumn<QString>("reply");
    Json malformed = newStartup()->toJson();
    malformed.erase("sourceType");
    QTest::newRow("the next record cannot be read")
        << false << NotificationActionBridge::toText(NotificationActionBridge::buildNextResult(malformed));
    QTest::newRow("closing fails") << true << R"({"status":"close"})";
    QTest::newRow("the next record cannot be read and closing fails")
        << true << NotificationActionBridge::toText(NotificationActionBridge::buildNextResult(malformed));
}

void TestNotificationDialog::appliedDecisionNeverComesBack()
{
    QFETCH(bool, closeFails);
    QFETCH(QString, reply);
    ScopedSimRoot root;
    WindowBroker broker;
    MainWindowStandIn main(broker);
    main.replies.push_back(reply);
    AlertWindowOptions options;
    options.systemPrefersDark = [] { return false; };
    options.platform.readGeometry = tallWorkArea;
    int closeCalls = 0;
    if (closeFails)
        options.platform.closeWindow = [&closeCalls] {
            ++closeCalls;
            throw std::runtime_error("the window facility refused to close");
        };
    registerAlertWindowFactory(broker, options);

    const auto created = runTask(broker.createWindow(NotificationActionBridge::windowArgumentText(*newStartup())));
    const WindowId id = created->value.value();
    runTask(broker.setFrame(id, QRectF(1000, 100, 500, 920)));
    QPointer<NotificationDialog> window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    ShowCounter shows;
    window->installEventFilter(&shows);

    window->handleAccept();
    QVERIFY(window->isSending());
    // Nothing of the window is left for a second decision: it is gone from the facility.
    QTRY_VERIFY(!broker.isOpen(id));
    QTRY_VERIFY(window.isNull());
    QCOMPARE(main.calls.size(), 1);
    QCOMPARE(closeCalls, closeFails ? 1 : 0);
    QCOMPARE(shows.count, 0);
}

void TestNotificationDialog::rejectIsOfferedExceptForDeletions_data()
{
    QTest::addColumn<Alert>("alert");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("consequence");
    const QString appConsequence =
        QStringLiteral("This will not alter or remove the application itself. Admin access may be required.");
    const QString envConsequence =
        QStringLiteral("This will alter Windows System Properties \u2192 Environment Variables");
    QTest::newRow("new startup program") << newStartup() << true << "Remove this Startup App?" << appConsequence;
    QTest::newRow("changed service") << record(SourceTypeEnum::service, EventType::ENTRY_MODIFY, serviceItem(),
                                               serviceItem())
                                     << true << "Revert the change to this Service?" << appConsequence;
    QTest::newRow("deleted environment variable")
        << record(SourceTypeEnum::ENVIRONMENT_VARIABLE, EventType::ENTRY_DELETE, variableItem()) << true
        << "Revert the change to this Environment?" << envConsequence;
    auto storeTask = startupItem(QStringLiteral("Store App"));
    storeTask->startupType = QStringLiteral("Store");
    QTest::newRow("new Store startup task")
        << record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_CREATE, storeTask) << true
        << "Disable this Startup App?"
        << "A Store app's startup task cannot be removed; it will be disabled. This will not alter or remove the "
           "application itself.";
    QTest::newRow("Run value with a changed command")
        << record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_MODIFY, startupItem("Agent", "C:\\evil.exe"),
                  startupItem("Agent"))
        << true << "Revert the change to this Startup App?" << appConsequence;
    auto shortcut = startupItem(QStringLiteral("Agent.lnk"), QStringLiteral("C:\\evil.exe"));
    auto storedShortcut = startupItem(QStringLiteral("Agent.lnk"));
    shortcut->startupType = storedShortcut->startupType = QStringLiteral("Folder");
    QTest::newRow("shortcut with a changed target")
        << record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_MODIFY, shortcut, storedShortcut) << true
        << "Restore the enabled state of this Startup App?"
        << "Its changed command cannot be restored and will stay in Windows. Admin access may be required.";
    QTest::newRow("deleted service") << record(SourceTypeEnum::service, EventType::ENTRY_DELETE, serviceItem()) << false
                                     << ""
                                     << "";
    QTest::newRow("deleted task") << record(SourceTypeEnum::SCHEDULED_TASK, EventType::ENTRY_DELETE, taskItem())
                                  << false << ""
                                  << "";
    QTest::newRow("deleted startup program")
        << record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_DELETE, startupItem("Agent")) << false << ""
        << "";
}

void TestNotificationDialog::rejectIsOfferedExceptForDeletions()
{
    QFETCH(Alert, alert);
    QFETCH(bool, offered);
    QFETCH(QString, question);
    QFETCH(QString, consequence);
    Fixture f;
    const WindowId id = f.open(*alert);
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(visibleAndEnabled(Fixture::find(id, QStringLiteral("acceptButton"))));
    QVERIFY(visibleAndEnabled(Fixture::find(id, QStringLiteral("alwaysIgnoreButton"))));
    QCOMPARE(visibleAndEnabled(Fixture::find(id, QStringLiteral("rejectButton"))), offered);
    if (!offered)
        return;

    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(Fixture::find(id, QStringLiteral("rejectButton")), Qt::LeftButton);
        QVERIFY(window->isConfirmingReject());
        QCOMPARE(Fixture::find<QLabel>(id, QStringLiteral("rejectQuestion"))->text(), question);
        QCOMPARE(Fixture::find<QLabel>(id, QStringLiteral("rejectConsequence"))->text(), consequence);
        QVERIFY(!Fixture::find(id, QStringLiteral("acceptButton"))->isVisible());
        QVERIFY(!Fixture::find(id, QStringLiteral("searchNameLink"))->isVisible());
        QTest::mouseClick(Fixture::find(id, QStringLiteral("cancelRejectButton")), Qt::LeftButton);
        QVERIFY(!window->isConfirmingReject());
        QVERIFY(visibleAndEnabled(Fixture::find(id, QStringLiteral("acceptButton"))));
    }
    QVERIFY(f.main.calls.isEmpty());
}

void TestNotificationDialog::rejectConfirmationRefitsTheWindow()
{
    Fixture f;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    const QRect shown = window->geometry();

    // The confirmation replaces the three stacked buttons: the top edge moves, the bottom stays.
    window->handleShowRejectOkCancel();
    QTRY_VERIFY(window->geometry().top() != shown.top());
    QCOMPARE(window->geometry().bottom(), shown.bottom());
    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("alertScroll"));
    QCOMPARE(window->height(), scroll->widget()->layout()->totalHeightForWidth(scroll->viewport()->width()));

    window->handleRejectCancelButton();
    QTRY_COMPARE(window->geometry(), shown);
}

void TestNotificationDialog::itemTextsAreNeverRichText()
{
    Fixture f;
    const QString markup = QStringLiteral("<b>Agent</b><img src=\"https://attacker.example/p.png\">");
    auto item = startupItem(markup, QStringLiteral("<i>C:\\Tools\\agent.exe</i>"));
    item->userNote = QStringLiteral("<h1>note</h1>");
    const Alert alert = record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_MODIFY, item,
                               startupItem(markup, QStringLiteral("<i>C:\\Tools\\old.exe</i>")));
    alert->changeDescription = QStringLiteral("<a href=\"https://attacker.example\">x</a>");
    const WindowId id = f.open(*alert);
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());

    for (QLabel *label : window->findChildren<QLabel *>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + ": " + label->text()));
    QCOMPARE(Fixture::find<SelectableTextView>(id, QStringLiteral("nameText"))->toPlainText(), markup);
    QCOMPARE(Fixture::find<SelectableTextView>(id, QStringLiteral("changeCardAfter"))->toPlainText(),
             QStringLiteral("<i>C:\\Tools\\agent.exe</i>"));
    QCOMPARE(Fixture::find<QPlainTextEdit>(id, QStringLiteral("noteField"))->toPlainText(),
             QStringLiteral("<h1>note</h1>"));

    // An error banner quoting the name stays plain too.
    f.main.replies.push_back(QStringLiteral("error: <b>boom</b>"));
    window->handleAccept();
    QTRY_VERIFY(window->errorText().has_value());
    QCOMPARE(Fixture::find<QLabel>(id, QStringLiteral("errorBanner"))->textFormat(), Qt::PlainText);
}

void TestNotificationDialog::webSearchNeverSendsAVariableValue()
{
    {
        Fixture f;
        const Alert variable =
            record(SourceTypeEnum::ENVIRONMENT_VARIABLE, EventType::ENTRY_MODIFY,
                   variableItem(QStringLiteral("new-secret")), variableItem(QStringLiteral("old-secret")));
        const WindowId id = f.open(*variable);
        QTRY_VERIFY(Fixture::dialog(id)->isVisible());
        QVERIFY(!Fixture::find(id, QStringLiteral("searchPathLink"))->isVisible());
        QTest::mouseClick(Fixture::find(id, QStringLiteral("searchNameLink")), Qt::LeftButton);
        QCOMPARE(f.searched, QStringList{QStringLiteral("Environment+API+TOKEN")});
        QVERIFY(!Fixture::dialog(id)->onlineSearchText(QStringLiteral("Path")));
    }

    // Other items search by name and by path.
    Fixture g;
    const Alert startup = newStartup();
    const WindowId other = g.open(*startup);
    QTRY_VERIFY(Fixture::dialog(other)->isVisible());
    QTest::mouseClick(Fixture::find(other, QStringLiteral("searchNameLink")), Qt::LeftButton);
    QTest::mouseClick(Fixture::find(other, QStringLiteral("searchPathLink")), Qt::LeftButton);
    QCOMPARE(g.searched, (QStringList{startup->getOnlineSearchText(QStringLiteral("Name")),
                                      startup->getOnlineSearchText(QStringLiteral("Path"))}));
}

void TestNotificationDialog::pathActions()
{
    Fixture f;
    const WindowId startup = f.open(*newStartup());
    QTRY_VERIFY(Fixture::dialog(startup)->isVisible());
    QTest::mouseClick(Fixture::find(startup, QStringLiteral("openPathButton")), Qt::LeftButton);
    QCOMPARE(f.explored, QStringList{QStringLiteral("C:\\Tools\\agent.exe")});
    QTest::mouseClick(Fixture::find(startup, QStringLiteral("copyPathButton")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("C:\\Tools\\agent.exe --tray"));
    QVERIFY(Fixture::find<QLabel>(startup, QStringLiteral("messageBar"))->isVisible());

    const WindowId missing = f.open(*record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_CREATE,
                                            startupItem("Gone", "C:\\missing\\gone.exe")));
    QTRY_VERIFY(Fixture::dialog(missing)->isVisible());
    QTest::mouseClick(Fixture::find(missing, QStringLiteral("openPathButton")), Qt::LeftButton);
    QCOMPARE(Fixture::dialog(missing)->errorText().value_or(QString()),
             QStringLiteral("Failed to open path\n\nException: Path not found:\nC:\\missing\\gone.exe"));
    QCOMPARE(f.explored.size(), 1);

    // Nothing to open or copy.
    const WindowId variable =
        f.open(*record(SourceTypeEnum::ENVIRONMENT_VARIABLE, EventType::ENTRY_CREATE, variableItem()));
    const WindowId task = f.open(*record(SourceTypeEnum::SCHEDULED_TASK, EventType::ENTRY_CREATE, taskItem("  ")));
    const WindowId blank =
        f.open(*record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_CREATE, startupItem("Empty", QString())));
    QTRY_VERIFY(Fixture::dialog(blank)->isVisible());
    QVERIFY(!Fixture::find(variable, QStringLiteral("openPathButton"))->isEnabled());
    QCOMPARE(Fixture::find<QLabel>(variable, QStringLiteral("pathFieldLabel"))->text(), QStringLiteral("Value"));
    QVERIFY(!Fixture::find(task, QStringLiteral("openPathButton"))->isEnabled());
    QVERIFY(Fixture::find(task, QStringLiteral("copyPathButton"))->isEnabled());
    QVERIFY(!Fixture::find(blank, QStringLiteral("copyPathButton"))->isEnabled());
    QCOMPARE(Fixture::find<SelectableTextView>(blank, QStringLiteral("pathText"))->toPlainText(),
             QStringLiteral("\u2014"));
}

void TestNotificationDialog::quotesAroundThePathAreDropped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("quoted path") << " \"C:\\A B\\a.exe\" "
                                 << "C:\\A B\\a.exe";
    QTest::newRow("blanks inside the quotes") << "\" C:\\a.exe \""
                                              << "C:\\a.exe";
    QTest::newRow("a lone quote stays") << "\""
                                        << "\"";
    QTest::newRow("quoted program with arguments stays") << "\"C:\\a.exe\" -x"
                                                         << "\"C:\\a.exe\" -x";
    QTest::newRow("two quotes give nothing") << "\"\""
                                             << "";
}

void TestNotificationDialog::quotesAroundThePathAreDropped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(NotificationDialog::removeSurroundingQuotes(text), shown);
}

void TestNotificationDialog::windowThatIsNeverFoundIsShownAfterTheRetries()
{
    Fixture f;
    f.geometry = [](const QWidget &) { return std::optional<os::WindowsWindowGeometry>(); };
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(f.geometryReads, 31);
    QCOMPARE(window->geometry(), QRect(1000, 100, 500, 920));
}

void TestNotificationDialog::closingWithTheTitleBarSendsNothing()
{
    Fixture f;
    const WindowId id = f.open(*newStartup());
    QPointer<NotificationDialog> window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    QVERIFY(window->close());
    QTRY_VERIFY(!f.broker.isOpen(id));
    QTRY_VERIFY(window.isNull());
    QVERIFY(f.main.calls.isEmpty());
}

void TestNotificationDialog::browserFailuresShowInTheBanner_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("help button") << "helpButton";
    QTest::newRow("search name") << "searchNameLink";
    QTest::newRow("search path") << "searchPathLink";
}

void TestNotificationDialog::browserFailuresShowInTheBanner()
{
    QFETCH(QString, control);
    Fixture f;
    const auto refuse = [](const QString &) { throw os::DesktopActionError(QStringLiteral("no browser")); };
    f.options.platform.openUrl = refuse;
    f.options.platform.searchOnline = refuse;
    registerAlertWindowFactory(f.broker, f.options);
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    QTest::mouseClick(Fixture::find<QAbstractButton>(id, control), Qt::LeftButton);
    QCOMPARE(window->errorText().value_or(QString()), QStringLiteral("Failed to open browser\n\nno browser"));
    QTRY_VERIFY(Fixture::find<QLabel>(id, QStringLiteral("errorBanner"))->isVisible());
    QVERIFY(f.main.calls.isEmpty());
}

void TestNotificationDialog::malformedStartIsRefused()
{
    Fixture f;
    const auto created = runTask(f.broker.createWindow(QStringLiteral(R"({"notification":{"sourceType":"nope"}})")));
    QVERIFY(created->failed());
    QVERIFY(f.broker.openSubWindowIds().isEmpty());
}

void TestNotificationDialog::everyAlertInTheQueueIsFittedAnew()
{
    const Alert shortAlert = newStartup();
    const Alert tall = tallStartup();
    const Alert deleted = record(SourceTypeEnum::STARTUP_APPLICATION, EventType::ENTRY_DELETE, startupItem("Gone"));
    const QList<Alert> queue{shortAlert, tall, deleted, newStartup(QStringLiteral("Other"))};
    QList<int> fresh;
    for (const Alert &alert : queue)
        fresh << freshHeight(*alert);
    QVERIFY(!fresh.contains(-1));
    QVERIFY(fresh[1] > fresh[0] + 100);

    Fixture f;
    for (qsizetype i = 1; i < queue.size(); ++i)
        f.main.replies.push_back(nextReply(*queue[i]));
    const WindowId id = f.open(*queue[0]);
    NotificationDialog *window = Fixture::dialog(id);
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const QString name = queue[i]->notificationName;
        QTRY_VERIFY(window->isVisible() && window->notificationItem().notificationName == name);
        // Each alert gets the height a window of its own would get, whatever came before it.
        QTRY_COMPARE(window->height(), fresh[i]);
        window->handleAccept();
    }
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::keyboardDrivesTheDecisions()
{
    Fixture f;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    auto *reject = Fixture::find(id, QStringLiteral("rejectButton"));
    auto *confirm = Fixture::find(id, QStringLiteral("confirmRejectButton"));
    auto *cancel = Fixture::find(id, QStringLiteral("cancelRejectButton"));
    auto *notes = Fixture::find<QPlainTextEdit>(id, QStringLiteral("noteField"));

    // Return presses the focused button; the focus follows the button that takes its place.
    reject->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reject, Qt::Key_Return);
    QVERIFY(window->isConfirmingReject());
    QCOMPARE(window->focusWidget(), confirm);
    // Escape calls the confirmation off and gives the focus back.
    QTest::keyClick(confirm, Qt::Key_Escape);
    QVERIFY(!window->isConfirmingReject());
    QCOMPARE(window->focusWidget(), reject);
    // Enter on the keypad too, and "Cancel" pressed by key.
    QTest::keyClick(reject, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(window->isConfirmingReject());
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Return);
    QVERIFY(!window->isConfirmingReject());
    QCOMPARE(window->focusWidget(), reject);
    // Escape with no confirmation showing decides nothing.
    QTest::keyClick(reject, Qt::Key_Escape);
    QVERIFY(window->isVisible());

    // Return in the notes field is a new line, never a decision.
    notes->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(notes, QStringLiteral("first"));
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("second"));
    QCOMPARE(notes->toPlainText(), QStringLiteral("first\nsecond"));
    QVERIFY(f.main.calls.isEmpty());

    auto *accept = Fixture::find(id, QStringLiteral("acceptButton"));
    accept->setFocus(Qt::TabFocusReason);
    QTest::keyClick(accept, Qt::Key_Return);
    QTRY_COMPARE(f.main.calls.size(), 1);
    QCOMPARE(f.main.lastArguments().at("action"), "accept");
    QCOMPARE(f.main.lastArguments().at("userNotes"), "first\nsecond");
    QTRY_VERIFY(!f.broker.isOpen(id));
}

void TestNotificationDialog::tabOrderFollowsTheScreen()
{
    Fixture f;
    f.main.replies.push_back(
        nextReply(*record(SourceTypeEnum::service, EventType::ENTRY_MODIFY, serviceItem(), serviceItem())));
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    const QStringList expected{"feedbackButton", "helpButton",        "copyPathButton", "openPathButton",
                               "noteField",      "searchNameLink",    "searchPathLink", "acceptButton",
                               "rejectButton",   "alwaysIgnoreButton"};
    for (int alert = 0; alert < 2; ++alert) {
        QTRY_VERIFY(window->isVisible());
        const QList<QWidget *> stops = tabStops(window);
        QStringList names;
        int lastTop = -1;
        for (QWidget *stop : stops) {
            names << stop->objectName();
            const int top = stop->mapTo(window, QPoint(0, 0)).y();
            QVERIFY2(top >= lastTop,
                     qPrintable(stop->objectName() + QStringLiteral(" comes before a control above it")));
            lastTop = top;
        }
        // The rebuilt header and name card of the next alert keep their places.
        QCOMPARE(names, expected);
        window->handleAccept();
        QTRY_COMPARE(window->notificationItem().sourceType, SourceTypeEnum::service);
    }
}

void TestNotificationDialog::fieldsAreNamedByTheirCaptions()
{
    Fixture f;
    const WindowId startup = f.open(*newStartup());
    const WindowId variable =
        f.open(*record(SourceTypeEnum::ENVIRONMENT_VARIABLE, EventType::ENTRY_CREATE, variableItem()));
    QTRY_VERIFY(Fixture::dialog(variable)->isVisible());

    QAccessibleInterface *notes =
        QAccessible::queryAccessibleInterface(Fixture::find<QPlainTextEdit>(startup, QStringLiteral("noteField")));
    QVERIFY(notes);
    QCOMPARE(notes->text(QAccessible::Name), QStringLiteral("Notes"));
    QVERIFY(notes->state().editable);

    const QList<std::tuple<WindowId, QString, QString>> texts{
        {startup, QStringLiteral("nameText"), QStringLiteral("Name")},
        {startup, QStringLiteral("pathText"), QStringLiteral("Path")},
        {variable, QStringLiteral("pathText"), QStringLiteral("Value")},
    };
    for (const auto &[id, objectName, caption] : texts) {
        auto *view = Fixture::find<SelectableTextView>(id, objectName);
        QVERIFY(view);
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(view);
        QVERIFY(text);
        QCOMPARE(text->text(QAccessible::Name), caption);
        QCOMPARE(text->text(QAccessible::Value), view->toPlainText());
        QCOMPARE(text->role(), QAccessible::StaticText);
        QVERIFY(text->state().readOnly);
        QVERIFY(!text->state().editable);
    }
    // Every value of the change card is named by its caption too.
    for (SelectableTextView *view : Fixture::dialog(startup)->findChildren<SelectableTextView *>()) {
        QAccessibleInterface *text = QAccessible::queryAccessibleInterface(view);
        QVERIFY2(!view->accessibleName().isEmpty(), qPrintable(view->objectName()));
        QCOMPARE(text->role(), QAccessible::StaticText);
    }
}

void TestNotificationDialog::focusedButtonsShowTheAccentRing()
{
    Fixture f;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    for (const QString &name : {QStringLiteral("acceptButton"), QStringLiteral("alwaysIgnoreButton")}) {
        QPushButton *button = Fixture::find(id, name);
        const QImage plain = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage();
        const qreal r = focused.devicePixelRatio();
        const QPoint edge(int(1 * r), focused.height() / 2);
        const QPoint inside(int(8 * r), focused.height() / 2);
        // A 2-px ring that differs from both the button's unfocused edge and its fill.
        QVERIFY2(focused.pixelColor(edge) != plain.pixelColor(edge), qPrintable(name));
        QVERIFY2(focused.pixelColor(edge) != focused.pixelColor(inside), qPrintable(name));
        QVERIFY2(focused.pixelColor(QPoint(int(1 * r), focused.height() / 2 + 4)) == focused.pixelColor(edge),
                 qPrintable(name));
    }
}

void TestNotificationDialog::buttonsShowHoverAndPressed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("accept") << "acceptButton";
    QTest::newRow("reject") << "rejectButton";
    QTest::newRow("always ignore") << "alwaysIgnoreButton";
    QTest::newRow("copy") << "copyPathButton";
    QTest::newRow("search link") << "searchNameLink";
}

void TestNotificationDialog::buttonsShowHoverAndPressed()
{
    QFETCH(QString, name);
    Fixture f;
    const WindowId id = f.open(*newStartup());
    NotificationDialog *window = Fixture::dialog(id);
    QTRY_VERIFY(window->isVisible());
    QPushButton *button = Fixture::find(id, name);
    QTest::mouseMove(window, QPoint(2, 2));
    const QImage rest = button->grab().toImage();
    QTest::mouseMove(button, button->rect().center());
    QTRY_VERIFY(button->underMouse());
    const QImage hovered = button->grab().toImage();
    QVERIFY(hovered != rest);
    button->setDown(true);
    const QImage pressed = button->grab().toImage();
    button->setDown(false);
    QVERIFY(pressed != hovered);
}

// A widget that asks its style for a hint while it is destroyed, as a focused control does.
class StyleAskingChild : public QWidget {
public:
    using QWidget::QWidget;
    ~StyleAskingChild() override { askedDelay = style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this); }
    static inline int askedDelay = -1;
};

void TestNotificationDialog::styleOutlivesAFocusedWindowsTeardown()
{
    auto *window = new QWidget;
    AppTheme::apply(window, AppTheme::alertTheme(Brightness::dark));
    auto *button = new QPushButton(QStringLiteral("Accept"), window);
    StyleAskingChild::askedDelay = -1;
    new StyleAskingChild(window);
    window->show();
    button->setFocus(Qt::TabFocusReason);
    delete window;
    // The theme's own style answered, alive until the last child had gone.
    QCOMPARE(StyleAskingChild::askedDelay, 400);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TestNotificationDialog)
#include "test_notification_dialog.moc"
