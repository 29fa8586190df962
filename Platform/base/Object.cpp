/*
 * Gives the root object class its default name, description and selector answer, reading the name
 * from run-time type information.
 */
#include "Platform/base/Object.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

std::string demangledTypeName(const char *mangled) {
  int status = 0;
  char *d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // When demangling fails the mangled name is returned; free() accepts the null.
  std::string out = (status == 0 && d) ? d : mangled;
  std::free(d);
  return out;
}

std::string Object::className() const { return demangledTypeName(typeid(*this).name()); }

std::string Object::description() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void *>(this));
  return "<" + className() + ": " + buf + ">";
}

bool Object::respondsToSelector(const std::string &) const { return false; }
