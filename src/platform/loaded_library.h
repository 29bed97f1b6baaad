#pragma once

#include <initializer_list>
#include <string>

#include "core/failure.h"

namespace vantorelle::platform {

// A shared library opened when it is first needed rather than at start: a command that needs
// neither the line's database nor signing then loads neither library, nor what they pull in
// (TLS, Kerberos, LDAP). Each table of functions is filled once, for the program's life.

// The first of the names that opens, or the system's reasons when none does.
core::Expected<void*> OpenLibrary(std::initializer_list<const char*> names);
// A function of an opened library, or the reason when the library has none of that name.
core::Expected<void*> LibrarySymbol(void* library, const char* name);

}  // namespace vantorelle::platform
