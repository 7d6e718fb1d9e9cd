/* The names in a loaded object's dynamic section, read where the dynamic
 * loader mapped it: its own name (DT_SONAME) and the objects it needs
 * (DT_NEEDED, in order). Shared by the system layer, which asks it of the
 * objects the process has loaded, and by the trial load's audit module,
 * which asks it of each object the trial maps; so it is plain C.
 *
 * The loader adds the object's base to the string table's address in the
 * dynamic section when that section is writable (the usual case), and leaves
 * it as the file gives it when not: an address below the base is the file's.
 * Strings are read within the table's size (DT_STRSZ) only. At most
 * TEV_DYNAMIC_ENTRIES entries are read: no object comes near that many. */
#ifndef TEV_SYS_DYNAMIC_NAMES_H
#define TEV_SYS_DYNAMIC_NAMES_H

#include <elf.h>
#include <link.h>
#include <string.h>

#define TEV_DYNAMIC_ENTRIES 4096

/* Calls visit(data, tag, name) for the object's DT_SONAME and each
 * DT_NEEDED, in the section's order; an entry whose string lies outside the
 * table is passed over. dynamic is the section as mapped, base the object's
 * load address. Returns 0, or -1 when the section names no string table. */
static inline int tev_dynamic_names(const ElfW(Dyn) * dynamic, ElfW(Addr) base,
                                    void (*visit)(void* data, ElfW(Sxword) tag, const char* name), void* data) {
  ElfW(Addr) strings = 0;
  ElfW(Xword) stringBytes = 0;
  int count = 0;
  while (count < TEV_DYNAMIC_ENTRIES && dynamic[count].d_tag != DT_NULL) {
    if (dynamic[count].d_tag == DT_STRTAB) strings = dynamic[count].d_un.d_ptr;
    if (dynamic[count].d_tag == DT_STRSZ) stringBytes = dynamic[count].d_un.d_val;
    ++count;
  }
  if (strings == 0 || stringBytes == 0) return -1;
  if (strings < base) strings += base;
  const char* table = (const char*)strings;
  for (int i = 0; i < count; ++i) {
    const ElfW(Sxword) tag = dynamic[i].d_tag;
    if (tag != DT_SONAME && tag != DT_NEEDED) continue;
    const ElfW(Xword) offset = dynamic[i].d_un.d_val;
    if (offset >= stringBytes || memchr(table + offset, '\0', stringBytes - offset) == NULL) continue;
    visit(data, tag, table + offset);
  }
  return 0;
}

#endif
