#!/usr/bin/env bash
# check_package.sh DEB PUSHSERVICE SYSTEMUNIT: checks the Debian package the way a user meets it. Its dependencies
# resolve, lintian finds no error and no hardening tag, hardening-check passes both programs, systemd-analyze rates
# the user unit and the system unit example (SYSTEMUNIT) as sandboxed, and unpacked into a temporary root the
# launcher starts the window on a virtual display with HOME in a temporary folder (the first start writes the sample
# interface file in ~/Morvello), and the headless runner pushes a list to a local service, also inside the units'
# sandbox as far as it can be set up here. Exit 77 (skipped) when no package was built here.
set -uo pipefail

deb=${1:-}
service=${2:-}
system_unit=${3:-}
if [ -z "$deb" ]; then
    echo "SKIP: the package check runs in the package build: scripts/package.sh builds build-package/ and runs it"
    exit 77
fi

failures=0
pass() { echo "PASS: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() { echo "SKIP: $*"; }
show() { sed 's/^/    /' "$1"; }

if [ ! -f "$deb" ]; then
    fail "no package at $deb"
    exit 1
fi
deb=$(readlink -f -- "$deb")

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
    done
    rm -rf -- "$work"
}
trap cleanup EXIT

# The program runs in a clean environment: no display variable, no platform choice of the test run, its own
# temporary and runtime folders (the single-instance name lives there).
mkdir -p "$work/tmp" "$work/run"
chmod 700 "$work/run"
clean_env=(env -i "PATH=$PATH" LANG=C.UTF-8 LC_ALL=C.UTF-8 "TMPDIR=$work/tmp" "XDG_RUNTIME_DIR=$work/run"
    "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu --disable-background-networking --disable-component-update"
    QTWEBENGINE_DISABLE_SANDBOX=1)

# 1. What apt would install with it.
if apt-get install -s "$deb" >"$work/apt.log" 2>&1; then
    pass "dependencies resolve: $(grep -c '^Inst ' "$work/apt.log") package(s) to install"
else
    fail "apt-get install -s cannot resolve the dependencies"
    show "$work/apt.log"
fi

# 2. lintian: no errors and no hardening tag of any level (warnings and notes are listed).
if command -v lintian >/dev/null; then
    if lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
        pass "lintian reports no errors ($(grep -c '^W:' "$work/lintian.log") warning(s))"
    else
        fail "lintian reports errors"
    fi
    if grep -q 'hardening' "$work/lintian.log"; then
        fail "lintian reports a hardening tag"
    fi
    show "$work/lintian.log"
else
    fail "lintian is not installed (scripts/deps.sh installs it)"
fi

# 3. The files a user meets.
root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb cannot unpack the package"
launcher=$root/usr/bin/morvello
for path in usr/bin/morvello usr/lib/morvello/morvello; do
    [ -x "$root/$path" ] || fail "/$path is missing or not executable"
done
for path in usr/share/applications/morvello.desktop usr/share/metainfo/morvello.metainfo.xml \
    usr/lib/systemd/user/morvello-headless.service usr/share/man/man1/morvello.1.gz; do
    [ -f "$root/$path" ] || fail "/$path is missing"
done
for size in 48 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/morvello.png
    if ! file "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size"; then
        fail "no $size px icon in the hicolor theme"
    fi
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/morvello.desktop" >"$work/desktop.log" 2>&1 \
        || { fail "the desktop entry does not validate"; show "$work/desktop.log"; }
fi
# AppStream wants the screenshots at a web address; until one is configured (MORVELLO_SCREENSHOT_BASE) they name
# the copies the package installs, and that is the one complaint allowed.
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/usr/share/metainfo/morvello.metainfo.xml" >"$work/appstream.log" 2>&1
    if grep '^E:' "$work/appstream.log" | grep -qv 'web-url-expected file:///usr/share/morvello/screenshots/'; then
        fail "the AppStream data does not validate"
        show "$work/appstream.log"
    fi
fi
[ "$failures" -eq 0 ] && pass "the package holds the program, launcher, menu entry, icons, AppStream data, unit"

