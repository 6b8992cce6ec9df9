// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestNotebook.h"
#include "store/NoteColumns.h"
#include "ui/NoteTreeModel.h"
#include "ui/NoteTreeView.h"
#include "ui/UDM.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace C = NoteColumns;

namespace {
// The tree as text: "A(B,C),D" lists each title with its children.
QString shape(const QAbstractItemModel &m, const QModelIndex &parent = {}) {
    QStringList parts;
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        QString s = i.data().toString();
        // A row with children gets its children's shape in parentheses, so leaves print as bare
        // titles; folder A holding a1 and a2 becomes "A(a1,a2)".
        if (m.rowCount(i) > 0)
            s += u'(' + shape(m, i) + u')';
        parts << s;
    }
    // Siblings are joined by commas, and a parent with no rows yields an empty string.
    return parts.join(u',');
}

// An empty nodeId appends a new row; any other value first moves the query's cursor to that row
// and then edits it. A failed locate makes QVERIFY return from this helper only, and the calling
// test goes on.
void post(NoteQuery &q, const QString &nodeId, const QVariantMap &values) {
    if (nodeId.isEmpty()) {
        q.append();
    } else {
        QVERIFY(q.locate(C::NodeId, nodeId));
        q.edit();
    }
    // QVariantMap is ordered by key, so the fields are set in alphabetical order of their names.
    for (auto it = values.begin(); it != values.end(); ++it)
        q.setField(it.key(), it.value());
    // The whole change is written in one post, which the model has to pick up from the notebook's
    // data sets.
    q.post();
}
} // namespace

class TestNoteTreeModel : public QObject {
    Q_OBJECT
private slots:
    void placesRowsUnderTheirParents();
    void followsWritesWithoutReset();
    void keepsOpenFoldersAcrossFilters();
};

void TestNoteTreeModel::placesRowsUnderTheirParents() {
    TestNotebook nb;
    const qint64 a = nb.addFolder("A");
    nb.addArticle("a1", a);
    // Parent 999 matches no row, so the model must fall back to the top level instead of dropping
    // the article.
    nb.addArticle("orphan", 999); // its folder is gone: top level
    const qint64 b = nb.addFolder("B", 0);
    nb.addArticle("b1", b);
    nb.addArticle("a2", a); // siblings keep record-set order
    const qint64 r1 = nb.addFolder("R1", 0);
    const qint64 r2 = nb.addFolder("R2", r1);
    // R1 now has R2 as its parent and R2 has R1, which makes a ring of two with no way up to the
    // top.
    nb.exec(QStringLiteral("UPDATE delphi SET ParentId=%1 WHERE NodeId=%2").arg(r2).arg(r1));
    nb.addFolder("self", 0);
    // The row titled "self" becomes its own parent.
    nb.exec(QStringLiteral("UPDATE delphi SET ParentId=NodeId WHERE Title='self'"));
    // The data module opens the notebook only after the rows above have been changed, so it reads
    // the ring and the self-parent as they stand.
    TDM dm(nullptr, nb.path());
    NoteTreeModel model(&dm.FDMemReg, &dm.img16);
    // The tester checks the model's index and row-count rules on every change and reports any
    // breach as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A ring of parents is broken at its first row; a row that is its own parent stands on top.
    QCOMPARE(shape(model), QStringLiteral("A(a1,a2),orphan,B(b1),R1(R2),self"));
    QCOMPARE(model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull(), false);
    // Titles cannot be edited in place in the tree.
    QCOMPARE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable, Qt::NoItemFlags);

    // Bookmark data set: none of the rows built here shows up in it, so the model starts empty.
    NoteTreeModel bookmarks(&dm.FDshuqian, &dm.img16);
    QCOMPARE(bookmarks.rowCount(), 0);
}

