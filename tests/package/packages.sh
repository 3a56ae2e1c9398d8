#!/usr/bin/env bash
# The Debian packages, as an administrator meets them. One step per call:
#   packages.sh build    BUILD_DIR   makes them with cpack into BUILD_DIR/packages
#   packages.sh contents BUILD_DIR   their files, fields and maintainer scripts; the unit through systemd-analyze
#   packages.sh server   BUILD_DIR   the installed server started as its unit starts it, as an unprivileged user
set -euo pipefail
step=$1
build=$(cd "$2" && pwd)
packages=$build/packages
fail() { echo "FAIL: $*" >&2; exit 1; }
deb() { ls "$packages"/"$1"_*.deb 2>/dev/null | head -n 1; }
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

case $step in
build)
    rm -rf "$packages"
    (cd "$build" && cpack -G DEB -B "$packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
    rm -rf "$packages/_CPack_Packages"
    [ -n "$(deb groviq)" ] && [ -n "$(deb kvz-server)" ] || fail "cpack made no groviq or kvz-server package"
    ;;
contents)
    client=$(deb groviq)
    server=$(deb kvz-server)
    [ -n "$client" ] && [ -n "$server" ] || fail "no packages in $packages"
    expect_files() {
        local package=$1
        shift
        dpkg-deb -c "$package" | awk '{print $1 " " $NF}' >"$work/list"
        for entry in "$@"; do
            grep -qxF -e "$entry" "$work/list" || fail "$(basename "$package") lacks $entry"
        done
    }
    expect_files "$client" "-rwxr-xr-x ./usr/bin/groviq" "-rw-r--r-- ./usr/share/applications/groviq.desktop" \
        "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/groviq.svg" \
        "-rw-r--r-- ./usr/share/groviq/Groviq.ini" "-rw-r--r-- ./usr/share/groviq/HALLOCATIES.TXT"
    expect_files "$server" "-rwxr-xr-x ./usr/bin/kvz-server" "-rwxr-xr-x ./usr/bin/kvzctl" \
        "-rw-r--r-- ./usr/lib/systemd/system/kvz-server.service" "-rw-r--r-- ./etc/kvz-server/kvz-server.conf"
    # Each package's files are its own: no server in the client's, no client in the server's.
    dpkg-deb -c "$client" | grep -q "kvz" && fail "the client package holds server files"
    dpkg-deb -c "$server" | grep -q "groviq" && fail "the server package holds client files"

    expect_field() {
        local value
        value=$(dpkg-deb -f "$1" "$2")
        [[ ", $value," == *", $3"* ]] || fail "$(basename "$1") $2 lacks $3: $value"
    }
    expect_field "$client" Depends "libqt6widgets6"
    expect_field "$client" Depends "qt6-qpa-plugins"
    expect_field "$client" Depends "xdg-utils"
    expect_field "$server" Depends "libqt6sql6-sqlite"
    expect_field "$server" Depends "libsqlite3-0"
    expect_field "$server" Depends "adduser"
    [ "$(dpkg-deb -f "$client" Architecture)" = "$(dpkg --print-architecture)" ] || fail "client architecture"

    dpkg-deb -e "$server" "$work/control"
    grep -qxF /etc/kvz-server/kvz-server.conf "$work/control/conffiles" || fail "the configuration is no conffile"
    grep -q "adduser --system" "$work/control/postinst" || fail "postinst makes no system user"
    for script in postinst prerm postrm; do sh -n "$work/control/$script" || fail "$script does not parse"; done

    dpkg-deb -x "$client" "$work/client"
    entry=$work/client/usr/share/applications/groviq.desktop
    for line in "Type=Application" "Exec=groviq" "Icon=groviq" "Terminal=false"; do
        grep -qxF "$line" "$entry" || fail "desktop entry lacks $line"
    done
    if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "desktop entry"; fi

    dpkg-deb -x "$server" "$work/root"
    unit=$work/root/usr/lib/systemd/system/kvz-server.service
    for line in "User=kvz-server" "ExecStart=/usr/bin/kvz-server --config /etc/kvz-server/kvz-server.conf" \
        "StateDirectory=kvz-server kvz-server/backups" "ConfigurationDirectory=kvz-server"; do
        grep -qxF "$line" "$unit" || fail "unit lacks $line"
    done
    grep -qE "^database = sqlite:/var/lib/kvz-server/" "$work/root/etc/kvz-server/kvz-server.conf" ||
        fail "the configuration keeps the database elsewhere than the unit's state folder"
    if command -v systemd-analyze >/dev/null; then
        # A root of the package with the system's targets and the programs the unit names: verify looks
        # for each there.
        for u in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
            [ -e "$work/root/usr/lib/systemd/system/$(basename "$u")" ] || cp -P "$u" "$work/root/usr/lib/systemd/system/"
        done
        mkdir -p "$work/root/bin" && cp /bin/kill "$work/root/bin/kill"
        systemd-analyze verify --root="$work/root" "$unit" >"$work/verify" 2>&1 || { cat "$work/verify" >&2; fail "systemd-analyze verify"; }
        [ ! -s "$work/verify" ] || { cat "$work/verify" >&2; fail "systemd-analyze verify warns"; }
    else
        echo "systemd-analyze is not installed: unit not verified" >&2
    fi
    ;;