# 3a. Both programs are built with the stack protector, FORTIFY, read-only relocations, immediate binding and as
# position-independent executables. Control-flow protection is not asked for: Debian 12's own start-up files lack
# its mark, so no program linked there has it (/usr/bin/ls neither).
if command -v hardening-check >/dev/null; then
    for program in morvello morvello-headless; do
        if hardening-check --nocfprotection "$root/usr/lib/morvello/$program" >"$work/hardening.log" 2>&1; then
            pass "hardening-check passes $program"
        else
            fail "hardening-check fails $program"
        fi
        show "$work/hardening.log"
    done
else
    fail "hardening-check is not installed (scripts/deps.sh installs devscripts)"
fi

# 3b. The units' sandbox as systemd rates it: the system unit the README offers at most 3.0; the user unit's figure
# is shown.
exposure() {
    systemd-analyze security --offline=yes "$1" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p'
}
if command -v systemd-analyze >/dev/null; then
    user_unit=$root/usr/lib/systemd/user/morvello-headless.service
    figure=$(exposure "$user_unit")
    if [ -n "$figure" ]; then
        pass "the user unit's exposure is $figure"
    else
        fail "systemd-analyze cannot rate the user unit"
        systemd-analyze security --offline=yes "$user_unit" 2>&1 | sed 's/^/    /'
    fi
    if [ -n "$system_unit" ]; then
        figure=$(exposure "$system_unit")
        if [ -n "$figure" ] && awk -v f="$figure" 'BEGIN { exit !(f <= 3.0) }'; then
            pass "the system unit's exposure is $figure (at most 3.0)"
        else
            fail "the system unit's exposure is ${figure:-unknown}, more than 3.0"
            systemd-analyze security --offline=yes "$system_unit" 2>&1 | sed 's/^/    /'
        fi
    fi
else
    fail "systemd-analyze is not installed"
fi

# The program in the package has the headless runner and --dir.
has_headless=1
has_dir=1

# 4. The first start of the window, on a virtual display.
home=$work/home
mkdir -p "$home"
cat >"$work/firststart.sh" <<'INNER'
#!/usr/bin/env bash
# Runs inside xvfb-run: starts the launcher in a process group of its own, waits for the sample interface file
# and the main window, then ends the group.
launcher=$1 sample=$2 log=$3
setsid "$launcher" >"$log" 2>&1 &
pid=$!
found=1
for _ in $(seq 1 240); do
    if [ -f "$sample" ] && xwininfo -root -tree 2>/dev/null | grep -q '"Morvello v'; then
        found=0
        break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
kill -TERM -- "-$pid" 2>/dev/null
for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
done
kill -KILL -- "-$pid" 2>/dev/null
exit $found
INNER
chmod +x "$work/firststart.sh"
if [ "$has_dir" -eq 1 ]; then
    sample=$home/Morvello/接口.txt
else
    sample=$root/usr/lib/morvello/接口.txt
fi
if "${clean_env[@]}" "HOME=$home" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$work/firststart.sh" "$launcher" "$sample" "$work/window.log"; then
    pass "the launcher starts the window and the first start writes the sample ${sample#"$work"/}"
else
    fail "no window or no sample interface file (${sample#"$work"/}) within two minutes"
    show "$work/window.log"
fi
[ -d "$home/Morvello" ] || fail "the launcher did not create ~/Morvello"
if [ "$has_dir" -eq 1 ]; then
    [ ! -e "$root/usr/lib/morvello/接口.txt" ] || fail "the program wrote its files next to itself, not in ~/Morvello"
else
    skip "this build of the program has no --dir: its files go next to it, not in ~/Morvello"
fi

