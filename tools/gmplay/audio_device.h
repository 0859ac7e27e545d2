// The default audio device, through SDL2 loaded at run time: gmplay only needs it to play, so
// offline renders (--wav, --timeline) start without loading SDL and the libraries it pulls in.
#pragma once

#include <cstdint>
#include <string>

// Called from the device's thread with a buffer of bytes to fill (16-bit stereo).
using AudioCallback = void (*)(void* user, uint8_t* stream, int bytes);

// Opens the device at the rate (16-bit signed native-endian stereo, 1024-frame buffers) and
// starts it. False with a reason when SDL or the device is not available.
bool audio_open(int rate, AudioCallback callback, void* user, std::string* error);
// Keeps the callback out while the caller reads what it shares with it.
void audio_lock();
void audio_unlock();
void audio_sleep(int milliseconds);
// Stops the device and shuts SDL down; harmless when not open.
void audio_close();
