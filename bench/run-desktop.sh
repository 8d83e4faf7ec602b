#!/usr/bin/env bash
# Desktop shell figures, median of five runs each, under Xvfb:
#  - start-up: process start to the page's first command answered (the
#    library database written by init_local_library, polled every 5 ms);
#  - where start-up goes: the probe's milestones (process start, main, GTK,
#    window, web view load, assets served, the page's own timeline, first
#    commands), each as milliseconds after the process started;
#  - memory after start-up: RSS and PSS of the UI, web and network processes;
#  - bytes of a 50 MB file reaching the page as an ArrayBuffer, through the
#    bridge's binary road (command thread reads the file, the page fetches
#    the result) and through the local-file scheme.
set -euo pipefail
# Every run shares one session bus and one runtime folder, as programs in a
# desktop session do; a bus (and an accessibility bus) started per run would
# add their own start to each figure.
if [ -z "${ORVANE_BENCH_SESSION:-}" ]; then
  export ORVANE_BENCH_SESSION=1
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/orvane-bench-runtime.XXXXXX)
  export XDG_RUNTIME_DIR
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  rm -rf "$XDG_RUNTIME_DIR"
  exit "$status"
fi
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
APP=$(cd "$BUILD" && pwd)/orvane-tutor
PROBE=$(cd "$BUILD" && pwd)/orvane-tutor-probe
RUNS=${RUNS:-5}
WORK=$(mktemp -d /tmp/orvane-bench-desktop.XXXXXX)
XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" 2>/dev/null &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"

median() { sort -n | awk '{a[NR]=$1} END{print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
# A pause that starts no process: the wait below checks every 5 ms, and a
# `sleep` started 200 times a second took a third of a second from the
# start-up it measures on two cores. Reading a pipe this shell holds open
# at both ends times out instead of ending.
exec {pause}<> <(:)
pause() { read -r -t "$1" -u "$pause" || true; }

descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}

# kb FIELD PID...: sum of an smaps_rollup field in kB.
kb() {
  local field=$1 total=0 pid v
  shift
  for pid in "$@"; do
    v=$(awk -v f="$field:" '$1==f{print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

: >"$WORK/startup"
: >"$WORK/mem"
for run in $(seq "$RUNS"); do
  home=$WORK/home$run
  mkdir -p "$home"
  start=$(now_ms)
  (cd "$home" && exec env HOME="$home" "$APP" >/dev/null 2>&1) &
  pid=$!
  until [ -s "$home/.orvane-tutor/orvane-tutor-local.db" ]; do pause 0.005; done
  echo $(($(now_ms) - start)) >>"$WORK/startup"
  sleep 3  # settle
  ui="" web="" net=""
  for p in "$pid" $(descendants "$pid"); do
    case "$(cat "/proc/$p/comm" 2>/dev/null)" in
      orvane-tutor) ui="$ui $p" ;;
      WebKitWebProces*) web="$web $p" ;;
      WebKitNetworkPr*) net="$net $p" ;;
    esac
  done
  # shellcheck disable=SC2086
  echo "$(kb Rss $ui) $(kb Pss $ui) $(kb Rss $web) $(kb Pss $web) $(kb Rss $net) $(kb Pss $net)" >>"$WORK/mem"
  kill "$pid" 2>/dev/null || true
  for p in $ui; do kill "$p" 2>/dev/null || true; done
  wait "$pid" 2>/dev/null || true
done

echo "desktop start-up to first command answered: median $(median <"$WORK/startup") ms (runs: $(tr '\n' ' ' <"$WORK/startup"))"
for i in 1 2 3 4 5 6; do
  names=(x "UI RSS" "UI PSS" "web RSS" "web PSS" "network RSS" "network PSS")
  echo "desktop memory after start-up, ${names[$i]}: median $(awk -v c=$i '{print $c}' "$WORK/mem" | median | awk '{printf "%.0f", $1/1024}') MB"
done
awk '{print $2+$4+$6}' "$WORK/mem" | median | awk '{printf "desktop memory after start-up, PSS of all three: median %.0f MB\n", $1/1024}'

