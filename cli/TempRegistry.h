// Temporary output files still in progress, so that an interrupted run
// (Ctrl-C, SIGTERM) removes them before exiting. The signal handler only
// unlinks fixed-size entries; registration never allocates in the handler.
#pragma once

#include <string>

namespace OruCli::TempRegistry {

void Add(const std::string& path);
void Remove(const std::string& path);
// A folder this run created for its outputs: an interrupted run removes it
// when it is still empty. An empty path forgets it.
void SetMadeFolder(const std::string& path);
// Installs SIGINT, SIGTERM and SIGHUP handlers that remove every registered
// file and exit with 128 + the signal number.
void InstallSignalCleanup();

}  // namespace OruCli::TempRegistry
