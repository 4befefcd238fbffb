#!/bin/sh
# Formats the C++ sources with clang-format (.clang-format at the root);
# with --check, changes nothing and fails when a file is not formatted.
set -e
cd "$(dirname "$0")/.."
files=$(find . \( -path './build*' -o -path './.git' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if [ "$1" = "--check" ]; then
  clang-format --dry-run -Werror $files
else
  clang-format -i $files
fi
