// download_text and its steps (see http_download.h). Every step that fails
// stores its text in the response record's error, closes the socket and
// fails; the command writes its own log line and result -1.
//
//   0x120082 download_text (destination, URL)
#include "interface/http_download.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "interface/string_commands.h"
#include "script/command_args.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_log.h"
#include "sys/clock.h"

namespace adv {
namespace {

constexpr uint16_t HttpPort = 80;
// The URL operand's limit (bytes, its 4-byte id included).
constexpr size_t UrlLimit = 4096;
// A body is received in pieces of at most this many bytes.
constexpr size_t ReceivePiece = 4096;
// Longest real wait between two looks at the (possibly fake) clock.
constexpr int PollSliceMs = 20;

uint16_t g_port = HttpPort;
HttpLookup g_lookup;

bool SystemLookup(const std::string& host, in_addr* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// The response of the current download: connection, step clock, headers and
// the text of the last failed step.
struct HttpResponse {
  int sock = -1;
  uint32_t startTime = 0;
  uint32_t timeout = HttpTimeoutMs;
  std::vector<HttpHeader> headers;
  std::string error;

  void Close() {
    if (sock >= 0) ::close(sock);
    sock = -1;
  }
  bool Fail(const char* text) {
    error = text;
    Close();
    return false;
  }

  // Waits until the socket is ready for events or the step's time is up.
  bool WaitReady(short events) {
    for (;;) {
      const uint32_t elapsed = sys::timeMs() - startTime;
      if (elapsed >= timeout) return false;
      pollfd entry{sock, events, 0};
      const int slice = static_cast<int>(std::min<uint32_t>(timeout - elapsed, PollSliceMs));
      const int ready = ::poll(&entry, 1, slice);
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // the next call reports the error
    }
  }

  bool Connect(const std::string& host) {
    Close();
    timeout = HttpTimeoutMs;
    in_addr address{};
    const HttpLookup& lookup = g_lookup ? g_lookup : HttpLookup(SystemLookup);
    if (!lookup(host, &address)) return Fail("HTTP: gethostbyname error");
    sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) return Fail("HTTP: socket error");
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return Fail("HTTP: socket error");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(g_port);
    peer.sin_addr = address;
    startTime = sys::timeMs();
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0) return true;
    if (errno != EINPROGRESS) return Fail("HTTP: connect error");
    if (!WaitReady(POLLOUT)) return Fail("HTTP: connect error");
    int result = 0;
    socklen_t size = sizeof(result);
    if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &result, &size) != 0 || result != 0)
      return Fail("HTTP: connect error");
    return true;
  }

  bool Send(const char* data, size_t length) {
    startTime = sys::timeMs();
    size_t sent = 0;
    while (sent < length) {
      if (!WaitReady(POLLOUT)) return Fail("HTTP: send timeout error");
      const ssize_t n = ::send(sock, data + sent, length - sent, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return Fail("HTTP: send error");
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Receives up to length bytes; a closed connection ends the receive as a
  // success. *received counts the bytes that arrived.
  bool Recv(char* data, size_t length, size_t* received) {
    startTime = sys::timeMs();
    *received = 0;
    while (*received < length) {
      if (!WaitReady(POLLIN)) return Fail("HTTP: recv timeout error");
      const ssize_t n = ::recv(sock, data + *received, length - *received, 0);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return Fail("HTTP: recv error");
      }
      if (n == 0) break;
      *received += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads the header byte by byte up to the empty line after it: a CR ends a
  // line, and CR LF CR LF (four line-end bytes in a row) ends the header.
  bool ReadHeader() {
    std::vector<std::string> lines;
    std::string line;
    int lineEnds = 0;
    size_t total = 0;
    for (;;) {
      char byte = 0;
      size_t received = 0;
      if (!Recv(&byte, 1, &received) || received == 0 || ++total > HttpHeaderLimit)
        return Fail("HTTP: Parse response header error");
      if (byte == '\r') {
        if (!line.empty()) lines.push_back(line);
        line.clear();
        ++lineEnds;
      } else if (byte == '\n') {
        if (++lineEnds > 3) break;
      } else {
        line.push_back(byte);
        lineEnds = 0;
      }
    }
    if (!AdvHttpParseHeaders(lines, &headers)) return Fail("HTTP: Parse response header error");
    return true;
  }
};

HttpResponse* g_response = nullptr;

int32_t Failed(ScriptContext* ctx) {
  if (g_response) g_response->Close();
  AdvSetResult(ctx, -1);
  return 1;
}

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A host that the look-up takes as an address, not a name: IPv4 in any form
// the resolver reads ("192.168.1.10", "127.1", "0x7f.1", "2130706433") or a
// bracketed IPv6 literal. Dropping a label of one names another machine.
bool HostIsAddress(const std::string& host) {
  if (!host.empty() && host.front() == '[') return true;
  in_addr address{};
  return ::inet_aton(host.c_str(), &address) != 0;
}

int32_t CmdDownloadText(ScriptContext* ctx) {
  const std::string url = AdvOperandText(ctx, static_cast<uint32_t>(PopInt(ctx)), UrlLimit);
  char* destination = AdvDestinationRegister(static_cast<uint32_t>(PopInt(ctx)));
  if (!destination) {
    AdvLog(LogKeyError, "download_text dest not str type error");
    return Failed(ctx);
  }
  HttpTarget target;
  if (!AdvHttpSplitUrl(url, &target)) {
    AdvLog(LogKeyError, "download_text :// error : %s", url.c_str());
    return Failed(ctx);
  }
  // The request names the host as the URL gives it, even when a shorter host
  // is what answers.
  const std::string request =
      "GET " + target.path + " HTTP/1.1\r\nHOST: " + target.host + "\r\nConnection: close\r\n\r\n";
  if (request.size() > HttpRequestLimit) {
    AdvLog(LogKeyError, "download_text request size over error : %s", target.host.c_str());
    return Failed(ctx);
  }
  if (!g_response) g_response = new HttpResponse();
  HttpResponse& response = *g_response;

  std::string host = target.host;
  if (!response.Connect(host)) {
    AdvLog(LogKeyError, "download_text %s, open error, next...", host.c_str());
    // The retry without the first label is for names only: it never turns
    // an address, or a name, into an address the script did not give.
    const size_t dot = host.find('.');
    bool connected = false;
    if (dot != std::string::npos && !HostIsAddress(host) && !HostIsAddress(host.substr(dot + 1))) {
      host = host.substr(dot + 1);
      connected = response.Connect(host);
    }
    if (!connected) {
      AdvLog(LogKeyError, "download_text %s, open error", host.c_str());
      return Failed(ctx);
    }
  }
  if (!response.Send(request.data(), request.size())) {
    AdvLog(LogKeyError, "download_text send error : %s", request.c_str());
    return Failed(ctx);
  }
  if (!response.ReadHeader()) {
    AdvLog(LogKeyError, "download_text response header error");
    return Failed(ctx);
  }
  if (response.headers.empty()) {
    AdvLog(LogKeyError, "download_text response header empty");
    return Failed(ctx);
  }
  int32_t length = 0;
  if (!AdvHttpContentLength(response.headers, &length)) {
    AdvLog(LogKeyError, "download_text parse response header error");
    return Failed(ctx);
  }
  if (length >= HttpBodyLimit) {
    AdvLog(LogKeyError, "download_text datasize over error %d-1 < %d", HttpBodyLimit + 1, length);
    return Failed(ctx);
  }
  std::vector<char> body(static_cast<size_t>(length));
  size_t filled = 0;
  while (filled < body.size()) {
    size_t received = 0;
    const size_t piece = std::min(ReceivePiece, body.size() - filled);
    if (!response.Recv(body.data() + filled, piece, &received)) {
      AdvLog(LogKeyError, "download_text recive error");
      return Failed(ctx);
    }
    filled += received;
    if (received < piece) break;  // the server closed early: keep what arrived
  }
  response.Close();
  AdvStringRegisterSet(destination, std::string_view(body.data(), filled));
  AdvSetResult(ctx, 0);
  AdvLog(LogKeyCommand, "download_text %s, [0]", destination);
  return 1;
}

}  // namespace

bool AdvHttpParseHeaders(const std::vector<std::string>& lines, std::vector<HttpHeader>* headers) {
  headers->clear();
  if (lines.empty() || lines[0].compare(0, 4, "HTTP") != 0) return false;
  headers->emplace_back("HTTP", lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The name ends at the first colon followed by a space or a tab.
    size_t split = std::string::npos;
    for (size_t at = line.find(':'); at != std::string::npos && at + 1 < line.size(); at = line.find(':', at + 1)) {
      if (line[at + 1] == ' ' || line[at + 1] == '\t') {
        split = at;
        break;
      }
    }
    if (split == std::string::npos)
      headers->emplace_back(line, line.size() > 1 ? line.substr(1) : std::string());
    else
      headers->emplace_back(line.substr(0, split), line.substr(split + 2));
  }
  return true;
}

namespace {

// A decimal number of 1 to 9 digits and nothing else before the end or a
// space; false for a sign, no digit or more digits.
bool ReadDecimal(std::string_view text, int32_t* value) {
  size_t digits = 0;
  int32_t number = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (digits == 9) return false;
    number = number * 10 + (text[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  if (digits < text.size() && text[digits] != ' ' && text[digits] != '\t') return false;
  *value = number;
  return true;
}

}  // namespace

bool AdvHttpContentLength(const std::vector<HttpHeader>& headers, int32_t* length) {
  bool statusOk = false;
  bool lengthFound = false;
  for (const HttpHeader& header : headers) {
    if (header.first == "HTTP") {
      const std::string& value = header.second;
      const size_t space = value.find(' ');
      int32_t status = 0;
      if (value.compare(0, 4, "HTTP") != 0 || space == std::string::npos ||
          !ReadDecimal(std::string_view(value).substr(space + 1), &status) || status != 200)
        return false;
      statusOk = true;
    } else if (header.first == "Content-Length") {
      // Spaces and tabs may stand before the digits.
      std::string_view digits = header.second;
      digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of(" \t")));
      int32_t value = 0;
      if (!ReadDecimal(digits, &value)) return false;
      *length = value;
      lengthFound = true;
    }
  }
  return statusOk && lengthFound;
}

bool AdvHttpSplitUrl(std::string_view url, HttpTarget* target) {
  const size_t mark = url.find("://");
  if (mark == std::string_view::npos || mark != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((url[i] | 0x20) != "http"[i]) return false;
  const std::string_view rest = url.substr(mark + 3);
  const size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  if (host.empty() || !std::all_of(host.begin(), host.end(), HostCharacter)) return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  target->host = std::string(host);
  target->path = std::string(path);
  return true;
}

void AdvHttpResponseFree() {
  if (!g_response) return;
  g_response->Close();
  delete g_response;
  g_response = nullptr;
}

void AdvHttpCommandsBind() { AdvCommandBind(Command::download_text, CmdDownloadText); }

void AdvHttpTestSeamSet(uint16_t port, HttpLookup lookup) {
  g_port = port == 0 ? HttpPort : port;
  g_lookup = std::move(lookup);
}

}  // namespace adv
