#!/usr/bin/env bash
# Installs the npm packages of sim/ and assets/ from their lock files where
# nothing is installed yet or the lock file is newer than what is.
#   scripts/npm-ci.sh [SAY]   with SAY, prints SAY"npm ci in DIR/" before each
set -euo pipefail
cd "$(dirname "$0")/.."
for npmDir in sim assets; do
  if [ -f $npmDir/package-lock.json ] && { [ ! -d $npmDir/node_modules ] || [ $npmDir/package-lock.json -nt $npmDir/node_modules ]; }; then
    if [ $# -gt 0 ]; then echo "$1npm ci in $npmDir/"; fi
    (cd $npmDir && npm ci --no-audit --no-fund)
    touch $npmDir/node_modules
  fi
done
