// kv508ctl records ... and kv508ctl record ...: the real programs (kv508ctl
// handing on to kv508ctl-records) against kv508-sim, on a records file and,
// where PostgreSQL is installed, on a throwaway server: a check made from the
// command line and read back alike by list, show and audit; its certificate;
// copies that double nothing; bad input and unusable locations refused.
#include "CtlFixture.h"
#include "PgCluster.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

using ctltest::TRun;
using ctltest::TSim;
using nlohmann::json;

namespace {

enum class TKind { File, Server };

// One cluster for the whole program (initdb takes seconds); each test its own database.
pgtest::TPgCluster *Cluster(std::string &why)
{
    static std::unique_ptr<pgtest::TPgCluster> cluster;
    static std::string failed;
    static bool tried = false;
    if (!tried) {
        tried = true;
        static int argc = 1;
        static char name[] = "test_ctl_records";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv); // the cluster's tools run as QProcess
        cluster = std::make_unique<pgtest::TPgCluster>();
        QString error;
        if (!cluster->Start(error)) {
            failed = error.toStdString();
            cluster.reset();
        }
    }
    why = failed;
    return cluster.get();
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The window's sensor names from its form, in order.
std::vector<std::string> WindowSensorNames()
{
    std::ifstream in(KV508_MAIN_UI);
    std::stringstream s;
    s << in.rdbuf();
    const std::string ui = s.str();
    const auto group = ui.find("name=\"RadioGroup_Sensor\"");
    const auto list = ui.find("<stringlist", group);
    const auto end = ui.find("</stringlist>", list);
    std::vector<std::string> names;
    for (auto at = ui.find("<string>", list); at < end; at = ui.find("<string>", at)) {
        at += 8;
        names.push_back(ui.substr(at, ui.find("</string>", at) - at));
    }
    return names;
}

} // namespace

class CtlRecordsTest : public CtlTest, public ::testing::WithParamInterface<TKind>
{
protected:
    static void SetUpTestSuite()
    {
        CtlTest::SetUpTestSuite();
        ::unsetenv("KV508_RECORDS");
        // The certificate needs no display and no setting for it, as on a server without one.
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.Valid());
        if (GetParam() == TKind::File) {
            location = "sqlite:" + dir.Path() + "/records.sqlite";
            return;
        }
        std::string why;
        pgtest::TPgCluster *cluster = Cluster(why);
        if (!cluster)
            GTEST_SKIP() << "no PostgreSQL server for the test: " << why;
        static int databases = 0;
        const QString db = QStringLiteral("records_%1").arg(++databases);
        QString error;
        ASSERT_TRUE(cluster->Sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(db), nullptr, &error))
            << error.toStdString();
        location = cluster->Uri(QStringLiteral("kv508admin"), db).toStdString();
        const TRun init = Rec({"records", "init"});
        ASSERT_EQ(init.code, 0) << Shown(init);
    }

    // kv508ctl with --records of this test (or another location).
    TRun Rec(std::vector<std::string> args, const std::string &where = {}) const
    {
        args.insert(args.begin(), {"--records", where.empty() ? location : where});
        return Ctl(args);
    }
    TRun RecOn(const TSim &sim, std::vector<std::string> args, const std::string &where = {}) const
    {
        args.insert(args.begin(), {"--port", sim.Path()});
        return Rec(args, where);
    }

    static std::string Year() { return std::to_string(TodayCode() / 10000); }
    static std::string Today()
    {
        char text[16];
        const uint32_t d = TodayCode();
        std::snprintf(text, sizeof text, "%04u-%02u-%02u", d / 10000, d / 100 % 100, d % 100);
        return text;
    }

    // Pressure applied, and waited for as a technician does: until the loop has followed it.
    static void Apply(TSim &sim, const std::string &pascal)
    {
        ASSERT_FALSE(sim.Console("pressure " + pascal, "pressure").empty());
        const TRun watch = On(sim, {"read", "--watch", "--count", "25", "--interval", "50", "-f", "csv"});
        ASSERT_EQ(watch.code, 0) << Shown(watch);
    }
    // The reference ammeter in the loop, as typed: 4 decimals.
    static std::string Meter(TSim &sim, double offset = 0)
    {
        const double mA = sim.LoopMilliAmps();
        EXPECT_FALSE(std::isnan(mA));
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", mA + offset);
        return text;
    }

    // A record started on the simulator: its number.
    std::string New(const TSim &sim, const std::string &tag, const std::string &points, const std::string &where = {}) const
    {
        const TRun r = RecOn(sim, {"record", "new", "--tag", tag, "--serial", "S-" + tag, "--technician", "Kovács Éva",
                                   "--points", points}, where);
        EXPECT_EQ(r.code, 0) << Shown(r);
        return r.out.substr(0, r.out.find('\n'));
    }

    json Json(const TRun &r) const
    {
        EXPECT_EQ(r.code, 0) << Shown(r);
        return r.code == 0 ? json::parse(r.out) : json();
    }

    PtyTools::TScratchDir dir;
    std::string location;
};