# 5. The headless runner pushes a list to a local service.
if [ "$has_headless" -eq 1 ]; then
    python3 "$service" "$work/pushed.txt" >"$work/port" 2>"$work/service.log" &
    pids+=("$!")
    for _ in $(seq 1 50); do
        [ -s "$work/port" ] && break
        sleep 0.1
    done
    port=$(head -n 1 "$work/port")
    site="$work/site folder"  # a space in the path: the launcher must keep it one argument
    mkdir -p "$site"
    printf 'http://127.0.0.1:%s/urls?site=https://www.example.com&token=check|urls.txt\r\n' "$port" >"$site/接口.txt"
    printf 'https://www.example.com/%s.html\r\n' a b c >"$site/urls.txt"
    "${clean_env[@]}" "HOME=$home" "MORVELLO_DIR=$site" timeout 120 "$launcher" --headless --once --interval 1 \
        >"$work/headless.log" 2>&1
    status=$?
    pushed=$(grep -c '^https://www.example.com/[abc].html$' "$work/pushed.txt" 2>/dev/null)
    if [ "$status" -eq 0 ] && [ "${pushed:-0}" -eq 3 ]; then
        pass "the headless runner pushed the list's 3 URLs and ended with status 0"
    else
        fail "headless runner: status $status, ${pushed:-0} of 3 URLs pushed"
        show "$work/headless.log"
    fi
else
    skip "this build of the program has no --headless: the headless push is not checked"
fi

# 6. The runner inside the units' sandbox, as far as it can be set up without a service manager: a mount namespace
# of its own with every file system read-only but the program folder (ProtectSystem=strict, ReadWritePaths=), its
# own /tmp (PrivateTmp=), as an unprivileged user without capabilities and without new privileges
# (NoNewPrivileges=, CapabilityBoundingSet=), files private (UMask=0077). The system call and address family
# filters need systemd itself.
if [ "$has_headless" -eq 1 ] && [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null \
    && unshare --mount --propagation private true 2>/dev/null; then
    sandboxed=$work/sandboxed
    mkdir -p "$sandboxed"
    printf 'http://127.0.0.1:%s/urls?site=https://www.example.org&token=check|urls.txt\r\n' "$port" \
        >"$sandboxed/接口.txt"
    printf 'https://www.example.org/%s.html\r\n' d e >"$sandboxed/urls.txt"
    chown -R nobody:nogroup "$sandboxed"
    chmod 700 "$sandboxed"
    cat >"$work/sandbox.sh" <<'INNER'
#!/usr/bin/env bash
# Runs in a mount namespace of its own: the folder at /srv/morvello and the package at /srv/package, a private /tmp,
# every other mount read-only; then the rest of the command line as nobody, with the runner's arguments added.
set -e
folder=$1 package=$2
shift 2
mount -t tmpfs -o mode=0755 tmpfs /srv
mkdir /srv/morvello /srv/package
mount --bind "$folder" /srv/morvello
mount --bind "$package" /srv/package
mount -t tmpfs -o mode=1777 tmpfs /tmp
awk '{ print $5 }' /proc/self/mountinfo | sort -u | while read -r point; do
    case "$point" in
        /proc | /proc/* | /sys | /sys/* | /dev | /dev/* | /tmp | /tmp/* | /srv/morvello) ;;
        *) mount -o remount,bind,ro "$point" 2>/dev/null || true ;;
    esac
done
if touch /srv/package/written 2>/dev/null || touch /usr/written 2>/dev/null; then
    echo "the sandbox left the system writable" >&2
    exit 3
fi
umask 077
exec setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs --inh-caps=-all --bounding-set=-all -- \
    "$@" /srv/package/usr/bin/morvello --headless --once --interval 1
INNER
    chmod +x "$work/sandbox.sh"
    timeout 120 unshare --mount --propagation private -- "$work/sandbox.sh" "$sandboxed" "$root" \
        env -i "PATH=$PATH" LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR=/tmp HOME=/srv/morvello MORVELLO_DIR=/srv/morvello \
        >"$work/sandboxed.log" 2>&1
    status=$?
    pushed=$(grep -c '^https://www.example.org/[de].html$' "$work/pushed.txt" 2>/dev/null)
    if [ "$status" -eq 0 ] && [ "${pushed:-0}" -eq 2 ]; then
        pass "in the sandbox the headless runner pushed the list's 2 URLs and ended with status 0"
    else
        fail "sandboxed headless runner: status $status, ${pushed:-0} of 2 URLs pushed"
        show "$work/sandboxed.log"
    fi
else
    skip "the sandboxed run needs root and a mount namespace of its own"
fi

[ "$failures" -eq 0 ] || exit 1
