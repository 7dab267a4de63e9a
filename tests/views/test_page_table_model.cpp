#include <QAbstractItemModelTester>
#include <QtTest>

#include "views/page_table_model.h"

// The page model's keyed diff: rows keep their place and their persistent indexes while a
// collection replaces every item, and nothing ever resets the model.

namespace {

struct Row {
    QString key;
    QString text;
};

using Model = KeyedTableModel<Row>;

std::unique_ptr<Model> makeModel()
{
    return std::make_unique<Model>(
        [](const Row &r) { return r.key; }, [](const Row &a, const Row &b) { return a.text == b.text; },
        QList<Model::Column>{{QStringLiteral("Text"), TableCellKind::text, [](const Row &r, int role) -> QVariant {
                                  return role == Qt::DisplayRole ? QVariant(r.text) : QVariant();
                              }}});
}

// "a b c" -> rows keyed a, b, c with text = key; "b:x" gives key b with text x.
std::vector<Row> rows(const QString &spec)
{
    std::vector<Row> result;
    for (const QString &part : spec.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList bits = part.split(u':');
        result.push_back({bits[0], bits.value(1, bits[0])});
    }
    return result;
}

QString shown(const Model &model)
{
    QStringList parts;
    for (int i = 0; i < model.rowCount(); ++i)
        parts << model.keyAt(i) + (model.rowAt(i).text == model.keyAt(i) ? QString() : u':' + model.rowAt(i).text);
    return parts.join(u' ');
}

} // namespace

class TestPageTableModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diff_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("layouts");
        QTest::addColumn<int>("changedRows");
        QTest::newRow("same rows, new objects: nothing") << "a b c"
                                                         << "a b c" << 0 << 0 << 0 << 0;
        QTest::newRow("one text changed") << "a b c"
                                          << "a b:x c" << 0 << 0 << 0 << 1;
        QTest::newRow("middle removed") << "a b c"
                                        << "a c" << 1 << 0 << 0 << 0;
        QTest::newRow("run of rows removed at once") << "a b c d e"
                                                     << "a e" << 1 << 0 << 0 << 0;
        QTest::newRow("inserted in the middle and at the end") << "a c"
                                                               << "a b c d" << 0 << 2 << 0 << 0;
        QTest::newRow("reversed: one layout change") << "a b c"
                                                     << "c b a" << 0 << 0 << 1 << 0;
        QTest::newRow("everything at once") << "a b c d"
                                            << "e d:x b f" << 2 << 2 << 1 << 1;
        QTest::newRow("scattered removals: moved out of the way, removed at once")
            << "a b c d e f g h i j k l m n o p q r s t"
            << "a c e g i k m o q s" << 1 << 0 << 1 << 0;
        QTest::newRow("scattered removals and a reorder") << "a b c d e f g h i j k l m n o p q r s t"
                                                          << "s q o m k i g e c a" << 1 << 0 << 2 << 0;
        QTest::newRow("scattered insertions: appended at once, moved into place")
            << "a c e g i k m o q s"
            << "a b c d e f g h i j k l m n o p q r s t" << 0 << 1 << 1 << 0;
        QTest::newRow("scattered insertions beside a removal and a change")
            << "a c e g i k m o q s u"
            << "a b c:x d e f g h i j k l m n o p q r s t" << 1 << 1 << 1 << 1;
        QTest::newRow("scattered insertions into a reordered list")
            << "s q o m k i g e c a"
            << "a b c d e f g h i j k l m n o p q r s t" << 0 << 1 << 2 << 0;
        QTest::newRow("from empty") << ""
                                    << "a b" << 0 << 1 << 0 << 0;
        QTest::newRow("to empty") << "a b"
                                  << "" << 1 << 0 << 0 << 0;
        QTest::newRow("a repeated key keeps its first row") << ""
                                                            << "a b:1 b:2" << 0 << 1 << 0 << 0;
    }
    void diff()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(int, layouts);
        QFETCH(int, changedRows);
        auto model = makeModel();
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setRows(rows(before));
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy removes(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        model->setRows(rows(after));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(removes.count(), removed);
        QCOMPARE(inserts.count(), inserted);
        QCOMPARE(layout.count(), layouts);
        int changedCount = 0;
        for (const QList<QVariant> &args : changed)
            changedCount += args[1].toModelIndex().row() - args[0].toModelIndex().row() + 1;
        QCOMPARE(changedCount, changedRows);
        QString expected = after;
        if (QTest::currentDataTag() == QByteArray("a repeated key keeps its first row"))
            expected = QStringLiteral("a b:1");
        QCOMPARE(shown(*model), expected);
    }

    void persistentIndexesFollowTheirItem()
    {
        auto model = makeModel();
        model->setRows(rows("a b c d"));
        const QPersistentModelIndex c(model->index(2, 0));
        const QPersistentModelIndex b(model->index(1, 0));
        model->setRows(rows("x c:new a b"));
        QCOMPARE(c.row(), 1);
        QCOMPARE(c.data().toString(), QStringLiteral("new"));
        QCOMPARE(b.row(), 3);
        model->setRows(rows("x a"));
        QVERIFY(!b.isValid());
        // The same through the one-pass removal of scattered rows.
        model->setRows(rows("a b c d e f g h i j k l m n o p q r s t"));
        const QPersistentModelIndex s(model->index(18, 0));
        const QPersistentModelIndex r(model->index(17, 0));
        model->setRows(rows("a c e g i k m o q s"));
        QCOMPARE(s.row(), 9);
        QVERIFY(!r.isValid());
        // And back through the one-pass insertion, which moves the kept rows among the new.
        const QPersistentModelIndex again(model->index(1, 0));
        model->setRows(rows("a b c:back d e f g h i j k l m n o p q r s t"));
        QCOMPARE(again.row(), 2);
        QCOMPARE(again.data().toString(), QStringLiteral("back"));
        QCOMPARE(s.row(), 18);
        QCOMPARE(model->rowOfKey(QStringLiteral("t")), 19);
    }

    void keysFindTheirRows()
    {
        auto model = makeModel();
        model->setRows(rows("a b c"));
        QCOMPARE(model->rowOfKey(QStringLiteral("c")), 2);
        model->setRows(rows("c a"));
        QCOMPARE(model->rowOfKey(QStringLiteral("c")), 0);
        QCOMPARE(model->rowOfKey(QStringLiteral("b")), -1);
        QCOMPARE(model->index(0, 0).data(PageTableModel::SelectionKeyRole).toString(), QStringLiteral("c"));
        QCOMPARE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Text"));
    }
};

QTEST_GUILESS_MAIN(TestPageTableModel)
#include "test_page_table_model.moc"
