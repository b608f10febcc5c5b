// The bytes the client puts on the wire, checked exactly at a scripted server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/fetch_page_lines.h"
#include "http/http_client.h"
#include "http/user_agent.h"
#include "socket_test_support.h"
#include "support/scripted_server.h"

namespace qm::test {
namespace {

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(HttpRequest, RequestLinesPerUrl) {
  const struct {
    const char* path;
    const char* request;  // "PORT" stands for the server's port
  } rows[] = {
      {"/p/a.html",
       "GET /p/a.html HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, "
       "br\r\nUser-Agent: UA\r\n\r\n"},
      {"", "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, br\r\nUser-Agent: UA\r\n\r\n"},
      {"/*",
       "GET * HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, br\r\nUser-Agent: UA\r\n\r\n"},
      {"?x=1",
       "GET /?x=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, br\r\nUser-Agent: UA\r\n\r\n"},
      {"/a?q=1#top",
       "GET /a?q=1 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, br\r\nUser-Agent: UA\r\n\r\n"},
      {"/p?x=a@b",
       "GET /p?x=a@b HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, "
       "br\r\nUser-Agent: UA\r\n\r\n"},
      {"//folder/x",
       "GET //folder/x HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept-Encoding: gzip, deflate, "
       "br\r\nUser-Agent: UA\r\n\r\n"},
      // No blank, control byte or byte beyond ASCII reaches the request line.
      {"/a b/\xE4\xB8\xAD\x01?q=1 2&r=%41",
       "GET /a%20b/%E4%B8%AD%01?q=1%202&r=%41 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
       "Accept-Encoding: gzip, deflate, br\r\nUser-Agent: UA\r\n\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    ScriptedServer server(ScriptedServer::Replay(kOk));
    std::string expected = row.request;
    expected.replace(expected.find("PORT"), 4, std::to_string(server.Port()));
    expected.replace(expected.find("UA"), 2, DefaultUserAgent());
    TPageLines lines;
    ASSERT_TRUE(FetchPageLines(server.Url().substr(0, server.Url().size() - 1) + row.path, lines));
    ASSERT_TRUE(server.WaitFinished(1));
    EXPECT_EQ(server.Received(0), expected);
  }
}

TEST(HttpRequest, CredentialsInTheAuthorityGiveBasicAuthorization) {
  ScriptedServer server(ScriptedServer::Replay(kOk));
  const std::string port = std::to_string(server.Port());
  TPageLines lines;
  ASSERT_TRUE(FetchPageLines("http://user:password@127.0.0.1:" + port + "/a?b=1", lines));
  ASSERT_TRUE(server.WaitFinished(1));
  EXPECT_EQ(server.Received(0), "GET /a?b=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                    "\r\nAuthorization: Basic dXNlcjpwYXNzd29yZA==\r\n"
                                    "Accept-Encoding: gzip, deflate, br\r\nUser-Agent: " +
                                    DefaultUserAgent() + "\r\n\r\n");
}

TEST(HttpRequest, ProxyGetsTheAbsoluteFormAndAuthorization) {
  ScriptedServer proxy(ScriptedServer::Replay(kOk));
  THttpClient client;
  client.ProxyHost = "127.0.0.1";
  client.ProxyPort = std::to_string(proxy.Port());
  client.ProxyUser = "pu";
  client.ProxyPassword = "pp";
  // The page's host is never looked up: only the proxy is connected to.
  ASSERT_TRUE(client.PerformRequest("get", "http://page.example:8000/a?b"));
  EXPECT_EQ(client.StatusCode, 200);
  ASSERT_TRUE(proxy.WaitFinished(1));
  EXPECT_EQ(proxy.Received(0),
            "GET http://page.example:8000/a?b HTTP/1.1\r\nHost: page.example:8000\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n");
  EXPECT_EQ(client.ServerHost, "127.0.0.1");
}

TEST(HttpRequest, CallerLinesConnectionCloseAndVersions) {
  ScriptedServer server(ScriptedServer::Replay(kOk));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
  THttpClient client;
  client.KeepAlive = false;
  client.Headers = {"X-One: 1", "X-Two: 2"};
  ASSERT_TRUE(client.PerformRequest("GET", server.Url("k")));
  ASSERT_TRUE(server.WaitFinished(1));  // closed, so the next request cannot reuse it
  // The response now fills Headers and Document; a further request starts from a reset.
  client.ResetDocument();
  client.ProtocolVersion = "1.0";
  ASSERT_TRUE(client.PerformRequest("GET", server.Url("l")));
  ASSERT_TRUE(server.WaitFinished(2));
  EXPECT_EQ(server.Received(0),
            "GET /k HTTP/1.1\r\n" + host + "Connection: close\r\nX-One: 1\r\nX-Two: 2\r\n\r\n");
  EXPECT_EQ(server.Received(1), "GET /l HTTP/1.0\r\n" + host + "Connection: close\r\n\r\n");
}

TEST(HttpRequest, SimpleRequestOfVersion09) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadUntil("\r\n");
    c.Send("plain body\r\n");
  });
  THttpClient client;
  client.ProtocolVersion = "0.9";
  ASSERT_TRUE(client.PerformRequest("GET", server.Url("m")));
  EXPECT_EQ(client.StatusCode, 0);
  EXPECT_EQ(client.Document.Remaining(), "plain body\r\n\r\n");
  ASSERT_TRUE(server.WaitFinished(1));
  EXPECT_EQ(server.Received(0), "GET /m\r\n");
}

