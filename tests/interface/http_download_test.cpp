// download_text against a server the test runs on 127.0.0.1 (the port and
// the name look-up come through the test seam; nothing leaves the machine),
// and the header and length parsing on their own.
#include "interface/http_download.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interface/log_lines.h"
#include "script/script_fixture.h"
#include "sys/clock.h"

namespace {

// Answers every connection with one canned response after reading its
// request; a stalling server reads the request and then says nothing.
class LocalServer {
 public:
  // The address is zero-initialised, so sin_port is 0 and the kernel picks a free loopback port;
  // getsockname below reads that port back for port().
  explicit LocalServer(std::string response, bool stall = false) : response_(std::move(response)), stall_(stall) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener_, 4);
    socklen_t size = sizeof(address);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // The serving thread starts last, after listener_ and port_ are set, because Serve reads
    // listener_ at once.
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve polls in 20 ms slices and checks stop_ between them, so join returns soon after stop_ is
  // set; the listener is closed only after the thread can no longer poll it.
  ~LocalServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  // Returns a copy taken under the lock, because the serving thread may append while the test
  // reads.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
  }
  // Waits until a request has arrived (bounded).
  bool WaitForRequest() {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate guards against spurious wake-ups; after 20 seconds with no request this
    // returns false.
    return arrived_.wait_for(guard, std::chrono::seconds(20), [this] { return !requests_.empty(); });
  }

 private:
  // A 20 ms bounded wait, so neither accept nor recv blocks past a stop request.
  bool Readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 20) > 0;
  }
  // Serves one connection at a time. It reads until the blank line that ends the header, 8192
  // bytes, or the peer closing. It records the request and wakes waiters, then either sends the
  // canned response or holds the connection silent until stop.
  void Serve() {
    while (!stop_) {
      if (!Readable(listener_)) continue;
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request;
      char buffer[512];
      // Reads come in 512-byte pieces, so a request can pass 8192 by up to 511 bytes before the
      // size check stops the loop.
      while (!stop_ && request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
        if (!Readable(connection)) continue;
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        // On close or error the request is kept as far as it arrived, and the response is still
        // sent.
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        // The request is stored before notify_all so that WaitForRequest's predicate sees it when
        // it wakes.
        requests_.push_back(request);
      }
      arrived_.notify_all();
      if (stall_) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        ::send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
      }
      ::close(connection);
    }
  }

  std::string response_;
  bool stall_;
  int listener_ = -1;
  uint16_t port_ = 0;
  // Written by the test thread in the destructor and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  // Mutable so the const requests() can lock it.
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The Content-Length text is taken as given rather than computed, so tests can state lengths that
// disagree with the body, e.g. Response("200 OK", "short", "100").
std::string Response(const std::string& status, const std::string& body, const std::string& length) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + length + "\r\n\r\n" + body;
}
// The length always matches the body: Ok("hello") sends "Content-Length: 5".
std::string Ok(const std::string& body) { return Response("200 OK", body, std::to_string(body.size())); }

class HttpDownloadTest : public ScriptTest {
 protected:
  // Clears the seam and frees the last response, so no routing or body carries into the next test.
  void TearDown() override {
    adv::AdvHttpTestSeamSet(0, nullptr);
    adv::AdvHttpResponseFree();
    ScriptTest::TearDown();
  }

  // Every host name leads to the server, except those in unreachable.
  void Route(const LocalServer& server, std::vector<std::string> unreachable = {}) {
    // Each looked-up host is appended to looked_, so tests can see the order of retries. Names in
    // unreachable fail the look-up; every other name resolves to loopback, and the connection goes
    // to the server's port.
    adv::AdvHttpTestSeamSet(server.port(), [unreachable, this](const std::string& host, in_addr* address) {
      looked_.push_back(host);
      for (const std::string& name : unreachable)
        if (name == host) return false;
      address->s_addr = htonl(INADDR_LOOPBACK);
      return true;
    });
  }