INSTANTIATE_TEST_SUITE_P(Locations, CtlRecordsTest, ::testing::Values(TKind::File, TKind::Server),
                         [](const ::testing::TestParamInfo<TKind> &info) { return info.param == TKind::File ? "File" : "Server"; });

TEST_P(CtlRecordsTest, ACheckMadeHereReadsTheSameInListShowAuditAndItsCertificate)
{
    TSim sim;
    ASSERT_TRUE(sim.Ok());
    const std::string cert = New(sim, "PT-101", "0,50,100");
    ASSERT_EQ(cert, "KV-" + Year() + "-0001");

    // A reading that keeps moving is not taken: the longest averaging, a step just applied.
    ASSERT_EQ(On(sim, {"settings", "set", "averaging=1600"}).code, 0);
    ASSERT_FALSE(sim.Console("pressure 249.1", "pressure").empty());
    const TRun moving = RecOn(sim, {"record", "point", cert, "--phase", "as-found", "--applied", "0", "--meter-ma", "4",
                                    "--max-wait", "1000"});
    EXPECT_EQ(moving.code, 7) << Shown(moving);
    EXPECT_TRUE(Has(moving.err, "the reading did not settle")) << moving.err;
    ASSERT_EQ(On(sim, {"settings", "set", "averaging=80"}).code, 0);

    // As-Found: two points within the tolerance, the last 0.1 mA off (0.625 % of span).
    const char *applied[] = {"0", "124.6", "249.1"};
    for (int i = 0; i < 3; ++i) {
        Apply(sim, applied[i]);
        const TRun p = RecOn(sim, {"record", "point", cert, "--phase", "as-found", "--applied", applied[i], "--meter-ma",
                                   Meter(sim, i == 2 ? 0.1 : 0)});
        ASSERT_EQ(p.code, 0) << Shown(p);
        EXPECT_TRUE(Has(p.out, i == 2 ? "FAIL" : "PASS")) << p.out;
    }
    const TRun more = RecOn(sim, {"record", "point", cert, "--phase", "as-found", "--applied", "0", "--meter-ma", "4"});
    EXPECT_EQ(more.code, 1) << Shown(more);
    EXPECT_TRUE(Has(more.err, "--index N")) << more.err;
    const TRun same = RecOn(sim, {"record", "mark-calibrated", cert});
    EXPECT_EQ(same.code, 7) << Shown(same);
    EXPECT_TRUE(Has(same.err, "nothing changed")) << same.err;

    const TRun finish = Rec({"record", "finish", cert});
    ASSERT_EQ(finish.code, 0) << Shown(finish);
    EXPECT_TRUE(Has(finish.out, cert + " finished: FAIL")) << finish.out;
    const TRun after = RecOn(sim, {"record", "point", cert, "--phase", "as-left", "--applied", "0", "--meter-ma", "4"});
    EXPECT_EQ(after.code, 1) << Shown(after);
    EXPECT_TRUE(Has(after.err, "finished")) << after.err;

    const json list = Json(Rec({"records", "list", "--format", "json"}));
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["certificate"], cert);
    EXPECT_EQ(list[0]["tag"], "PT-101");
    EXPECT_EQ(list[0]["serial"], "S-PT-101");
    EXPECT_EQ(list[0]["technician"], "Kovács Éva");
    EXPECT_EQ(list[0]["verdict"], "FAIL");
    EXPECT_EQ(list[0]["finished"], true);
    EXPECT_EQ(Json(Rec({"records", "list", "--format", "json", "--verdict", "fail"})).size(), 1u);
    EXPECT_EQ(Json(Rec({"records", "list", "--format", "json", "--verdict", "pass"})).size(), 0u);
    EXPECT_EQ(Json(Rec({"records", "list", "--format", "json", "--tag", "PT-999"})).size(), 0u);
    // Each value under its column's heading.
    const std::vector<std::string> text = Lines(Rec({"records", "list"}).out);
    ASSERT_EQ(text.size(), 2u);
    const std::pair<const char *, std::string> columns[] = {{"TAG", "PT-101"}, {"SERIAL", "S-PT-101"}, {"CREATED", Today()},
                                                            {"VERDICT", "FAIL"}, {"TECHNICIAN", "Kovács Éva"}};
    EXPECT_EQ(text[1].rfind(cert, 0), 0u) << text[1];
    for (const auto &[heading, value] : columns)
        EXPECT_EQ(text[0].find(heading), text[1].find(value)) << heading << "\n" << text[0] << "\n" << text[1];
    const TRun csv = Rec({"records", "list", "--format", "csv"});
    EXPECT_TRUE(Has(csv.out, "certificate,tag,serial,created,verdict,next-due,technician\r\n" + cert + ",PT-101,")) << csv.out;

    const json show = Json(Rec({"records", "show", cert, "--format", "json"}));
    EXPECT_EQ(show["verdict"], "FAIL");
    EXPECT_EQ(show["as-found"], "FAIL");
    EXPECT_EQ(show["firmware"], "2017.01.05.");
    EXPECT_EQ(show["sensor"], WindowSensorNames().at(4)) << "the record names the sensor as the window does";
    ASSERT_EQ(show["points"].size(), 3u) << show.dump(1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(show["points"][i]["result"], i == 2 ? "FAIL" : "PASS") << show["points"][i].dump();
        EXPECT_EQ(show["points"][i]["stable"], true);
    }
    EXPECT_EQ(show["references"].size(), 3u);
    const TRun shown = Rec({"records", "show", cert});
    EXPECT_TRUE(Has(shown.out, "UNCERTAINTY")) << shown.out;

    const json audit = Json(Rec({"records", "audit", cert, "--format", "json"}));
    std::string whats;
    for (const json &row : audit)
        whats += row["what"].get<std::string>() + ";";
    EXPECT_TRUE(Has(whats, "created;")) << whats;
    EXPECT_TRUE(Has(whats, "point;point;point;")) << whats;
    EXPECT_TRUE(Has(whats, "finished;")) << whats;

    const std::string pdf = dir.Path() + "/certificate.pdf";
    const TRun written = Rec({"records", "certificate", cert, pdf, "--issuer", "Kalibráló Labor Kft."});
    ASSERT_EQ(written.code, 0) << Shown(written);
    const TRun pdfText = ctltest::Run("/usr/bin/pdftotext", {pdf, "-"});
    ASSERT_EQ(pdfText.code, 0) << Shown(pdfText);
    EXPECT_TRUE(Has(pdfText.out, cert)) << pdfText.out;
    EXPECT_TRUE(Has(pdfText.out, "Kalibráló Labor Kft.")) << pdfText.out;
    EXPECT_TRUE(Has(Rec({"records", "audit", cert, "--format", "csv"}).out, ",certificate,")) << "the certificate noted in the trail";
}