TEST(HttpRequest, BodyWaitsForContinue) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadHead();
    c.Send("HTTP/1.1 100 Continue\r\n\r\n");
    c.ReadUntil("payload");
    c.Send("HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\ndone");
  });
  THttpClient client;
  client.Document.Write("payload");
  client.MimeType = "text/plain";
  ASSERT_TRUE(client.PerformRequest("post", server.Url("f")));
  EXPECT_EQ(client.StatusCode, 201);
  EXPECT_EQ(client.StatusText, "Created");
  EXPECT_EQ(client.Document.Remaining(), "done");
  EXPECT_EQ(client.MimeType, "text/html");
  ASSERT_TRUE(server.WaitFinished(1));
  EXPECT_EQ(server.Received(0),
            "POST /f HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n"
                "Expect: 100-continue\r\n\r\npayload");
}

TEST(HttpRequest, FinalAnswerInsteadOfContinueKeepsTheBody) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadHead();
    c.Send("HTTP/1.1 417 Expectation Failed\r\nContent-Length: 2\r\n\r\nno");
    c.ReadToClose();
  });
  THttpClient client;
  client.Document.Write("payload");
  ASSERT_TRUE(client.PerformRequest("PUT", server.Url("f")));
  EXPECT_EQ(client.StatusCode, 417);
  EXPECT_EQ(client.Document.Remaining(), "no");
  client.Socket->ReleaseSocket();
  ASSERT_TRUE(server.WaitFinished(1));
  EXPECT_EQ(server.Received(0).find("payload"), std::string::npos);
}

TEST(HttpRequest, Version10SendsTheBodyAtOnce) {
  ScriptedServer server([](ScriptedConnection& c) {
    c.ReadUntil("payload");
    c.Send("HTTP/1.0 200 OK\r\n\r\nfine");
  });
  THttpClient client;
  client.ProtocolVersion = "1.0";
  client.MimeType = "";
  client.Document.Write("payload");
  ASSERT_TRUE(client.PerformRequest("POST", server.Url()));
  EXPECT_EQ(client.Document.Remaining(), "fine\r\n");
  ASSERT_TRUE(server.WaitFinished(1));
  EXPECT_EQ(server.Received(0),
            "POST / HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                "\r\nContent-Length: 7\r\n\r\npayload");
}

TEST(HttpRequest, ConnectionFailuresGiveFalseAndNoLines) {
  LookUpHostsInFilesOnly();
  ClosedPort closedPort;
  TPageLines lines = {"old"};
  EXPECT_FALSE(
      FetchPageLines("http://127.0.0.1:" + std::to_string(closedPort.Port()) + "/", lines));
  EXPECT_TRUE(lines.empty());
  lines = {"old"};
  EXPECT_FALSE(FetchPageLines("http://no-such-host.invalid/", lines));
  EXPECT_TRUE(lines.empty());
  THttpClient client;
  EXPECT_FALSE(client.PerformRequest("GET", "http://no-such-host.invalid/"));
  EXPECT_EQ(client.Socket->LastSocketError, 11001);
  EXPECT_TRUE(client.ConnectedHost.empty());
}

}  // namespace
}  // namespace qm::test
