/* The trial load's audit module (dll/trial_load_audit.so): the dynamic
 * loader calls it in the trial process (trial_load.c) for each file it tries
 * and each object it maps, and it tells the system layer so on the record
 * descriptor (trial_load_protocol.h).
 *
 * The loader in list mode maps each object but relocates nothing, so it
 * never touches most pages of an object: one whose loadable segments run past
 * the end of its file (a truncated copy) would map without a fault here and
 * crash the game's load instead. Each mapped object is checked here: every
 * loadable segment's bytes must lie inside the file. One that fails ends the
 * trial with its "D" record. Anything else wrong with an object makes the
 * loader fail or crash in this process, never in the game.
 *
 * The loader names a file it found through a relative folder of its search
 * path (an empty entry of LD_LIBRARY_PATH is the working folder) relative to
 * the working folder; it is reported with that folder before it, as the
 * game's own loader, in the same folder, would take it.
 *
 * Runs in the loader's audit namespace, on the trial's only thread. */
#define _GNU_SOURCE
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dynamic_names.h"
#include "trial_load_protocol.h"

/* More program headers than any object has. */
#define MOST_PROGRAM_HEADERS 256

static char g_record[256 * 1024];
static size_t g_used;
static int g_overflow;

static void begin(const char* tag) {
  g_overflow = 0;
  size_t length = strlen(tag) + 1;
  memcpy(g_record, tag, length);
  g_used = length;
}

static void add(const char* field) {
  const size_t length = strlen(field) + 1;
  if (length > sizeof(g_record) - g_used) {
    g_overflow = 1;
    return;
  }
  memcpy(g_record + g_used, field, length);
  g_used += length;
}

static void addNumber(long long value) {
  char text[32];
  snprintf(text, sizeof(text), "%lld", value);
  add(text);
}

/* Writes the record whole; the reader stops at a short one. */
static void send(void) {
  size_t done = 0;
  while (done < g_used) {
    const ssize_t wrote = write(TEV_TRIAL_RECORD_FD, g_record + done, g_used - done);
    if (wrote <= 0) _exit(1);
    done += (size_t)wrote;
  }
}

/* The path the loader gave, with the working folder before a relative one;
 * in a buffer of its own for each of the two kinds of record. */
static const char* absolute(const char* path, char (*buffer)[PATH_MAX * 2]) {
  if (path[0] == '/') return path;
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof(folder))) return path;
  snprintf(*buffer, sizeof(*buffer), "%s/%s", folder, path);
  return *buffer;
}

static void damaged(const char* path, const char* why) {
  begin("D");
  add(path);
  add(why);
  send();
  _exit(TEV_TRIAL_DAMAGED_EXIT);
}

static int readAt(int fd, void* bytes, size_t size, off_t offset) {
  return pread(fd, bytes, size, offset) == (ssize_t)size;
}

/* Whether every loadable segment of the object at path lies inside its
 * file; the file's state as it is now goes to state. */
static const char* segmentsOutside(const char* path, struct stat* state) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "it cannot be opened";
  const char* why = NULL;
  Elf64_Ehdr header;
  if (fstat(fd, state) != 0 || !readAt(fd, &header, sizeof(header), 0)) {
    why = "its header cannot be read";
  } else if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
             header.e_phnum > MOST_PROGRAM_HEADERS) {
    why = "its program headers are not of this system";
  } else {
    Elf64_Phdr programs[MOST_PROGRAM_HEADERS];
    const uint64_t length = (uint64_t)state->st_size;
    if (!readAt(fd, programs, header.e_phnum * sizeof(Elf64_Phdr), (off_t)header.e_phoff)) {
      why = "its program headers lie outside it";
    } else {
      for (int i = 0; i < header.e_phnum && !why; ++i)
        if (programs[i].p_type == PT_LOAD &&
            (programs[i].p_offset > length || programs[i].p_filesz > length - programs[i].p_offset))
          why = "it ends before its segments do";
    }
  }
  close(fd);
  return why;
}

struct Names {
  const char* soname;
  const char* needs[TEV_DYNAMIC_ENTRIES];
  int count;
};

static void collect(void* data, ElfW(Sxword) tag, const char* name) {
  struct Names* names = (struct Names*)data;
  if (tag == DT_SONAME) names->soname = name;
  if (tag == DT_NEEDED && names->count < TEV_DYNAMIC_ENTRIES) names->needs[names->count++] = name;
}

unsigned int la_version(unsigned int version) { return version < LAV_CURRENT ? version : LAV_CURRENT; }

char* la_objsearch(const char* name, uintptr_t* cookie, unsigned int flag) {
  (void)cookie;
  if (flag != LA_SER_ORIG) {
    static char buffer[PATH_MAX * 2];
    begin("S");
    add(absolute(name, &buffer));
    send();
  }
  return (char*)name;
}

unsigned int la_objopen(struct link_map* map, Lmid_t lmid, uintptr_t* cookie) {
  (void)cookie;
  /* The program itself has no name; the kernel's own object has no file. */
  if (lmid != LM_ID_BASE || !map->l_name || !map->l_name[0] || map->l_addr == getauxval(AT_SYSINFO_EHDR)) return 0;
  static char buffer[PATH_MAX * 2];
  const char* path = absolute(map->l_name, &buffer);
  struct stat state;
  const char* why = segmentsOutside(path, &state);
  if (why) damaged(path, why);
  static struct Names names;
  names.soname = "";
  names.count = 0;
  if (map->l_ld) tev_dynamic_names(map->l_ld, map->l_addr, collect, &names);
  begin("O");
  add(path);
  addNumber((long long)state.st_dev);
  addNumber((long long)state.st_ino);
  addNumber((long long)state.st_size);
  addNumber((long long)state.st_mtim.tv_sec);
  addNumber((long long)state.st_mtim.tv_nsec);
  addNumber((long long)state.st_ctim.tv_sec);
  addNumber((long long)state.st_ctim.tv_nsec);
  add(names.soname);
  addNumber(names.count);
  for (int i = 0; i < names.count; ++i) add(names.needs[i]);
  if (g_overflow) damaged(path, "its dynamic section names too much");
  send();
  return 0;
}
