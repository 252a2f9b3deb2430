# Headless: a virtual clock, key scripts, snapshots and recordings.
korvel_host(headless HEADER platform/headless/headless_host.h RUN runHeadlessHost AUTO 3
            LIBRARIES GIF::GIF)
