#!/usr/bin/env bash
# Formatting: every tracked C and C++ source is as the committed .clang-format lays it out.
# clang-format 14 is the version the sources were formatted with; other versions break lines
# differently.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh clang-format-14
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.c' '*.h' '*.cc' '*.cpp' '*.hpp')
else
  mapfile -t sources < <(find . -path ./build\* -prune -o -type f \
    \( -name '*.c' -o -name '*.h' -o -name '*.cc' -o -name '*.cpp' -o -name '*.hpp' \) -print)
fi
echo "format: checking ${#sources[@]} files"
clang-format-14 --dry-run --Werror "${sources[@]}"
echo "format: every file is formatted"
