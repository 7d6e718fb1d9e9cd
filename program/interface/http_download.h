// The HTTP text download (download_text): a plain HTTP/1.1 GET on port 80
// whose body, at most 2045 bytes announced by "Content-Length", replaces a
// string register's text. The response record lives from the first download
// to the script release.
//
// The URL comes from the script, so it is treated as outside input:
// - only the "http" scheme is followed; the host may hold letters, digits,
//   "-" and "." only, and the path no control character or space, so nothing
//   the script names can add lines to the request;
// - a host that cannot be reached is tried once more without its first
//   label only when both are names: never from or to an address literal;
// - the request is at most 1023 characters: a longer one is refused whole;
// - the header is read to at most 64 KiB, the body to at most 2045 bytes,
//   each into a buffer of that size; a negative or non-numeric length is
//   refused;
// - connecting, sending, every header byte and every body piece end after
//   10,000 ms on the system clock;
// - the body only becomes the register's text: nothing is stored or run.
//
// Interpreter thread (it blocks for the whole exchange).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace adv {

// The time-out of every network step (milliseconds).
inline constexpr uint32_t HttpTimeoutMs = 10000;
// The longest header read before it counts as a parse error (bytes).
inline constexpr size_t HttpHeaderLimit = 64 * 1024;
// A body must be shorter than this (the register's 2046 bytes and a NUL).
inline constexpr int32_t HttpBodyLimit = 2046;
// The longest request line block sent (characters).
inline constexpr size_t HttpRequestLimit = 1023;

// One header line split into name and value.
using HttpHeader = std::pair<std::string, std::string>;

// Splits the header lines into pairs: false when there is no line or the
// first does not begin with "HTTP". The first line becomes ("HTTP", line);
// every other is split at its first colon followed by a space or a tab, which
// both go (a line without one becomes (line, line from its second
// character)).
bool AdvHttpParseHeaders(const std::vector<std::string>& lines, std::vector<HttpHeader>* headers);
// The body length of parsed headers: true when the status line gives 200 and
// a "Content-Length" pair holds a decimal number of 0 or more (spaces and tabs
// may stand before it; digits only, no sign, at most 9 of them, ended by the
// value's end, a space or a tab).
bool AdvHttpContentLength(const std::vector<HttpHeader>& headers, int32_t* length);

// Where a URL leads: false for a URL without "://", with another scheme than
// "http", an empty host or one with characters outside letters, digits, "-"
// and ".", or a path with a control character or space.
struct HttpTarget {
  std::string host;
  std::string path;
};
bool AdvHttpSplitUrl(std::string_view url, HttpTarget* target);

// Destroys the response record, if any (script release).
void AdvHttpResponseFree();

// Binds download_text.
void AdvHttpCommandsBind();

// ---- Test seam ----
// Tests talk to a server of their own on 127.0.0.1: they set the port and
// the name look-up (an empty function restores the system's IPv4 look-up;
// port 0 restores 80). No script reaches this.
using HttpLookup = std::function<bool(const std::string& host, in_addr* address)>;
void AdvHttpTestSeamSet(uint16_t port, HttpLookup lookup);

}  // namespace adv
