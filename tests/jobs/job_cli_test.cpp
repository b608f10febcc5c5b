// qmharvest-cli job as its users run it: worker processes on one job over a real nginx
// serving many loopback hosts, against a PostgreSQL server of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <set>
#include <sstream>

#include "cli/cli_process.h"
#include "store/pg_connection.h"
#include "support/nginx_fixture.h"
#include "support/postgres_fixture.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace qm {
namespace {

using test::CliProcess;
using test::CliResult;
using test::RunCli;

constexpr int kHosts = 9;
constexpr int kLines = 720;

// kind and value of each row line; fails the test on a row written twice.
std::multiset<std::string> RowsOf(const std::string& out) {
  std::multiset<std::string> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t second = line.find('\t', line.find('\t') + 1);
    rows.insert(line.substr(0, second));
  }
  return rows;
}

class JobCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::NginxServer::Options options;
    for (int h = 2; h <= kHosts; ++h)
      options.AlsoListenOn.push_back("127.0.0." + std::to_string(h));
    // A listed page of one host that sends its readers to another.
    options.ServerDirectives =
        "location = /hop.html { return 301 http://127.0.0.9:$server_port/limit0.html; }";
    nginx_ = new test::NginxServer(options);
    pg_ = new test::PostgresServer();
    dir_ = new test::TempDir();
    std::string list;
    for (int i = 0; i < kLines; ++i) {
      const std::string n = std::to_string(i);
      nginx_->WriteFile("p" + n + ".html", "<p>listed" + n + "@example.com</p><a href=\"c" + n +
                                               ".html\">contact</a>\n");
      nginx_->WriteFile("c" + n + ".html", "<p>deep" + n + "@example.com</p>\n");
      list += "http://127.0.0." + std::to_string(i % kHosts + 1) + ":" +
              std::to_string(nginx_->Port()) + "/p" + n + ".html\n";
    }
    list_ = new std::string(dir_->Write("list.txt", list));
    const CliResult alone =
        RunCli({"harvest", "--no-online-check", "--page-limit", "200", "--quiet", *list_});
    ASSERT_EQ(alone.Status, 0) << alone.Err;
    oneMachine_ = new std::multiset<std::string>(RowsOf(alone.Out));
    ASSERT_EQ(oneMachine_->size(), 2u * kLines);
  }
  static void TearDownTestSuite() {
    delete oneMachine_;
    delete list_;
    delete dir_;
    delete pg_;
    delete nginx_;
  }

  static std::string Submit(bool again) {
    std::vector<std::string> args = {"job",      "submit",       *list_, "--db",
                                     pg_->Url(), "--page-limit", "200"};
    if (again) args.push_back("--again");
    const CliResult submitted = RunCli(args);
    EXPECT_EQ(submitted.Status, 0) << submitted.Err;
    return submitted.Out.substr(0, submitted.Out.find('\n'));
  }
  static std::vector<std::string> WorkArgs(const std::string& job) {
    return {"job",     "work", "--db",    pg_->Url(), "--job",       job, "--no-online-check",
            "--lease", "3",    "--batch", "6",        "--in-flight", "2"};
  }
  static int64_t Count(const std::string& sql) {
    store::TPgConnection db(pg_->Url());
    return db.Exec(sql).Int(0, 0);
  }
  static void ExpectCompleteWithTheOneMachineRows(const std::string& job, int workers) {
    const CliResult status = RunCli({"job", "status", "--db", pg_->Url(), "--job", job});
    ASSERT_EQ(status.Status, 0) << status.Err;
    std::vector<std::string> fields;
    std::string line = status.Out.substr(status.Out.find('\n') + 1);
    if (line.ends_with('\n')) line.pop_back();
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 13u) << status.Out;
    // id, state, lines, pending, in flight, done, failed, pages, failed pages, rows, pages/s,
    // workers, list
    EXPECT_EQ(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4] +
                  " " + fields[5] + " " + fields[6] + " " + fields[9],
              job + " complete " + std::to_string(kLines) + " 0 0 " + std::to_string(kLines) +
                  " 0 " + std::to_string(2 * kLines))
        << status.Out;
    // Each line's listed page and the page it links to, once each, however often a line
    // was searched by workers that died or lost the server.
    EXPECT_EQ(std::stoll(fields[7]), 2 * kLines);
    EXPECT_EQ(Count("SELECT count(*) FROM (SELECT 1 FROM pages p JOIN jobs j ON j.run = p.run "
                    "WHERE j.id = " +
                    job + " GROUP BY p.line_number, p.url HAVING count(*) > 1) twice"),
              0);
    EXPECT_GT(std::stod(fields[10]), 0.0);
    EXPECT_EQ(std::stoi(fields[11]), workers);
    EXPECT_EQ(fields[12], *list_);
    EXPECT_EQ(Count("SELECT count(*) FROM job_lines WHERE job = " + job + " AND state <> 2"), 0);
    const CliResult rows = RunCli({"rows", "--db", pg_->Url(), "--job", job});
    ASSERT_EQ(rows.Status, 0) << rows.Err;
    EXPECT_EQ(RowsOf(rows.Out), *oneMachine_);
  }

  static test::NginxServer* nginx_;
  static test::PostgresServer* pg_;
  static test::TempDir* dir_;
  static std::string* list_;
  static std::multiset<std::string>* oneMachine_;
};

