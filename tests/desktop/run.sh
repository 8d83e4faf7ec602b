#!/usr/bin/env bash
# Window tests: the real desktop program under Xvfb, each instance in its own
# D-Bus session (dbus-run-session) with a temporary HOME.
#
#   tests/desktop/run.sh BUILD_DIR
#
# orvane-tutor is started as it ships; orvane-tutor-probe is the same shell
# with a script injected into the page (see probe_main.cpp), for the cases the
# bare page cannot trigger: a slow command, an open dialog, restart.
set -uo pipefail
BUILD=$(cd "${1:-build}" && pwd)
APP=$BUILD/orvane-tutor
PROBE=$BUILD/orvane-tutor-probe
CLOSE=$BUILD/orvane-close-window
WORK=$(mktemp -d /tmp/orvane-desktop-test.XXXXXX)
passed=0
failed=0
XVFB_PID=""

cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"

ok() { echo "ok   $1"; passed=$((passed + 1)); }
not_ok() { echo "FAIL $1: $2"; failed=$((failed + 1)); }

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# start NAME PROGRAM [ARGS...]: runs PROGRAM in a fresh HOME in its own bus;
# sets PID (of dbus-run-session, which ends with the program) and HOME_DIR.
start() {
  local name=$1
  shift
  HOME_DIR=$WORK/$name
  mkdir -p "$HOME_DIR"
  (cd "$HOME_DIR" && exec env -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CONFIG_HOME HOME="$HOME_DIR" \
    dbus-run-session -- "$@" >"$HOME_DIR/stdout" 2>"$HOME_DIR/stderr") &
  PID=$!
}

main_window() {
  xdotool search --onlyvisible --name '^Orvane Tutor$' 2>/dev/null | head -1
}

