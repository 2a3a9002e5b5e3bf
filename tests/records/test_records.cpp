// The records on both engines alike: a record's life with its audit trail,
// what a finished record refuses, hostile text kept as typed, numbers never
// given twice by concurrent benches, the lab's lists; and the location texts.
#include "RecordsFixture.h"

#include <QDir>
#include <QThread>

#include <set>

namespace {

using namespace calib;
using namespace recordstest;

TDecimal D(const char *text)
{
    return ParseDecimal(text, 9).value();
}

TRecord Sample(const QString &tag = QStringLiteral("PT-101"))
{
    TRecord r;
    r.tag = tag;
    r.serial = QStringLiteral("SN 4711");
    r.created = QDateTime(QDate(2026, 12, 9), QTime(9, 58), Qt::UTC);
    r.technician = QStringLiteral("Kovács Éva");
    r.references = DefaultReferences();
    r.references[0].uncertainty = QStringLiteral("0.05");
    r.span[0] = TSpan{0, 2500, 1};
    r.nextDue = QDate(2027, 12, 9);
    return r;
}

TPoint Point(TPhase phase, int index, const char *applied, const char *mA)
{
    TPoint p;
    p.phase = phase;
    p.index = index;
    p.percent = TDecimal{index * 25, 0};
    p.applied = D(applied);
    p.milliAmps = D(mA);
    p.instrumentValue = D(applied).Value();
    p.instrumentMilliAmps = D(mA).Value();
    p.instrumentSpreadMilliAmps = 0.0004;
    p.stable = true;
    p.taken = QDateTime(QDate(2026, 12, 9), QTime(10, 0, index), Qt::UTC);
    return p;
}

const char *const kApplied[] = {"0.0", "62.5", "125.0", "187.5", "250.0"};
const char *const kMilliAmps[] = {"4", "8", "12", "16", "20"};

using RecordsTest = EngineTest;

// Created, a header field changed, points entered, one entered again and one
// taken back, finished, approved by a second person: each a row of the audit
// trail with the old and new values, the bench and the user; after finishing
// the record refuses every change.
TEST_P(RecordsTest, ARecordsLifeIsInItsAuditTrail)
{
    TRecordStore store(Location());
    ASSERT_TRUE(store.IsOpen()) << store.ErrorMessage().toStdString();
    store.SetActor({QStringLiteral("eva"), QStringLiteral("bench-3")});
    TRecord r = Sample();
    ASSERT_TRUE(store.Create(r, 2026)) << store.ErrorMessage().toStdString();
    EXPECT_EQ(r.certificate, QStringLiteral("KV-2026-0001"));
    r.remarks = QStringLiteral("Zero drifted");
    ASSERT_TRUE(store.SaveHeader(r)) << store.ErrorMessage().toStdString();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store.SavePoint(r.id, Point(TPhase::AsFound, i, kApplied[i], kMilliAmps[i]))) << store.ErrorMessage().toStdString();
    ASSERT_TRUE(store.SavePoint(r.id, Point(TPhase::AsFound, 2, "125.0", "12.01")));
    ASSERT_TRUE(store.SavePoint(r.id, Point(TPhase::AsLeft, 0, "0.0", "4")));
    ASSERT_TRUE(store.RemovePoint(r.id, TPhase::AsLeft, 0)) << store.ErrorMessage().toStdString();
    ASSERT_TRUE(store.Finish(r)) << store.ErrorMessage().toStdString();

    std::optional<TRecord> loaded = store.LoadCertificate(QStringLiteral("KV-2026-0001"));
    ASSERT_TRUE(loaded) << store.ErrorMessage().toStdString();
    EXPECT_TRUE(loaded->finished);
    EXPECT_EQ(loaded->references[0].uncertainty, QStringLiteral("0.05"));
    ASSERT_EQ(loaded->entered.size(), 5u);
    EXPECT_EQ(loaded->entered[2].milliAmps, D("12.01"));
    EXPECT_EQ(loaded->entered[2].instrumentSpreadMilliAmps, 0.0004);

