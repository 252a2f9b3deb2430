// Built with one program layer's flags by the layering probes: includes the
// header PROBE_HEADER names, which the layer may or may not reach.
#include PROBE_HEADER

int korvelIncludeProbe() {
  return 0;
}
