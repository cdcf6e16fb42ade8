// The installation's identity for usage reports, kept under the maker's key
// HKEY_LOCAL_MACHINE\Software\Kestrune and shared by both programs: a random
// GUID ("ClientGuid") and a count of program runs ("SessionCount").
#pragma once

#include <string>

// A new random (version 4) GUID as 36 upper-case hexadecimal characters with
// dashes, no braces; empty when no random bytes can be had.
std::string MakeGuidString();

// The stored client GUID; when there is none, a new one is made and stored
// (created = true). Empty when none is stored and none can be written.
std::string GetClientGuid(bool& created);

// Counts one more run and answers the new count; a stored count that is not a
// plain decimal number, or that cannot grow any more, restarts at 1.
int IncrementSessionCount();
