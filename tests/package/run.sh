#!/usr/bin/env bash
# The program as a user installs it: the install rules, the Debian packages, and
# the installed client and service at work with the source and build trees out
# of sight.
#
#   run.sh BUILD_DIR      (under xvfb-run; as root, for dpkg --root and mount namespaces)
#
# 1. `cmake --install` into a prefix with a space: the desktop entry, the metainfo,
#    the icons and the systemd unit pass their validators.
# 2. cpack builds both packages; lintian finds no error; apt can satisfy their
#    dependencies here. The client is installed with dpkg --root, the service
#    unpacked, both under a path with a space.
# 3. In a mount namespace with the source and build trees hidden: the installed
#    service serves the installed page; the installed client shows its window with
#    its desktop entry's class, loads the catalogue and ends on "/ExitApp"; the
#    installer tokens write the log-on entry for the installed program and remove
#    the installer's shortcuts but no file of the packages; it starts with a
#    read-only home, without XDG_* variables and with a missing TMPDIR, and the
#    settings survive all of it.
# 4. Removing the client package removes every file it installed and leaves the
#    user's files.
set -uo pipefail

failures=0
ok() { echo "ok: $*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}

APP_ID=org.tavrel.Tavrel

# ---- inside the mount namespace (phase 3) ----

# Waits until the program's main window shows; prints its id.
wait_window() {
  local pid=$1 w=""
  for _ in $(seq 1 200); do
    w=$(xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null | head -n 1)
    [ -n "$w" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$w"
}

# Asks the running program to end (the rest of the arguments go before the
# program, as for its start); true when it did, with exit code 0.
exit_app() {
  local pid=$1
  shift
  "$@" "$exe" /ExitApp
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid"
    return 1
  fi
  wait "$pid"
}

# Starts the installed client (the arguments go before it: env changes, wrappers),
# checks that its window shows and that it ends on "/ExitApp".
start_and_exit() {
  local what=$1
  shift
  "$@" "$exe" >>"$work/client.log" 2>&1 &
  local pid=$!
  local window
  window=$(wait_window "$pid")
  if [ -z "$window" ]; then
    fail "$what: no main window"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 1
  fi
  ok "$what: main window shown"
  check "$what: ends on /ExitApp with exit code 0" exit_app "$pid" "$@"
}

inside() {
  work=$1
  root="$work/root dir"
  exe="$root/usr/bin/AppTavrel"
  local src=$2
  check "the source tree is out of sight" test ! -e "$src/CMakeLists.txt"

  # Private folders; /usr/share stays in XDG_DATA_DIRS, after the installed root.
  export HOME="$work/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_DIRS="$work/etc-xdg"
  export XDG_DATA_DIRS="$root/usr/share:/usr/share" XDG_RUNTIME_DIR="$work/runtime"
  export TMPDIR="$work/tmp"
  mkdir -p "$HOME/Desktop" "$XDG_CONFIG_DIRS" "$TMPDIR"
  mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS

  # The service as its unit starts it, on a free port.
  "$root/usr/sbin/tavrel-service" --listen 127.0.0.1:0 --data "$work/service-data" \
    --page "$root/usr/share/tavrel-service/page" 2>"$work/service.log" &
  local service=$!
  local port=""
  for _ in $(seq 1 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/service.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    fail "the installed service does not start"
    cat "$work/service.log"
    return
  fi
  export TAVREL_SERVICE_HOST="127.0.0.1:$port" TAVREL_HOME_HOST="127.0.0.1:$port"
  export TAVREL_FORUM_HOST="127.0.0.1:$port"
  check "the installed service serves the installed page" \
    sh -c "curl -sf http://127.0.0.1:$port/ | grep -q 'js/Qelvor'"

  # The installed client: window class, the catalogue from the service, the end.
  "$exe" >"$work/client.log" 2>&1 &
  local pid=$!
  local window
  window=$(wait_window "$pid")
  if [ -z "$window" ]; then
    fail "the installed client shows no main window"
    cat "$work/client.log"
  else
    ok "the installed client shows its main window"
    local class
    class=$(xprop -id "$window" WM_CLASS | sed 's/^[^=]*= //')
    check "WM_CLASS is the desktop entry's StartupWMClass ($class)" \
      test "$class" = "\"$APP_ID\", \"$APP_ID\""
    check "the desktop entry names that class" \
      grep -qx "StartupWMClass=$APP_ID" "$root/usr/share/applications/$APP_ID.desktop"
    local listed=""
    for _ in $(seq 1 150); do
      grep -q 'GET /getfw' "$work/service.log" && listed=1 && break
      sleep 0.1
    done
    check "the page inside the installed program asks the service for templates" test -n "$listed"
    sleep 1
    import -window "$window" "$work/main-window.png" 2>/dev/null
    check "the installed client ends on /ExitApp" exit_app "$pid"
  fi
  local settings="$XDG_CONFIG_HOME/AppTavrel/App.dat"
  check "the settings file is written" test -s "$settings"
  cp "$settings" "$work/App.dat.before"

  # Installer tokens: the log-on entry names the installed program.
  "$exe" /A_OverLapInstallStatis >>"$work/client.log" 2>&1
  local entry="$XDG_CONFIG_DIRS/autostart/AppTavrel.desktop"
  check "/A_OverLapInstallStatis writes the log-on entry" test -f "$entry"
  check "its Exec is the installed program with /Auto" \
    grep -qxF "Exec=\"$exe\" /Auto" "$entry"
  check "its TryExec is the installed program" grep -qxF "TryExec=$exe" "$entry"
  check "the log-on entry passes desktop-file-validate" desktop-file-validate "$entry"

  # The uninstaller's token removes the installer's shortcuts, not the package's files.
  local menu="$root/usr/share/applications/Tavrel"
  mkdir -p "$menu"
  for f in "$HOME/Desktop/Tavrel.desktop" "$menu/Tavrel.desktop" "$menu/Website.desktop" \
    "$menu/Uninstall.desktop"; do
    printf '[Desktop Entry]\nType=Application\nName=Tavrel\nExec=true\n' >"$f"
  done
  "$exe" /UnInstallStatis >>"$work/client.log" 2>&1
  check "/UnInstallStatis removes the desktop shortcut" test ! -e "$HOME/Desktop/Tavrel.desktop"
  check "/UnInstallStatis removes the menu folder" test ! -e "$menu"
  check "every file of both packages is still there and unchanged" \
    sh -c "cd '$root' && md5sum --quiet -c '$work/md5sums'"

  # Bad surroundings: it starts, and the settings survive.
  start_and_exit "read-only home" unshare -m sh -c \
    'mount --bind "$HOME" "$HOME" && mount -o remount,bind,ro "$HOME" && exec "$@"' sh
  # Without XDG_RUNTIME_DIR the program's runtime folder is one of the user's
  # below /tmp: made private to this namespace, so that no other session's
  # instance is met.
  local uid
  uid=$(id -u)
  for d in "/tmp/tavrel-$uid" "/tmp/tavrel-windows-$uid"; do
    mkdir -m 0700 -p "$d" && mount -t tmpfs -o mode=0700 tavrel-test "$d"
  done
  start_and_exit "no XDG_* variables but XDG_CONFIG_DIRS" \
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_DATA_DIRS \
    -u XDG_RUNTIME_DIR
  start_and_exit "a TMPDIR that does not exist" env TMPDIR="$work/no such folder"
  check "with that TMPDIR the page is unpacked in the private temporary folder" \
    test -s "$XDG_CACHE_HOME/tmp/AppTavrel/config/tavrel.html"
  check "the settings file is unchanged" cmp -s "$settings" "$work/App.dat.before"

  kill "$service"
  wait "$service"
}

if [ "${1:-}" = --inside ]; then
  inside "$2" "$3"
  exit $((failures > 0))
fi

# ---- outside (phases 1, 2 and 4) ----

build=$(realpath "$1")
src=$(realpath "$(dirname "$0")/../..")
out="$build/e2e-out/package"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root (dpkg --root, mount namespaces)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-package.XXXXXX")
case "$work/" in "$src"/* | "$build"/*)
  rm -rf "$work"
  work=$(mktemp -d /tmp/tavrel-package.XXXXXX)
  ;;
esac
trap 'rm -rf "$work"' EXIT

# 1. The install rules, into a prefix with a space.
prefix="$work/pre fix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install into a prefix with a space"
desktop="$prefix/share/applications/$APP_ID.desktop"
check "desktop-file-validate accepts the desktop entry" \
  sh -c "desktop-file-validate '$desktop' && test -z \"\$(desktop-file-validate '$desktop')\""
check "its Exec is the installed program, quoted" grep -qxF "Exec=\"$prefix/bin/AppTavrel\"" "$desktop"
for key in "Name" "Name\[zh_CN\]" "GenericName" "GenericName\[zh_CN\]" "Comment" "Comment\[zh_CN\]" \
  "Icon=$APP_ID" "Categories=Office;" "StartupWMClass=$APP_ID"; do
  check "the desktop entry has $key" grep -q "^$key" "$desktop"
done
metainfo="$prefix/share/metainfo/$APP_ID.metainfo.xml"
check "appstreamcli validate: no error, no warning" \
  sh -c "appstreamcli validate --no-net '$metainfo' >'$work/appstream.log' 2>&1 &&
         ! grep -q '^[EW]:' '$work/appstream.log'"
for size in 16 24 32 48 64 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  check "icon ${size}x${size}" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}"
done
check "scalable icon" grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$APP_ID.svg"
unit="$prefix/lib/systemd/system/tavrel-service.service"
check "systemd-analyze verify accepts the unit" systemd-analyze verify --man=no "$unit"
check "its sandbox exposure is at most 2.0 (systemd-analyze security)" \
  systemd-analyze security --offline=true --threshold=20 --no-pager "$unit" >"$work/security.log"
grep 'Overall exposure' "$work/security.log"
check "the unit reads the defaults file of the prefix" \
  grep -qxF "EnvironmentFile=-$prefix/etc/default/tavrel-service" "$unit"

# 2. The packages.
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || {
  fail "cpack"
  cat "$work/cpack.log"
  exit 1
}
client_deb=$(ls "$work"/cpack/tavrel_*.deb)
service_deb=$(ls "$work"/cpack/tavrel-service_*.deb)
check "lintian finds no error" \
  sh -c "lintian --fail-on error '$client_deb' '$service_deb' >'$work/lintian.log' 2>&1"
grep -v '^running with root' "$work/lintian.log"
check "apt can satisfy both packages' dependencies" \
  sh -c "apt-get install -s -q '$client_deb' '$service_deb' >'$work/apt.log' 2>&1"

root="$work/root dir"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
check "dpkg --root installs the client" \
  sh -c "dpkg --root='$root' --force-depends -i '$client_deb' >'$work/dpkg.log' 2>&1"
dpkg-deb -x "$service_deb" "$root"
for deb in "$client_deb" "$service_deb"; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums >>"$work/md5sums"
done
check "the client package holds the program, entry, metainfo and icons" \
  test -x "$root/usr/bin/AppTavrel" -a -f "$root/usr/share/applications/$APP_ID.desktop" \
  -a -f "$root/usr/share/metainfo/$APP_ID.metainfo.xml" \
  -a -f "$root/usr/share/icons/hicolor/48x48/apps/$APP_ID.png"

# 3. The installed programs, with the source and build trees hidden.
cp "$0" "$work/run.sh"
hide="mount -t tmpfs -o size=1m tavrel-hidden '$src'"
case "$build/" in "$src"/*) ;; *) hide="$hide && mount -t tmpfs -o size=1m tavrel-hidden '$build'" ;; esac
unshare -m sh -c "$hide && exec bash '$work/run.sh' --inside '$work' '$src'" ||
  failures=$((failures + 1))
mkdir -p "$out"
[ -f "$work/main-window.png" ] && cp "$work/main-window.png" "$out/"

# 4. Removing the client package: no file of it stays; the user's files do.
dpkg --root="$root" -r tavrel >>"$work/dpkg.log" 2>&1 || fail "dpkg --root -r tavrel"
left=$(cd "$root" && dpkg-deb -c "$client_deb" | awk '{print $6}' | grep -v '/$' |
  while read -r f; do [ -e "$f" ] && echo "$f"; done)
check "removing the client package removes every file it installed" test -z "$left"
check "the user's settings and log-on entry stay" \
  test -f "$work/home/.config/AppTavrel/App.dat" -a -f "$work/etc-xdg/autostart/AppTavrel.desktop"

echo "package: $failures failure(s)"
exit $((failures > 0))