test::NginxServer* JobCli::nginx_ = nullptr;
test::PostgresServer* JobCli::pg_ = nullptr;
test::TempDir* JobCli::dir_ = nullptr;
std::string* JobCli::list_ = nullptr;
std::multiset<std::string>* JobCli::oneMachine_ = nullptr;

TEST_F(JobCli, ThreeWorkersOneKilledMidwayFinishEveryLineWithTheOneMachineRows) {
  const std::string job = Submit(false);
  CliProcess first(WorkArgs(job));
  CliProcess doomed(WorkArgs(job));
  CliProcess third(WorkArgs(job));
  // Killed while it holds lines, after some lines are done.
  const std::string holds =
      "SELECT count(*) FROM job_lines WHERE job = " + job +
      " AND state = 1 AND lease_holder LIKE '%:" + std::to_string(doomed.Pid()) + ":%'";
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return Count(holds) > 0 &&
               Count("SELECT count(*) FROM job_lines WHERE job = " + job + " AND state = 2") > 20;
      },
      std::chrono::seconds(60)));
  ::kill(doomed.Pid(), SIGKILL);
  EXPECT_EQ(doomed.Finish().Status, -1);
  const CliResult a = first.Finish();
  const CliResult c = third.Finish();
  EXPECT_EQ(a.Status, 0) << a.Err;
  EXPECT_EQ(c.Status, 0) << c.Err;
  ExpectCompleteWithTheOneMachineRows(job, 3);
}

TEST_F(JobCli, AServerRestartedMidJobLosesNothing) {
  const std::string job = Submit(true);
  CliProcess first(WorkArgs(job));
  CliProcess second(WorkArgs(job));
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return Count("SELECT count(*) FROM job_lines WHERE job = " + job + " AND state = 2") > 40;
      },
      std::chrono::seconds(60)));
  pg_->Restart();
  const CliResult a = first.Finish();
  const CliResult b = second.Finish();
  EXPECT_EQ(a.Status, 0) << a.Err;
  EXPECT_EQ(b.Status, 0) << b.Err;
  EXPECT_NE((a.Err + b.Err).find("connecting again"), std::string::npos) << a.Err << b.Err;
  ExpectCompleteWithTheOneMachineRows(job, 2);
  const std::string csv = dir_->File("rows.csv");
  const CliResult exported =
      RunCli({"job", "export", "--db", pg_->Url(), "--job", job, "--format", "csv", "--out", csv});
  EXPECT_EQ(exported.Status, 0) << exported.Err;
  EXPECT_NE(test::TempDir::Read(csv).find("deep7@example.com"), std::string::npos);
}

TEST_F(JobCli, ASiteOverManyClaimsAndTheHostItsPageRedirectsToKeepOnePageLimit) {
  constexpr int kLimitLines = 6;
  constexpr int kPageLimit = 12;
  const std::string port = std::to_string(nginx_->Port());
  // Line 1 (127.0.0.8) is sent on to 127.0.0.9, whose lines follow, one a claim. Each page
  // links to three pages of its own and to one they all share: the shared page once, then
  // three pages a line until the limit, which a claim's own limit would never stop.
  std::string list = "http://127.0.0.8:" + port + "/hop.html\n";
  nginx_->WriteFile("limit-shared.html", "<p>shared@example.com</p>\n");
  for (int i = 0; i < kLimitLines; ++i) {
    const std::string n = "limit" + std::to_string(i);
    std::string links = "<a href=\"limit-shared.html\">page</a>";
    for (const char* page : {"-a", "-b", "-c"}) {
      links += "<a href=\"" + n + page + ".html\">page</a>";
      nginx_->WriteFile(n + page + ".html", "<p>" + n + page + "@example.com</p>\n");
    }
    nginx_->WriteFile(n + ".html", "<p>" + n + "@example.com</p>" + links + "\n");
    if (i > 0) list += "http://127.0.0.9:" + port + "/" + n + ".html\n";
  }
  test::TempDir dir;
  const CliResult submitted = RunCli({"job", "submit", dir.Write("limit.txt", list), "--db",
                                      pg_->Url(), "--page-limit", std::to_string(kPageLimit)});
  ASSERT_EQ(submitted.Status, 0) << submitted.Err;
  const std::string job = submitted.Out.substr(0, submitted.Out.find('\n'));
  const CliResult worked = RunCli({"job", "work", "--db", pg_->Url(), "--job", job,
                                   "--no-online-check", "--batch", "1", "--in-flight", "2"});
  ASSERT_EQ(worked.Status, 0) << worked.Err;
  const std::string ofJob = "FROM pages p JOIN jobs j ON j.run = p.run WHERE j.id = " + job;
  EXPECT_EQ(Count("SELECT count(*) " + ofJob + " AND p.depth > 0"), kPageLimit);
  EXPECT_EQ(Count("SELECT count(*) " + ofJob + " AND p.url LIKE '%/limit-shared.html'"), 1);
  EXPECT_EQ(
      Count("SELECT followed_pages FROM job_sites WHERE job = " + job + " AND site = '127.0.0.8'"),
      kPageLimit);
  EXPECT_EQ(Count("SELECT count(*) FROM job_lines WHERE job = " + job +
                  " AND state = 2 AND site = '127.0.0.8'"),
            kLimitLines);
}