  // Runs download_text(register 0, url) with register 0 holding "old".
  void Download(const std::string& url) {
    // Register r2 is preset to 5, so a result of 0 or -1 shows that download_text really wrote it.
    // String register 0 starts as "old", so a refused download can be seen to leave it untouched.
    Load("string(0) -> r1\nstrcpy(-1, \"old\", r1)\nmov r2, 5\ndownload_text(r1, \"" + url + "\") -> r2\n");
    Run();
  }
  std::string Register0() const { return ctx_->strings.registers[0]; }

  LogLines log_;
  std::vector<std::string> looked_;
};

// With no path in the URL the request asks for "/". The Host header carries the name exactly as
// written, and success stores 0 in r2.
TEST_F(HttpDownloadTest, NoPathAsksForTheRootWithTheHostAsGiven) {
  LocalServer server(Ok("hello"));
  Route(server);
  Download("http://example.test");
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Register0(), "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\nHOST: example.test\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(log_.Has(adv::LogKeyCommand, "download_text hello, [0]")) << log_.All();
}

TEST_F(HttpDownloadTest, ThreeLabelHostIsRetriedWithTwoLabelsKeepingTheHeader) {
  LocalServer server(Ok("news"));
  Route(server, {"www.example.test"});
  Download("http://www.example.test/a/b.txt");
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Register0(), "news");
  EXPECT_EQ(looked_, (std::vector<std::string>{"www.example.test", "example.test"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /a/b.txt HTTP/1.1\r\nHOST: www.example.test\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "download_text www.example.test, open error, next...")) << log_.All();
}

// With both names unreachable there is no further retry: the result is -1 and no request reaches
// the server.
TEST_F(HttpDownloadTest, UnreachableHostFailsAfterItsRetry) {
  LocalServer server(Ok("x"));
  Route(server, {"www.example.test", "example.test"});
  Download("http://www.example.test/");
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Register0(), "old");
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "download_text example.test, open error")) << log_.All();
  EXPECT_TRUE(server.requests().empty());
}

// The retry without the first label is for names only: an address, or a
// name that would become one, is tried as given and no further, so the
// download never reaches a machine the script did not name.
TEST_F(HttpDownloadTest, AddressesAreNeverRetriedWithoutTheirFirstLabel) {
  LocalServer server(Ok("x"));
  for (const char* host : {"192.168.1.10", "127.0.0.1", "127.1", "0x7f.1", "1.2.3.4.5", "www.10.0.0.1"}) {
    SCOPED_TRACE(host);
    log_.Clear();
    looked_.clear();
    // Only this host fails to resolve, so a single entry in looked_ proves no second look-up was
    // tried.
    Route(server, {host});
    Download(std::string("http://") + host + "/x");
    EXPECT_EQ(Reg(2), -1);
    EXPECT_EQ(Register0(), "old");
    EXPECT_EQ(looked_, std::vector<std::string>{host});
    EXPECT_TRUE(log_.Has(adv::LogKeyError, std::string("download_text ") + host + ", open error")) << log_.All();
  }
  EXPECT_TRUE(server.requests().empty());
}

// A length after the colon with spaces or tabs before it is read.
TEST_F(HttpDownloadTest, ALengthAfterSpacesOrTabsIsRead) {
  for (const char* line : {"Content-Length:   5", "Content-Length:\t5", "Content-Length: \t 5 "}) {
    SCOPED_TRACE(line);
    LocalServer server(std::string("HTTP/1.1 200 OK\r\n") + line + "\r\n\r\nhello");
    Route(server);
    Download("http://example.test/x");
    EXPECT_EQ(Reg(2), 0);
    EXPECT_EQ(Register0(), "hello");
  }
}

// Together with the next test, this fixes 2045 bytes as the largest body that is accepted.
TEST_F(HttpDownloadTest, BodyOf2045BytesPasses) {
  const std::string body(2045, 'a');
  LocalServer server(Ok(body));
  Route(server);
  Download("http://example.test/big");
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Register0(), body);
}

TEST_F(HttpDownloadTest, BodyOf2046BytesIsRefused) {
  LocalServer server(Ok(std::string(2046, 'a')));
  Route(server);
  Download("http://example.test/big");
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Register0(), "old");
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "download_text datasize over error 2047-1 < 2046")) << log_.All();
}

