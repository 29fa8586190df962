// Keyed archives of Values in the standard keyed-archiver form: a binary property list with
// "$archiver" = "NSKeyedArchiver", "$version" = 100000, "$top" = {"root": UID} and "$objects"
// (index 0 is "$null"). Archives made by other tools read back, and ours read there.
//
// Mapping: strings, numbers (booleans, integers, reals) and data are plain objects; arrays are
// NSMutableArray records (NS.objects), dictionaries NSMutableDictionary records (NS.keys and
// NS.objects), dates NSDate records (NS.time). A nil inside an array or a dictionary is written
// as an NSNull record, and an NSNull reads back as a nil Value in its place. Reading also takes
// NSString/NSMutableString (NS.string), NSData/NSMutableData (NS.data), NSArray, NSSet and
// NSOrderedSet, and subclasses of those named in "$classes".
#pragma once

#include "Platform/base/Value.h"

#include <optional>

// Nesting deeper than this is refused on both sides; it bounds recursion.
inline constexpr int kMaxArchiveDepth = 512;

// The archive of the value; empty when it cannot be archived (a cycle, or nesting too deep).
Data keyedArchive(const Value &root);
// The root object; a Value holding nil for an archive of nil; nullopt when the bytes are no
// readable archive (not a property list, bad or cyclic references, unknown classes, wrong
// types, nesting too deep).
std::optional<Value> keyedUnarchive(const Data &archive);
