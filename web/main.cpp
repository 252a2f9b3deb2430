// The korvel web page's program: the web host runs the program.
#include "app/program.h"
#include "platform/web/web_host.h"

int main() {
  return korvel::runWebHost(&korvel::runProgram);
}
