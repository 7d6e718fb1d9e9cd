// download_text on arbitrary replies: the input is everything a server sends
// back (header, body and whatever follows), from a server this process runs
// on 127.0.0.1 (every host name leads to it, through the download's test
// seam); it reads the request, sends the reply and closes. The command gives
// 0 with at most the body limit in the register, or -1 with the register as
// it was; nothing else happens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// Serves one reply per connection, one connection at a time; Serve hands
// over the reply and waits until its connection is closed.
class Server {
 public:
  Server() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { Run(); }).detach();
  }

  uint16_t port() const { return port_; }

  // Sets the reply of the next connection.
  void Offer(std::string reply) {
    std::lock_guard<std::mutex> hold(lock_);
    reply_ = std::move(reply);
    served_ = false;
  }
  // Waits until a connection has been served since the last Offer; false
  // when none came within a bound far above any exchange.
  bool WaitServed() {
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, std::chrono::seconds(60), [this] { return served_; });
  }

 private:
  void Run() {
    for (;;) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The whole request first: closing with unread bytes would reset the
      // connection under the reply.
      std::string request;
      char buffer[512];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> hold(lock_);
        reply = reply_;
      }
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(connection);
      {
        std::lock_guard<std::mutex> hold(lock_);
        served_ = true;
      }
      done_.notify_all();
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::condition_variable done_;
  std::string reply_;
  bool served_ = false;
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
  server->Offer(std::string(reinterpret_cast<const char*>(data), size));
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
