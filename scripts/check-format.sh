#!/usr/bin/env bash
# Checks that every C and C++ source in the repository is in the house format (.clang-format).
# Fails naming the files that are not; `clang-format-14 -i FILE` puts one right.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
