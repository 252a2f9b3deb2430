// The korvel executable: the host runs the program.
#include "app/program.h"
#include "platform/host.h"

int main(int argc, char** argv) {
  return korvel::runHost(argc, argv, &korvel::runProgram);
}
