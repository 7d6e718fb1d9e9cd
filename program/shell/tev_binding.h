// Binding of the engine library: lumaro opens dll/libTEV.so from its own
// folder by full path and binds each export by name the first time it is
// called, through one table of function pointers.
#pragma once

#include <string>

namespace adv {

// Opens "<programFolder>/dll/libTEV.so"; false when it cannot be loaded.
bool TevBindingOpen(const std::string& programFolder);
// True once the library is open.
bool TevBindingIsOpen();

}  // namespace adv
