#!/usr/bin/env bash
# The program above src/platform/ reaches the host only through the platform
# interface: it includes no host header and none of the C and C++ library
# headers for files, console streams, clocks, threads, signals, the
# environment or process exit; and no folder includes a layer above it.
set -u
src="${1:?usage: layering.sh SRC_DIR}"
status=0
program_dirs=(common screen font ui pages nodelist forms app)
forbidden='<(SDL[^>]*|unistd\.h|fcntl\.h|sys/[^>]*|termios\.h|signal\.h|csignal|cstdio|stdio\.h|cstdlib|stdlib\.h|iostream|fstream|ostream|istream|sstream|filesystem|chrono|thread|ctime|time\.h|chafa[^>]*|png\.h|ft2build\.h|iconv\.h)>'
for d in "${program_dirs[@]}"; do
  if hits=$(grep -rnE "#include[[:space:]]*$forbidden" "$src/$d"); then
    echo "host header above the platform layer:"; echo "$hits"; status=1
  fi
done
# Layer order, lowest first; a folder may include only its own layer and those below.
layer() {
  case "$1" in
    platform) echo 0 ;; common) echo 1 ;; screen) echo 2 ;; font) echo 3 ;;
    ui) echo 4 ;; pages) echo 5 ;; nodelist) echo 6 ;; forms) echo 6 ;; app) echo 7 ;; *) echo 9 ;;
  esac
}
for d in "${program_dirs[@]}" platform; do
  mine=$(layer "$d")
  while IFS= read -r line; do
    inc=$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")
    [ "$inc" = "$line" ] && continue
    if [ "$(layer "$inc")" -gt "$mine" ]; then echo "upward include: $line"; status=1; fi
  done < <(grep -rn '#include "' "$src/$d")
done
[ $status -eq 0 ] && echo "layering: clean"
exit $status