struct RefusedCase {
  const char* name;
  std::string response;
  const char* line;
};

// gtest prints the parameter by its name instead of dumping it; the EndlessHeader response alone
// is over 70000 bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class HttpRefusedTest : public HttpDownloadTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(HttpRefusedTest, LeavesTheRegister) {
  LocalServer server(GetParam().response);
  Route(server);
  Download("http://example.test/x");
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Register0(), "old");
  EXPECT_TRUE(log_.Has(adv::LogKeyError, GetParam().line)) << log_.All();
}

// The name generator gives each case its name field as its test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Responses, HttpRefusedTest,
    ::testing::Values(
        RefusedCase{"NotFound", Response("404 Not Found", "gone", "4"), "download_text parse response header error"},
        RefusedCase{"NegativeLength", Response("200 OK", "", "-5"), "download_text parse response header error"},
        RefusedCase{"TextLength", Response("200 OK", "", "many"), "download_text parse response header error"},
        RefusedCase{"LengthWithTextAfterIt", Response("200 OK", "abc", "3abc"),
                    "download_text parse response header error"},
        RefusedCase{"LengthRightAfterTheColon", "HTTP/1.1 200 OK\r\nContent-Length:3\r\n\r\nabc",
                    "download_text parse response header error"},
        RefusedCase{"NoLength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc",
                    "download_text parse response header error"},
        RefusedCase{"NotHttp", "SSH-2.0\r\n\r\n", "download_text response header error"},
        RefusedCase{"ClosedInHeader", "HTTP/1.1 200 OK\r\nContent-Le", "download_text response header error"},
        RefusedCase{"EndlessHeader", "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'y'),
                    "download_text response header error"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The server declares 100 bytes but sends 5 and closes. The download still succeeds with just
// those bytes.
TEST_F(HttpDownloadTest, EarlyCloseKeepsOnlyTheBytesReceived) {
  LocalServer server(Response("200 OK", "short", "100"));
  Route(server);
  Download("http://example.test/x");
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Register0(), "short");
}

TEST_F(HttpDownloadTest, EmptyBodyEmptiesTheRegister) {
  LocalServer server(Ok(""));
  Route(server);
  Download("http://example.test/x");
  EXPECT_EQ(Reg(2), 0);
  EXPECT_EQ(Register0(), "");
}

// The fake clock starts at 5000 and moves only through clockAdvance.
TEST_F(HttpDownloadTest, StalledServerTimesOut) {
  LocalServer server("", true);
  Route(server);
  sys::clockInstallFake(5000);
  // The fake clock moves only while the server holds the request, so the
  // header wait is what runs out.
  std::atomic<bool> done{false};
  // The ticker waits for the request to arrive before advancing time, so only the wait for the
  // header can run out. It then adds 1000 every 10 ms, for at most 2000 steps.
  std::thread ticker([&] {
    if (!server.WaitForRequest()) return;
    for (int i = 0; i < 2000 && !done; ++i) {
      sys::clockAdvance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  Download("http://example.test/x");
  // Stops the ticker once Download returns; join comes before the fake clock is removed, so no
  // clockAdvance runs after removal.
  done = true;
  ticker.join();
  sys::clockRemoveFake();
  EXPECT_EQ(Reg(2), -1);
  EXPECT_EQ(Register0(), "old");
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "download_text response header error")) << log_.All();
}

TEST_F(HttpDownloadTest, RefusedUrlsNeverConnect) {
  LocalServer server(Ok("x"));
  Route(server);
  // A 1000-byte path makes the request too large to send; the log line for it names the host only.
  const std::string longPath(1000, 'p');
  const struct {
    std::string url;
    std::string line;
  } cases[] = {
      {"example.test/x", "download_text :// error : example.test/x"},
      {"ftp://example.test/x", "download_text :// error : ftp://example.test/x"},
      {"http:///x", "download_text :// error : http:///x"},
      {"http://a b/x", "download_text :// error : http://a b/x"},
      {"http://user@host/x", "download_text :// error : http://user@host/x"},
      {"http://[::1]/x", "download_text :// error : http://[::1]/x"},
      {"http://example.test/" + longPath, "download_text request size over error : example.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 40));
    log_.Clear();
    Download(c.url);
    EXPECT_EQ(Reg(2), -1);
    EXPECT_TRUE(log_.Has(adv::LogKeyError, c.line)) << log_.All();
  }
  // None of these URLs reaches a name look-up or the server.
  EXPECT_TRUE(looked_.empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpDownloadTest, DestinationMustBeAStringRegister) {
  // The operand 3 is a plain number, not a string register, so the command fails with -1 before
  // any look-up.
  Load("mov r2, 5\ndownload_text(3, \"http://example.test/\") -> r2\n");
  Run();
  EXPECT_EQ(Reg(2), -1);
  EXPECT_TRUE(log_.Has(adv::LogKeyError, "download_text dest not str type error"));
}

// The first line must begin with "HTTP" and becomes the pair ("HTTP", whole line). A line with no
// colon followed by a space or tab keeps the whole line as its name and everything after its first
// character as its value, as in "odd" becoming ("odd", "dd"). An empty list fails.
TEST(HttpParse, HeaderLinesBecomePairs) {
  std::vector<adv::HttpHeader> headers;
  ASSERT_TRUE(adv::AdvHttpParseHeaders(
      {"HTTP/1.1 200 OK", "Content-Length: 12", "odd", "Tabbed:\t7", "Date:Mon: 1", "Ends:"}, &headers));
  ASSERT_EQ(headers.size(), 6u);
  EXPECT_EQ(headers[0], adv::HttpHeader("HTTP", "HTTP/1.1 200 OK"));
  EXPECT_EQ(headers[1], adv::HttpHeader("Content-Length", "12"));
  EXPECT_EQ(headers[2], adv::HttpHeader("odd", "dd"));
  EXPECT_EQ(headers[3], adv::HttpHeader("Tabbed", "7"));
  EXPECT_EQ(headers[4], adv::HttpHeader("Date:Mon", "1"));  // the first colon with a space or tab after it
  EXPECT_EQ(headers[5], adv::HttpHeader("Ends:", "nds:"));
  EXPECT_FALSE(adv::AdvHttpParseHeaders({"XTTP/1.1 200 OK"}, &headers));
  EXPECT_FALSE(adv::AdvHttpParseHeaders({}, &headers));
}

// A length is read only when the status line contains 200 and the value is plain digits. Spaces or
// tabs may surround the value, but a sign, trailing text, blanks alone, or ten digits are refused.
TEST(HttpParse, LengthNeedsStatus200AndAPlainNumber) {
  const struct {
    const char* status;
    const char* name;
    const char* value;
    bool ok;
    int32_t length;
  } cases[] = {
      {"HTTP/1.1 200 OK", "Content-Length", "17", true, 17},
      {"HTTP/1.1 200 OK", "content-length", "17", false, 0},  // the name is case-sensitive
      {"HTTP/1.1 301 Moved", "Content-Length", "17", false, 0},
      {"HTTP/1.1", "Content-Length", "17", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", "+17", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", "1234567890", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", "", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", "  17", true, 17},
      {"HTTP/1.1 200 OK", "Content-Length", "\t 17\t", true, 17},
      {"HTTP/1.1 200 OK", "Content-Length", " \t", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", " -17", false, 0},
      {"HTTP/1.1 200 OK", "Content-Length", "17abc", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " / " + c.name + ": " + c.value);
    // The status pair comes first, in the shape that AdvHttpParseHeaders produces.
    std::vector<adv::HttpHeader> headers{{"HTTP", c.status}, {c.name, c.value}};
    int32_t length = 0;
    EXPECT_EQ(adv::AdvHttpContentLength(headers, &length), c.ok);
    // On failure the length output is not checked.
    if (c.ok) {
      EXPECT_EQ(length, c.length);
    }
  }
}

}  // namespace
