// The PostgreSQL store and the job's claims against a server of the test's own.
#include "jobs/job_queue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>
#include <thread>

#include "jobs/job_settings.h"
#include "store/pg_connection.h"
#include "store/pg_schema.h"
#include "store/pg_store.h"
#include "support/closed_port.h"
#include "support/postgres_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace qm {
namespace {

using store::TPgConnection;
using test::PostgresServer;
using test::TempDir;

PostgresServer& Server() {
  // One server for the file's tests: starting one takes seconds. Each test uses jobs and
  // runs of its own. Stopped and removed at exit, like any test's server.
  static PostgresServer server;
  return server;
}

std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(PgStore, KeepsRunsPagesAndRowsAsTheFileStoreDoes) {
  std::unique_ptr<TResultStore> store = OpenPostgresStore(Server().Url());
  const int64_t run = store->BeginRun("list.txt", "thread=1", 0);
  TStoreBatch batch;
  batch.Run = run;
  TStoredPage page;
  page.LineNumber = 1;
  page.Url = "http://a.example/\xB0\xA1";  // a list in another code page
  page.FinalUrl = "http://a.example/";
  page.StatusCode = 200;
  page.RowsAdded[0] = 2;
  page.RowsAdded[2] = 1;
  batch.Pages.push_back(page);
  page.LineNumber = 2;
  page.FailureReason = "HTTP status 404";
  page.StatusCode = 404;
  batch.Pages.push_back(page);
  batch.Rows = {{0, "b@x.com", "http://a.example/", "http://a.example/", 1, 5, "ok"},
                {2, "12345@qq.com", "http://a.example/", "", 1, 6},
                {0, "a@x.com", "src\"with\\quotes,{}", "", 1, 7},
                {0, "b@x.com", "again", "", 2, 8}};
  store->Write(batch);
  // Written again, as after a lost connection: no row twice.
  batch.Pages.clear();
  store->Write(batch);

  std::vector<std::string> rows;
  store->ForEachRow(run, 0b111, [&rows](const TStoredRow& row) {
    rows.push_back(std::to_string(row.Kind) + " " + row.Value + " " + row.Source + row.Checks);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"0 b@x.com http://a.example/ok",
                                            "2 12345@qq.com http://a.example/",
                                            "0 a@x.com src\"with\\quotes,{}"}));
  std::vector<std::string> qq;
  store->ForEachRow(run, 0b100, [&qq](const TStoredRow& row) { qq.push_back(row.Value); });
  EXPECT_EQ(qq, std::vector<std::string>{"12345@qq.com"});
  std::vector<TStoredPage> pages;
  store->ForEachPage(run, [&pages](const TStoredPage& stored) { pages.push_back(stored); });
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].Url, "http://a.example/%B0%A1");
  EXPECT_EQ(pages[0].RowsAdded[0], 2);
  EXPECT_EQ(pages[0].RowsAdded[2], 1);
  EXPECT_EQ(pages[1].FailureReason, "HTTP status 404");

  std::optional<TStoredRun> open = store->LastUnfinishedRun("list.txt");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->Pages, 2);
  EXPECT_EQ(open->FailedPages, 1);
  EXPECT_EQ(open->Rows, 3);
  store->EndRun(run, 2, true);
  EXPECT_FALSE(store->LastUnfinishedRun("list.txt") &&
               store->LastUnfinishedRun("list.txt")->Id == run);
  store->ReopenRun(run);
  EXPECT_EQ(store->LastUnfinishedRun("list.txt")->Id, run);
  EXPECT_NE(ErrorOf([&] { store->EndRun(run + 1000, 0, false); }).find("no run"),
            std::string::npos);
}

