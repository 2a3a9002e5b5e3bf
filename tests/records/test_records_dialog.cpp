// The window's records location: "Test connection" answers without stopping
// the window and names what failed; a location with a password is refused.
#include "RecordsFixture.h"
#include "RecordsLocationDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace recordstest;

struct TTested {
    bool ok = false;
    QString text;
};

// Types location as a server's, presses "Test connection" and waits for the answer.
TTested TestServer(TRecordsLocationDialog &dialog, const QString &location)
{
    dialog.findChildren<QRadioButton *>().at(1)->setChecked(true);
    dialog.findChildren<QLineEdit *>().at(1)->setText(location);
    QSignalSpy tested(&dialog, &TRecordsLocationDialog::Tested);
    QPushButton *test = nullptr;
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Test connection"))
            test = b;
    EXPECT_TRUE(test);
    if (!test)
        return {};
    test->click();
    EXPECT_FALSE(test->isEnabled()) << "one test at a time";
    EXPECT_TRUE(tested.wait(30000));
    if (tested.isEmpty())
        return {};
    return {tested.at(0).at(0).toBool(), tested.at(0).at(1).toString()};
}

TEST(RecordsLocationDialog, TestConnectionNamesWhatFailed)
{
    ASSERT_TRUE(Cluster());
    const QString db = ReadyDatabase();
    TRecordsLocationDialog dialog(QStringLiteral("sqlite:/tmp/none.sqlite"));

    const TTested good = TestServer(dialog, Cluster()->Uri(kBench, db));
    EXPECT_TRUE(good.ok) << good.text.toStdString();
    EXPECT_TRUE(good.text.startsWith(QStringLiteral("Connected: "))) << good.text.toStdString();

    const TTested missing = TestServer(dialog, Cluster()->Uri(kBench, QStringLiteral("nowhere")));
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.text.contains(QStringLiteral("has no database \"nowhere\""))) << missing.text.toStdString();

    // KV508_RECORDS_DOCS=docs: the picture of a failed test for the README.
    if (const QString docs = qEnvironmentVariable("KV508_RECORDS_DOCS"); !docs.isEmpty()) {
        dialog.show();
        QTest::qWait(50);
        EXPECT_TRUE(dialog.grab().save(docs + QStringLiteral("/records-location.png")));
    }

    const TTested empty = TestServer(dialog, Cluster()->Uri(kOwner, NewDatabase()));
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.text.contains(QStringLiteral("kv508ctl records init"))) << empty.text.toStdString();

    ASSERT_TRUE(Cluster()->Sql(db, QStringLiteral("UPDATE kv508_schema SET version = 99")));
    const TTested newer = TestServer(dialog, Cluster()->Uri(kBench, db));
    EXPECT_FALSE(newer.ok);
    EXPECT_TRUE(newer.text.contains(QStringLiteral("schema version 99"))) << newer.text.toStdString();

    // A password is never kept: refused at once, nothing tried.
    dialog.findChildren<QLineEdit *>().at(1)->setText(QStringLiteral("postgresql://bench:secret@localhost/kv508"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Verdict().contains(QStringLiteral("password"))) << dialog.Verdict().toStdString();
    EXPECT_FALSE(dialog.Verdict().contains(QStringLiteral("secret")));
}

} // namespace
