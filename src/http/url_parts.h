#pragma once
#include <string>
#include <string_view>

namespace qm {

struct TUrlParts {
  std::string Protocol = "http";
  std::string User;
  std::string Password;
  std::string Host = "localhost";
  std::string Port = "80";
  std::string Path = "/";        // "/" and the path, without the query
  std::string Query;             // the text after the first "?"
  std::string RequestUri = "/";  // path and query as the address writes them
};

// Splits a page address. The scheme ends at the first "://" that comes before any "/", "?"
// or "#"; "user:password@" counts only in the authority (up to the first "/", "?" or "#"),
// where it ends at the last "@", and where host and port end too; a fragment is dropped.
// Nothing is percent-decoded or encoded.
TUrlParts SplitUrl(std::string_view url);

// `target` (a path and query, or a host) as a request line may carry it: blanks, control
// bytes, bytes from 0x7F up and every other byte the URI syntax does not allow there are
// percent-encoded; a "%" that starts an escape is kept as it is.
std::string EncodeRequestTarget(std::string_view target);
std::string EncodeRequestHost(std::string_view host);

// `address` with its password written "***" ("http://user:***@host/..."), for showing and
// recording; an address without a password comes back as it is.
std::string WithoutPassword(std::string_view address);

}  // namespace qm