TEST_F(JobCli, BadInputIsNamedAndNothingIsLost) {
  test::TempDir dir;
  const std::string list = dir.Write("small.txt", "http://127.0.0.1:1/\n");
  // A database that holds a job, so that an unknown one is named as such.
  const CliResult submitted = RunCli(
      {"job", "submit", dir.Write("other.txt", "http://127.0.0.1:2/\n"), "--db", pg_->Url()});
  ASSERT_EQ(submitted.Status, 0) << submitted.Err;
  struct Case {
    std::vector<std::string> Args;
    int Status;
    std::string Says;
  } cases[] = {
      {{"job", "submit", list, "--db", "postgresql://qm:hunter2@127.0.0.1/postgres"},
       1,
       "holds a password"},
      {{"job", "submit", list}, 2, "needs --db"},
      {{"job", "work", "--db", pg_->Url(), "--job", "0"}, 2, "option --job takes a whole number"},
      {{"job", "status", "--db", pg_->Url(), "--job", "987654"}, 1, "There is no job 987654"},
      {{"job", "export", "--db", pg_->Url(), "--job", "987654", "--format", "csv", "--out",
        dir.File("x.csv")},
       1,
       "There is no job 987654"},
      {{"job", "dance"}, 2, "not 'dance'"},
      {{"rows", "--job", "3"}, 2, "needs --db"},
      {{"job", "submit", dir.File("missing.txt"), "--db", pg_->Url()}, 1, "missing.txt"},
  };
  for (const Case& c : cases) {
    const CliResult result = RunCli(c.Args);
    EXPECT_EQ(result.Status, c.Status) << c.Args[1] << ": " << result.Err;
    EXPECT_NE(result.Err.find(c.Says), std::string::npos) << result.Err;
    EXPECT_EQ(result.Err.find("hunter2"), std::string::npos);
  }
  ASSERT_EQ(RunCli({"job", "submit", list, "--db", pg_->Url()}).Status, 0);
  const CliResult twice = RunCli({"job", "submit", list, "--db", pg_->Url()});
  EXPECT_EQ(twice.Status, 1);
  EXPECT_NE(twice.Err.find("submitted already"), std::string::npos) << twice.Err;
  // A worker older than the job gives its lines back untried.
  const CliResult again = RunCli({"job", "submit", list, "--db", pg_->Url(), "--again"});
  const std::string job = again.Out.substr(0, again.Out.find('\n'));
  Count("UPDATE jobs SET settings = 'email=1 fax=1' WHERE id = " + job + " RETURNING 1");
  const CliResult older =
      RunCli({"job", "work", "--db", pg_->Url(), "--job", job, "--no-online-check"});
  EXPECT_EQ(older.Status, 1);
  EXPECT_NE(older.Err.find("job " + job + " was submitted by a newer program"), std::string::npos)
      << older.Err;
  EXPECT_EQ(Count("SELECT count(*) FROM job_lines WHERE job = " + job +
                  " AND state = 0 AND attempts = 0"),
            1);
  // The server gone at the start is named, not waited for without end.
  test::PostgresServer gone;
  const std::string url = gone.Url();
  gone.Stop();
  const CliResult unreachable = RunCli({"job", "work", "--db", url, "--no-online-check"});
  EXPECT_EQ(unreachable.Status, 1);
  EXPECT_NE(unreachable.Err.find("Cannot connect to the PostgreSQL server " + url),
            std::string::npos)
      << unreachable.Err;
}

}  // namespace
}  // namespace qm
