#!/bin/bash
# Starts and stops Kamailio as an unprivileged process for the SIP tests, with its own runtime directory.
#
#   kamailio-peer.sh start   # background, waits until ready
#   kamailio-peer.sh stop    # SIGTERM to the main process, waits
#   kamailio-peer.sh run     # foreground, logs on stderr
#   kamailio-peer.sh status
#
# Environment (all optional):
#   RUNDIR      pid file, log, certificates (tls/ca.pem is the CA to trust), control socket
#   KAM_CFG     config file (default: kamailio.cfg beside this script)
#   UDP_PORT WS_PORT WSS_PORT SIP_DOMAIN MIN_EXPIRES MAX_EXPIRES AUTH_QOP SHM_MB PKG_MB LOG_LEVEL
#   READY_TIMEOUT   seconds "start" waits for readiness (default 15)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RUNDIR=${RUNDIR:-$PWD/kamailio-run}
KAM_CFG=${KAM_CFG:-$here/kamailio.cfg}
UDP_PORT=${UDP_PORT:-25060}
WS_PORT=${WS_PORT:-25080}
WSS_PORT=${WSS_PORT:-25443}
SIP_DOMAIN=${SIP_DOMAIN:-test.local}
MIN_EXPIRES=${MIN_EXPIRES:-10}
MAX_EXPIRES=${MAX_EXPIRES:-3600}
AUTH_QOP=${AUTH_QOP:-1}
# Each TLS connection holds about 250 KiB of shared memory until it is torn down; below the TLS module's
# low-memory threshold new handshakes are refused ("remote host closed the connection"). 128 MiB leaves room
# for a few hundred connections, old ones still closing included.
SHM_MB=${SHM_MB:-128}
PKG_MB=${PKG_MB:-8}
LOG_LEVEL=${LOG_LEVEL:-2}
READY_TIMEOUT=${READY_TIMEOUT:-15}
KAMAILIO=${KAMAILIO:-/usr/sbin/kamailio}
KAMCMD=${KAMCMD:-/usr/sbin/kamcmd}

prepare() {
	mkdir -p "$RUNDIR"
	RUNDIR=$(cd "$RUNDIR" && pwd)
	pidfile=$RUNDIR/kamailio.pid
	logfile=$RUNDIR/kamailio.log
	ctl=unix:$RUNDIR/kamailio_ctl
	KAM_CFG=$(cd "$(dirname "$KAM_CFG")" && pwd)/$(basename "$KAM_CFG")
	if [ ! -s "$RUNDIR/tls/cert.pem" ] || [ ! -s "$RUNDIR/tls/key.pem" ] || [ ! -s "$RUNDIR/tls/ca.pem" ]; then
		sh "$here/make-cert.sh" "$RUNDIR/tls" "$SIP_DOMAIN"
	fi
}

# alive and not a zombie
alive() {
	local st
	st=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
	[ -n "$st" ] && [ "$st" != Z ]
}

running_pid() {
	local pid
	[ -s "$pidfile" ] || return 1
	pid=$(cat "$pidfile")
	alive "$pid" || return 1
	echo "$pid"
}

run() {
	prepare
	cd "$RUNDIR"
	# -DD: stay in the foreground (children are still forked); -E: log to stderr
	exec "$KAMAILIO" -DD -E -f "$KAM_CFG" -P "$pidfile" -Y "$RUNDIR" -w "$RUNDIR" \
		-m "$SHM_MB" -M "$PKG_MB" \
		-A "UDP_PORT=$UDP_PORT" -A "WS_PORT=$WS_PORT" -A "WSS_PORT=$WSS_PORT" \
		-A "SIP_DOMAIN=\"$SIP_DOMAIN\"" -A "AUTH_QOP=\"$AUTH_QOP\"" \
		-A "MIN_EXPIRES=$MIN_EXPIRES" -A "MAX_EXPIRES=$MAX_EXPIRES" \
		-A "LOG_LEVEL=$LOG_LEVEL"
}

start() {
	prepare
	if pid=$(running_pid); then
		echo "already running: pid $pid"
		return 0
	fi
	rm -f "$pidfile"
	local t0 pid deadline
	t0=$(date +%s%N)
	setsid "$BASH" "$here/$(basename "${BASH_SOURCE[0]}")" run >"$logfile" 2>&1 </dev/null &
	pid=$!
	# ready = the control process lists the TCP main process, which is forked last
	deadline=$(( $(date +%s) + READY_TIMEOUT ))
	until "$KAMCMD" -s "$ctl" core.psx 2>/dev/null | grep -q "tcp main process"; do
		if ! alive "$pid"; then
			echo "kamailio exited during start-up; log: $logfile" >&2
			tail -n 30 "$logfile" >&2
			return 1
		fi
		if [ "$(date +%s)" -ge "$deadline" ]; then
			echo "kamailio not ready after ${READY_TIMEOUT}s; log: $logfile" >&2
			return 1
		fi
		sleep 0.05
	done
	printf 'started: pid %s, ready in %d ms (udp:%s ws:%s wss:%s, domain %s)\n' \
		"$(cat "$pidfile")" "$(( ($(date +%s%N) - t0) / 1000000 ))" "$UDP_PORT" "$WS_PORT" "$WSS_PORT" "$SIP_DOMAIN"
}

stop() {
	prepare
	local pid i kids
	if ! pid=$(running_pid); then
		echo "not running"
		return 0
	fi
	# SIGTERM to the main process stops its children too; keep their PIDs for the fallback.
	kids=$(pgrep -P "$pid" || true)
	kill -TERM "$pid"
	for i in $(seq 1 200); do
		alive "$pid" || { echo "stopped: pid $pid"; return 0; }
		sleep 0.05
	done
	echo "pid $pid still alive after 10s, sending SIGKILL to it and its children" >&2
	kill -KILL "$pid" $kids 2>/dev/null || true
	return 1
}

status() {
	prepare
	if pid=$(running_pid); then
		echo "running: pid $pid"
	else
		echo "not running"
		return 3
	fi
}

case "${1:-}" in
	run) run ;;
	start) start ;;
	stop) stop ;;
	status) status ;;
	*) echo "usage: $0 run|start|stop|status" >&2; exit 2 ;;
esac
