#!/usr/bin/env bash
# The desktop program in a real X11 session with a window manager and a system tray (Xvfb, openbox, trayer),
# driven as a user would with xdotool: it starts in the tray, answers a page, shows its window on a double
# click, asks about a new domain and saves it after "Yes", and quits from the tray menu's "Выход".
# Usage: tray_session_test.sh <program>
set -euo pipefail
program=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*" >&2
    [ -f "$work/program.out" ] && { echo "--- program output" >&2; cat "$work/program.out" >&2; }
    exit 1
}
# Retries a command for up to fifteen seconds (the suite may run while other builds load the machine).
eventually() {
    for _ in $(seq 150); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    return 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A display of our own: Xvfb picks a free number and reports it. Without -noreset it would reset whenever its
# last client leaves, refusing connections meanwhile.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.out" 2>&1 &
pids+=($!)
eventually test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
# The window manager connects once and gives up if the display does not take clients yet.
eventually xdotool getdisplaygeometry || fail "the display takes no clients: $(cat "$work/xvfb.out")"
openbox >"$work/openbox.out" 2>&1 &
pids+=($!)
# The tray docks only once the window manager runs.
eventually xdotool search --classname openbox || fail "the window manager did not start: $(cat "$work/openbox.out")"
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >"$work/trayer.out" 2>&1 &
pids+=($!)
eventually xdotool search --onlyvisible --class trayer || fail "no system tray: $(cat "$work/trayer.out")"

http_port=$(free_port)
https_port=$(free_port)
mkdir -p "$work/config/Orvane/OrvanePlugin" "$work/runtime"
chmod 700 "$work/runtime"
ini="$work/config/Orvane/OrvanePlugin/orvane-plugin-host.ini"
printf '[Server]\r\nDomains=trusted.example\r\n[Server_HTTP]\r\nPort=%s\r\n[Server_HTTPS]\r\nPort=%s\r\n[Log]\r\nFileName=%s\r\n' \
    "$http_port" "$https_port" "$work/host.log" >"$ini"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
"$program" >"$work/program.out" 2>&1 &
program_pid=$!
pids+=($program_pid)

post() { # origin body
    curl -sS --max-time 30 -H "Origin: $1" -H "Referer: $1/page" --data-binary "$2" "http://127.0.0.1:$http_port/"
}
eventually post https://trusted.example '{"cmd":"version"}' || fail "the host does not answer"
[[ $(post https://trusted.example '{"cmd":"echo","data":1}') == *'"data":1'* ]] || fail "wrong reply"
# Started, hidden in the tray: no window is shown.
xdotool search --onlyvisible --name '^Orvane Plugin Host$' >/dev/null && fail "the window did not go to the tray"

# The tray icon is the tray's only icon: it appears with the first connection, and a double click at the
# tray's centre shows the window.
tray_geometry() {
    xdotool search --onlyvisible --class trayer getwindowgeometry --shell %1 |
        awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
tray_holds_icon() { read -r _ _ w _ < <(tray_geometry) && [ "$w" -ge 16 ]; }
eventually tray_holds_icon || fail "no icon in the tray"
read -r tray_x tray_y tray_w tray_h < <(tray_geometry)
icon_x=$((tray_x + tray_w / 2))
icon_y=$((tray_y + tray_h / 2))
xdotool mousemove "$icon_x" "$icon_y" click --repeat 2 --delay 100 1
eventually xdotool search --onlyvisible --name '^Orvane Plugin Host$' || fail "a double click did not show the window"

# A page of a new domain: the question appears, "Yes" (the default button) admits and saves the domain.
post https://new.example '{"cmd":"echo","data":"new"}' >"$work/new.reply" 2>&1 &
curl_pid=$!
eventually xdotool search --onlyvisible --name '^Подтверждение' || fail "no question about the new domain"
dialog=$(xdotool search --onlyvisible --name '^Подтверждение' | head -1)
xdotool windowactivate --sync "$dialog" key Return
wait "$curl_pid" || fail "the request of the new domain failed: $(cat "$work/new.reply")"
grep -q '"data":"new"' "$work/new.reply" || fail "the new domain's request was not served: $(cat "$work/new.reply")"
grep -q '^Domains=trusted.example;new.example' "$ini" || fail "the domain was not saved: $(cat "$ini")"

# The tray menu's last entry is "Выход".
xdotool mousemove "$icon_x" "$icon_y" click 3
sleep 0.5
xdotool key Up Return
for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not quit from the tray menu"
wait "$program_pid" || fail "the program ended with an error"
grep -aq "HTTP/HTTPS server stopped!" "$work/host.log" || fail "the stop sequence did not run"
echo "desktop session: tray, window, question and quit all work"
