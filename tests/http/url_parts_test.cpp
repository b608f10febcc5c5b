#include "http/url_parts.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

struct UrlRow {
  const char* url;
  const char* protocol;
  const char* user;
  const char* password;
  const char* host;
  const char* port;
  const char* path;
  const char* query;
  const char* requestUri;
};

TEST(SplitUrl, Table) {
  const UrlRow rows[] = {
      {"http://host/a/b.html", "http", "", "", "host", "80", "/a/b.html", "", "/a/b.html"},
      {"http://host", "http", "", "", "host", "80", "/", "", "/"},
      {"host/dir", "http", "", "", "host", "80", "/dir", "", "/dir"},
      {"", "http", "", "", "localhost", "80", "/", "", "/"},
      {"http://user:password@host:8080/a?b=1", "http", "user", "password", "host", "8080", "/a",
       "b=1", "/a?b=1"},
      {"http://user@host/", "http", "user", "", "host", "80", "/", "", "/"},
      {"ftp://host:21/x", "ftp", "", "", "host", "21", "/x", "", "/x"},
      {"http://host:http/", "http", "", "", "host", "http", "/", "", "/"},
      // "@" outside the authority is part of the path or query.
      {"http://host/p?x=a@b", "http", "", "", "host", "80", "/p", "x=a@b", "/p?x=a@b"},
      {"http://host/mail/a@b.com", "http", "", "", "host", "80", "/mail/a@b.com", "",
       "/mail/a@b.com"},
      // The query may follow the host directly; host and port end there.
      {"http://host?x", "http", "", "", "host", "80", "/", "x", "/?x"},
      {"http://host:81?x=1", "http", "", "", "host", "81", "/", "x=1", "/?x=1"},
      // A fragment is never sent.
      {"http://host/a#frag", "http", "", "", "host", "80", "/a", "", "/a"},
      {"http://host#frag", "http", "", "", "host", "80", "/", "", "/"},
      {"http://host/a?q#f@x", "http", "", "", "host", "80", "/a", "q", "/a?q"},
      // "://" inside a path or query is not the scheme separator.
      {"host/go?u=http://other/x", "http", "", "", "host", "80", "/go", "u=http://other/x",
       "/go?u=http://other/x"},
      {"http://:8080/", "http", "", "", "localhost", "8080", "/", "", "/"},
      {"http://host/*", "http", "", "", "host", "80", "/*", "", "/*"},
      {"  http://host/a  ", "http", "", "", "host", "80", "/a", "", "/a"},
      // An empty first segment stays: "//folder" is another resource than "/folder".
      {"http://host//folder/x", "http", "", "", "host", "80", "//folder/x", "", "//folder/x"},
      // The host follows the last "@" of the authority, as a link's host is read.
      {"http://u:p@ss@host:81/", "http", "u", "p@ss", "host", "81", "/", "", "/"},
  };
  for (const UrlRow& row : rows) {
    SCOPED_TRACE(row.url);
    const TUrlParts parts = SplitUrl(row.url);
    EXPECT_EQ(parts.Protocol, row.protocol);
    EXPECT_EQ(parts.User, row.user);
    EXPECT_EQ(parts.Password, row.password);
    EXPECT_EQ(parts.Host, row.host);
    EXPECT_EQ(parts.Port, row.port);
    EXPECT_EQ(parts.Path, row.path);
    EXPECT_EQ(parts.Query, row.query);
    EXPECT_EQ(parts.RequestUri, row.requestUri);
  }
}

TEST(WithoutPassword, Table) {
  const struct {
    const char* address;
    const char* shown;
  } rows[] = {
      {"http://user:secret@host/a?b", "http://user:***@host/a?b"},
      {"https://user:p@ss@host:8443/", "https://user:***@host:8443/"},
      {"user:secret@host/x", "user:***@host/x"},
      {"http://user@host/", "http://user@host/"},
      {"http://host/p?u=a:b@c", "http://host/p?u=a:b@c"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WithoutPassword(row.address), row.shown) << row.address;
  }
}

}  // namespace
}  // namespace qm