void TestNoteTreeModel::followsWritesWithoutReset() {
    TestNotebook nb;
    const qint64 a = nb.addFolder("A");
    const qint64 x = nb.addArticle("x", a);
    const qint64 b = nb.addFolder("B");
    TDM dm(nullptr, nb.path());
    NoteTreeModel model(&dm.FDMemReg, &dm.img16);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Writes go through FDQuery1, while the model reads FDMemReg, so these checks also show that
    // changes pass from one data set to the other.
    NoteQuery &q = dm.FDQuery1;

    // A new type 1 row under B, given with a parent and no NodeId.
    post(q, {}, {{"Title", "y"}, {"ParentId", QString::number(b)}, {"type", 1}});
    QCOMPARE(shape(model), QStringLiteral("A(x),B(y)"));
    // Changing only the read count must leave the tree's shape alone.
    post(q, QString::number(x), {{"Read", 7}});
    post(q, QString::number(x), {{"Title", "x2"}});
    QCOMPARE(shape(model), QStringLiteral("A(x2),B(y)"));
    // x2 moves from A to B and lands before y, because it comes first in the record set.
    post(q, QString::number(x), {{"ParentId", QString::number(b)}});
    QCOMPARE(shape(model), QStringLiteral("A,B(x2,y)")); // record-set order among siblings
    // B's parent would become x2, its own child, and the model refuses that move.
    post(q, QString::number(b), {{"ParentId", QString::number(x)}});
    QCOMPARE(shape(model), QStringLiteral("A,B(x2,y)")); // never under its own child

    // A deleted folder's rows stand at the top level, and return with a new parent row.
    QVERIFY(q.locate(C::NodeId, QString::number(b)));
    q.deleteRow();
    QCOMPARE(shape(model), QStringLiteral("A,x2,y"));
    // An edit that changes nothing in the tree's shape, made after the delete.
    post(q, QString::number(a), {{"ParentId", "0"}});
    QCOMPARE(resets.size(), 0);

    // The view keeps its selection and open folders through writes.
    NoteTreeView view;
    NoteTreeModel viewModel(&dm.FDMemReg, &dm.img16);
    view.setNoteModel(&viewModel);
    post(q, {}, {{"Title", "in A"}, {"ParentId", QString::number(a)}, {"type", 1}});
    view.expand(viewModel.indexOfNodeId(a));
    // Moving the FDMemReg cursor must also move the view's current index, as the next check shows.
    QVERIFY(dm.FDMemReg.locate(C::Title, "in A"));
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("in A"));
    // Writing to the current row must not collapse A or lose the current item.
    post(q, dm.FDMemReg.fieldText(C::NodeId), {{"Read", 3}});
    QVERIFY(view.isExpanded(viewModel.indexOfNodeId(a)));
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("in A"));
    // Keyboard moves carry the cursor along.
    view.setCurrentIndex(viewModel.index(0, 0));
    QCOMPARE(dm.FDMemReg.fieldText(C::Title), QStringLiteral("A"));
}

void TestNoteTreeModel::keepsOpenFoldersAcrossFilters() {
    TestNotebook nb;
    const qint64 a = nb.addFolder("Alpha");
    nb.addArticle("alpha one", a);
    const qint64 b = nb.addFolder("Beta");
    nb.addArticle("beta one", b);
    TDM dm(nullptr, nb.path());
    NoteTreeView view;
    NoteTreeModel model(&dm.FDMemReg, &dm.img16);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    view.setNoteModel(&model);
    // Both folders are open before any filter is set.
    view.expandEverything();

    // The filter text is set before filtering is turned on, so Beta and its article leave in one
    // step.
    dm.FDMemReg.setFilter(QStringLiteral("title like '%alpha%'"));
    dm.FDMemReg.setFiltered(true);
    QCOMPARE(shape(model), QStringLiteral("Alpha(alpha one)"));
    // Alpha stays open even though Beta's rows were taken out around it.
    QVERIFY(view.isExpanded(model.indexOfNodeId(a)));
    // Changing the filter while it is on matches only the two articles; with their folders
    // filtered out, they stand at the top level.
    dm.FDMemReg.setFilter(QStringLiteral("title like '%one%'"));
    QCOMPARE(shape(model), QStringLiteral("alpha one,beta one")); // lifted to the top level
    // Beta was hidden for a time yet comes back open, so the view remembers open folders by row
    // and not by index.
    dm.FDMemReg.setFiltered(false);
    QCOMPARE(shape(model), QStringLiteral("Alpha(alpha one),Beta(beta one)"));
    QVERIFY(view.isExpanded(model.indexOfNodeId(a)));
    QVERIFY(view.isExpanded(model.indexOfNodeId(b)));
    // After a collapse, turning the filter on and off must not open the folders again.
    view.collapseEverything();
    dm.FDMemReg.setFiltered(true);
    dm.FDMemReg.setFiltered(false);
    QVERIFY(!view.isExpanded(model.indexOfNodeId(a)));
}

QTEST_MAIN(TestNoteTreeModel)
#include "tst_notetreemodel.moc"