    // A second person approves; the technician may not approve their own record.
    EXPECT_FALSE(store.Approve(r.id, QStringLiteral(" kovács éva ")));
    EXPECT_EQ(store.Error(), TStoreError::Refused);
    ASSERT_TRUE(store.Approve(r.id, QStringLiteral("Nagy Péter"))) << store.ErrorMessage().toStdString();
    EXPECT_FALSE(store.Approve(r.id, QStringLiteral("Szabó Anna"))) << "approved once";
    EXPECT_EQ(store.Load(r.id)->approvedBy, QStringLiteral("Nagy Péter"));
    EXPECT_TRUE(store.NoteCertificate(r.id, QStringLiteral("/tmp/KV-2026-0001.pdf")));

    // Finished: nothing of it changes through the tool.
    TRecord changed = *store.Load(r.id);
    changed.remarks = QStringLiteral("changed afterwards");
    EXPECT_FALSE(store.SaveHeader(changed));
    EXPECT_EQ(store.Error(), TStoreError::Finished);
    EXPECT_FALSE(store.SavePoint(r.id, Point(TPhase::AsFound, 0, "0.0", "4.5")));
    EXPECT_EQ(store.Error(), TStoreError::Finished);
    EXPECT_FALSE(store.RemovePoint(r.id, TPhase::AsFound, 0));
    EXPECT_EQ(store.Load(r.id)->remarks, QStringLiteral("Zero drifted"));

    const std::vector<TAuditRow> audit = store.Audit(r.id);
    std::vector<std::string> what;
    for (const TAuditRow &a : audit)
        what.push_back((a.what + QLatin1Char(' ') + a.field).trimmed().toStdString());
    EXPECT_EQ(what, (std::vector<std::string>{"created", "header remarks", "point As-Found 1", "point As-Found 2", "point As-Found 3",
                                              "point As-Found 4", "point As-Found 5", "point As-Found 3", "point As-Left 1",
                                              "point taken back As-Left 1", "finished", "approved", "certificate"}));
    ASSERT_EQ(audit.size(), what.size());
    EXPECT_EQ(audit[0].newValue, QStringLiteral("KV-2026-0001"));
    EXPECT_EQ(audit[1].oldValue, QString());
    EXPECT_EQ(audit[1].newValue, QStringLiteral("Zero drifted"));
    EXPECT_TRUE(audit[7].oldValue.contains(QStringLiteral("12 mA"))) << audit[7].oldValue.toStdString();
    EXPECT_TRUE(audit[7].newValue.contains(QStringLiteral("12.01 mA"))) << audit[7].newValue.toStdString();
    EXPECT_EQ(audit[10].newValue, QStringLiteral("PASS")) << "the verdict of the points stored";
    for (const TAuditRow &a : audit) {
        EXPECT_EQ(a.osUser, QStringLiteral("eva"));
        EXPECT_EQ(a.bench, QStringLiteral("bench-3"));
        EXPECT_EQ(a.technician, QStringLiteral("Kovács Éva"));
        EXPECT_TRUE(a.at.isValid());
        EXPECT_LT(qAbs(a.at.secsTo(QDateTime::currentDateTimeUtc())), 300) << "the server's clock, in UTC";
    }
}

// Quotes, semicolons, statements, right-to-left marks and a megabyte: stored
// and read back exactly as typed, never run.
TEST_P(RecordsTest, HostileTextIsKeptAsTyped)
{
    TRecordStore store(Location());
    ASSERT_TRUE(store.IsOpen()) << store.ErrorMessage().toStdString();
    TRecord r = Sample(QStringLiteral("PT'); DROP TABLE records; --"));
    r.serial = QStringLiteral("\"; DELETE FROM points; SELECT '");
    r.technician = QStringLiteral("\u202Eאבג\u200F O'Brien %_\\");
    r.remarks = QString(1 << 20, QLatin1Char('x')) + QStringLiteral("; ' \" ? :name $1");
    r.references[1].name = QStringLiteral("?, :tag, $1, %s");
    ASSERT_TRUE(store.Create(r, 2026)) << store.ErrorMessage().toStdString();
    const std::optional<TRecord> back = store.Load(r.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tag, r.tag);
    EXPECT_EQ(back->serial, r.serial);
    EXPECT_EQ(back->technician, r.technician);
    EXPECT_EQ(back->remarks, r.remarks);
    EXPECT_EQ(back->references, r.references);
    ASSERT_EQ(store.History(r.tag).size(), 1u) << "found by its tag, the tables all there";
    EXPECT_TRUE(store.History(QStringLiteral("PT%")).empty()) << "a tag is matched as typed, not as a pattern";

    // A server cannot keep a NUL character: refused, naming the field; a file keeps it.
    TRecord nul = Sample(QStringLiteral("PT-NUL"));
    nul.remarks = QStringLiteral("before") + QChar(0) + QStringLiteral("after");
    if (Server()) {
        EXPECT_FALSE(store.Create(nul, 2026));
        EXPECT_EQ(store.Error(), TStoreError::Refused);
        EXPECT_TRUE(store.ErrorMessage().contains(QStringLiteral("remarks"))) << store.ErrorMessage().toStdString();
        EXPECT_TRUE(store.History(QStringLiteral("PT-NUL")).empty());
    } else {
        ASSERT_TRUE(store.Create(nul, 2026)) << store.ErrorMessage().toStdString();
        EXPECT_EQ(store.Load(nul.id)->remarks, nul.remarks);
    }
}

