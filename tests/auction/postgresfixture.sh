#!/usr/bin/env bash
# A private PostgreSQL for the `postgres` test label: `start STATEFILE` makes a cluster in a temporary folder,
# starts it on a free loopback port and writes the state file (line 1: the url without a database name, line 2:
# the folder with psql, line 3: the temporary folder); `stop STATEFILE` stops that cluster and removes its
# folder. A start first stops a cluster an interrupted run left behind.
set -euo pipefail

action=${1:?usage: postgresfixture.sh start|stop STATEFILE}
state=${2:?usage: postgresfixture.sh start|stop STATEFILE}

bindir=""
for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$dir/initdb" ] && bindir=$dir && break
done
if [ -z "$bindir" ]; then
    echo "postgresfixture: no PostgreSQL server found under /usr/lib/postgresql (scripts/bootstrap installs it)" >&2
    exit 1
fi

# initdb refuses root; the cluster then belongs to the postgres system user.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    [ -f "$state" ] || return 0
    local folder
    folder=$(sed -n 3p "$state")
    if [ -n "$folder" ] && [ -d "$folder/data" ]; then
        as_owner "$bindir/pg_ctl" -D "$folder/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    case "$folder" in
    /tmp/groviq-pg.*) rm -rf "$folder" ;;
    esac
    rm -f "$state"
}

case "$action" in
stop)
    stop_cluster
    exit 0
    ;;
start) ;;
*)
    echo "postgresfixture: unknown action $action" >&2
    exit 2
    ;;
esac

stop_cluster
folder=$(mktemp -d /tmp/groviq-pg.XXXXXX)
chmod 755 "$folder"
[ "$(id -u)" -eq 0 ] && chown postgres: "$folder"
if ! as_owner "$bindir/initdb" -D "$folder/data" -A trust -U kvz -E UTF8 --locale=C.UTF-8 >"$folder/initdb.log" 2>&1; then
    cat "$folder/initdb.log" >&2
    rm -rf "$folder"
    exit 1
fi

# Throwaway data: no fsync. Another run may take a port between the choice and the start, so try a few.
for attempt in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if as_owner "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 60 \
        -o "-p $port -k $folder -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null; then
        printf 'postgresql://kvz@127.0.0.1:%s\n%s\n%s\n' "$port" "$bindir" "$folder" >"$state"
        echo "postgresfixture: PostgreSQL on 127.0.0.1:$port in $folder"
        exit 0
    fi
    echo "postgresfixture: start on port $port failed (attempt $attempt)" >&2
done
tail -n 20 "$folder/server.log" >&2 || true
rm -rf "$folder"
exit 1
