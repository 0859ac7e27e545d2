// Messages of the sound kit's error codes. The codes are stable: the show's fatal exit prints
// the message of whatever code a sound call returned.
#include "music/music.h"

namespace {

// Each message sits at the index equal to its error code, so the order of the entries is the
// mapping itself; moving or inserting an entry would change the text printed for every later code,
// and new messages belong at the end.
constexpr const char* kMessages[kSoundErrorCount] = {
    "OK",                                // 0
    "Undefined error",                   // 1
    "Out of memory",                     // 2
    "Memory heap damaged",               // 3
    "Invalid memory block",              // 4
    "Out of expanded memory",            // 5
    "Expanded memory heap damaged",      // 6
    "Invalid expanded memory block",     // 7
    "Expanded memory manager failure",   // 8
    "Out of soundcard memory",           // 9
    "Soundcard memory heap damaged",     // 10
    "Invalid soundcard memory block",    // 11
    "Out of sample handles",             // 12
    "Unable to open file",               // 13
    "Unable to read file",               // 14
    "Invalid module file",               // 15
    "Invalid instrument in module",      // 16
    "Invalid pattern data",              // 17
    "Invalid channel number",            // 18
    "Invalid sample handle",             // 19
    "Sound Device channels not open",    // 20
    "Sound Device hardware failure",     // 21
    "Invalid function arguments",        // 22
    "File does not exist",               // 23
    "Invalid file handle",               // 24
    "Access denied",                     // 25
    "File exists",                       // 26
    "Too many open files",               // 27
    "Disk full",                         // 28
    "Unexpected end of file",            // 29
    "Invalid path",                      // 30
    "Unable to write file",              // 31
    "Unable to lock sound buffer",       // 32
    "Unable to use expanded memory",     // 33
    "Unable to allocate timer",          // 34
    "Invalid timer callback",            // 35
    "Timer already running",             // 36
    "Timer not running",                 // 37
    "Display synchronisation failure",   // 38
    "Invalid music handle",              // 39
    "Music already playing",             // 40
    "Too many channels",                 // 41
    "Sound Device not initialised",      // 42
    "Invalid Sound Device settings",     // 43
};

}  // namespace

// Gets its result by one range check and one table lookup. Every returned pointer refers to a
// string literal with static storage, so callers may keep it for the whole run and must not free
// it.
const char* soundErrorMessage(int code) {
  // Negative codes, and any code at or above kSoundErrorCount, get this fallback text instead of
  // an index outside the table; -1 and kSoundErrorCount itself both land here.
  if (code < 0 || code >= kSoundErrorCount) return "Unknown error";
  // For example, code 12 passes the check and returns "Out of sample handles".
  return kMessages[code];
}
