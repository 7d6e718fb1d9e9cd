// The single-instance lock: an open-file-description lock on
// "<runtime folder>/<product>.lock" (it belongs to the descriptor, not to the
// process, and ends when the descriptor is closed or the process ends).
#include "sys/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "sys/text_codec.h"
#include "sys/user_folders.h"

namespace sys {

InstanceLockResult instanceLockAcquire(std::string_view productName, int* handle) {
  *handle = -1;
  // The product name becomes one file name: separators and control bytes are
  // replaced so that no name can point elsewhere.
  std::string name = toUtf8(productName);
  for (char& c : name)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  std::string path = toUtf8(runtimeFolder()) + "/" + name + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLockResult::Unavailable;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    int error = errno;
    ::close(fd);
    return (error == EAGAIN || error == EACCES) ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
  }
  *handle = fd;
  return InstanceLockResult::Acquired;
}

void instanceLockRelease(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace sys
