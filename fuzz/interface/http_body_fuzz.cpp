// download_text on arbitrary replies: the input is everything a server sends
// back (header, body and whatever follows), from a server on 127.0.0.1 in a
// child process (every host name leads to it, through the download's test
// seam); it reads the request, sends the reply and closes. The command gives
// 0 with at most the body limit in the register, or -1 with the register as
// it was; nothing else happens.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/command_codes.h"
#include "interface/http_download.h"
#include "script/command_group_table.h"
#include "script/instruction_set.h"
#include "script/script_context.h"
#include "support/fuzz_support.h"
#include "support/start_task.h"

namespace {

// A longer reply only makes the header read (a byte at a time) longer; the
// header parser has a target of its own.
constexpr size_t MaxReply = 4096;
constexpr const char* Untouched = "untouched";

// Serves one reply per connection, one connection at a time, from a child
// process: its coverage stays in its own memory. A server thread would run
// the end of one exchange while the fuzzer already counts the next input,
// so the same input would reach different counts from run to run. Serve
// hands the reply over a pipe and waits until the child has sent it and
// closed the connection.
class Server {
 public:
  Server() {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int toChild[2], fromChild[2];
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    const pid_t child = ::fork();
    if (child < 0) std::abort();
    if (child == 0) {
      ::close(toChild[1]);
      ::close(fromChild[0]);
      Run(listener, toChild[0], fromChild[1]);
    }
    ::close(listener);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
  }

  uint16_t port() const { return port_; }

  // Sets the reply of the next connection.
  void Offer(const uint8_t* data, size_t size) {
    const uint32_t length = static_cast<uint32_t>(size);
    if (!WriteAll(toChild_, &length, sizeof(length)) || !WriteAll(toChild_, data, size)) std::abort();
  }
  // Waits until the offered reply has been served; false when none came
  // within a bound far above any exchange.
  bool WaitServed() {
    pollfd entry{fromChild_, POLLIN, 0};
    char served = 0;
    return ::poll(&entry, 1, 60'000) == 1 && ::read(fromChild_, &served, 1) == 1;
  }

 private:
  static bool WriteAll(int fd, const void* data, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  static bool ReadAll(int fd, void* data, size_t size) {
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::read(fd, static_cast<char*>(data) + done, size - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  // The child: takes no memory from the heap (the fuzzer's other threads may
  // have held its lock when the process was copied) and ends with the
  // fuzzing process.
  [[noreturn]] static void Run(int listener, int offers, int served) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    static char reply[MaxReply];
    static char request[adv::HttpRequestLimit + 1];
    for (;;) {
      uint32_t length = 0;
      if (!ReadAll(offers, &length, sizeof(length)) || length > MaxReply || !ReadAll(offers, reply, length)) ::_exit(0);
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) ::_exit(1);
      // The whole request first: closing with unread bytes would reset the
      // connection under the reply.
      size_t got = 0;
      while (got < sizeof(request) && !memmem(request, got, "\r\n\r\n", 4)) {
        const ssize_t n = ::recv(connection, request + got, sizeof(request) - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      WriteAll(connection, reply, length);
      ::close(connection);
      if (!WriteAll(served, "+", 1)) ::_exit(0);
    }
  }

  uint16_t port_ = 0;
  int toChild_ = -1;
  int fromChild_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size > MaxReply) return 0;
  static Server* server = [] {
    auto* made = new Server();
    adv::AdvHttpTestSeamSet(made->port(), [](const std::string&, in_addr* address) {
      address->s_addr = htonl(INADDR_LOOPBACK);
      return true;
    });
    adv::AdvHttpCommandsBind();
    return made;
  }();
  static const adv::CommandHandler download =
      adv::AdvCommandHandlerFind(static_cast<uint32_t>(adv::Command::download_text));
  if (!download) std::abort();

  adv::ScriptContext* ctx = &fuzz::StartTask()->context;
  std::strcpy(ctx->strings.registers[1], "http://fuzz.example/text");
  std::strcpy(ctx->strings.registers[2], Untouched);
  ctx->registers[0] = 1;
  server->Offer(data, size);
  adv::AdvStackPush(ctx, static_cast<int32_t>(adv::StringRef(2)));
  adv::AdvStackPush(ctx, static_cast<int32_t>(adv::StringRef(1)));
  download(ctx);
  if (!server->WaitServed()) {
    std::fputs("http_body_fuzz: download_text never reached the server\n", stderr);
    std::abort();
  }

  const int32_t result = ctx->registers[0];
  const char* text = ctx->strings.registers[2];
  if (result == 0) {
    if (std::strlen(text) >= static_cast<size_t>(adv::HttpBodyLimit)) std::abort();
  } else if (result != -1 || std::strcmp(text, Untouched) != 0) {
    std::abort();
  }
  return 0;
}