TEST(PgStore, ADatabaseOfTheFirstVersionIsBroughtUpToDateWithItsRecords) {
  Server().Psql("CREATE DATABASE first_version");
  std::string url = Server().Url();
  url.replace(url.rfind('/') + 1, std::string::npos, "first_version");
  TStoredPage page;
  page.LineNumber = 1;
  page.Url = page.FinalUrl = page.ListedUrl = "http://a.example/";
  page.StatusCode = 200;
  const TStoredRow row{0, "a@x.com", "http://a.example/", "http://a.example/", 1, 5, "ok"};
  int64_t run = 0;
  {
    std::unique_ptr<TResultStore> store = OpenPostgresStore(url);
    run = store->BeginRun("list.txt", "", 0);
    store->Write({run, {page}, {row}, 1});
  }
  // What the first version left: none of the second step's columns, indexes and tables.
  TPgConnection(url).ExecScript(R"sql(
    DROP TABLE job_site_pages, job_site_hosts;
    DROP INDEX pages_once_per_search, jobs_by_run, job_lines_by_site;
    ALTER TABLE pages DROP COLUMN search;
    ALTER TABLE job_lines DROP COLUMN failed_searches;
    ALTER TABLE job_sites DROP COLUMN followed_pages;
    UPDATE qmharvest_schema SET version = 1;
  )sql");

  std::unique_ptr<TResultStore> store = OpenPostgresStore(url);
  EXPECT_EQ(TPgConnection(url).Exec("SELECT max(version) FROM qmharvest_schema").Int(0, 0),
            store::kPgStoreSchemaVersion);
  page.LineNumber = 2;
  page.Url = page.FinalUrl = "http://a.example/2";
  store->Write({run, {page}, {row, {0, "b@x.com", "http://a.example/2", "", 2, 6}}, 2});
  std::vector<std::string> stored;
  store->ForEachPage(run, [&](const TStoredPage& p) { stored.push_back(p.Url); });
  store->ForEachRow(run, ~0u, [&](const TStoredRow& r) { stored.push_back(r.Value + r.Checks); });
  EXPECT_EQ(stored, (std::vector<std::string>{"http://a.example/", "http://a.example/2",
                                              "a@x.comok", "b@x.com"}));
  EXPECT_EQ(store->LastUnfinishedRun("list.txt")->Rows, 2);
}

TEST(PgStore, ManyWritersOfOneRunAddTheirCountsAndNeverDoubleARow) {
  TPgStoreOptions one;
  one.WriterName = "one";
  std::unique_ptr<TResultStore> first = OpenPostgresStore(Server().Url(), one);
  const int64_t run = first->BeginRun("shared.txt", "", 0);
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w, run] {
      TPgStoreOptions options;
      options.WriterName = "writer" + std::to_string(w);
      std::unique_ptr<TResultStore> store = OpenPostgresStore(Server().Url(), options);
      for (int b = 0; b < 10; ++b) {
        TStoreBatch batch;
        batch.Run = run;
        // Pages of their own: one page written twice is recorded once.
        batch.Pages.resize(3);
        for (size_t p = 0; p < batch.Pages.size(); ++p) {
          batch.Pages[p].Url = "http://w" + std::to_string(w) + ".test/" + std::to_string(b) + "/" +
                               std::to_string(p);
        }
        for (int r = 0; r < 5; ++r) {
          batch.Rows.push_back({0, "row" + std::to_string(b * 5 + r) + "@x.com", "s", "", 1, 0});
        }
        store->Write(batch);
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const std::optional<TStoredRun> stored = first->LastUnfinishedRun("shared.txt");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Pages, 4 * 10 * 3);
  EXPECT_EQ(stored->Rows, 50);
  std::set<std::string> values;
  int count = 0;
  first->ForEachRow(run, 1, [&](const TStoredRow& row) {
    values.insert(row.Value);
    ++count;
  });
  EXPECT_EQ(count, 50);
  EXPECT_EQ(values.size(), 50u);
}

