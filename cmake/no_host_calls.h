// Force-included into every file of the program layers (src/common up to
// src/app). The program reaches files, the console, the clock, the
// environment and the process's end only through the platform interface;
// here the C library's own calls for them become compile errors.
//
// The standard headers the program uses come first: their declarations of
// the poisoned names are read before the names are poisoned, so including
// them again later is harmless. A standard header that is not in this list
// and names one of them fails to compile in program code: add it here if it
// is needed and harmless, or keep the work below src/platform/.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Files and the console.
#pragma GCC poison fopen freopen fclose fread fwrite fflush fseek ftell fgetpos fsetpos tmpfile
#pragma GCC poison fprintf printf vprintf vfprintf fscanf scanf vscanf
#pragma GCC poison puts fputs fgets fgetc fputc getc putc getchar putchar ungetc perror
// The clock.
#pragma GCC poison time clock difftime mktime localtime gmtime strftime timespec_get
// The environment and other programs.
#pragma GCC poison getenv secure_getenv setenv unsetenv putenv system
// The process's end.
#pragma GCC poison exit _Exit quick_exit abort atexit at_quick_exit
