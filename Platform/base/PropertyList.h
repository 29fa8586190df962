// Property lists: Values to and from the XML and binary property-list forms.
//
// Number kinds survive a round trip (a boolean stays a boolean, an integer an integer, a real a
// real); dates are seconds since 2001 (the XML form keeps whole seconds, the binary form the
// fraction). Malformed input gives nullopt, never a crash.
#pragma once

#include "Platform/base/FileManager.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>
#include <vector>

enum class PropertyListFormat { XML, Binary };

// Reads either form (told apart by the binary header); *format says which it was.
std::optional<Value> propertyListFromData(const Data &data, PropertyListFormat *format = nullptr);
// The bytes of the value in the given form; empty when the value cannot be a property list
// (nil, or a nil inside an array or dictionary, or containers nested too deep or in a cycle).
Data propertyListToData(const Value &value, PropertyListFormat format = PropertyListFormat::Binary);
// Whether propertyListToData can write the value.
bool isPropertyListValue(const Value &value);

// Files: read any form, as FileManager::readData reads (a regular file, no link, at most
// maxBytes); write atomically (temporary file and rename). The write fails, leaving the old
// file, when the value cannot be a property list.
std::optional<Value> readPropertyListFile(const std::string &path, size_t maxBytes = FileManager::kReadLimit);
bool writePropertyListFile(const std::string &path, const Value &value,
                           PropertyListFormat format = PropertyListFormat::XML);

// Bridge to the libplist node tree (a PlistNode is a plist_t of <plist/plist.h>), for readers
// and writers of formats built on property lists, such as keyed archives. Nodes returned are
// owned by the caller (plist_free).
using PlistNode = void *;
// nullptr when the value holds a nil.
PlistNode plistNodeFromValue(const Value &value);
// nullopt for a node nested deeper than the reader allows, or of no Value kind.
std::optional<Value> valueFromPlistNode(PlistNode node, int depth = 0);
PlistNode plistNewDate(double secondsSince2001);
// A string node of well-formed UTF-8 (ill-formed bytes become U+FFFD).
PlistNode plistNewString(const std::string &text);
double plistDateValue(PlistNode node);
// The items of an array node in order (none for another node), in time linear in their number:
// libplist finds an item by its index by walking the list from the start.
std::vector<PlistNode> plistArrayItems(PlistNode array);
// nullptr when the bytes are no property list.
PlistNode plistParse(const Data &data, PropertyListFormat *format = nullptr);
Data plistSerialize(PlistNode node, PropertyListFormat format);
