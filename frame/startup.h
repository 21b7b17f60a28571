// Start-up, shutdown and the module list entry.
#pragma once

#include "host/host.h"

// The descriptor handed to hostRegister, filled by moduleStartup.
extern ModuleDescriptor moduleDescriptor;

// Names and registers the module, opens its message file, takes the
// per-channel storage and enters the module in IGMLIST.DAT.
void moduleStartup();

// The exported name under which the host finds moduleStartup.
extern "C" void _INIT__ARSNL();

// Descriptor slot 9: closes the message file.
void onShutdown();

// 1 when the file can be opened for reading, else 0.
int fileExists(const char* name);

// Appends the text's characters to the file, creating it if needed.
// Returns 1 when every character was written, else 0 and the file is cut
// back to the length it had.
int appendText(const char* text, const char* fileName);