// Benches creating records at the same moment each get a number of their own.
TEST_P(RecordsTest, ConcurrentBenchesNeverShareANumber)
{
    constexpr int kBenches = 4, kEach = 8;
    { TRecordStore first(Location()); ASSERT_TRUE(first.IsOpen()) << first.ErrorMessage().toStdString(); }
    std::vector<QString> numbers[kBenches];
    std::vector<QThread *> threads;
    for (int b = 0; b < kBenches; ++b)
        threads.push_back(QThread::create([&, b] {
            TRecordStore store(Location());
            for (int i = 0; i < kEach; ++i) {
                TRecord r = Sample(QStringLiteral("B%1").arg(b));
                if (store.Create(r, 2026))
                    numbers[b].push_back(r.certificate);
            }
        }));
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    std::set<QString> all;
    for (const auto &n : numbers) {
        EXPECT_EQ(n.size(), size_t(kEach)) << "a bench's record was refused";
        all.insert(n.begin(), n.end());
    }
    EXPECT_EQ(all.size(), size_t(kBenches * kEach));
    EXPECT_EQ(*all.rbegin(), QStringLiteral("KV-2026-%1").arg(kBenches * kEach, 4, 10, QLatin1Char('0')));
}

// What falls due before a day, and the verdicts, as the quality office asks.
TEST_P(RecordsTest, TheDueListAndTheVerdictFilter)
{
    TRecordStore store(Location());
    ASSERT_TRUE(store.IsOpen()) << store.ErrorMessage().toStdString();
    const auto make = [&](const char *tag, QDate due, const char *mA) {
        TRecord r = Sample(QString::fromLatin1(tag));
        r.nextDue = due;
        EXPECT_TRUE(store.Create(r, 2026)) << store.ErrorMessage().toStdString();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(store.SavePoint(r.id, Point(TPhase::AsFound, i, kApplied[i], i == 2 ? mA : kMilliAmps[i])));
        return r.id;
    };
    make("early-pass", QDate(2027, 1, 10), "12");
    make("early-fail", QDate(2027, 2, 1), "12.5");
    make("late-pass", QDate(2027, 6, 1), "12");
    make("no-due", QDate(), "12");
    const auto tags = [](const std::vector<TRecordSummary> &list) {
        std::set<std::string> out;
        for (const TRecordSummary &s : list)
            out.insert(s.tag.toStdString());
        return out;
    };
    TRecordFilter due;
    due.dueBefore = QDate(2027, 3, 1);
    EXPECT_EQ(tags(store.List(due)), (std::set<std::string>{"early-pass", "early-fail"}));
    due.passed = false;
    EXPECT_EQ(tags(store.List(due)), (std::set<std::string>{"early-fail"}));
    TRecordFilter passed;
    passed.passed = true;
    EXPECT_EQ(tags(store.List(passed)), (std::set<std::string>{"early-pass", "late-pass", "no-due"}));
}

