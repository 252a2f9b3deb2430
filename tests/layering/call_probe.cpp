// Built with one program layer's flags by the layering probes: calls one C
// library function that only the platform layer may use (PROBE_CALL 1 to 5),
// or, as the control, one that every layer may use (PROBE_CALL 0).
#include <cstdint>
#include <cstring>

int korvelCallProbe(const char* text) {
  static_cast<void>(text);
#if PROBE_CALL == 1
  std::FILE* file = std::fopen("KORVEL.DAT", "rb");
  return file != nullptr;
#elif PROBE_CALL == 2
  return std::printf("%s\n", text);
#elif PROBE_CALL == 3
  return std::getenv(text) != nullptr;
#elif PROBE_CALL == 4
  std::exit(text[0]);
#elif PROBE_CALL == 5
  return static_cast<int>(std::time(nullptr));
#else
  char copy[4] = {};
  std::memcpy(copy, text, 3);
  return copy[0];
#endif
}
