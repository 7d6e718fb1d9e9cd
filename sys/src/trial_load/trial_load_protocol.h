/* What the trial load's audit module tells the system layer (library.cpp),
 * on the descriptor TEV_TRIAL_RECORD_FD of the trial process: one record for
 * each file the dynamic loader tries and each object it maps, in the order
 * the loader does so. A record is a tag and its fields, each ended by a NUL
 * byte (no path or name holds one):
 *
 *   "S" path                 the loader tries this file for a name it looks
 *                            for (a folder of its search joined to the name)
 *   "O" path dev ino size mtime-s mtime-ns ctime-s ctime-ns soname count
 *       need...              the loader mapped this object: the identity of
 *                            its file as it was then (numbers in decimal),
 *                            its own name (empty when it has none) and the
 *                            count names of the objects it needs, in order
 *   "D" path why             this object cannot be loaded: the trial ends
 *                            with TEV_TRIAL_DAMAGED_EXIT
 *
 * The module's own descriptor, TEV_TRIAL_AUDIT_FD, is how the trial names
 * the module: "/proc/self/fd/N" holds no ':', which would split the list
 * the loader reads the module's name from. */
#ifndef TEV_SYS_TRIAL_LOAD_PROTOCOL_H
#define TEV_SYS_TRIAL_LOAD_PROTOCOL_H

#define TEV_TRIAL_RECORD_FD 3
#define TEV_TRIAL_AUDIT_FD 4
#define TEV_TRIAL_DAMAGED_EXIT 86

#endif