// The certificate's language is the record's on either engine: stored, read
// back, carried into another store as kv508ctl records copy makes the copy
// (created from the record, then finished), and kept once finished.
TEST_P(RecordsTest, TheCertificateLanguageTravelsWithTheRecord)
{
    TRecordStore store(Location());
    ASSERT_TRUE(store.IsOpen()) << store.ErrorMessage().toStdString();
    TRecord r = Sample();
    r.certificateLanguage = TCertificateLanguage::Bilingual;
    ASSERT_TRUE(store.Create(r, 2026)) << store.ErrorMessage().toStdString();
    EXPECT_EQ(store.Load(r.id)->certificateLanguage, TCertificateLanguage::Bilingual);
    r.certificateLanguage = TCertificateLanguage::Hungarian;
    ASSERT_TRUE(store.Finish(r)) << store.ErrorMessage().toStdString();
    r.certificateLanguage = TCertificateLanguage::English;
    EXPECT_FALSE(store.SaveHeader(r)) << "a finished record keeps its language";
    const TRecord finished = *store.Load(r.id);
    EXPECT_EQ(finished.certificateLanguage, TCertificateLanguage::Hungarian);

    TRecordStore other(QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("copy.sqlite")));
    ASSERT_TRUE(other.IsOpen()) << other.ErrorMessage().toStdString();
    TRecord copy = finished;
    copy.id = 0;
    copy.finished = false;
    ASSERT_TRUE(other.Create(copy)) << other.ErrorMessage().toStdString();
    TRecord header = finished;
    header.id = copy.id;
    ASSERT_TRUE(other.Finish(header)) << other.ErrorMessage().toStdString();
    EXPECT_EQ(other.Load(copy.id)->certificateLanguage, TCertificateLanguage::Hungarian);
}

INSTANTIATE_TEST_SUITE_P(Engines, RecordsTest, ::testing::Values(TEngine::File, TEngine::Server), EngineName);

struct TLocationCase {
    const char *text;
    bool ok;
    const char *host;
    int port;
    const char *user;
    const char *database;
    const char *shown; // Text(), or what the refusal says
};

// The texts a user types for a location; a password is never taken.
TEST(RecordsLocation, TextsAreReadAsLibpqReadsThem)
{
    const TLocationCase cases[] = {
        {"/var/lib/kv508/records.sqlite", true, "", -1, "", "", "/var/lib/kv508/records.sqlite"},
        {"sqlite:C:/Records/records.sqlite", true, "", -1, "", "", "C:/Records/records.sqlite"},
        {"postgresql://bench@lab-db:5433/records", true, "lab-db", 5433, "bench", "records", "postgresql://bench@lab-db:5433/records"},
        {"postgres://bench@/records?host=/run/postgresql&port=5432", true, "/run/postgresql", 5432, "bench", "records",
         "postgresql://bench@/records?host=%2Frun%2Fpostgresql&port=5432"},
        {"postgresql://[::1]:5432/records?sslmode=require", true, "::1", 5432, "", "records", "postgresql://[::1]:5432/records?sslmode=require"},
        {"postgresql://bench:secret@lab-db/records", false, "", 0, "", "", "password"},
        {"postgresql://bench@lab-db/records?password=secret", false, "", 0, "", "", "password"},
        {"postgresql://bench@lab-db:99999/records", false, "", 0, "", "", "port"},
        {"sqlite:", false, "", 0, "", "", "path"},
        {"  ", false, "", 0, "", "", "No records location"},
    };
    for (const TLocationCase &c : cases) {
        SCOPED_TRACE(c.text);
        const TResult<TRecordsLocation> l = TRecordsLocation::Parse(QString::fromUtf8(c.text));
        ASSERT_EQ(l.Ok(), c.ok) << (l.Ok() ? std::string() : l.ErrorMessage().toStdString());
        if (!c.ok) {
            EXPECT_TRUE(l.ErrorMessage().contains(QString::fromUtf8(c.shown))) << l.ErrorMessage().toStdString();
            EXPECT_FALSE(l.ErrorMessage().contains(QStringLiteral("secret"))) << "a password is never repeated";
            continue;
        }
        EXPECT_EQ(l.Value().host, QString::fromUtf8(c.host));
        EXPECT_EQ(l.Value().port, c.port);
        EXPECT_EQ(l.Value().user, QString::fromUtf8(c.user));
        EXPECT_EQ(l.Value().database, QString::fromUtf8(c.database));
        EXPECT_EQ(l.Value().Text(), QDir::toNativeSeparators(QString::fromUtf8(c.shown)));
        EXPECT_EQ(TRecordsLocation::Parse(l.Value().Text()).Value().Text(), l.Value().Text()) << "read back as written";
    }
}

} // namespace