TEST(PgStore, BadServersAndDatabasesAreNamedClearly) {
  test::ClosedPort closed;
  const std::string closedUrl =
      "postgresql://qm@127.0.0.1:" + std::to_string(closed.Port()) + "/postgres";
  EXPECT_NE(ErrorOf([&] {
              OpenPostgresStore(closedUrl);
            }).find("Cannot connect to the PostgreSQL server " + closedUrl),
            std::string::npos);

  // The server first: starting it clears PGPASSWORD.
  const std::string url = Server().Url();
  setenv("PGPASSWORD", "not-the-password", 1);
  const std::string refused = ErrorOf([&url] { OpenPostgresStore(url); });
  unsetenv("PGPASSWORD");
  EXPECT_NE(refused.find("password authentication failed"), std::string::npos) << refused;
  EXPECT_NE(refused.find("PGPASSWORD or from ~/.pgpass"), std::string::npos) << refused;

  const std::string inUrl =
      ErrorOf([] { OpenPostgresStore("postgresql://qm:secret@127.0.0.1:1/postgres"); });
  EXPECT_NE(inUrl.find("holds a password"), std::string::npos) << inUrl;
  EXPECT_EQ(inUrl.find("secret"), std::string::npos) << inUrl;
  EXPECT_NE(ErrorOf([] {
              OpenPostgresStore("postgresql://[nonsense");
            }).find("not a PostgreSQL connection string"),
            std::string::npos);

  // A database another program uses, and one a newer program prepared.
  Server().Psql("CREATE DATABASE foreign_tables; CREATE DATABASE newer;");
  const std::string base = "postgresql://qm@127.0.0.1:" + std::to_string(Server().Port()) + "/";
  {
    TPgConnection db(base + "foreign_tables");
    db.ExecScript("CREATE TABLE runs (x integer)");
  }
  EXPECT_NE(ErrorOf([&] {
              OpenPostgresStore(base + "foreign_tables");
            }).find("tables of another program"),
            std::string::npos);
  OpenPostgresStore(base + "newer");
  {
    TPgConnection db(base + "newer");
    db.ExecScript("UPDATE qmharvest_schema SET version = 99");
  }
  const std::string newer = ErrorOf([&] { OpenPostgresStore(base + "newer"); });
  EXPECT_NE(newer.find("newer program (schema version 99"), std::string::npos) << newer;
  TPgStoreOptions reader;
  reader.Prepare = false;
  Server().Psql("CREATE DATABASE empty_one;");
  EXPECT_NE(ErrorOf([&] { OpenPostgresStore(base + "empty_one", reader); }).find("holds no job"),
            std::string::npos);
}

struct Job {
  std::unique_ptr<TPgConnection> Db;
  TSubmittedJob Submitted;
};

Job SubmitList(const TempDir& dir, const std::string& text,
               const std::string& settings = "email=1") {
  Job job;
  job.Db = std::make_unique<TPgConnection>(Server().Url());
  store::PreparePgSchema(*job.Db);
  job.Submitted = TJobQueue::Submit(*job.Db, dir.Write("list.txt", text), settings, false);
  return job;
}

TEST(JobQueue, SubmitKeepsEveryLineWithItsSiteAndRefusesTheSameListTwice) {
  TempDir dir;
  Job job = SubmitList(dir, "http://a.test/1\r\n\r\nwww.a.test/2 trailing\nhttp://b.test/\n   \n",
                       "email=1 depth=0");
  EXPECT_EQ(job.Submitted.Lines, 5);
  EXPECT_EQ(job.Submitted.Sites, 2);
  EXPECT_EQ(job.Submitted.BlankLines, 2);
  const TJobStatus status = TJobQueue::Status(*job.Db, job.Submitted.Id);
  EXPECT_EQ(status.Pending, 3);
  EXPECT_EQ(status.Done, 2);
  const std::string twice =
      ErrorOf([&] { TJobQueue::Submit(*job.Db, dir.File("list.txt"), "email=1 depth=0", false); });
  EXPECT_NE(twice.find("submitted already with the same settings, as job " +
                       std::to_string(job.Submitted.Id)),
            std::string::npos)
      << twice;
  EXPECT_NE(twice.find("--again"), std::string::npos);
  EXPECT_GT(TJobQueue::Submit(*job.Db, dir.File("list.txt"), "email=1 depth=0", true).Id,
            job.Submitted.Id);
  EXPECT_NE(ErrorOf([&] { TJobQueue::Submit(*job.Db, dir.File("missing.txt"), "", false); }), "");
  EXPECT_NE(ErrorOf([&] {
              TJobQueue::Submit(*job.Db, dir.Write("empty.txt", ""), "", false);
            }).find("no line"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] { TJobQueue::Status(*job.Db, 999999); }).find("There is no job 999999"),
            std::string::npos);
}

