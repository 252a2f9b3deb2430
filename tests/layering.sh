#!/usr/bin/env bash
# The program above src/platform/ reaches the host only through the platform
# interface: of src/platform/ it includes platform/platform.h and
# platform/keys.h alone, and none of the C and C++ library headers for files,
# console streams, clocks, threads, signals, the environment or process exit;
# and no folder includes a layer above it or beside it. The build enforces the
# same rules (each layer's include path shows only the layers below it, and
# the poisoned C library calls); this check names every offending line at once.
set -u
src="${1:?usage: layering.sh SRC_DIR}"
status=0
program_dirs=(common screen font ui pages nodelist forms app)
forbidden='<(SDL[^>]*|unistd\.h|fcntl\.h|sys/[^>]*|termios\.h|signal\.h|csignal|csetjmp|setjmp\.h|cstdio|stdio\.h|cstdlib|stdlib\.h|iostream|fstream|ostream|istream|sstream|syncstream|spanstream|strstream|print|filesystem|chrono|thread|mutex|shared_mutex|condition_variable|future|semaphore|latch|barrier|stop_token|ctime|time\.h|random|chafa[^>]*|png\.h|ft2build\.h|iconv\.h)>'
for d in "${program_dirs[@]}"; do
  if hits=$(grep -rnE "#include[[:space:]]*$forbidden" "$src/$d"); then
    echo "host header above the platform layer:"; echo "$hits"; status=1
  fi
  if hits=$(grep -rnE '#include[[:space:]]*"platform/' "$src/$d" | grep -vE '"platform/(platform|keys)\.h"'); then
    echo "platform header other than platform/platform.h and platform/keys.h:"; echo "$hits"; status=1
  fi
done
# Includes by the layer's own name only: no way round the include roots.
if hits=$(grep -rnE '#include[[:space:]]*"(\.\./|[^"/]*\.h")' "$src" --include=*.h --include=*.cpp); then
  echo "include not spelled as layer/file.h:"; echo "$hits"; status=1
fi
# What each folder may include: itself and the layers below it.
allowed() {
  case "$1" in
    common) echo "common platform" ;;
    screen) echo "screen common platform" ;;
    font) echo "font screen common platform" ;;
    ui) echo "ui font screen common platform" ;;
    pages) echo "pages ui font screen common platform" ;;
    nodelist) echo "nodelist pages ui font screen common platform" ;;
    forms) echo "forms pages ui font screen common platform" ;;
    app) echo "app forms nodelist pages ui font screen common platform" ;;
    platform) echo "platform" ;;
  esac
}
for d in "${program_dirs[@]}" platform; do
  ok=" $(allowed "$d") "
  while IFS= read -r line; do
    inc=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$line")
    [ "$inc" = "$line" ] && continue
    case "$ok" in *" $inc "*) ;; *) echo "include outside the layer's reach: $line"; status=1 ;; esac
  done < <(grep -rn '#include "' "$src/$d")
done
# The architecture's diagram (the first block of docs/architecture.md) in step
# with the build: every host's folder (src/platform/<name>/) has its row
# "korvel_host_<name>  <name>/", every layer and host library is named, and
# every korvel_ target named is one the build makes.
root="$src/.."
diagram=$(awk '/^```/{n++; next} n==1' "$root/docs/architecture.md")
built=$(cat "$root/CMakeLists.txt" "$root"/cmake/*.cmake "$src"/platform/*/host.cmake |
  sed -nE 's/.*add_library\((korvel_[a-z_]+).*/\1/p; s/.*korvel_layer\(([a-z]+).*/korvel_\1/p;
           s/.*korvel_host\(([a-z]+).*/korvel_host_\1/p' | sort -u)
for dir in "$src"/platform/*/; do
  name=$(basename "$dir")
  if ! grep -qE "korvel_host_$name +$name/" <<<"$diagram"; then
    echo "docs/architecture.md: the diagram lacks the host $name (korvel_host_$name  $name/)"; status=1
  fi
done
for target in $(grep -oE 'korvel_[a-z_]+' <<<"$diagram" | sort -u); do
  grep -qx "$target" <<<"$built" || { echo "docs/architecture.md: the diagram names $target, which the build does not make"; status=1; }
done
for target in $(grep -E '^korvel_(host_[a-z]+|common|screen|font|ui|pages|nodelist|forms|app)$' <<<"$built"); do
  grep -qw "$target" <<<"$diagram" || { echo "docs/architecture.md: the diagram lacks $target"; status=1; }
done
[ $status -eq 0 ] && echo "layering: clean"
exit $status
