// The engine program is two files: the program (main.cpp), which prepares the
// process and loads the engine, and the engine module beside it, which holds
// the application and every library it needs.
#pragma once

// File name of the engine module, in the program's folder.
inline constexpr const char* kEngineModuleName = "orbisle3d-engine.so";
// The module's entry: runs the application on the program's arguments and
// returns the program's exit code.
inline constexpr const char* kEngineEntryName = "OrbisleEngineMain";
using EngineEntry = int (*)(int argc, char** argv);

extern "C" int OrbisleEngineMain(int argc, char** argv);
