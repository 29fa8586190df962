// The process entry point: runs the application's main loop with its delegate.
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/LarkwaveConsole.h"
#include "Platform/host/Host.h"

int main(int argc, char **argv) {
  LarkwaveConsole::install();
  return Host::main(argc, argv, [] { return make<LarkwaveAppDelegate>(); });
}
