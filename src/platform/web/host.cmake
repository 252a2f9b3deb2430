# A browser tab: the web build's one host (cmake/web.cmake). Natively its
# keys, taps and words are built for their tests.
korvel_host(web WEB EXCLUDE web_host.cpp)
