// The single-instance locks (see instance_lock.h).
//
// The runtime folder's lock is an open-file-description lock on
// "<runtime folder>/<product>.lock". The save folder's is a whole-file lock
// (flock) on its ".instance.lock": that one may be taken through a descriptor
// open for reading only, where the file belongs to another user of a shared
// save folder. Both belong to the descriptor, not to the process, and end
// when it is closed or the process ends.
#include "sys/instance_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "path_lookup.h"
#include "sys/file.h"
#include "sys/text_codec.h"
#include "sys/user_folders.h"

// flock, from the C library's <sys/file.h>, which this layer's own
// "sys/file.h" hides on the include path (its LOCK_ flags come with fcntl.h).
extern "C" int flock(int fd, int operation) noexcept;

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

InstanceLockResult instanceLockAcquireInFolder(std::string_view folderGamePath, int* handle) {
  *handle = -1;
  const std::string path = resolvePath(folderGamePath) + "/" + std::string(FolderLockName);
  // Made as the game's other files are (the umask decides who may write it);
  // a file another user made is opened for reading.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return InstanceLockResult::Unavailable;
  detail::entryChanged(path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Unavailable;
  }
  *handle = fd;
  return InstanceLockResult::Acquired;
}

void instanceLockRelease(int handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace sys