TEST_P(CtlRecordsTest, CopyingTwiceDoublesNothingAndATakenNumberIsRenumberedAndSaid)
{
    TSim sim;
    ASSERT_TRUE(sim.Ok());
    const std::string bench = "sqlite:" + dir.Path() + "/bench.sqlite";
    const std::string cert = New(sim, "PT-101", "50", bench);
    Apply(sim, "124.6");
    ASSERT_EQ(RecOn(sim, {"record", "point", cert, "--phase", "as-found", "--applied", "124.6", "--meter-ma", Meter(sim)}, bench).code, 0);
    ASSERT_EQ(Rec({"record", "finish", cert}, bench).code, 0);
    const std::string unfinished = New(sim, "PT-102", "50", bench);
    // Here the first number of the year is another instrument's already.
    ASSERT_EQ(New(sim, "PT-202", "50"), cert);

    const TRun first = Ctl({"records", "copy", "--from", bench, "--to", location});
    ASSERT_EQ(first.code, 0) << Shown(first);
    const std::string where = GetParam() == TKind::Server ? "on the server" : "in " + dir.Path() + "/records.sqlite";
    // Numbers handed out anew may take the next record's: that one moves on too, and is said.
    const std::string day = " of " + Today() + ") is taken " + where + ": copied as KV-" + Year();
    EXPECT_TRUE(Has(first.out, cert + " (PT-101" + day + "-0002\n" + unfinished + " (PT-102" + day + "-0003\n")) << first.out;
    EXPECT_TRUE(Has(first.out, "copied 2, skipped 0, renumbered 2\n")) << first.out;
    const TRun second = Ctl({"records", "copy", "--from", bench, "--to", location});
    ASSERT_EQ(second.code, 0) << Shown(second);
    EXPECT_EQ(second.out, "copied 0, skipped 2, renumbered 0\n");

    const json list = Json(Rec({"records", "list", "--format", "json"}));
    ASSERT_EQ(list.size(), 3u) << list.dump(1);
    std::map<std::string, json> byTag;
    for (const json &r : list)
        byTag[r["tag"]] = r;
    EXPECT_EQ(byTag["PT-202"]["certificate"], cert);
    EXPECT_EQ(byTag["PT-101"]["certificate"], "KV-" + Year() + "-0002");
    EXPECT_EQ(byTag["PT-101"]["finished"], true) << "finished stays finished";
    EXPECT_EQ(byTag["PT-101"]["verdict"], "PASS");
    EXPECT_EQ(byTag["PT-102"]["certificate"], "KV-" + Year() + "-0003");
    EXPECT_EQ(byTag["PT-102"]["finished"], false);
    const json copied = Json(Rec({"records", "show", "KV-" + Year() + "-0002", "--format", "json"}));
    ASSERT_EQ(copied["points"].size(), 1u);
    EXPECT_EQ(copied["points"][0]["applied"], 124.6);

    // The unfinished one goes on at the bench and is finished there: the next copy completes it.
    Apply(sim, "124.6");
    ASSERT_EQ(RecOn(sim, {"record", "point", unfinished, "--phase", "as-found", "--applied", "124.6", "--meter-ma", Meter(sim)}, bench).code, 0);
    ASSERT_EQ(Rec({"record", "finish", unfinished}, bench).code, 0);
    const TRun third = Ctl({"records", "copy", "--from", bench, "--to", location});
    ASSERT_EQ(third.code, 0) << Shown(third);
    EXPECT_TRUE(Has(third.out, "copied 0, skipped 1, renumbered 0, completed 1\n")) << third.out;
    const json completed = Json(Rec({"records", "show", "KV-" + Year() + "-0003", "--format", "json"}));
    EXPECT_EQ(completed["finished"], true);
    EXPECT_EQ(completed["points"].size(), 1u);
}

