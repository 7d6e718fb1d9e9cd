// A stand-in X server for the tests of a connection that breaks at a chosen
// moment: it listens on a display of its own (the socket of ":N" under
// /tmp/.X11-unix, with a lock that names the test's process, as a server's
// does), hands each client's bytes on to a real server (Xvfb) and the
// server's back, and reads the client's requests as they pass. The moment
// is named by a row of request opcodes: the first request of the last one
// that a client sends after requests of the others, in their order, is not
// handed on; every connection is cut there and then, and no other is taken,
// as when the server dies at that moment. A test may also cut at a moment
// of its own (CutNow), and hold the connections made from a moment of its
// own (HoldNewConnections) until it lets them through (ReleaseHeld): a
// client's XOpenDisplay then waits for its server meanwhile, as on a busy
// server. Unix sockets only.
//
// How the cut is made: both ways (a server that dies: the client reads the
// end and its writes fail), or with only the client's requests refused (its
// next write fails, EPIPE, while the answers to the requests handed on
// before still reach it and no end is read): the client meets the broken
// connection in a write, as one that writes before it reads does when the
// server closes its connection.
//
// Threads: one takes the connections, two more per connection carry its
// bytes (one each way). The destructor cuts whatever is still open and joins
// them all; no thread outlives the object.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/xvfb_server.h"

namespace xvfb {

class CuttingProxy {
 public:
  enum class Cutting { BothWays, RequestsRefused };

  // Forwards to the server of the display serverName (":N") and cuts at the
  // moment the major opcodes name (none: only at CutNow). Name() is empty
  // when no display of its own could be had.
  CuttingProxy(const std::string& serverName, std::vector<uint8_t> opcodes, int firstNumber,
               Cutting cutting = Cutting::BothWays)
      : serverPath_(SocketPath(serverName)), opcodes_(std::move(opcodes)), cutting_(cutting) {
    for (int attempt = 0; attempt < 20 && listener_ < 0; ++attempt) {
      const int number = firstNumber + (getpid() + attempt * 37) % 700;
      if (FreeDisplayNumber(number)) Listen(number);
    }
    if (number_ >= 0) acceptor_ = std::thread([this] { Accept(); });
  }

  ~CuttingProxy() {
    stop_.store(true);
    ShutAll();
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& carrier : carriers_) carrier.join();
    for (int socket : held_) close(socket);
    for (int socket : clients_) close(socket);
    for (int socket : servers_) close(socket);
    if (number_ >= 0) unlink(LockPath(number_).c_str());
  }

  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  // The display clients connect to (":N"); empty when there is none.
  std::string Name() const { return number_ >= 0 ? ":" + std::to_string(number_) : std::string(); }
  // True once the chosen request came and the connections were cut.
  bool Cut() const { return cut_.load(); }

  // Cuts every connection now, as the chosen request would.
  void CutNow() {
    cut_.store(true);
    CutAll();
  }