# Where start-up goes: the same shell as the probe, its trace lines and the
# page's own timeline (the user script runs at the end of the document).
cat >"$WORK/split.js" <<'JS'
(async () => {
  const b = window.orvaneBridge;
  const line = (text) => b.invokeCommand("probe_report", { line: text });
  while (!document.querySelector("#library-result")?.textContent?.includes(":")) {
    await new Promise((r) => setTimeout(r, 5));
  }
  const origin = performance.timeOrigin;
  const at = (name, t) => line(`trace ${Math.round(origin + t)} page: ${name}`);
  const nav = performance.getEntriesByType("navigation")[0];
  if (nav) {
    await at("index.html received", nav.responseEnd);
    await at("DOM interactive", nav.domInteractive);
    await at("DOMContentLoaded done", nav.domContentLoadedEventEnd);
  }
  for (const entry of performance.getEntriesByType("resource")) {
    await at(`${entry.name.replace(/^.*\/\/[^/]*/, "")} received`, entry.responseEnd);
  }
  for (const entry of performance.getEntriesByType("paint")) await at(entry.name, entry.startTime);
  await at("library status shown", performance.now());
  await b.exitApp();
})();
JS
: >"$WORK/split"
for run in $(seq "$RUNS"); do
  home=$WORK/split$run
  mkdir -p "$home"
  (cd "$home" && HOME="$home" "$PROBE" "$WORK/split.js" 2>/dev/null) >"$home/out"
  # One line per event: "EVENT<TAB>ms after exec" (first occurrence).
  awk '/^trace /{t=$2; $1=""; $2=""; sub(/^  /, ""); if (!(seen[$0]++)) print t "\t" $0}' "$home/out" |
    sort -n -s -k1,1 | awk -F'\t' 'NR==1{s=$1} {print $2 "\t" $1 - s}' >>"$WORK/split"
done
echo "where start-up goes (median ms after the process started, over $RUNS runs):"
awk -F'\t' '{n[$1]++; v[$1, n[$1]] = $2; if (!($1 in order)) { order[$1] = ++k; name[k] = $1 } }
  END { for (i = 1; i <= k; i++) { e = name[i]; c = n[e]; m = 0
          for (a = 1; a <= c; a++) x[a] = v[e, a]
          for (a = 1; a <= c; a++) for (b = a + 1; b <= c; b++) if (x[b] < x[a]) { t = x[a]; x[a] = x[b]; x[b] = t }
          m = (c % 2) ? x[(c + 1) / 2] : (x[c / 2] + x[c / 2 + 1]) / 2
          printf "  %6.0f  %s\n", m, e } }' "$WORK/split" | sort -n -s -k1,1

# 50 MB to the page.
head -c 52428800 /dev/urandom >"$WORK/big.pdf"
cat >"$WORK/bytes.js" <<JS
(async () => {
  const b = window.orvaneBridge;
  const path = "$WORK/big.pdf";
  await b.invokeCommand("probe_expose", { path });
  for (let i = 0; i < $RUNS; i++) {
    let t = performance.now();
    const viaCommand = await b.invokeCommand("probe_read_file", { path });
    const command = performance.now() - t;
    t = performance.now();
    const viaScheme = await (await fetch(b.localFileUrl(path))).arrayBuffer();
    const scheme = performance.now() - t;
    await b.invokeCommand("probe_report", { line: "bytes " + Math.round(command) + " " + Math.round(scheme) + " " + viaCommand.byteLength + " " + viaScheme.byteLength });
  }
  await b.exitApp();
})();
JS
mkdir -p "$WORK/bytes-home"
(cd "$WORK/bytes-home" && HOME="$WORK/bytes-home" "$PROBE" "$WORK/bytes.js" 2>/dev/null) >"$WORK/bytes.out"
grep -q "52428800 52428800" "$WORK/bytes.out" || { echo "bytes benchmark failed: $(cat "$WORK/bytes.out")"; exit 1; }
echo "50 MB file to the page as an ArrayBuffer via the command (read on the command thread + fetch): median $(awk '/^bytes/{print $2}' "$WORK/bytes.out" | median) ms"
echo "50 MB file to the page as an ArrayBuffer via the local-file scheme: median $(awk '/^bytes/{print $3}' "$WORK/bytes.out" | median) ms"