TEST_P(CtlRecordsTest, BadInputIsRefusedSayingWhatIsWrong)
{
    struct TCase {
        std::vector<std::string> args;
        std::string said;
    };
    const std::string pdf = dir.Path() + "/none.pdf";
    const TCase cases[] = {
        {{"records", "show", "KV-2026-9999"}, "no record has certificate number KV-2026-9999"},
        {{"records", "audit", "KV-2026-9999"}, "no record has certificate number KV-2026-9999"},
        {{"records", "certificate", "KV-2026-9999", pdf}, "no record has certificate number KV-2026-9999"},
        {{"record", "finish", "KV-2026-9999"}, "no record has certificate number KV-2026-9999"},
        {{"records", "list", "--due-before", "2026-13-01"}, "not a day as YYYY-MM-DD"},
        {{"records", "list", "--due-before", "2026-1-5"}, "not a day as YYYY-MM-DD"},
        {{"records", "list", "--verdict", "maybe"}, "--verdict"},
        {{"records", "list", "--format", "xml"}, "--format"},
        {{"record", "new", "--serial", "S", "--technician", "T"}, "--tag is required"},
        {{"record", "new", "--tag", "T", "--serial", "S", "--technician", "T", "--tolerance", "0"}, "--tolerance 0"},
        {{"record", "new", "--tag", "T", "--serial", "S", "--technician", "T", "--points", "0,200"}, "--points 0,200"},
        {{"record", "point", "KV-2026-0001", "--phase", "sideways", "--applied", "0", "--meter-ma", "4"}, "--phase"},
        {{"record", "point", "KV-2026-0001", "--phase", "as-found", "--applied", "0", "--meter-ma", "four"}, "--meter-ma four"},
        {{"records", "copy", "--from", location, "--to", location}, "the same records"},
        {{"records"}, "A subcommand is required"},
    };
    for (const TCase &c : cases) {
        const TRun r = Rec(c.args);
        EXPECT_EQ(r.code, 1) << Shown(r);
        EXPECT_TRUE(Has(Lower(r.err), Lower(c.said))) << c.args.front() << " " << c.args.at(1) << ": " << r.err;
    }
    EXPECT_FALSE(std::ifstream(pdf).good()) << "no certificate for an unknown record";
    const TRun password = Rec({"records", "list"}, "postgresql://kv:secret@127.0.0.1/records");
    EXPECT_EQ(password.code, 1) << Shown(password);
    EXPECT_TRUE(Has(password.err, "password")) << password.err;
}