  // The connections taken from now on are held: nothing of them is carried
  // either way until ReleaseHeld.
  void HoldNewConnections() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // How many connections are held now.
  size_t HeldCount() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Carries the held connections from now on, and takes the next ones as
  // they come.
  void ReleaseHeld() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    for (int client : held_) CarryLocked(client);
    held_.clear();
  }

 private:
  static std::string SocketPath(const std::string& name) { return "/tmp/.X11-unix/X" + name.substr(1); }

  // Takes the display number: its lock made with this process's id (a stale
  // lock replaced, as a server replaces it), then its socket bound.
  void Listen(int number) {
    const std::string lock = LockPath(number);
    unlink(lock.c_str());  // FreeDisplayNumber found none, or a stale one
    const int lockFile = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (lockFile < 0) return;
    char pid[16];
    const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    const bool written = write(lockFile, pid, size_t(length)) == length;
    close(lockFile);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    mkdir("/tmp/.X11-unix", 01777);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!written || listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
      if (listener >= 0) close(listener);
      unlink(lock.c_str());
      return;
    }
    listener_ = listener;
    number_ = number;
  }

  // Takes connections until the cut or the end; each one's way to the real
  // server opened at once. Then the display's socket goes: a client that
  // tries again finds no server.
  void Accept() {
    while (!stop_.load() && !cut_.load()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      if (holding_) {
        held_.push_back(client);
      } else {
        CarryLocked(client);
      }
    }
    close(listener_);
    unlink(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str());
  }

  // Opens the client's way to the real server and starts carrying its bytes
  // both ways (mutex_ held); a client whose way cannot be had is closed.
  void CarryLocked(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", serverPath_.c_str());
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) close(server);
      close(client);
      return;
    }
    clients_.push_back(client);
    servers_.push_back(server);
    // A connection taken as the cut came is cut with the others.
    if (stop_.load()) {
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    } else if (cut_.load()) {
      CutOne(client, server);
    }
    carriers_.emplace_back([this, client, server] { CarryRequests(client, server); });
    carriers_.emplace_back([this, client, server] { CarryAnswers(server, client); });
  }

  // The client's bytes to the server, read as the X protocol frames them:
  // first the connection setup (a 12-byte head whose name and data lengths,
  // in the byte order its first byte names, give the rest), then requests
  // (the opcode in byte 0, the length in 4-byte units in bytes 2-3, and with
  // the big-requests extension a length of 0 followed by a 32-bit length).
  void CarryRequests(int client, int server) {
    std::vector<uint8_t> held;  // read, not yet handed on
    size_t through = 0;         // bytes of the current unit still to hand on
    bool setUp = false, bigEndian = false;
    size_t seen = 0;  // how many of the opcodes came in their order
    const auto number16 = [&](size_t at) {
      return bigEndian ? unsigned(held[at]) << 8 | held[at + 1] : unsigned(held[at + 1]) << 8 | held[at];
    };
    const auto number32 = [&](size_t at) {
      return bigEndian ? (uint64_t(number16(at)) << 16) | number16(at + 2)
                       : (uint64_t(number16(at + 2)) << 16) | number16(at);
    };
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      held.insert(held.end(), buffer, buffer + got);
      size_t at = 0;  // where the next unknown unit starts in held
      bool cutHere = false;
      for (;;) {
        if (through > 0) {
          const size_t step = std::min(through, held.size() - at);
          at += step;
          through -= step;
          if (through > 0) break;
          continue;
        }
        const size_t left = held.size() - at;
        if (!setUp) {
          if (left < 12) break;
          bigEndian = held[at] == 'B';
          const auto padded = [](unsigned length) { return (length + 3) & ~3u; };
          through = 12 + padded(number16(at + 6)) + padded(number16(at + 8));
          setUp = true;
          continue;
        }
        if (left < 4) break;
        uint64_t units = number16(at + 2);
        if (units == 0) {
          if (left < 8) break;
          units = number32(at + 4);
        }
        if (!opcodes_.empty() && held[at] == opcodes_[seen] && ++seen == opcodes_.size()) {
          cutHere = true;
          break;
        }
        through = std::max<uint64_t>(units, 1) * 4;
      }
      if (!SendAll(server, held.data(), at)) break;
      held.erase(held.begin(), held.begin() + ptrdiff_t(at));
      if (cutHere) {
        CutNow();
        break;
      }
    }
    if (Refusing()) {
      shutdown(client, SHUT_RD);
    } else {
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    }
  }

  // The server's bytes to the client as they come.
  void CarryAnswers(int server, int client) {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t got = recv(server, buffer, sizeof buffer, 0);
      if (got <= 0 || !SendAll(client, buffer, size_t(got))) break;
    }
    shutdown(client, SHUT_RDWR);
    shutdown(server, SHUT_RDWR);
  }

  // True once a cut has refused the requests (until the destructor).
  bool Refusing() const { return cutting_ == Cutting::RequestsRefused && cut_.load() && !stop_.load(); }

  // Cuts one connection as chosen: both ways, or by no longer reading the
  // client's side (its writes fail, the answers still reach it).
  void CutOne(int client, int server) {
    if (cutting_ == Cutting::RequestsRefused) {
      shutdown(client, SHUT_RD);
    } else {
      shutdown(client, SHUT_RDWR);
      shutdown(server, SHUT_RDWR);
    }
  }

  static bool SendAll(int socket, const uint8_t* bytes, size_t size) {
    while (size > 0) {
      const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes += sent;
      size -= size_t(sent);
    }
    return true;
  }

  // Every connection is cut at once, as chosen.
  void CutAll() {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < clients_.size(); ++i) CutOne(clients_[i], servers_[i]);
  }

  // Every connection ends, both ways; the sockets are closed once their
  // threads have ended.
  void ShutAll() {
    std::lock_guard lock(mutex_);
    for (int socket : clients_) shutdown(socket, SHUT_RDWR);
    for (int socket : servers_) shutdown(socket, SHUT_RDWR);
  }

  const std::string serverPath_;
  const std::vector<uint8_t> opcodes_;
  const Cutting cutting_;
  int listener_ = -1;  // set by the constructor, closed by the acceptor as it ends
  int number_ = -1;    // set by the constructor, then only read
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;           // guarded by mutex_
  std::vector<int> servers_;           // guarded by mutex_, one for each client
  std::vector<int> held_;              // guarded by mutex_: taken, not carried yet
  bool holding_ = false;               // guarded by mutex_
  std::vector<std::thread> carriers_;   // added under mutex_ (acceptor, ReleaseHeld); joined once it has ended
};

}  // namespace xvfb