server)
    server=$(deb kvz-server)
    [ -n "$server" ] || fail "no server package in $packages"
    dpkg-deb -x "$server" "$work/root"
    unit=$work/root/usr/lib/systemd/system/kvz-server.service
    # What systemd would do: the state folders, owned by the service's user; the unit's command, with the
    # installed configuration moved into this folder and a free port.
    state=$work/state
    mkdir -p "$state/backups"
    sed -e "s#/var/lib/kvz-server#$state#g" -e "s#^port = .*#port = 0#" \
        "$work/root/etc/kvz-server/kvz-server.conf" >"$work/kvz-server.conf"
    command=$(sed -n 's/^ExecStart=//p' "$unit")
    command=${command//\/etc\/kvz-server\/kvz-server.conf/$work/kvz-server.conf}
    command=${command//\/usr\/bin\//$work/root/usr/bin/}
    as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        # Not root: nobody, as the unit's own system user would be.
        chown -R nobody:nogroup "$state"
        chmod 755 "$work"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    run_once() {
        local log=$1
        # shellcheck disable=SC2086
        "${as_user[@]}" $command >"$work/out" 2>"$log" &
        pid=$!
        for _ in $(seq 300); do
            grep -q "^listening" "$work/out" 2>/dev/null && break
            kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the server ended"; }
            sleep 0.1
        done
        port=$(awk '/^listening/ {print $2}' "$work/out")
        [ -n "$port" ] || { cat "$log" >&2; fail "the server did not listen"; }
    }
    run_once "$work/first.log"
    grep -q "seeded the demo auction" "$work/first.log" || fail "no demo seed on the first start"
    printf 'Demo!5001\n' >"$work/pw" && chmod 600 "$work/pw"
    ctl=("$work/root/usr/bin/kvzctl" --port "$port" --user 5001 --password-file "$work/pw")
    "${ctl[@]}" status >"$work/status" || fail "kvzctl status"
    grep -qx "database sqlite:$state/kvz.sqlite" "$work/status" || { cat "$work/status" >&2; fail "status database"; }
    "${ctl[@]}" backup first.sqlite >/dev/null || fail "kvzctl backup"
    [ -s "$state/backups/first.sqlite" ] || fail "no backup in the backup folder"
    if [ "${#as_user[@]}" -gt 0 ]; then
        [ "$(stat -c %U "$state/kvz.sqlite")" = nobody ] || fail "the database is not the service user's"
        [ "$(stat -c %U:%a "$state/backups/first.sqlite")" = nobody:600 ] || fail "the backup is readable by others"
    fi
    kill "$pid" && wait "$pid" || fail "the server did not end cleanly on SIGTERM"
    run_once "$work/second.log"
    grep -q "demo seed skipped" "$work/second.log" || fail "the second start seeded again"
    kill "$pid" && wait "$pid" || fail "the server did not end cleanly on SIGTERM"
    ;;
*)
    fail "unknown step $step"
    ;;
esac
echo "packages $step: ok"