TEST_P(CtlRecordsTest, AnUnusableLocationEndsWithCode8NamingIt)
{
    std::vector<std::string> places;
    if (GetParam() == TKind::File) {
        const std::string notDb = dir.Path() + "/notes.txt";
        std::ofstream(notDb) << "shopping list\n";
        places = {dir.Path(), notDb, notDb + "/below/records.sqlite"};
    } else {
        std::string why;
        pgtest::TPgCluster *cluster = Cluster(why);
        places = {"postgresql://kv508admin@127.0.0.1:1/records",
                  cluster->Uri(QStringLiteral("kv508admin"), QStringLiteral("no_such_database")).toStdString(),
                  cluster->Uri(QStringLiteral("nobody_here"), QStringLiteral("postgres")).toStdString()};
    }
    for (const std::string &place : places) {
        const TRun r = Rec({"records", "list"}, place);
        EXPECT_EQ(r.code, 8) << place << "\n" << Shown(r);
        EXPECT_TRUE(Has(r.err, "cannot be used")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    if (GetParam() == TKind::File) {
        // A file from a newer tool is not changed.
        const std::string newer = dir.Path() + "/newer.sqlite";
        ASSERT_EQ(Rec({"records", "init"}, newer).code, 0);
        const TRun raised = ctltest::Run("/usr/bin/sqlite3", {newer, "PRAGMA user_version = 99"});
        if (raised.code != 0)
            GTEST_SKIP() << "no sqlite3 to raise the file's version: " << Shown(raised);
        const TRun r = Rec({"record", "finish", "KV-2026-0001"}, newer);
        EXPECT_EQ(r.code, 8) << Shown(r);
        EXPECT_TRUE(Has(r.err, "newer")) << r.err;
    } else {
        // A server whose schema was never made: not made on the way, and said.
        std::string why;
        pgtest::TPgCluster *cluster = Cluster(why);
        ASSERT_TRUE(cluster->Sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE empty_one")));
        const TRun r = Rec({"records", "list"}, cluster->Uri(QStringLiteral("kv508admin"), QStringLiteral("empty_one")).toStdString());
        EXPECT_EQ(r.code, 8) << Shown(r);
        EXPECT_TRUE(Has(r.err, "records init")) << r.err;
    }
}

// Not per location: the program's own setting.
using CtlRecordsProgramTest = CtlTest;

TEST_F(CtlRecordsProgramTest, KvctlHandsRecordsOnAndTheDefaultIsTheWindowsFile)
{
    PtyTools::TScratchDir home;
    ::unsetenv("KV508_RECORDS");
    ::setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    const TRun init = Ctl({"records", "init"});
    ASSERT_EQ(init.code, 0) << Shown(init);
    EXPECT_TRUE(Has(init.out, "ready at " + home.Path() + "/kv508/calibration-records.sqlite\n")) << init.out;
    ::setenv("KV508_RECORDS", (home.Path() + "/other.sqlite").c_str(), 1);
    const TRun other = Ctl({"-q", "records", "init"});
    ::unsetenv("KV508_RECORDS");
    EXPECT_TRUE(Has(other.out, "ready at " + home.Path() + "/other.sqlite\n")) << Shown(other);
    const TRun before = Ctl({"--records", home.Path() + "/given.sqlite", "records", "init"});
    EXPECT_TRUE(Has(before.out, "ready at " + home.Path() + "/given.sqlite\n")) << Shown(before);
    const TRun after = Ctl({"records", "init", "--records", home.Path() + "/after.sqlite"});
    EXPECT_TRUE(Has(after.out, "ready at " + home.Path() + "/after.sqlite\n")) << Shown(after);

    const TRun help = Ctl({"--help"});
    EXPECT_TRUE(Has(help.out, "\n  records ") && Has(help.out, " the calibration records: ")) << help.out;
    EXPECT_TRUE(Has(help.out, "\n  record ") && Has(help.out, " a calibration record made here: ")) << help.out;
    EXPECT_TRUE(Has(help.out, "  8  records, record: the records location cannot be used")) << help.out;
    const TRun sub = Ctl({"help", "record"});
    EXPECT_EQ(sub.code, 0) << Shown(sub);
    EXPECT_TRUE(Has(sub.out, "mark-calibrated")) << sub.out;
}
