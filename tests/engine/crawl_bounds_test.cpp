// Where a site search may not go: off its site or past any of its origins' robots.txt, by a
// link or by a redirect; and whose passwords it may send and write.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "support/nginx_fixture.h"

namespace qm {
namespace {

using test::EngineFixture;
using test::NginxServer;

// Each request path in an access log, with the user its Basic credentials named ("-": none).
std::multimap<std::string, std::string> Requests(const std::string& accessLog) {
  std::multimap<std::string, std::string> requests;
  std::istringstream log(accessLog);
  for (std::string entry; std::getline(log, entry);) {
    const size_t user = entry.find(" - ") + 3;
    const size_t get = entry.find("\"GET ");
    if (get == std::string::npos) continue;
    requests.emplace(entry.substr(get + 5, entry.find(' ', get + 5) - get - 5),
                     entry.substr(user, entry.find(' ', user) - user));
  }
  return requests;
}

void Harvest(EngineFixture& f, const std::string& list) {
  f.form->SpinEdit1.SetValue(2);
  f.form->SpinEditDepth.SetValue(1);
  f.UseList(list);
  f.form->SpeedButton2Click();
  ASSERT_TRUE(f.WaitForCompletedRuns(1));
  ASSERT_TRUE(f.WaitForWorkersGone());
}

TEST(CrawlBounds, FollowedPagesStayOnTheSiteAndWithinEveryOriginsRobots) {
  NginxServer offSite;        // another host's server
  NginxServer otherPort;      // the site on another port, with rules of its own
  otherPort.WriteFile("robots.txt", "User-agent: *\nDisallow: /secret/\n");
  otherPort.WriteFile("open.html", "port@site.cn\n");
  otherPort.WriteFile("secret/x.html", "secret@site.cn\n");
  offSite.WriteFile("away.html", "away@else.cn\n");
  NginxServer::Options options;
  options.ServerDirectives =
      "location = /go-away { return 302 http://localhost:" + std::to_string(offSite.Port()) +
      "/away.html; }\n"
      "    location = /go-private { return 302 /private/p.html; }\n"
      "    location = /go-ok { return 302 /ok.html; }";
  NginxServer site(options);
  site.WriteFile("robots.txt", "User-agent: *\nDisallow: /private/\n");
  site.WriteFile("private/p.html", "private@site.cn\n");
  site.WriteFile("ok.html", "ok@site.cn\n");
  site.WriteFile("index.html", "<a href=/go-away>a</a> <a href=/go-private>b</a>\n"
                               "<a href=/go-ok>c</a> <a href=" + otherPort.Url("open.html") +
                                   ">d</a>\n<a href=" + otherPort.Url("secret/x.html") +
                                   ">e</a> home@site.cn\n");
  EngineFixture f;
  Harvest(f, site.Url() + "\r\n");

  const auto main = Requests(site.AccessLog());
  EXPECT_EQ(main.count("/robots.txt"), 1u);
  EXPECT_EQ(main.count("/go-away"), 1u);
  EXPECT_EQ(main.count("/go-private"), 1u);
  EXPECT_EQ(main.count("/ok.html"), 1u);
  EXPECT_EQ(main.count("/private/p.html"), 0u);
  EXPECT_TRUE(Requests(offSite.AccessLog()).empty());
  const auto port = Requests(otherPort.AccessLog());
  EXPECT_EQ(port.count("/robots.txt"), 1u);
  EXPECT_EQ(port.count("/open.html"), 1u);
  EXPECT_EQ(port.count("/secret/x.html"), 0u);

  std::map<std::string, std::string> reasons;
  for (const TAddressStatus& record : f.form->AddressStatuses.Snapshot()) {
    reasons[record.Url.substr(record.Url.rfind('/'))] = record.FailureReason;
  }
  EXPECT_EQ(reasons["/go-away"], "redirected off the site");
  EXPECT_EQ(reasons["/go-private"], "redirected to a page robots.txt forbids");
  EXPECT_EQ(reasons["/go-ok"], "");
  const std::vector<std::string> rows = f.form->StringGrid1.Snapshot();
  EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()),
            (std::set<std::string>{"home@site.cn", "ok@site.cn", "port@site.cn"}));
}

TEST(CrawlBounds, AListedPasswordIsSentForItsPageAloneAndNeverWritten) {
  NginxServer site;
  site.WriteFile("index.html", "<a href=/rel.html>r</a> <a href=http://evil:pw2@127.0.0.1:" +
                                   std::to_string(site.Port()) + "/cred.html>c</a> home@site.cn\n");
  site.WriteFile("rel.html", "rel@site.cn\n");
  site.WriteFile("cred.html", "cred@site.cn\n");
  const std::string listed = "http://user:secret@127.0.0.1:" + std::to_string(site.Port()) + "/";
  EngineFixture f;
  Harvest(f, listed + "\r\n");

  const auto requests = Requests(site.AccessLog());
  ASSERT_EQ(requests.count("/"), 1u);
  EXPECT_EQ(requests.find("/")->second, "user");
  ASSERT_EQ(requests.count("/rel.html"), 1u);
  EXPECT_EQ(requests.find("/rel.html")->second, "-");
  EXPECT_EQ(requests.count("/cred.html"), 0u);

  const std::vector<TAddressStatus> records = f.form->AddressStatuses.Snapshot();
  ASSERT_EQ(records.size(), 2u);
  for (const TAddressStatus& record : records) {
    for (const std::string* address : {&record.Url, &record.FinalUrl, &record.ListedUrl}) {
      EXPECT_EQ(address->find("secret"), std::string::npos) << *address;
    }
    EXPECT_EQ(record.ListedUrl, "http://user:***@127.0.0.1:" + std::to_string(site.Port()) + "/");
  }
  for (const TResultEntry& row : f.form->StringGrid1.Entries()) {
    EXPECT_EQ(row.Source.find("secret"), std::string::npos) << row.Source;
  }
}

}  // namespace
}  // namespace qm
