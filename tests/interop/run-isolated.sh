#!/usr/bin/env bash
# Runs the browser interop test: run-isolated.sh NPM_DIR TEST_BINARY [test arguments]
# - installs package-lock.json's packages into NPM_DIR (again only when the lock file changed);
# - exits 77 (CTest: skipped) with one line when Chromium is not installed;
# - runs the test in a network namespace of its own when it can make one (root), so that the browser
#   sees no interface but loopback; its candidates are limited to 127.0.0.1 either way.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
npm_dir=$1
shift
chromium=${CORVANE_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
	echo "SKIP: Chromium is not installed (scripts/setup.sh installs the chromium package)"
	exit 77
fi
export CORVANE_CHROMIUM=$chromium
mkdir -p "$npm_dir"
stamp=$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)
if [ ! -d "$npm_dir/node_modules" ] || [ "$(cat "$npm_dir/.lock-sha256" 2>/dev/null)" != "$stamp" ]; then
	cp "$here/package.json" "$here/package-lock.json" "$npm_dir/"
	(cd "$npm_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
	echo "$stamp" > "$npm_dir/.lock-sha256"
fi
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
	exec unshare -n bash -c 'ip link set lo up && exec "$@"' run-isolated "$@"
fi
exec "$@"
