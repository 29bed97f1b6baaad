#pragma once

#include <initializer_list>
#include <string>

namespace vantorelle::line {

// A shared library opened when it is first needed rather than at start: a command that needs
// neither the line's database nor signing then loads neither library, nor what they pull in
// (TLS, Kerberos, LDAP). Each table of functions is filled once, for the program's life.

// The first of the names that opens; null, with the system's reason, when none does.
void* OpenLibrary(std::initializer_list<const char*> names, std::string* error);
// A function of an opened library; null, with the reason, when the library has none of that
// name.
void* LibrarySymbol(void* library, const char* name, std::string* error);

}  // namespace vantorelle::line
