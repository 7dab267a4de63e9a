/*
 * Checks the rules that turn a fresh listing of startup entries, environment variables, services
 * or scheduled tasks into alerts, by comparing it with a store filled beforehand. A typical test
 * fills a store, builds a pending list and a context from it, hands live text or entities to the
 * comparison, and then checks the alert texts and what the store holds. The helpers at the top
 * build listing records column by column, so a row can damage one column and leave the others
 * intact. Several tests also count how often a record is parsed in full, or run a fast path beside
 * a plain one and demand the same answer. Store changes that run as tasks must be waited for
 * before the next comparison.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "controllers/common/change_detection.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/powershell_text.h"
#include "support/await_task.h"
#include "support/engine_test_kit.h"
#include "support/task_outcome.h"
#include "support/test_support.h"

using namespace change_detection;

namespace {

// Built at the first call and kept until the program ends, so the tests that read short lines all
// share one instance.
FakeMonitoredSources &reader()
{
    static FakeMonitoredSources sources;
    return sources;
}

// Takes the short unquoted form, in the order type, name, command, location, enabled flag,
// publisher, identity. In "Registry,App A,C:\\a.exe,HKCU\\Run,True,Vendor,A" the last field, A, is
// the identity that decides which stored entry the line belongs to.
std::shared_ptr<StartupEntity> startupItem(const QString &line)
{
    return reader().readStartupLine(line);
}

// "event:name:description" per alert, in order.
QStringList describe(const std::vector<NotificationItem> &alerts)
{
    // The order of the alerts is kept, so a test that compares this list also fixes the order in
    // which they are raised.
    QStringList texts;
    for (const NotificationItem &alert : alerts)
        texts << event_type::toJsonText(alert.eventType) + QLatin1Char(':') + alert.notificationName +
                     QLatin1Char(':') + alert.changeDescription;
    return texts;
}

// As describe, but without the name, for tests in which the event and the description already tell
// the alerts apart.
QStringList eventsAndTexts(const std::vector<NotificationItem> &alerts)
{
    QStringList texts;
    for (const NotificationItem &alert : alerts)
        texts << event_type::toJsonText(alert.eventType) + QLatin1Char(':') + alert.changeDescription;
    return texts;
}

// A services listing record as the collector prints it: 30 CIM fields, every one quoted, and
// the name's Base64 last (`base64`, when given, in place of the name's own).
// A per-user service template as the CIM listing shows it: its type has no name there.
const QString perUserTemplate = QStringLiteral("CDPUserSvc,Manual,Stopped,OK,Unknown");

// Only three columns carry meaning here: 0 is the name, 7 the start mode and 30 the name's Base64.
// The others get fillers such as "f1". With 30 `fields` the Base64 column falls away, with 12 the
// record is cut off in the middle.
QString listingRecord(const QString &name, const QString &mode, const std::optional<QString> &base64 = {},
                      qsizetype fields = 31)
{
    QStringList quoted;
    for (qsizetype i = 0; i < fields; ++i) {
        QString field = i == 0    ? name
                        : i == 7  ? mode
                        : i == 30 ? base64.value_or(powershell::utf16Base64(name))
                                  : QStringLiteral("f%1").arg(i);
        // A quote inside a field is doubled, as CSV asks. replace() edits `field` itself, which is
        // harmless because it is a local copy.
        quoted << QLatin1Char('"') + field.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    }
    return quoted.join(QLatin1Char(','));
}

// A startup listing record as the collector prints it: seven fields, then the name, location
// and identity as Base64 (`identityBase64`, when given, in place of the identity's own), every
// field quoted; `fields` cuts it short.
QString startupRecord(const QString &identity, const QString &command, const QString &enabled = "True",
                      const std::optional<QString> &identityBase64 = {}, qsizetype fields = 10)
{
    // The name is derived from the identity, so identity A is shown as "App A". The expected alert
    // texts in the rows rely on this.
    const QString name = QStringLiteral("App ") + identity;
    const QString location = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // The name and location columns always agree with their own Base64. Only the identity's Base64
    // can be made to disagree, through `identityBase64`.
    const QStringList all{"Registry",
                          name,
                          command,
                          location,
                          enabled,
                          "Vendor",
                          identity,
                          powershell::utf16Base64(name),
                          powershell::utf16Base64(location),
                          identityBase64.value_or(powershell::utf16Base64(identity))};
    QStringList quoted;
    // mid(0, 7) ends with the plain identity and leaves out the three Base64 columns; mid(0, 6)
    // loses the identity as well. The loop takes each field by value because replace() changes it.
    for (QString field : all.mid(0, fields))
        quoted << QLatin1Char('"') + field.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

// An environment listing record as the collector prints it: scope, name, value, kind and the
// name's Base64 (`nameBase64`, when given, in place of the name's own), every field quoted.
QString variableRecord(const QString &scope, const QString &name, const QString &value,
                       const std::optional<QString> &nameBase64 = {})
{
    QStringList quoted;
    // The elements of a braced list are const, so each is copied before its quotes are doubled.
    // The value is the field that needs it: a path list may hold quoted folders.
    for (QString field :
         {scope, name, value, QStringLiteral("String"), nameBase64.value_or(powershell::utf16Base64(name))})
        quoted << QLatin1Char('"') + field.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

// The collector's own reader, counting the records it reads whole.
template <class Entity> LineReader<Entity> countingReader(int &reads)
{
    // The counter is captured by reference and must outlive the returned reader. It goes up before
    // parsing, so a record that fromCsv refuses counts as read too.
    return [&reads](const QString &line) {
        ++reads;
        return Entity::fromCsv(line);
    };
}

// `state` is the text a task file would yield: "true" or "false" for a readable one, or words such
// as "Access Denied". The uri starts with a backslash and so can be appended to the folder: "\\A"
// gives "C:\\Windows\\System32\\Tasks\\A".
std::shared_ptr<ScheduledTaskEntity> task(const QString &uri, const QString &state)
{
    auto item = std::make_shared<ScheduledTaskEntity>();
    item->setUri(uri);
    item->fullPath = QStringLiteral("C:\\Windows\\System32\\Tasks") + uri;
    item->setState(state);
    return item;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot with the same name plus "_data" first
// to get its rows. Stores and pending lists are local to a test function, which runs anew for each
// row, so rows share nothing but the temporary directory.
class TestChangeDetection : public QObject {
    Q_OBJECT

private:
    // One directory serves all tests and is deleted with this object. The file names repeat
    // between tests, so a test that needs its file to be absent must pick a name nobody else uses.
    QTemporaryDir _dir;
    // Only composes a path; no file is created.
    QString file(const QString &name) const { return _dir.filePath(name); }

private Q_SLOTS:
    // Each row gives the stored lines and the listed lines, up to one identity that is held or was
    // changed late, the alerts in order, and the number of stored entries afterwards. That number
    // shows that a new entry goes into the store at once while a removed one stays.
    void startupRules_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("live");
        QTest::addColumn<QString>("held");        // identity in the pending list
        QTest::addColumn<QString>("changedLate"); // identity changed after the collection started
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("storedAfter");

        // a, aDisabled and aMoved share identity A and are therefore states of one entry:
        // aDisabled differs from a in the flag, aMoved in the flag and the command. b is an
        // independent entry without a publisher.
        const QString a = "Registry,App A,C:\\a.exe,HKCU\\Run,True,Vendor,A";
        const QString aDisabled = "Registry,App A,C:\\a.exe,HKCU\\Run,False,Vendor,A";
        const QString aMoved = "Registry,App A,C:\\b.exe,HKCU\\Run,False,Vendor,A";
        const QString b = "Folder,App B,C:\\b.lnk,C:\\Startup\\b.lnk,True,,B";

        QTest::newRow("unchanged") << QStringList{a} << QStringList{a} << ""
                                   << "" << QStringList{} << 1;
        QTest::newRow("state changed")
            << QStringList{a} << QStringList{aDisabled} << ""
            << "" << QStringList{"entryModify:App A:Startup \"App A\" changed state from Enabled to Disabled"} << 1;
        // Two differences in one entry must give one alert whose text joins both, not two alerts.
        QTest::newRow("state and command in one alert")
            << QStringList{a} << QStringList{aMoved} << ""
            << ""
            << QStringList{"entryModify:App A:Startup \"App A\" changed state from Enabled to Disabled and command "
                           "from \"C:\\a.exe\" to \"C:\\b.exe\""}
            << 1;
        QTest::newRow("new entry is stored in memory")
            << QStringList{a} << QStringList{a, b} << ""
            << "" << QStringList{"entryCreate:App B:A new startup application has been detected"} << 2;
        // The store still counts 2: the removal is reported, but the entry is not taken out by the
        // comparison itself.
        QTest::newRow("removal keeps the stored entry")
            << QStringList{a, b} << QStringList{b} << ""
            << "" << QStringList{"entryDelete:App A:A startup application was removed"} << 2;
        // None of the first four lines may count as a new entry, and the valid line for A after
        // them must still be found, or A would be reported as removed.
        QTest::newRow("header lines and unreadable lines are not items")
            << QStringList{a} << QStringList{"\"StartupType\",\"Name\"", "Kind,Name", "", "too,few", a} << ""
            << "" << QStringList{} << 1;
        // A listing without a single entry is taken as no answer, not as proof that everything is
        // gone.
        QTest::newRow("only headers: no removal is reported")
            << QStringList{a} << QStringList{"StartupType,Name,Command"} << ""
            << "" << QStringList{} << 1;
        // While A is in the pending list, a difference in A raises nothing. The next row asks the
        // same of its removal.
        QTest::newRow("held change is skipped") << QStringList{a} << QStringList{aDisabled} << "A"
                                                << "" << QStringList{} << 1;
        QTest::newRow("held removal is skipped") << QStringList{a, b} << QStringList{b} << "A"
                                                 << "" << QStringList{} << 2;
        // A differs, but the program changed A after the collection had started, so the listed
        // state may be out of date and is passed over. B is not affected and is still reported and
        // stored.
        QTest::newRow("read before the program changed it")
            << QStringList{a} << QStringList{aDisabled, b} << ""
            << "A" << QStringList{"entryCreate:App B:A new startup application has been detected"} << 2;
        // A file may hold one identity twice: the later record is present when the first is.
        QTest::newRow("an identity stored twice and listed is present")
            << QStringList{a, aDisabled} << QStringList{a} << ""
            << "" << QStringList{} << 2;
        // One alert is raised per stored record, not per identity, and all three records stay in
        // the store.
        QTest::newRow("an identity stored twice and gone is removed twice")
            << QStringList{a, aDisabled, b} << QStringList{b} << ""
            << ""
            << QStringList{"entryDelete:App A:A startup application was removed",
                           "entryDelete:App A:A startup application was removed"}
            << 3;
        // The listing still shows A, which is no longer stored. Without the late-change rule A
        // would come back as a new entry; instead the store stays at one.
        QTest::newRow("removed by the program while collecting") << QStringList{b} << QStringList{a, b} << ""
                                                                 << "A" << QStringList{} << 1;
    }
    void startupRules()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, live);
        QFETCH(QString, held);
        QFETCH(QString, changedLate);
        QFETCH(QStringList, expected);
        QFETCH(int, storedAfter);

        StartupStore store(file("startup.json"));
        for (const QString &line : stored)
            store.add(startupItem(line));
        PendingChangeList pending;
        // Declared outside the if, so that the hold still exists when the comparison runs. Inside
        // the block it would end before the comparison began.
        PendingChangeList::Hold hold;
        // Only the type, the flag and the identity are filled in: "Registry,,,,True,," + "A" puts
        // A in the seventh field. That is enough, since an entry is recognised by its identity.
        if (!held.isEmpty())
            hold = pending.hold(startupItem("Registry,,,,True,," + held));
        // Must be read before the late change below. The hold and its release then fall after this
        // mark and count as made while the collection was running; read later, the mark would let
        // the outdated state of A through as an alert.
        const quint64 started = pending.generation();
        if (!changedLate.isEmpty())
            pending.hold(startupItem("Registry,,,,True,," + changedLate)).release();

        // The comparison gets the mark taken at the start, not the current generation. With no
        // late change the two are the same and nothing is passed over.
        const Outcome outcome = compareStartup(
            store, live, [](const QString &line) { return startupItem(line); }, Context{pending, 0, started});
        QCOMPARE(describe(outcome.alerts), expected);
        QCOMPARE(int(store.items().size()), storedAfter);
        QVERIFY(!outcome.baseline);
    }

    // Nobody decided on the new entry, so its going is no news; a stored entry's going is.
    void anUndecidedEntryGoneFromTheListingLeavesSilently()
    {
        const QString a = "Registry,App A,C:\\a.exe,HKCU\\Run,True,Vendor,A";
        const QString b = "Folder,App B,C:\\b.lnk,C:\\Startup\\b.lnk,True,,B";
        const QString c = "Folder,App C,C:\\c.lnk,C:\\Startup\\c.lnk,True,,C";
        StartupStore store(file("undecided-startup.json"));
        store.add(startupItem(a));
        store.add(startupItem(b));
        PendingChangeList pending;
        const auto read = [](const QString &line) { return startupItem(line); };
        // A and B are known, so only C is new. It is put into the store and marked as undecided.
        const Outcome added = compareStartup(store, {a, b, c}, read, Context{pending, 0, 0});
        QCOMPARE(describe(added.alerts), QStringList{"entryCreate:App C:A new startup application has been detected"});
        // New entries go to the end of the store, so the last one is C.
        QVERIFY(store.isUndecided(store.items().back()));

        // B and C are both missing from this listing. B was stored by the test itself, raises a
        // removal and stays; C was only added by the round before, raises nothing and is dropped.
        // The store goes from three entries to two.
        const Outcome gone = compareStartup(store, {a}, read, Context{pending, 0, 0});
        QCOMPARE(describe(gone.alerts), QStringList{"entryDelete:App B:A startup application was removed"});
        QCOMPARE(int(store.items().size()), 2);
        QVERIFY(!store.findEqual(*startupItem(c)));
        QVERIFY(store.findEqual(*startupItem(b)));
    }

    // An alert for a changed entry carries two items: the stored object itself, and the freshly
    // read one completed with what only the store knows, here the user's note and the time of
    // first detection. Without that, accepting the change would lose the note.
    void startupModificationCarriesTheStoredItem()
    {
        StartupStore store(file("startup.json"));
        auto stored = startupItem("Registry,App A,C:\\a.exe,HKCU\\Run,True,Vendor,A");
        stored->userNote = "mine";
        store.add(stored);
        PendingChangeList pending;
        const Outcome outcome = compareStartup(
            store, {"Registry,App A,C:\\a.exe,HKCU\\Run,False,Vendor,A"},
            [](const QString &line) { return startupItem(line); }, Context{pending, 0, 0});
        QCOMPARE(outcome.alerts.size(), std::size_t(1));
        const NotificationItem &alert = outcome.alerts.front();
        // Two shared pointers are compared by address, so this asks for the same object, not for
        // an equal copy. The cast is needed because the alert holds its items by their base type.
        QCOMPARE(alert.storedItem, std::static_pointer_cast<BaseAppItem>(stored));
        QCOMPARE(alert.sourceItem->userNote, QStringLiteral("mine"));
        QCOMPARE(alert.sourceItem->firstDetected, stored->firstDetected);
        // The store keeps the old state until the user decides.
        QVERIFY(store.items().front()->isEnabled());
    }

    // On a first run the listing fills the store and raises no alerts. An answer without entries
    // must not use up that first run, or the next full listing would be raised entry by entry as
    // new.
    void baselineStoresWithoutAlertsAndEmptyAnswersKeepIt()
    {
        ScopedSimRoot root;
        // No other test uses this name, so the file does not exist and loading finds a first run.
        StartupStore store(file("missing-startup.json"));
        auto loaded = runTask(store.load());
        // The load runs as a task. The first-run state is known only once it is done, and waiting
        // here keeps the event loop turning.
        QTRY_VERIFY(loaded->done);
        QVERIFY(store.isFirstRun());
        PendingChangeList pending;
        const auto read = [](const QString &line) { return startupItem(line); };

        // A header alone is still handled as a baseline, but one that keeps nothing.
        Outcome empty = compareStartup(store, {"StartupType,Name"}, read, Context{pending, 0, 0});
        QVERIFY(empty.baseline);
        QCOMPARE(empty.keptItems, 0);

        // The same store and the same first run: the empty answer before has changed nothing, so
        // both entries are now kept silently.
        Outcome filled =
            compareStartup(store, {"Registry,A,a,HKCU,True,,A", "Folder,B,b,F,True,,B"}, read, Context{pending, 0, 0});
        QVERIFY(filled.baseline);
        QVERIFY(filled.alerts.empty());
        QCOMPARE(filled.keptItems, 2);
        QCOMPARE(int(store.items().size()), 2);
    }

    // A startup record is read whole only when it could say something, and says what the whole
    // reading says. The store holds a second entry first, listed last, so that each record is
    // found through the index and not by its place.
    void aStartupRecordIsReadWholeOnlyWhenItCouldSaySomething_data()
    {
        // `record` stands for the stored entry in the listing, `read` says whether it must be
        // parsed in full, and `expected` holds the alerts that follow.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("expected");

        // The command contains quotes, so even the unchanged row has to see through doubled quotes
        // to know that the text is the same.
        const QString a = startupRecord("A", "C:\\a.exe \"quoted\" arg");
        // A surrogate without its partner is no valid character, so plain output text cannot carry
        // it. The Base64 column encodes the UTF-16 units themselves and can.
        const QString lone = QStringLiteral("A") + QChar(char16_t(0xD800));
        const QString loneAsListed = powershell::withoutLoneSurrogates(lone);
        const QStringList none;
        // Expected where the record cannot stand for A. The listing still has its second entry, so
        // it is not an empty answer, and A counts as gone.
        const QStringList gone{"entryDelete:App A:A startup application was removed"};

        QTest::newRow("unchanged") << a << false << a << false << none;
        QTest::newRow("the flag in other letter case")
            << a << false << startupRecord("A", "C:\\a.exe \"quoted\" arg", "TRUE") << false << none;
        QTest::newRow("disabled") << a << false << startupRecord("A", "C:\\a.exe \"quoted\" arg", "False") << true
                                  << QStringList{
                                         "entryModify:App A:Startup \"App A\" changed state from Enabled to Disabled"};
        QTest::newRow("another command")
            << a << false << startupRecord("A", "C:\\b.exe") << true
            << QStringList{"entryModify:App A:Startup \"App A\" changed command from \"C:\\a.exe \"quoted\" arg\" to "
                           "\"C:\\b.exe\""};
        // For an ignored entry no difference would be reported, so a full reading would be wasted.
        // Compare the row before, where the same record is read.
        QTest::newRow("ignored with another command") << a << true << startupRecord("A", "C:\\b.exe") << false << none;
        // N is unknown and A is missing, so one record leads to two alerts, the creation first and
        // the removal after the listing has been gone through.
        QTest::newRow("new") << a << false << startupRecord("N", "C:\\n.exe") << true
                             << QStringList{"entryCreate:App N:A new startup application has been detected",
                                            gone.front()};
        // Text and Base64 column differ, so the text cannot be looked up as it stands. The full
        // reading takes the identity from the column, finds the stored entry and has nothing to
        // report.
        QTest::newRow("an identity only the Base64 column holds exactly")
            << startupRecord(lone, "C:\\a.exe") << false
            << startupRecord(loneAsListed, "C:\\a.exe", "True", powershell::utf16Base64(lone)) << true << none;
        // Same text as in the row before, but now the column confirms it. This is a different
        // identity from the stored one with the lone surrogate, so one entry is new and the other
        // gone.
        QTest::newRow("the same identity as listed is another entry")
            << startupRecord(lone, "C:\\a.exe") << false
            << startupRecord(loneAsListed, "C:\\a.exe", "True", powershell::utf16Base64(loneAsListed)) << true
            << QStringList{"entryCreate:App " + loneAsListed + ":A new startup application has been detected",
                           "entryDelete:App " + lone + ":A startup application was removed"};
        // Its column says the text is the identity itself.
        QTest::newRow("an identity that holds U+FFFD itself")
            << startupRecord("A\uFFFD", "C:\\a.exe") << false << startupRecord("A\uFFFD", "C:\\a.exe") << false << none;
        // Seven fields end with the plain identity. With no column to contradict it, the text
        // alone decides and the entry is found without a full reading.
        QTest::newRow("older output without the Base64 columns")
            << a << false << startupRecord("A", "C:\\a.exe \"quoted\" arg", "True", {}, 7) << false << none;
        // With six fields there is no identity. The record gets its full reading, yields no entry,
        // and A is then missing from the listing.
        QTest::newRow("too few fields is no entry")
            << a << false << startupRecord("A", "C:\\a.exe \"quoted\" arg", "True", {}, 6) << true << gone;
        QTest::newRow("an empty identity is no entry") << a << false << startupRecord("", "C:\\a.exe") << true << gone;
        // The output's lines carry a CR as LF: "Twin\r\n" and "Twin\n" are two values.
        const QString crlf = QStringLiteral("Twin\r\n");
        // The stored identity and this one differ by a single CR, which plain lines do not
        // preserve.
        const QString lf = QStringLiteral("Twin\n");
        QTest::newRow("an identity ending in CR LF")
            << startupRecord(crlf, "C:\\a.exe") << false
            << startupRecord(lf, "C:\\a.exe", "True", powershell::utf16Base64(crlf)) << true << none;
        // Here the column agrees with the text, so the entry really ends in LF alone: it is new,
        // and the stored one ending in CR LF is missing.
        QTest::newRow("an identity ending in LF beside one ending in CR LF")
            << startupRecord(crlf, "C:\\a.exe") << false << startupRecord(lf, "C:\\a.exe") << true
            << QStringList{"entryCreate:App " + lf + ":A new startup application has been detected",
                           "entryDelete:App " + crlf + ":A startup application was removed"};
        // Stray quotes merge records: the texts of one with the columns of another.
        QTest::newRow("an identity whose column is another's is refused, and nothing is removed")
            << a << false
            << startupRecord("A", "C:\\a.exe \"quoted\" arg", "True", powershell::utf16Base64(QStringLiteral("Z")))
            << true << none;
    }
    void aStartupRecordIsReadWholeOnlyWhenItCouldSaySomething()
    {
        QFETCH(QString, stored);
        QFETCH(bool, ignored);
        QFETCH(QString, record);
        QFETCH(bool, read);
        QFETCH(QStringList, expected);

        // Always listed unchanged. It keeps the listing from counting as empty and adds no full
        // reading of its own.
        const QString other = startupRecord("Z", "C:\\z.exe");
        StartupStore store(file("startup.json"));
        // Stored first but listed last, so the positions in store and listing never agree.
        store.add(StartupEntity::fromCsv(other));
        store.add(StartupEntity::fromCsv(stored));
        // The entry under test was added last, so it is the one at the back.
        store.items().back()->alwaysIgnore = ignored;
        PendingChangeList pending;
        int reads = 0;
        const Outcome outcome =
            compareStartup(store, {record, other}, countingReader<StartupEntity>(reads), Context{pending, 0, 0});
        QCOMPARE(describe(outcome.alerts), expected);
        // The unchanged second entry needs no parsing, so the count belongs to `record` alone: one
        // reading at most, even for a record that is refused.
        QCOMPARE(reads, read ? 1 : 0);
    }

    // The same for a variable, whose name matches without regard to case.
    void aVariableRecordIsReadWholeOnlyWhenItCouldSaySomething_data()
    {
        // The stored variable is the same in every row: Path in the User scope with the value
        // below. Only the listed record changes.
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("expected");

        // Quotes, a semicolon and percent signs in one value, as a search path may hold them. The
        // comparison has to undo the doubled quotes before it can call the value unchanged.
        const QString value = "\"C:\\Tools\\bin\";%PATH%";
        const QString lone = QStringLiteral("PATH") + QChar(char16_t(0xDC00));
        const QStringList none;
        const QStringList changed{"entryModify:The environment variable value changed"};
        // The listed record counts as another variable: it is new, and the stored Path is gone.
        const QStringList replaced{"entryCreate:A new environment variable has been detected",
                                   "entryDelete:An environment variable was removed"};

        QTest::newRow("unchanged") << false << variableRecord("User", "Path", value) << false << none;
        // Windows treats PATH and Path as one variable, so the spelling is no difference.
        QTest::newRow("the name in other letter case")
            << false << variableRecord("User", "PATH", value) << false << none;
        QTest::newRow("another value") << false << variableRecord("User", "Path", "C:\\Tools") << true << changed;
        QTest::newRow("ignored with another value")
            << true << variableRecord("User", "Path", "C:\\Tools") << false << none;
        // Scope and name together identify a variable. Path in the Machine scope says nothing
        // about Path in the User scope.
        QTest::newRow("the other scope") << false << variableRecord("Machine", "Path", value) << true << replaced;
        QTest::newRow("a name only the Base64 column holds exactly")
            << false
            << variableRecord("User", powershell::withoutLoneSurrogates(lone), value, powershell::utf16Base64(lone))
            << true << replaced;
        QTest::newRow("a name ending in CR LF is another variable")
            << false << variableRecord("User", "Path\n", value, powershell::utf16Base64(QStringLiteral("Path\r\n")))
            << true << replaced;
        QTest::newRow("a name whose column is another's is refused, and nothing is removed")
            << false << variableRecord("User", "Path", value, powershell::utf16Base64(QStringLiteral("TEMP"))) << true
            << none;
        // Without a scope the record yields no variable, so the stored Path is missing while the
        // other variable is still listed.
        QTest::newRow("no scope is no variable") << false << variableRecord("", "Path", value) << true
                                                 << QStringList{"entryDelete:An environment variable was removed"};
    }
    void aVariableRecordIsReadWholeOnlyWhenItCouldSaySomething()
    {
        QFETCH(bool, ignored);
        QFETCH(QString, record);
        QFETCH(bool, read);
        QFETCH(QStringList, expected);

        // Plays the part of the second entry in the startup test: stored first, listed last, never
        // different.
        const QString other = variableRecord("User", "TEMP", "C:\\Temp");
        EnvironmentStore store(file("environment.json"));
        store.add(EnvironmentVariableEntity::fromCsv(other));
        store.add(EnvironmentVariableEntity::fromCsv(variableRecord("User", "Path", "\"C:\\Tools\\bin\";%PATH%")));
        store.items().back()->alwaysIgnore = ignored;
        PendingChangeList pending;
        int reads = 0;
        // Removals are judged only after the whole listing, which is why `record` can raise a
        // creation and the removal of Path in one outcome.
        const Outcome outcome = compareEnvironment(
            store, {record, other}, countingReader<EnvironmentVariableEntity>(reads), Context{pending, 0, 0});
        QCOMPARE(eventsAndTexts(outcome.alerts), expected);
        QCOMPARE(reads, read ? 1 : 0);
    }

    // Two stray quotes in a listing, after the commands of the second and the fourth record,
    // make the records between them one that holds the second's name and the fourth's
    // identity. Read as it looks, it would raise a change of App 4 shown as App 2 and the
    // removal of App 2 and App 3, all still in Windows.
    void strayQuotesMergeNoRecordIntoAnother()
    {
        StartupStore store(file("startup.json"));
        QStringList lines;
        // The store receives every record intact, whereas the lines for 2 and 4 get one quote too
        // many. What differs afterwards is only how the listing is cut into records.
        for (const QString id : {"1", "2", "3", "4", "5"}) {
            const QString record = startupRecord(id, "C:\\" + id + ".exe");
            store.add(StartupEntity::fromCsv(record));
            const QString command = "\"C:\\" + id + ".exe\"";
            // For entry 2 the field "C:\\2.exe" in its quotes gets another quote behind it. The
            // line then has an odd number of quotes and looks as if a field went on in the next
            // line.
            lines << (id == "2" || id == "4" ? QString(record).replace(command, command + "\"") : record);
        }
        // As the collector's runner gathers lines into records.
        RecordJoiner joiner(RecordJoiner::Mode::quoteBalance);
        QStringList records;
        for (const QString &line : lines)
            if (std::optional<QString> record = joiner.add(line))
                records << *record;
        QCOMPARE(records.size(), 3);

        PendingChangeList pending;
        const Outcome outcome = compareStartup(
            store, records, [](const QString &line) { return StartupEntity::fromCsv(line); }, Context{pending, 0, 0});
        QCOMPARE(describe(outcome.alerts), QStringList());
        // The merged record was refused, so the listing is known to be incomplete. Entries 2, 3
        // and 4 are missing from it, but their absence proves nothing and no removal is raised.
        QVERIFY(outcome.partial);
        QCOMPARE(int(store.items().size()), 5);
    }

    void startupHeaders_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("header");
        QTest::newRow("quoted header") << "\"StartupType\",\"Name\"" << true;
        QTest::newRow("bare header") << "StartupType,Name" << true;
        QTest::newRow("older quoted header") << "\"Kind\",\"Name\"" << true;
        QTest::newRow("older bare header") << "Kind,Name" << true;
        // Starts with the same two letters as the header word, so a look at the first letters
        // would not be enough.
        QTest::newRow("Store entry") << "\"Store\",\"App\"" << false;
        // Only the first field decides. An entry whose name happens to be a header word is still
        // an entry.
        QTest::newRow("Registry entry") << "\"Registry\",\"Kind\"" << false;
        // The header word must fill the whole field; a longer word that begins with it is no
        // header.
        QTest::newRow("longer first word") << "\"StartupTypes\",\"Name\"" << false;
        QTest::newRow("lower case") << "\"startupType\",\"Name\"" << false;
        // A quote or a letter alone and the empty line are shorter than either header word. The
        // check must answer no without reading past their end.
        QTest::newRow("a quote alone") << "\"" << false;
        QTest::newRow("a letter alone") << "K" << false;
        QTest::newRow("empty") << "" << false;
    }
    void startupHeaders()
    {
        QFETCH(QString, line);
        QFETCH(bool, header);
        QCOMPARE(change_detection::isStartupHeader(line), header);
    }

    // A listing of which no record has an identity compares nothing, also once records are
    // compared as they are read: nothing is stored, nothing reported removed.
    void aListingWithoutEntriesChangesNothing()
    {
        StartupStore store(file("startup.json"));
        store.add(StartupEntity::fromCsv(startupRecord("A", "C:\\a.exe")));
        PendingChangeList pending;
        // A header, a record with an empty identity and a line with one field: none yields an
        // entry. In the startup rows above, the same empty identity beside a valid entry did lead
        // to a removal; here nothing valid is left to compare with.
        const Outcome outcome = compareStartup(
            store, {"\"StartupType\",\"Name\"", startupRecord("", "C:\\n.exe"), "\"x\""},
            [](const QString &line) { return StartupEntity::fromCsv(line); }, Context{pending, 0, 0});
        // The outcome says openly that it was skipped, so a caller can tell it from a comparison
        // that found no difference.
        QVERIFY(outcome.skippedEmpty);
        QCOMPARE(outcome.keptItems, 0);
        QVERIFY(outcome.alerts.empty());
        QCOMPARE(int(store.items().size()), 1);
    }

    // Without its base service an instance-like name is no instance: it is new.
    void anInstanceWithoutItsBaseServiceIsNew()
    {
        ServiceStore store(file("Services.json"));
        // The store holds an instance name but no service called OneSyncSvc, so nothing shows that
        // the part after the underscore is an instance suffix. The name with the other suffix is
        // therefore not matched to it.
        store.add(reader().readServiceRecord("OneSyncSvc_4b2c1,Auto"));
        ServiceComparison comparison(store);
        PendingChangeList pending;
        const auto alert =
            comparison.compare(reader().readServiceRecord("OneSyncSvc_9f1e2,Auto"), Context{pending, 0, 0});
        QVERIFY(alert);
        QCOMPARE(alert->eventType, EventType::ENTRY_CREATE);
    }

    // One listing with each case: TEMP changed, Path unchanged, New unknown, Gone missing, plus a
    // header and a line without scope that must both be ignored.
    void environmentRules()
    {
        EnvironmentStore store(file("environment.json"));
        store.add(std::make_shared<EnvironmentVariableEntity>("User", "TEMP", "C:\\Temp"));
        store.add(std::make_shared<EnvironmentVariableEntity>("Machine", "Path", "C:\\Windows"));
        store.add(std::make_shared<EnvironmentVariableEntity>("User", "Gone", "x"));
        PendingChangeList pending;
        // "User,New,a,b" has a comma in its value: all that follows the second comma belongs to
        // it, so the value is "a,b". The line ",NoScope,x" must not become a variable.
        const Outcome outcome = compareEnvironment(
            store, {"Scope,Name,Value", "User,TEMP,C:\\temp", "Machine,Path,C:\\Windows", "User,New,a,b", ",NoScope,x"},
            [](const QString &line) { return reader().readEnvironmentLine(line); }, Context{pending, 0, 0});
        // Changes and creations come in the order of the listing. The removal comes last, since it
        // is known only when the listing has ended.
        QCOMPARE(eventsAndTexts(outcome.alerts),
                 (QStringList{"entryModify:The environment variable value changed",
                              "entryCreate:A new environment variable has been detected",
                              "entryDelete:An environment variable was removed"}));
        // Exact comparison: a change of letter case alone is a change.
        QCOMPARE(outcome.alerts[0].sourceItem->name, QStringLiteral("TEMP"));
        QCOMPARE(outcome.alerts[2].sourceItem->name, QStringLiteral("Gone"));
        // The new variable has been appended to the store, with its value uncut.
        QCOMPARE(store.items().back()->value, QStringLiteral("a,b"));
    }

    // The short records give the name, the start type and then, where needed, the run state, the
    // status and the service type. The service type decides whether a stored service can have
    // per-user instances.
    void serviceRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("live");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("Auto and Automatic are one start type") << "Spooler,Auto"
                                                               << "Spooler,Automatic" << QStringList{};
        QTest::newRow("run state is not compared") << "Spooler,Auto"
                                                   << "Spooler,Auto,Stopped" << QStringList{};
        // The two spellings of the automatic type are equal for the comparison, yet the alert
        // shows the text as it was stored, "Automatic".
        QTest::newRow("start type change names the raw texts")
            << "Spooler,Automatic"
            << "Spooler,Manual" << QStringList{"entryModify:The start up type has changed from Automatic to Manual"};
        // The stored type "Unknown" marks a per-user template. So "_4b2c1" is read as an instance
        // suffix and the service is matched to CDPUserSvc, which has the same start type.
        QTest::newRow("per-user instance matches its template")
            << perUserTemplate << "CDPUserSvc_4b2c1,Manual" << QStringList{};
        QTest::newRow("per-user instance with another start type than its template")
            << perUserTemplate << "CDPUserSvc_4b2c1,Disabled"
            << QStringList{"entryModify:The start up type has changed from Manual to Disabled"};
        // The store's Spooler is not listed here, and nothing is said about it: comparing one
        // service record reports on that service only.
        QTest::newRow("new service") << "Spooler,Auto"
                                     << "Fax,Manual" << QStringList{"entryCreate:A new service has been detected"};
        // Look-alikes of a stored service are services of their own.
        const QStringList created{"entryCreate:A new service has been detected"};
        // This row and the next two use suffixes of one, three and four hex digits. All are too
        // short; the suffixes accepted in this table have five or more.
        QTest::newRow("one digit is no instance suffix") << "Spooler,Auto"
                                                         << "Spooler_1,Auto" << created;
        QTest::newRow("a short hex word is no instance suffix") << "Spooler,Auto"
                                                                << "Spooler_add,Auto" << created;
        QTest::newRow("four hex digits are no instance suffix") << "Spooler,Auto"
                                                                << "Spooler_beef,Auto" << created;
        // Five characters, long enough, but the z at the end is no hex digit.
        QTest::newRow("a suffix that is not hex") << "Spooler,Auto"
                                                  << "Spooler_4b2cz,Auto" << created;
        // Without its suffix the name is Spool, which is not stored. That Spooler begins with the
        // same letters must not count.
        QTest::newRow("another service's name with a suffix") << "Spooler,Auto"
                                                              << "Spool_4b2c1,Auto" << created;
        // Windows makes instances only of per-user templates: beside any other service the
        // suffix names a new service.
        QTest::newRow("six hex digits after a plain service") << "Spooler,Auto"
                                                              << "Spooler_abcdef,Auto" << created;
        QTest::newRow("eight hex digits after a plain service") << "Spooler,Auto"
                                                                << "Spooler_1a2b3c4d,Auto" << created;
        QTest::newRow("a suffix after a security service") << "WinDefend,Auto,Running,OK,Own Process"
                                                           << "WinDefend_deadbeef,Auto" << created;
        QTest::newRow("a suffix after a shared service") << "Dnscache,Auto,Running,OK,Share Process"
                                                         << "Dnscache_1a2b3c,Auto" << created;
        // 0x60 is 0x40 + 0x20. The next row has 32, which is 0x20 alone, so the two differ in the
        // bit 0x40 that makes a type per-user. They also check that the number is understood in
        // hex and in decimal.
        QTest::newRow("a template type given as a number") << "CDPUserSvc,Manual,Stopped,OK,0x60"
                                                           << "CDPUserSvc_1a2b3c,Manual" << QStringList{};
        QTest::newRow("a number without the per-user bit") << "CDPUserSvc,Manual,Stopped,OK,32"
                                                           << "CDPUserSvc_1a2b3c,Manual" << created;
    }
    void serviceRules()
    {
        QFETCH(QString, stored);
        QFETCH(QString, live);
        QFETCH(QStringList, expected);

        ServiceStore store(file("Services.json"));
        store.add(reader().readServiceRecord(stored));
        ServiceComparison comparison(store);
        PendingChangeList pending;
        std::vector<NotificationItem> alerts;
        // The comparison returns no alert when there is nothing to say. An empty list then stands
        // for that, so that one check covers both cases.
        if (auto alert = comparison.compare(reader().readServiceRecord(live), Context{pending, 0, 0}))
            alerts.push_back(*alert);
        QCOMPARE(eventsAndTexts(alerts), expected);
    }

    // A record is read whole only when it could say something; what it says is what comparing
    // the whole reading says.
    void aRecordIsReadWholeOnlyWhenItCouldSaySomething_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("read");
        // The store holds this name as well as Spooler with U+FFFD, so the text of a record alone
        // does not always settle which one is meant.
        const QString lone = QStringLiteral("Spooler") + QChar(char16_t(0xD800));
        QTest::newRow("unchanged") << listingRecord("Spooler", "Auto") << false;
        QTest::newRow("Auto and Automatic") << listingRecord("Spooler", "Automatic") << false;
        QTest::newRow("changed start type") << listingRecord("Spooler", "Manual") << true;
        // The stored entry is set to be ignored, so its changed start type could not lead to an
        // alert and the reading is spared.
        QTest::newRow("ignored with a changed start type") << listingRecord("Ignored", "Disabled") << false;
        QTest::newRow("new") << listingRecord("Fax", "Auto") << true;
        // No stored service has exactly this name. Whether it is new or another instance of a
        // known one takes the whole entity to decide, so it has to be read.
        QTest::newRow("a per-user instance under a new suffix") << listingRecord("CDPUserSvc_9f1e2", "Auto") << true;
        QTest::newRow("a name only the Base64 column holds exactly")
            << listingRecord(powershell::withoutLoneSurrogates(lone), "Auto", powershell::utf16Base64(lone)) << true;
        // A column of another name is another record's (stray quotes merged two): read whole,
        // and refused there.
        QTest::newRow("a Base64 column of another name")
            << listingRecord("Spooler", "Auto", powershell::utf16Base64(QStringLiteral("Other"))) << true;
        // The output's lines carry a CR as LF: only the column says which name it is.
        QTest::newRow("a name ending in a line feed")
            << listingRecord("Spooler\n", "Auto", powershell::utf16Base64(QStringLiteral("Spooler\r\n"))) << true;
        QTest::newRow("a name that holds U+FFFD itself, as its column says")
            << listingRecord("Spooler\uFFFD", "Manual") << false;
        // With 30 fields only the name's Base64 is absent. The name is then taken from the text,
        // and the known, unchanged service needs no reading.
        QTest::newRow("older output without the Base64 column") << listingRecord("Spooler", "Auto", {}, 30) << false;
        QTest::newRow("too few fields") << listingRecord("Spooler", "Auto", {}, 12) << true;
        // The piece added at the end opens a quote and never closes it, so the record cannot be
        // split reliably and goes to the full parser.
        QTest::newRow("unpaired quotes") << listingRecord("Spooler", "Auto") + QStringLiteral(",\"x") << true;
        // There is no name to look up, so the short way cannot settle the record and leaves it to
        // the full reading.
        QTest::newRow("an empty name") << listingRecord("", "Auto") << true;
    }
    void aRecordIsReadWholeOnlyWhenItCouldSaySomething()
    {
        QFETCH(QString, record);
        QFETCH(bool, read);
        const QString lone = QStringLiteral("Spooler") + QChar(char16_t(0xD800));
        ServiceStore store(file("Services.json"));
        for (const auto &[name, mode] : std::vector<std::pair<QString, QString>>{{"Spooler", "Auto"},
                                                                                 {"Ignored", "Auto"},
                                                                                 {"CDPUserSvc_4b2c1", "Auto"},
                                                                                 {"CDPUserSvc", "Manual"},
                                                                                 {"Spooler\uFFFD", "Manual"},
                                                                                 {lone, "Manual"}})
            store.add(ServiceEntity::fromCsv(listingRecord(name, mode)));
        // Set before the store is copied below, so that both stores ignore the same service.
        // Otherwise the two comparisons could differ for that reason alone.
        store.findByName(QStringLiteral("Ignored"))->alwaysIgnore = true;
        // The same store, compared with the whole reading of every record.
        ServiceStore twin(file("Twin.json"));
        // Copies the entities, not the pointers, so nothing that the first comparison does to its
        // store or its items can influence the second.
        for (const auto &stored : store.items())
            twin.add(std::make_shared<ServiceEntity>(*stored));
        ServiceComparison comparison(store);
        PendingChangeList pending;

        int reads = 0;
        // Within this test the name hides the file's reader() function. The counter shows whether
        // compareRecord asked for the whole entity.
        const ServiceComparison::RecordReader reader = [&reads](const QString &text) {
            ++reads;
            return ServiceEntity::fromCsv(text);
        };
        std::vector<NotificationItem> alerts;
        if (auto alert = comparison.compareRecord(record, Context{pending, 0, 0}, reader))
            alerts.push_back(*alert);
        QCOMPARE(reads, read ? 1 : 0);

        // The plain way, which always parses, serves as the measure. The rows thus need no
        // expected texts: both ways must agree, whatever the record says.
        ServiceComparison whole(twin);
        std::vector<NotificationItem> expected;
        if (auto alert = whole.compare(ServiceEntity::fromCsv(record), Context{pending, 0, 0}))
            expected.push_back(*alert);
        QCOMPARE(eventsAndTexts(alerts), eventsAndTexts(expected));
    }

    void servicesFollowTheStoreBetweenLines()
    {
        ServiceStore store(file("Services.json"));
        store.add(reader().readServiceRecord("Spooler,Auto"));
        store.add(reader().readServiceRecord("Fax,Manual"));
        // Kept for the whole test while the store changes beneath it. Whatever it remembers about
        // the store must not outlive such a change.
        ServiceComparison comparison(store);
        PendingChangeList pending;
        QVERIFY(!comparison.compare(reader().readServiceRecord("Spooler,Auto"), Context{pending, 0, 0}));
        // A decision between two lines removes Spooler and stores a changed Fax in its place.
        auto removed = runTask(store.deleteItem(reader().readServiceRecord("Spooler,Auto")));
        QTRY_VERIFY(removed->done);
        auto replaced = runTask(store.addUpdate(reader().readServiceRecord("Fax,Disabled")));
        QTRY_VERIFY(replaced->done);
        // Agrees with the new stored start type. Had the comparison kept the old record of Fax, it
        // would report a change from Manual to Disabled.
        QVERIFY(!comparison.compare(reader().readServiceRecord("Fax,Disabled"), Context{pending, 0, 0}));
        // Spooler was known a moment ago and is now deleted, so the same record that raised
        // nothing before is a new service.
        auto again = comparison.compare(reader().readServiceRecord("Spooler,Auto"), Context{pending, 0, 0});
        QVERIFY(again);
        QCOMPARE(again->eventType, EventType::ENTRY_CREATE);
    }

    void aServiceAcceptedWhileTheCollectionStreamsIsNotRaisedAgain()
    {
        ServiceStore store(file("Services.json"));
        store.add(reader().readServiceRecord("Spooler,Auto"));
        store.add(reader().readServiceRecord("Fax,Manual"));
        store.add(reader().readServiceRecord("W32Time,Manual"));
        ServiceComparison comparison(store);
        PendingChangeList pending;
        // The stored start type is Manual, so this first sight of Disabled raises the alert that
        // is accepted below.
        auto alert = comparison.compare(reader().readServiceRecord("Fax,Disabled"), Context{pending, 0, 0});
        QVERIFY(alert);
        // Accepted in the middle of the list: same size, same first and last record.
        auto accepted = runTask(store.addUpdate(std::static_pointer_cast<ServiceEntity>(alert->sourceItem)));
        QTRY_VERIFY(accepted->done);
        QVERIFY(!comparison.compare(reader().readServiceRecord("Fax,Disabled"), Context{pending, 0, 0}));
        // The services around the accepted one must still be found after the update.
        QVERIFY(!comparison.compare(reader().readServiceRecord("Spooler,Auto"), Context{pending, 0, 0}));
    }

    // While a first listing is taken over, appendBaseline tells whether it stored the record. A
    // name already present is refused, whether it was there from the start or came in with this
    // listing. One service plus two accepted records makes three.
    void serviceBaselineAppendsOneServicePerName()
    {
        ServiceStore store(file("Services.json"));
        store.add(reader().readServiceRecord("Spooler,Auto"));
        ServiceComparison comparison(store);
        QVERIFY(!comparison.appendBaseline(reader().readServiceRecord("Spooler,Auto")));
        QVERIFY(comparison.appendBaseline(reader().readServiceRecord(perUserTemplate)));
        // The full name counts here: an instance is stored beside its template and not merged with
        // it.
        QVERIFY(comparison.appendBaseline(reader().readServiceRecord("CDPUserSvc_1,Auto")));
        QVERIFY(!comparison.appendBaseline(reader().readServiceRecord("CDPUserSvc_1,Auto")));
        QCOMPARE(int(store.items().size()), 3);
    }

    // A per-user template and its instance are listed side by side with start types of their own:
    // each compares with its own stored twin, and an instance under a new suffix with the stored
    // instance, never with the template.
    void perUserTemplateAndInstanceKeepTheirOwnStartTypes()
    {
        ServiceStore store(file("Services.json"));
        // Starts on an empty store, as in a first run, and fills it with the template set to
        // Manual and its instance set to Auto.
        ServiceComparison baseline(store);
        QVERIFY(baseline.appendBaseline(reader().readServiceRecord(perUserTemplate)));
        QVERIFY(baseline.appendBaseline(reader().readServiceRecord("CDPUserSvc_4b2c1,Auto")));

        // A new comparison on the filled store, as a later collection would use.
        ServiceComparison comparison(store);
        PendingChangeList pending;
        const Context context{pending, 0, 0};
        QVERIFY(!comparison.compare(reader().readServiceRecord(perUserTemplate), context));
        QVERIFY(!comparison.compare(reader().readServiceRecord("CDPUserSvc_4b2c1,Auto"), context));
        // The suffix 9f1e2 is unknown. Matched to the stored instance it is unchanged at Auto;
        // matched to the template it would raise a change from Manual.
        QVERIFY(!comparison.compare(reader().readServiceRecord("CDPUserSvc_9f1e2,Auto"), context));
        const auto changed = comparison.compare(reader().readServiceRecord("CDPUserSvc_9f1e2,Disabled"), context);
        QVERIFY(changed);
        // "from Auto" proves that the stored instance was used for comparison, since the template
        // would give "from Manual".
        QCOMPARE(changed->changeDescription, QString("The start up type has changed from Auto to Disabled"));
        QCOMPARE(int(store.items().size()), 2);
    }

    // Each row is one file event for a task, compared with a store that holds just
    // \\Vendor\\Update, enabled. The state column is the text read from the task file.
    void taskRules_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("expected"); // "" for none

        QTest::newRow("status change") << "entryModify"
                                       << "\\Vendor\\Update"
                                       << "false"
                                       << "entryModify:The status has changed from Enabled to Disabled";
        // A file can be written without its status changing, so a modify event alone is no reason
        // for an alert.
        QTest::newRow("same status") << "entryModify"
                                     << "\\Vendor\\Update"
                                     << "true"
                                     << "";
        QTest::newRow("uri matched without case") << "entryModify"
                                                  << "\\VENDOR\\update"
                                                  << "false"
                                                  << "entryModify:The status has changed from Enabled to Disabled";
        QTest::newRow("deletion of a stored task") << "entryDelete"
                                                   << "\\Vendor\\Update"
                                                   << "true"
                                                   << "entryDelete:A scheduled task was removed";
        // The store decides, not the kind of event: a task nobody has stored is new, even when the
        // file system reports a modification.
        QTest::newRow("modification of an unknown task is a creation")
            << "entryModify"
            << "\\Other"
            << "true"
            << "entryCreate:A new scheduled task has been detected";
        // A task that was never stored has nothing to lose, so its deletion stays silent.
        QTest::newRow("deletion of an unknown task") << "entryDelete"
                                                     << "\\Other"
                                                     << "true"
                                                     << "";
        // The state is neither "true" nor "false", so there is no status to compare with the
        // stored one. The next row shows the same for a task that is not stored.
        QTest::newRow("unreadable file") << "entryModify"
                                         << "\\Vendor\\Update"
                                         << "Access Denied"
                                         << "";
        QTest::newRow("invalid file") << "entryCreate"
                                      << "\\Other"
                                      << "Invalid"
                                      << "";
    }
    void taskRules()
    {
        QFETCH(QString, event);
        QFETCH(QString, uri);
        QFETCH(QString, state);
        QFETCH(QString, expected);

        ScheduledTaskStore store(file("tasks.json"));
        auto stored = task("\\Vendor\\Update", "true");
        // The store has to hold the task before the event is compared, so the task that adds it is
        // waited for first.
        auto added = runTask(store.addUpdate(stored));
        QTRY_VERIFY(added->done);
        PendingChangeList pending;
        // The event text is turned back into its type and dereferenced at once, so a row must use
        // a text that event_type knows. The generation is the current one, so no change counts as
        // made after the event.
        auto alert = compareTaskEvent(store, pending, *event_type::fromJsonText(event), task(uri, state), 0,
                                      pending.generation());
        const QString text =
            alert ? event_type::toJsonText(alert->eventType) + QLatin1Char(':') + alert->changeDescription : QString();
        QCOMPARE(text, expected);
        // Unlike a new startup entry, a newly detected task is not put into the store by the
        // comparison; the count stays at one even for a creation.
        QCOMPARE(int(store.items().size()), 1);
    }

    void aRevertedTaskAbsorbsOneEvent()
    {
        ScheduledTaskStore store(file("tasks.json"));
        auto added = runTask(store.addUpdate(task("\\A", "true")));
        QTRY_VERIFY(added->done);
        PendingChangeList pending;
        // Tells the pending list that one event showing \\A enabled is to be expected and
        // swallowed. The times 10, 20 and 30 passed below are all smaller than the 90'000 given
        // here.
        pending.absorbOnce(task("\\A", "true"), 90'000);
        // A change made since the revert is not the revert's event: it is reported and the entry stays.
        QVERIFY(
            compareTaskEvent(store, pending, EventType::ENTRY_MODIFY, task("\\A", "false"), 10, pending.generation()));
        // The entry is still there, as the reported event showed another state than the expected
        // one.
        QCOMPARE(pending.size(), 1);
        // The revert's own event shows the stored state again.
        QVERIFY(
            !compareTaskEvent(store, pending, EventType::ENTRY_MODIFY, task("\\A", "true"), 20, pending.generation()));
        // The matching event has used up the entry, so a second event of the same kind would no
        // longer be swallowed.
        QCOMPARE(pending.size(), 0);

        // A removal is never a revert's event.
        pending.absorbOnce(task("\\A", "true"), 90'000);
        // Uri and state fit the new entry exactly, and still the deletion is reported: the kind of
        // event is part of the decision.
        QVERIFY(
            compareTaskEvent(store, pending, EventType::ENTRY_DELETE, task("\\A", "true"), 30, pending.generation()));
    }

    // Stored tasks that tell the finder's rules apart, in store order. Each row's live task must
    // be found at `expected` (-1: none) both by the scan and by the finder.
    void aFinderFindsWhatTheScanFinds_data()
    {
        // `expected` is the position in the list that the test below stores, counted from 0. Some
        // stored tasks differ only in letter case, in a missing uri or not at all, so each row
        // names the one that has to win.
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("taskFile");
        QTest::addColumn<int>("expected");
        const QString loneHigh(QChar(0xD801));
        // The same task is stored again at position 10, and the first one wins.
        QTest::newRow("the same uri") << "\\A"
                                      << "A"
                                      << "C:\\T\\A" << 0;
        // Position 0 fits as well if case is ignored, and it comes first. The exact uri at 1 still
        // goes before it.
        QTest::newRow("the same uri before one of another case") << "\\a"
                                                                 << "L"
                                                                 << "" << 1;
        // The trailing blank makes it another uri; nothing is trimmed. The empty file path does
        // not match the stored tasks that have none either.
        QTest::newRow("a uri alike only in part") << "\\A "
                                                  << "L"
                                                  << "" << -1;
        // Position 3 has the same name and file, but 2 comes first.
        QTest::newRow("no uri: name and file, the first in order") << ""
                                                                   << "B"
                                                                   << "C:\\T\\B" << 2;
        // Position 7 has no uri and fits in every field, but 4 comes earlier with the same empty
        // name and file. When the live task has no uri, the stored one's uri does not matter.
        QTest::newRow("no uri: empty name and file, a task with a uri too") << ""
                                                                            << ""
                                                                            << "" << 4;
        QTest::newRow("another uri: name and file of a task without one") << "\\X"
                                                                          << "B"
                                                                          << "C:\\T\\B" << 2;
        // Positions 4 to 6 also have an empty name and file, but each has a uri of its own that
        // differs. A live task with a uri can be matched this way only to a task without one,
        // which is 7.
        QTest::newRow("another uri: empty name and file of a task without one") << "\\Q2"
                                                                                << ""
                                                                                << "" << 7;
        // Position 3 has this very uri, but 2 has no uri, fits by name and file, and comes
        // earlier. The two kinds of match rank alike, so the order of the store decides.
        QTest::newRow("its own uri, after a task without one") << "\\C"
                                                               << "B"
                                                               << "C:\\T\\B" << 2;
        // Name and file equal those of position 8, which has another uri, so the pair does not
        // count. The file path alone, compared last, finds it, and 8 comes before 9, whose path
        // differs only in case.
        QTest::newRow("another uri: only the file is alike, in another case") << "\\Y"
                                                                              << "D"
                                                                              << "C:\\T\\Dup" << 8;
        QTest::newRow("uri without regard to case") << "\\stRAße"
                                                    << "L"
                                                    << "" << 4;
        // Case is compared character by character. The sharp s is not expanded to "ss", so this
        // does not find position 4.
        QTest::newRow("uri with a full fold only") << "\\STRASSE"
                                                   << "L"
                                                   << "" << -1;
        QTest::newRow("uri outside the first plane") << QString::fromUtf8("\\\xF0\x90\x90\xA8") << "L"
                                                     << "" << 5; // U+10428 for U+10400
        // The lone surrogate must not swallow the letter after it: q and Q still have to match.
        QTest::newRow("uri after a lone surrogate") << "\\" + loneHigh + "q"
                                                    << "L"
                                                    << "" << 6;
        QTest::newRow("file without regard to case, the first") << "\\New"
                                                                << "L"
                                                                << "c:\\t\\DUP" << 8;
        QTest::newRow("nothing alike") << "\\Z"
                                       << "Z"
                                       << "C:\\T\\Z" << -1;
    }
    void aFinderFindsWhatTheScanFinds()
    {
        QFETCH(QString, uri);
        QFETCH(QString, name);
        QFETCH(QString, taskFile);
        QFETCH(int, expected);
        ScheduledTaskStore::List stored;
        // Sets the three fields directly, so that each stored task has exactly the uri, name and
        // path given here, empty ones included.
        const auto add = [&](const QString &storedUri, const QString &storedName, const QString &storedFile) {
            auto item = std::make_shared<ScheduledTaskEntity>();
            item->uri = storedUri;
            item->name = storedName;
            item->fullPath = storedFile;
            stored.push_back(item);
        };
        add("\\A", "A", "C:\\T\\A");
        add("\\a", "a", "C:\\T\\a2");
        add("", "B", "C:\\T\\B");
        add("\\C", "B", "C:\\T\\B");
        add("\\Straße", "", "");
        add(QString::fromUtf8("\\\xF0\x90\x90\x80"), "", "");
        add("\\" + QString(QChar(0xD801)) + "Q", "", "");
        add("", "", "");
        add("\\D", "D", "C:\\T\\Dup");
        add("\\E", "E", "c:\\t\\dup");
        add("\\A", "A", "C:\\T\\A");
        // Stored as a baseline stores them: in order, each identity as often as it is listed.
        ScheduledTaskStore store(file("tasks.json"));
        // The coroutine refers to `stored` by reference, so the list must live until the baseline
        // below has been taken.
        store.setLiveTaskSource([&]() -> QCoro::Task<ScheduledTaskStore::LiveTaskCollection> {
            co_return ScheduledTaskStore::LiveTaskCollection{stored, {}, false};
        });
        awaitTask(store.createScheduledTaskBaseLine());
        // The positions in the rows count on this. If the baseline merged the second \\A at the
        // end or dropped the task without any text, the numbers would no longer fit.
        QCOMPARE(store.items().size(), stored.size());

        ScheduledTaskEntity live;
        live.uri = uri;
        live.name = name;
        live.fullPath = taskFile;
        // Looks for the pointer, not for an equal task, and so can tell the \\A at 0 from its twin
        // at 10. No result is not among the items and gives -1.
        const auto at = [&](const std::shared_ptr<ScheduledTaskEntity> &found) {
            const auto &items = store.items();
            const auto it = std::find(items.begin(), items.end(), found);
            return it == items.end() ? -1 : int(it - items.begin());
        };
        // First the plain scan through the store, then the indexed finder. Both are held to the
        // same position, so the finder may be quicker but not choose differently.
        QCOMPARE(at(findStoredTask(store, live)), expected);
        QCOMPARE(at(StoredTaskFinder(store).find(live)), expected);
    }

    // Texts that compare equal without regard to case hash alike: every character beside its
    // folded, upper and lower case.
    void aCaseBlindHashFollowsTheComparison()
    {
        int differ = 0;
        // Runs through every code point, the surrogate range included, because stored texts may
        // hold surrogates without a partner.
        for (char32_t code = 0; code <= 0x10FFFF; ++code) {
            const QString text = QString::fromUcs4(&code, 1);
            for (char32_t other : {QChar::toCaseFolded(code), QChar::toUpper(code), QChar::toLower(code)}) {
                const QString otherText = QString::fromUcs4(&other, 1);
                // Pairs that the comparison itself calls different are left out, since their
                // hashes are free to differ. The counter goes up for every real mismatch, but the
                // message appears only for the first four, so a broken hash does not flood the
                // output.
                if (text.compare(otherText, Qt::CaseInsensitive) == 0 &&
                    StoredTaskFinder::caseBlindHash(text) != StoredTaskFinder::caseBlindHash(otherText) && ++differ < 5)
                    qWarning("U+%X and U+%X", unsigned(code), unsigned(other));
            }
        }
        QCOMPARE(differ, 0);
        // A pair folds as one character, with what follows it.
        QCOMPARE(StoredTaskFinder::caseBlindHash(QString::fromUtf8("\xF0\x90\x90\x80x")), // U+10400
                 StoredTaskFinder::caseBlindHash(QString::fromUtf8("\xF0\x90\x90\xA8X")));
    }
};

// Runs without a GUI but with a core application, whose event loop the waits for store tasks need.
// The moc file is included after it because the class with Q_OBJECT is declared in a source file,
// not in a header.
QTEST_GUILESS_MAIN(TestChangeDetection)
#include "test_change_detection.moc"
