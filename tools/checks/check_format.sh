#!/usr/bin/env bash
# The sources stay in the house layout: clang-format-16 with the root's .clang-format would change nothing.
# Usage: check_format.sh ROOT   (CLANG_FORMAT names another clang-format binary)
set -euo pipefail
root=${1:?usage: check_format.sh ROOT}
format=${CLANG_FORMAT:-clang-format-16}
if ! command -v "$format" >/dev/null; then
  echo "$format not found (the test command installs clang-format-16)" >&2
  exit 1
fi
cd "$root"
find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z \
  | xargs -0 "$format" --dry-run -Werror