TEST(JobQueue, OneWorkerAtATimeHoldsASiteAndItsLinesUntilItsLeaseRunsOut) {
  TempDir dir;
  Job job = SubmitList(dir, "http://a.test/1\nhttp://b.test/1\nhttp://a.test/2\nhttp://c.test/\n");
  const int64_t id = job.Submitted.Id;
  TPgConnection otherDb(Server().Url());
  TJobQueue first(*job.Db, "first", std::chrono::seconds(2));
  TJobQueue second(otherDb, "second", std::chrono::seconds(60));

  const TClaim a = first.FinishAndClaim({}, {}, id, 2);
  // Whole sites: a.test's two lines come together, whatever the limit cut after.
  ASSERT_EQ(a.Sites.size(), 1u);
  EXPECT_EQ(a.Sites[0].Name, "a.test");
  ASSERT_EQ(a.Lines.size(), 2u);
  EXPECT_EQ(a.Lines[0].LineNumber, 1);
  EXPECT_EQ(a.Lines[1].LineNumber, 3);
  EXPECT_EQ(a.Lines[1].Address, "http://a.test/2");
  const TClaim b = second.FinishAndClaim({}, {}, id, 10);
  std::set<int32_t> secondLines;
  for (const TClaimedLine& line : b.Lines) secondLines.insert(line.LineNumber);
  EXPECT_EQ(secondLines, (std::set<int32_t>{2, 4}));
  EXPECT_TRUE(second.FinishAndClaim({}, {}, id, 10).Lines.empty());
  EXPECT_FALSE(second.Complete(id));

  // The first worker dies: once its lease runs out, its site and lines go to the other.
  TClaim taken;
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        taken = second.FinishAndClaim({}, {}, id, 10);
        return !taken.Lines.empty();
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(taken.Lines.size(), 2u);
  const std::vector<TLineOutcome> outcomes = {{1, TLineOutcome::TKind::Done, {}},
                                              {3, TLineOutcome::TKind::Failed, "HTTP status 404"}};
  second.FinishAndClaim(taken, outcomes, id, 0);
  second.FinishAndClaim(b, {{2, TLineOutcome::TKind::Done, {}}, {4, TLineOutcome::TKind::Done, {}}},
                        id, 0);
  EXPECT_TRUE(second.Complete(id));
  const TJobStatus status = TJobQueue::Status(otherDb, id);
  EXPECT_TRUE(status.Complete);
  EXPECT_EQ(status.Done, 3);
  EXPECT_EQ(status.Failed, 1);
  EXPECT_EQ(job.Db
                ->Exec("SELECT reason FROM job_lines WHERE job = $1 AND line_number = 3",
                       store::TPgParams().Add(id))
                .Text(0, 0),
            "HTTP status 404");
}

TEST(JobQueue, ALineIsTriedThreeTimesThenFailedWithItsReason) {
  TempDir dir;
  Job job = SubmitList(dir, "http://retry.test/\nhttp://dies.test/\n");
  const int64_t id = job.Submitted.Id;
  TJobQueue queue(*job.Db, "worker", std::chrono::seconds(60));
  TJobQueue mortal(*job.Db, "mortal", std::chrono::seconds(2));
  // A stop gives a line back without using a try.
  TClaim claim = queue.FinishAndClaim({}, {}, id, 1);
  ASSERT_EQ(claim.Lines.size(), 1u);
  claim = queue.FinishAndClaim(claim, {{1, TLineOutcome::TKind::Release, {}}}, id, 1);
  for (int attempt = 1; attempt <= kLineAttempts; ++attempt) {
    ASSERT_EQ(claim.Lines.size(), 1u) << attempt;
    ASSERT_EQ(claim.Lines[0].LineNumber, 1);
    const TLineOutcome failed{1, TLineOutcome::TKind::Retry,
                              "connection refused " + std::to_string(attempt)};
    claim = queue.FinishAndClaim(claim, {failed}, id, attempt < kLineAttempts ? 1 : 0);
  }
  EXPECT_EQ(
      job.Db
          ->Exec("SELECT state, attempts, reason FROM job_lines WHERE job = $1 AND line_number = 1",
                 store::TPgParams().Add(id))
          .Text(0, 2),
      "connection refused 3");
  // A line whose workers die with it three times.
  for (int attempt = 1; attempt <= kLineAttempts; ++attempt) {
    TClaim held;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          held = mortal.FinishAndClaim({}, {}, id, 1);
          return !held.Lines.empty();
        },
        std::chrono::seconds(20)))
        << attempt;
  }
  EXPECT_TRUE(test::WaitUntil([&] { return queue.Complete(id); }, std::chrono::seconds(20)));
  const TJobStatus status = TJobQueue::Status(*job.Db, id);
  EXPECT_EQ(status.Failed, 2);
  const std::string reason =
      job.Db
          ->Exec("SELECT reason FROM job_lines WHERE job = $1 AND line_number = 2",
                 store::TPgParams().Add(id))
          .Text(0, 0);
  EXPECT_NE(reason.find("ended before searching it, 3 times (last: mortal)"), std::string::npos)
      << reason;
}

