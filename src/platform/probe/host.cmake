# A throw-away host: presses Q on a virtual clock and prints the screen left.
korvel_host(probe OPTION "Build the probe host" HEADER platform/probe/probe_host.h RUN runProbeHost AUTO 4)
