// The process entry point: runs the application's main loop with its delegate.
#include "App/LarkwaveConsole.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/host/Host.h"

int main(int argc, char **argv) {
  LarkwaveConsole::install();
  return Host::main(argc, argv, [] { return make<LarkwaveAppDelegate>(); });
}