TEST(JobQueue, RenewedLeasesKeepAClaimFromOthersPastTheLeaseTime) {
  TempDir dir;
  Job job = SubmitList(dir, "http://slow.test/\n");
  const int64_t id = job.Submitted.Id;
  TPgConnection otherDb(Server().Url());
  TJobQueue holder(*job.Db, "holder", std::chrono::seconds(2));
  TJobQueue other(otherDb, "other", std::chrono::seconds(60));
  ASSERT_EQ(holder.FinishAndClaim({}, {}, id, 10).Lines.size(), 1u);
  // Three lease times of a worker that keeps renewing: nobody else gets the line.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < until) {
    holder.Renew(id);
    ASSERT_TRUE(other.FinishAndClaim({}, {}, id, 10).Lines.empty());
  }
  EXPECT_EQ(TJobQueue::Status(otherDb, id).WorkersLastMinute, 1);
  EXPECT_EQ(TJobQueue::Status(otherDb, id).InFlight, 1);
  // Renewals stop (the worker is cut off): the line goes to the other worker.
  EXPECT_TRUE(test::WaitUntil([&] { return !other.FinishAndClaim({}, {}, id, 10).Lines.empty(); },
                              std::chrono::seconds(20)));
}

std::set<int32_t> LinesOf(const TClaim& claim) {
  std::set<int32_t> lines;
  for (const TClaimedLine& line : claim.Lines) lines.insert(line.LineNumber);
  return lines;
}

std::vector<TLineOutcome> AllDone(const TClaim& claim) {
  std::vector<TLineOutcome> outcomes;
  for (const TClaimedLine& line : claim.Lines) {
    outcomes.push_back({line.LineNumber, TLineOutcome::TKind::Done, {}});
  }
  return outcomes;
}

TEST(JobSites, ASiteStaysWithOneWorkerOverItsClaimsUntilItsLinesAreDoneOrItsWorkerIsGone) {
  TempDir dir;
  Job job = SubmitList(dir,
                       "http://big.test/1\nhttp://big.test/2\nhttp://big.test/3\n"
                       "http://other.test/\nhttp://big.test/4\nhttp://big.test/5\n");
  const int64_t id = job.Submitted.Id;
  TPgConnection secondDb(Server().Url());
  TJobQueue first(*job.Db, "first", std::chrono::seconds(60));
  TJobQueue second(secondDb, "second", std::chrono::seconds(60));
  TJobQueue mortal(*job.Db, "mortal", std::chrono::seconds(2));

  // More lines than a claim takes: the site stays with its worker from claim to claim.
  TClaim held = first.FinishAndClaim({}, {}, id, 2);
  EXPECT_EQ(LinesOf(held), (std::set<int32_t>{1, 2}));
  const TClaim others = second.FinishAndClaim({}, {}, id, 10);
  EXPECT_EQ(LinesOf(others), (std::set<int32_t>{4}));
  held = first.FinishAndClaim(held, AllDone(held), id, 2);
  EXPECT_EQ(LinesOf(held), (std::set<int32_t>{3, 5}));
  ASSERT_EQ(held.Sites.size(), 1u);
  EXPECT_EQ(held.Sites[0].Name, "big.test");
  EXPECT_TRUE(second.FinishAndClaim(others, AllDone(others), id, 10).Lines.empty());

  // Given back by a worker that stops: the next worker goes on with it.
  first.FinishAndClaim(held, AllDone(held), id, 0);
  const TClaim doomed = mortal.FinishAndClaim({}, {}, id, 10);
  EXPECT_EQ(LinesOf(doomed), (std::set<int32_t>{6}));
  // Its worker dies: nobody else has the site until its lease runs out.
  EXPECT_TRUE(second.FinishAndClaim({}, {}, id, 10).Lines.empty());
  TClaim takenOver;
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        takenOver = second.FinishAndClaim({}, {}, id, 10);
        return !takenOver.Lines.empty();
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(LinesOf(takenOver), (std::set<int32_t>{6}));
  second.FinishAndClaim(takenOver, AllDone(takenOver), id, 0);
  EXPECT_TRUE(second.Complete(id));
  EXPECT_EQ(job.Db
                ->Exec("SELECT count(*) FROM job_sites WHERE job = $1 AND (open OR holder <> '')",
                       store::TPgParams().Add(id))
                .Int(0, 0),
            0);
}