has_window() { [ -n "$(main_window)" ]; }
has_line() { grep -q -- "$2" "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# close_and_check NAME: closes the main window as a window manager would and
# expects the whole process tree to end within 5 s.
close_and_check() {
  local name=$1 window children
  window=$(main_window)
  children=$(pgrep -P "$(pgrep -P "$PID" | head -1)" 2>/dev/null | tr '\n' ' ')
  "$CLOSE" "$window"
  if wait_for 5 ended "$PID"; then
    local left=""
    for child in $children; do kill -0 "$child" 2>/dev/null && left="$left $child"; done
    if [ -z "$left" ]; then ok "$name"; else not_ok "$name" "helper processes still running:$left"; fi
  else
    not_ok "$name" "the process did not end within 5 s of closing the window"
    kill -9 "$PID" 2>/dev/null
  fi
  wait "$PID" 2>/dev/null
}

# ---- the shipped program: page, bridge, command thread and back end
start app "$APP"
if wait_for 60 test -s "$HOME_DIR/.orvane-tutor/orvane-tutor-local.db" && wait_for 20 has_window; then
  ok "the page's init_local_library creates the library database"
  window=$(main_window)
  shot_has_page() {
    import -window "$window" "$WORK/app.png" &&
      [ "$(convert "$WORK/app.png" -format '%k' info:)" -gt 16 ]
  }
  wait_for 10 shot_has_page
  geometry=$(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
  [ "$geometry" = "1280x820" ] && ok "window opens at 1280x820" || not_ok "window size" "$geometry"
  xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: 980 by 640" &&
    ok "window minimum size is 980x640" || not_ok "minimum size" "$(xprop -id "$window" WM_NORMAL_HINTS)"
  import -window "$window" "$WORK/app.png"
  colours=$(convert "$WORK/app.png" -format '%k' info:)
  deviation=$(convert "$WORK/app.png" -colorspace Gray -format '%[fx:int(standard_deviation*1000)]' info:)
  if [ "${colours:-0}" -gt 16 ] && [ "${deviation:-0}" -gt 20 ]; then
    ok "screenshot shows the page ($colours colours)"
  else
    not_ok "screenshot" "looks blank: $colours colours, deviation $deviation"
  fi
  [ -n "${ORVANE_SCREENSHOT:-}" ] && cp "$WORK/app.png" "$ORVANE_SCREENSHOT"
  [ -d "$HOME_DIR/.local/share/com.orvane.tutor" ] && ok "web storage lives in the data directory" ||
    not_ok "web storage" "no $HOME_DIR/.local/share/com.orvane.tutor"
  close_and_check "closing the window ends the program"
else
  not_ok "start-up" "no library database or window within the time limit: $(tail -3 "$HOME_DIR/stderr")"
  kill "$PID" 2>/dev/null
fi

# ---- the probe: the same shell driven from inside the page
cat >"$WORK/common.js" <<'JS'
const bridge = () => window.orvaneBridge;
const report = (line) => bridge().invokeCommand("probe_report", { line: String(line) });
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A message of any shape straight to the window's relay for the command
// handler; resolves with its answer, rejects with its error.
let relayed = 1e9;
const rawPost = (body) => new Promise((resolve, reject) => {
  const call = ++relayed;
  const listener = (event) => {
    if (event.data?.orvaneRelay !== "reply" || event.data.id !== call) return;
    window.removeEventListener("message", listener);
    if (event.data.ok) resolve(event.data.value); else reject(new Error(event.data.error));
  };
  window.addEventListener("message", listener);
  window.postMessage({ orvaneRelay: "request", id: call, handler: "orvane", body }, "/");
});
JS
probe_script() { cat "$WORK/common.js" - >"$WORK/$1.js"; echo "$WORK/$1.js"; }

# A slow command holds the command thread, not the window; closing the
# window while one runs ends the program.
script=$(probe_script slow <<'JS'
(async () => {
  // Ticks counted while the slow command is pending: a page held by it would
  // see at most one (a late interval fires once), a running page about 50.
  let pending = true;
  const slow = bridge().invokeCommand("probe_sleep", { ms: 2500 }).finally(() => { pending = false; });
  let ticks = 0;
  const timer = setInterval(() => { if (pending) ticks++; }, 50);
  await slow;
  clearInterval(timer);
  await report("ticks " + ticks);
  await report("sleeping");
  bridge().invokeCommand("probe_sleep", { ms: 60000 });
})();
JS
)
start slow "$PROBE" "$script"
if wait_for 30 has_line "$HOME_DIR/stdout" sleeping; then
  ticks=$(awk '/^ticks/{print $2}' "$HOME_DIR/stdout")
  [ "${ticks:-0}" -ge 5 ] && ok "the page keeps running during a slow command ($ticks ticks)" ||
    not_ok "responsive page" "$ticks timer ticks during a 2.5 s command"
  sleep 0.5
  close_and_check "closing the window during a slow command ends the program"
else
  not_ok "slow command" "probe did not report: $(tail -3 "$HOME_DIR/stderr")"
  kill "$PID" 2>/dev/null
fi

# The real open dialog: answered by typing a path, then cancelled, then left
# open while the window closes.
mkdir -p "$WORK/files"
printf '# Notes\n' >"$WORK/files/Lecture Notes.MD"
script=$(probe_script dialog <<'JS'
(async () => {
  const first = await bridge().invokeCommand("probe_pick_one");
  await report("picked " + JSON.stringify(first));
  const second = await bridge().invokeCommand("probe_pick_one");
  await report("cancelled " + JSON.stringify(second));
  await report("third dialog");
  await bridge().invokeCommand("probe_pick_one");
})();
JS
)
dialog_window() { xdotool search --onlyvisible --name '^Open Document$' 2>/dev/null | head -1; }
has_dialog() { [ -n "$(dialog_window)" ]; }
answer_dialog() {
  local w
  w=$(dialog_window)
  xdotool windowfocus --sync "$w"
  if [ -n "${1:-}" ]; then
    xdotool key ctrl+l
    xdotool type --delay 10 "$1"
    xdotool key Return
  else
    xdotool key Escape
  fi
}
start dialog "$PROBE" "$script"
if wait_for 30 has_window && wait_for 15 has_dialog; then
  answer_dialog "$WORK/files/Lecture Notes.MD"
  wait_for 10 has_line "$HOME_DIR/stdout" "picked" &&
    grep -qF "picked \"$WORK/files/Lecture Notes.MD\"" "$HOME_DIR/stdout" &&
    ok "the open dialog returns the chosen path" ||
    not_ok "open dialog" "$(cat "$HOME_DIR/stdout")"
  wait_for 10 has_dialog && sleep 0.3 && answer_dialog ""
  wait_for 10 has_line "$HOME_DIR/stdout" "cancelled null" && ok "a cancelled dialog answers nothing" ||
    not_ok "cancelled dialog" "$(cat "$HOME_DIR/stdout")"
  if wait_for 10 has_line "$HOME_DIR/stdout" "third dialog" && wait_for 10 has_dialog; then
    close_and_check "closing the window while a dialog is open ends the program"
  else
    not_ok "third dialog" "did not open"
    kill "$PID" 2>/dev/null
  fi
else
  not_ok "dialog" "probe or dialog did not start: $(tail -3 "$HOME_DIR/stderr")"
  kill "$PID" 2>/dev/null
fi

# Binary results, the local-file scheme's allow-set, bad bridge input, burst
# order and web storage, in one window.
printf 'allowed text' >"$WORK/files/allowed.txt"
printf 'secret' >"$WORK/files/secret.txt"
mkdir -p "$WORK/files/dir.txt"
ln -sf "$WORK/files/secret.txt" "$WORK/files/link.txt"
script=$(probe_script bridge <<'JS'
(async () => {
  const b = bridge();
  const dir = FILES;
  try {
    const bytes = await b.invokeCommand("probe_bytes", { size: 3000000 });
    const view = new Uint8Array(bytes);
    await report(`binary ${bytes instanceof ArrayBuffer} ${bytes.byteLength} ${view[1] === 7 && view[2999999] === ((2999999 * 7) & 255)}`);
    await b.invokeCommand("probe_expose", { path: dir + "/allowed.txt" });
    const statuses = [];
    for (const url of [
      b.localFileUrl(dir + "/allowed.txt"),
      b.localFileUrl(dir + "/secret.txt"),
      b.localFileUrl(dir + "/allowed.txt/../secret.txt"),
      b.localFileUrl(dir + "/./allowed.txt"),
      b.localFileUrl(dir + "//allowed.txt"),
      b.localFileUrl(dir + "/link.txt"),
      "orvane-file://localhost/" + encodeURIComponent(dir) + "%2F%2e%2e%2Ffiles%2Fsecret.txt",
      "orvane-file://localhost/" + encodeURIComponent(dir + "/allowed.txt") + "%00",
    ]) {
      const response = await fetch(url);
      statuses.push(response.status + (response.ok ? ":" + (await response.text()) : ""));
    }
    await report("files " + statuses.join(" "));
    const errors = [];
    for (const message of ["{nope", "[]", JSON.stringify({ command: "x".repeat(1 << 20) }),
                           JSON.stringify({ command: "init_local_library", args: [1] })]) {
      await rawPost(message).then(() => errors.push("resolved"), (e) => errors.push(e.message.slice(0, 30)));
    }
    await rawPost(42).catch((e) => errors.push(e.message));
    await report("errors " + JSON.stringify(errors));
    // A command's error reaches the page with its code and values; one
    // without a code has an empty code.
    const failures = [];
    for (const args of [{ question: "x", provider: "openai" }, { question: 1 }]) {
      await b.invokeCommand("local_document_chat", args).then(
        () => failures.push("resolved"), (e) => failures.push([e.message.slice(0, 30), e.code, e.params]));
    }
    await report("coded " + JSON.stringify(failures));
    const order = [];
    await Promise.all(Array.from({ length: 500 }, (_, i) =>
      b.invokeCommand("probe_sleep", { ms: 0 }).then(() => order.push(i))));
    await report("burst " + order.every((v, i) => v === i) + " " + order.length);
    const previous = localStorage.getItem("quenvel_desktop_locale");
    localStorage.setItem("quenvel_desktop_locale", "pt");
    await report("storage " + previous);
  } catch (e) {
    await report("error " + e);
  }
  await b.exitApp();
})();
JS
)
sed -i "s|FILES;|$(printf '%s' "\"$WORK/files\"")|" "$script"
start bridge "$PROBE" "$script"
if wait_for 60 ended "$PID"; then
  out=$HOME_DIR/stdout
  grep -q "^binary true 3000000 true$" "$out" && ok "binary results reach the page as an ArrayBuffer" ||
    not_ok "binary" "$(grep binary "$out")"
  grep -q "^files 200:allowed text 403 403 403 403 403 403 403$" "$out" &&
    ok "the local-file scheme serves exposed files only" || not_ok "local files" "$(grep -E 'files|error' "$out")"
  expected='errors ["The command message is not val","The command message is not a J","Unknown command \"xxxxxxxxxxxxx","Invalid arguments for command ","The command message is not a JSON string."]'
  grep -qF "$expected" "$out" && ok "bad bridge messages are rejected with their reason" ||
    not_ok "bad messages" "$(grep errors "$out")"
  expected='coded [["No AI key saved for openai.","ai.no_key",{"provider":"openai"}],["Invalid argument \"question\" fo","",{}]]'
  grep -qF "$expected" "$out" && ok "a command's error reaches the page with its code and values" ||
    not_ok "coded errors" "$(grep coded "$out")"
  grep -q "^burst true 500$" "$out" && ok "a burst of 500 calls is answered in order" ||
    not_ok "burst" "$(grep burst "$out")"
  grep -q "^storage null$" "$out" && ok "exit from the page ends the program" || not_ok "exit" "$(cat "$out")"
  # Web storage survives a restart of the program (same HOME).
  (cd "$HOME_DIR" && HOME="$HOME_DIR" dbus-run-session -- "$PROBE" "$script" >"$HOME_DIR/stdout2" 2>/dev/null) &
  second=$!
  if wait_for 60 ended "$second" && grep -q "^storage pt$" "$HOME_DIR/stdout2"; then
    ok "web storage persists across runs"
  else
    not_ok "storage" "$(grep storage "$HOME_DIR/stdout2")"
    kill "$second" 2>/dev/null
  fi
else
  not_ok "bridge probe" "did not finish: $(cat "$HOME_DIR/stdout") $(tail -3 "$HOME_DIR/stderr")"
  kill "$PID" 2>/dev/null
fi

# Restart starts the executable's path as resolved at start-up: replacing the
# file (as an update does) means the new file is what starts.
mkdir -p "$WORK/install"
cp "$PROBE" "$WORK/install/orvane-tutor"
script=$(probe_script restart <<'JS'
(async () => {
  await report("ready");
  await wait(1500);
  await bridge().restartApp();
})();
JS
)
start restart "$WORK/install/orvane-tutor" "$script"
if wait_for 30 has_line "$HOME_DIR/stdout" ready; then
  printf '#!/bin/sh\necho "new version started from $0" >"%s/restarted"\n' "$HOME_DIR" >"$WORK/install/orvane-tutor.new"
  chmod +x "$WORK/install/orvane-tutor.new"
  mv "$WORK/install/orvane-tutor.new" "$WORK/install/orvane-tutor"
  if wait_for 15 test -s "$HOME_DIR/restarted" && wait_for 10 ended "$PID"; then
    ok "restart starts the newly installed file and ends the old process"
  else
    not_ok "restart" "$(cat "$HOME_DIR/restarted" 2>/dev/null) $(tail -3 "$HOME_DIR/stderr")"
    kill "$PID" 2>/dev/null
  fi
else
  not_ok "restart probe" "did not start"
  kill "$PID" 2>/dev/null
fi

echo "desktop: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
