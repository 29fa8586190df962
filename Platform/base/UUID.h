// Random (version 4) universally unique identifiers.
#pragma once

#include <string>

// Standard text form, 8-4-4-4-12 upper-case hexadecimal digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string newUUIDString();
// The same without the dashes: 32 upper-case hexadecimal digits.
std::string newUUIDHex32();