TEST(JobPages, APageWrittenAgainInOneSearchOfItsLineIsRecordedAndCountedOnce) {
  TempDir dir;
  Job job = SubmitList(dir, "http://s.test/1\nhttp://s.test/2\n");
  const int64_t id = job.Submitted.Id;
  TJobQueue queue(*job.Db, "worker", std::chrono::seconds(60));
  TClaim claim = queue.FinishAndClaim({}, {}, id, 10);
  ASSERT_EQ(claim.Lines.size(), 2u);
  TPgStoreOptions options;
  options.WriterName = "worker";
  std::unique_ptr<TResultStore> store = OpenPostgresStore(Server().Url(), options);
  auto pageOf = [](int32_t line, const std::string& url, int32_t depth,
                   const std::string& failure) {
    TStoredPage page;
    page.LineNumber = line;
    page.Url = url;
    page.FinalUrl = url;
    page.Depth = depth;
    page.StatusCode = failure.empty() ? 200 : 503;
    page.FailureReason = failure;
    return page;
  };
  TStoreBatch searched;
  searched.Run = claim.Run;
  searched.Pages = {pageOf(1, "http://s.test/1", 0, "HTTP status 503"),
                    pageOf(1, "http://s.test/contact", 1, ""), pageOf(2, "http://s.test/2", 0, ""),
                    pageOf(2, "http://s.test/about", 1, "")};
  const auto pagesAndFollowed = [&] {
    const TStoredRun run = *store->LastUnfinishedRun(dir.File("list.txt"));
    const int64_t records =
        job.Db->Exec("SELECT count(*) FROM pages WHERE run = $1", store::TPgParams().Add(claim.Run))
            .Int(0, 0);
    const int64_t followed =
        job.Db
            ->Exec("SELECT followed_pages FROM job_sites WHERE job = $1 AND site = 's.test'",
                   store::TPgParams().Add(id))
            .Int(0, 0);
    return std::to_string(records) + " records, " + std::to_string(run.Pages) + " pages, " +
           std::to_string(run.FailedPages) + " failed, " + std::to_string(followed) + " followed";
  };
  struct Step {
    const char* What;
    std::function<void()> Do;
    std::string Then;
  } steps[] = {
      {"stored", [&] { store->Write(searched); }, "4 records, 4 pages, 1 failed, 2 followed"},
      // The worker died; the one that takes the lines over writes the same pages again.
      {"written again", [&] { store->Write(searched); },
       "4 records, 4 pages, 1 failed, 2 followed"},
      {"a page more",
       [&] {
         TStoreBatch more = searched;
         more.Pages.push_back(pageOf(2, "http://s.test/jobs", 1, ""));
         store->Write(more);
       },
       "5 records, 5 pages, 1 failed, 3 followed"},
      // Line 1 failed and is searched again: that search's pages are its own.
      {"searched again",
       [&] {
         claim = queue.FinishAndClaim(claim,
                                      {{1, TLineOutcome::TKind::Retry, "HTTP status 503"},
                                       {2, TLineOutcome::TKind::Done, {}}},
                                      id, 10);
         ASSERT_EQ(LinesOf(claim), (std::set<int32_t>{1}));
         TStoreBatch again;
         again.Run = claim.Run;
         again.Pages = {pageOf(1, "http://s.test/1", 0, ""),
                        pageOf(1, "http://s.test/contact", 1, "")};
         store->Write(again);
         store->Write(again);
       },
       "7 records, 7 pages, 1 failed, 4 followed"},
  };
  for (const Step& step : steps) {
    step.Do();
    EXPECT_EQ(pagesAndFollowed(), step.Then) << step.What;
  }
  // The count goes with the site to its next claim.
  queue.FinishAndClaim(claim, {{1, TLineOutcome::TKind::Retry, "HTTP status 503"}}, id, 0);
  const TClaim next = queue.FinishAndClaim({}, {}, id, 10);
  ASSERT_EQ(next.Sites.size(), 1u);
  EXPECT_EQ(next.Sites[0].FollowedPages, 4);
}

TEST(JobSites, AHostAListedPageRedirectedToTakesItsLinesToThatSiteForLaterClaims) {
  TempDir dir;
  Job job = SubmitList(dir,
                       "http://a.test/\nhttp://www.b.test/1\nhttp://held.test/1\n"
                       "http://c.test/\nhttp://b.test/2\nhttp://held.test/2\n");
  const int64_t id = job.Submitted.Id;
  TPgConnection otherDb(Server().Url());
  TJobQueue redirected(*job.Db, "redirected", std::chrono::seconds(60));
  TJobQueue holder(otherDb, "holder", std::chrono::seconds(60));
  TJobQueue later(otherDb, "later", std::chrono::seconds(60));

  const TClaim a = redirected.FinishAndClaim({}, {}, id, 1);
  ASSERT_EQ(LinesOf(a), (std::set<int32_t>{1}));
  TClaim held = holder.FinishAndClaim({}, {}, id, 1);
  ASSERT_EQ(LinesOf(held), (std::set<int32_t>{2}));
  held = holder.FinishAndClaim(held, AllDone(held), id, 1);
  ASSERT_EQ(LinesOf(held), (std::set<int32_t>{5}));
  // a.test's listed pages went to b.test and held.test; held.test's (searched as a.test's
  // now) went on to c.test, which joins a.test too.
  redirected.FinishAndClaim(a, AllDone(a), id, 0, {{"a.test", "b.test"}, {"a.test", "held.test"}});
  const TClaim c = later.FinishAndClaim({}, {}, id, 1);
  ASSERT_EQ(LinesOf(c), (std::set<int32_t>{3}));
  ASSERT_EQ(c.Sites.size(), 1u);
  EXPECT_EQ(c.Sites[0].Name, "a.test");
  later.FinishAndClaim(c, AllDone(c), id, 0, {{"held.test", "c.test"}});

  // b.test's worker goes on with it: its line stays there.
  const TClaim joined = later.FinishAndClaim({}, {}, id, 10);
  EXPECT_EQ(LinesOf(joined), (std::set<int32_t>{4, 6}));
  ASSERT_EQ(joined.Sites.size(), 1u);
  EXPECT_EQ(joined.Sites[0].Name, "a.test");
  EXPECT_EQ(joined.Sites[0].OtherHosts,
            (std::vector<std::string>{"b.test", "c.test", "held.test"}));
  // Given back, b.test's open line goes to a.test too.
  holder.FinishAndClaim(held, {{5, TLineOutcome::TKind::Release, {}}}, id, 0);
  const TClaim rest = later.FinishAndClaim(joined, AllDone(joined), id, 10);
  EXPECT_EQ(LinesOf(rest), (std::set<int32_t>{5}));
  ASSERT_EQ(rest.Sites.size(), 1u);
  EXPECT_EQ(rest.Sites[0].Name, "a.test");
  later.FinishAndClaim(rest, AllDone(rest), id, 0);
  EXPECT_TRUE(later.Complete(id));
}

TEST(JobQueue, SettingsOfANewerProgramAreRefusedNotHalfUnderstood) {
  TJobSettings settings;
  settings.QQ = true;
  settings.Depth = 2;
  const TJobSettings read = ParseJobSettings(JobSettingsText(settings), 1);
  EXPECT_TRUE(read.QQ);
  EXPECT_EQ(read.Depth, 2);
  EXPECT_NE(ErrorOf([] {
              ParseJobSettings("email=1 fax=1", 7);
            }).find("job 7 was submitted by a newer program"),
            std::string::npos);
  EXPECT_NE(ErrorOf([] { ParseJobSettings("depth=9", 7); }), "");
}

TEST(PgConnection, ATransactionGoesOnAfterTheServerRestarts) {
  TPgConnection db(Server().Url());
  db.ExecScript("CREATE TABLE IF NOT EXISTS restart_probe (n integer)");
  std::vector<std::string> losses;
  db.OnLost([&losses](const std::string& reason) { losses.push_back(reason); });
  Server().Restart();
  db.Transaction([&db] { db.Exec("INSERT INTO restart_probe VALUES (1)"); });
  EXPECT_EQ(db.Exec("SELECT count(*) FROM restart_probe").Int(0, 0), 1);
  EXPECT_EQ(losses.size(), 1u);
  EXPECT_EQ(store::StorableText(std::string("a\0b\xFF\xE4\xB8\xAD", 7)), "a%00b%FF\xE4\xB8\xAD");
}

}  // namespace
}  // namespace qm
