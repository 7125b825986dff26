#!/usr/bin/env bash
# What an idle editor costs with its X event pump (app/XEventPump.h), against the same editor
# without it, measured side by side in one run on one machine.
#
# It builds Kestal and Kestal_without_x_event_pump (the same sources, the pump left out) in a
# Release build of its own (build-idle), starts both at once, each in an X server of its own with
# no surface attached and nothing else asked of it, waits until each shows its main window, lets
# both settle, then reads from /proc over the same rounds, for each editor:
#
#   ticks    the CPU time it used (user and system, all its threads), in clock ticks
#            (getconf CLK_TCK a second, 100 on Linux as usual);
#   wakeups  the voluntary context switches of its threads: each time one of them went to sleep
#            (a wait on a poll, a timer or a lock), to be woken again.
#
# Both run at once and are read over the same intervals, so that whatever else the machine does
# weighs on both alike.
#
# Each round prints both editors' figures and "with / without", the ratio of the editor with the
# pump to the one without; then the totals over all rounds, and a last line saying whether both
# total ratios are within 1.10, the goal for a pump that costs an idle editor next to nothing.
# Both editors share the machine's noise alike, so only the ratios of one run mean anything;
# figures from different runs or machines are not to be compared. It reports, and exits 0 whether
# or not the goal is met; it fails only when something does not run (a build, an X server, an
# editor that ends or never shows its window).
#
#   bash benchmarks/idle.sh
#   KESTAL_IDLE_ROUNDS=1 KESTAL_IDLE_SECONDS=5 bash benchmarks/idle.sh    # a quick look
#
# Three rounds of 20 s after a 6 s settle take about 70 s once the build is there.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${KESTAL_IDLE_ROUNDS:-3}
seconds=${KESTAL_IDLE_SECONDS:-20}
settle=${KESTAL_IDLE_SETTLE:-6}
goal=1.10
build="build-idle"
# The main window's title, less its version.
title="Tamrel/Ostrel Pelto V"

for n in "$rounds" "$seconds" "$settle"; do
    [[ $n =~ ^[0-9]+$ && $n -gt 0 ]] || { echo "idle.sh: rounds, seconds and settle must be whole numbers above 0" >&2; exit 2; }
done

bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTAL_BUILD_TESTS=ON -DKESTAL_WERROR=ON > /dev/null
cmake --build "$build" -j "$(nproc)" --target Kestal Kestal_without_x_event_pump

names=(with without)
declare -A binary=([with]=$build/Kestal [without]=$build/Kestal_without_x_event_pump)
declare -A editor x_server
work=$(mktemp -d)

# Editors first, with SIGTERM, which they take as a quit; what is still there after five seconds
# is killed. The X servers go last.
cleanup() {
    local p end
    for p in "${editor[@]}"; do kill "$p" 2>/dev/null || true; done
    end=$((SECONDS + 5))
    for p in "${editor[@]}"; do
        while kill -0 "$p" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.05; done
        kill -KILL "$p" 2>/dev/null || true
    done
    for p in "${x_server[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
    echo "idle.sh: $*" >&2
    exit 1
}

# What the editor $1 wrote to its standard output and error, if anything, to end a message.
said() {
    if [ -s "$work/$1/editor.log" ]; then printf ': it wrote\n%s' "$(cat "$work/$1/editor.log")"; fi
}

# An X server of the editor's own, then the editor in it: its own settings and runtime folders
# (the one-instance lock lives in the latter), no surface attached, and no window log, which
# would add a timer of its own.
start() {
    local name=$1 dir=$work/$1 end
    mkdir -m 700 "$dir" "$dir/settings" "$dir/runtime"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
    x_server[$name]=$!
    end=$((SECONDS + 20))
    until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
        if ! kill -0 "${x_server[$name]}" 2>/dev/null || [ $SECONDS -ge $end ]; then
            fail "the X server for the editor $name the pump did not start: $(cat "$dir/xvfb.log")"
        fi
        sleep 0.05
    done
    env -u KESTAL_WINDOW_LOG -u KESTAL_VIRTUAL_SURFACE_LOG -u KESTAL_VIRTUAL_SURFACE_STATE \
        DISPLAY=":$(head -n1 "$dir/display")" KESTAL_SETTINGS_DIR="$dir/settings" \
        XDG_RUNTIME_DIR="$dir/runtime" KESTAL_VIRTUAL_SURFACE=none \
        "${binary[$name]}" > "$dir/editor.log" 2>&1 &
    editor[$name]=$!
}

# Whether the X server of the editor $1 shows its main window.
shows_window() {
    DISPLAY=":$(head -n1 "$work/$1/display")" \
        xdotool search --onlyvisible --name "^${title}[0-9.]+\$" > /dev/null 2>&1
}

await_window() {
    local name=$1 end=$((SECONDS + 20))
    until shows_window "$name"; do
        alive "$name" || fail "the editor $name the pump ended at start$(said "$name")"
        [ $SECONDS -lt $end ] || fail "the editor $name the pump showed no main window within 20 s$(said "$name")"
        sleep 0.05
    done
}

alive() { kill -0 "${editor[$1]}" 2>/dev/null; }

# The CPU time of the editor $1 in ticks: utime and stime of the whole process, threads that
# have ended included. The fields are counted after the command name's closing parenthesis.
ticks() {
    local stat f
    { stat=$(< "/proc/${editor[$1]}/stat"); } 2> /dev/null || fail "the editor $1 the pump has ended"
    read -r -a f <<< "${stat##*) }"
    echo $((f[11] + f[12]))
}

# The voluntary context switches of each thread of the editor $1, a "thread count" line each.
# The kernel keeps them per thread and drops a thread's count when it ends, so a process-wide
# sum would shrink when a thread ends: a round counts the threads present at both its ends
# (by their id), and a thread that starts or ends within it is left out and reported.
switches() {
    local status tid
    [ -d "/proc/${editor[$1]}/task" ] || fail "the editor $1 the pump has ended"
    for status in /proc/"${editor[$1]}"/task/*/status; do
        tid=${status%/status}
        awk -v tid="${tid##*/}" '/^voluntary_ctxt_switches:/ { print tid, $2 }' "$status" 2>/dev/null || true
    done
}

# Switches from the start list $1 to the end list $2: their sum over threads in both, and how
# many threads were in only one of the two.
switches_between() {
    awk 'NR == FNR { start[$1] = $2; next }
         $1 in start { sum += $2 - start[$1]; seen[$1] = 1; next }
         { changed++ }
         END { for (t in start) if (!(t in seen)) changed++; print sum + 0, changed + 0 }' \
        <(echo "$1") <(echo "$2")
}

row() { printf '%-7s %10s %10s %10s %10s %10s %10s  %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

for name in "${names[@]}"; do start "$name"; done
for name in "${names[@]}"; do await_window "$name"; done
echo "Both editors show their main windows; settling for $settle s, then $rounds rounds of $seconds s."
sleep "$settle"

declare -A t0 s0 t1 s1 d_ticks d_switches total_ticks=([with]=0 [without]=0) total_switches=([with]=0 [without]=0)
echo
echo "Ticks are 1/$(getconf CLK_TCK) s of CPU time; wakeups are voluntary context switches."
printf "%-7s %21s %21s %21s\n" "" "with the pump" "without it" "with / without"
row round ticks wakeups ticks wakeups ticks wakeups ""
for round in $(seq 1 "$rounds"); do
    for name in "${names[@]}"; do t0[$name]=$(ticks "$name"); s0[$name]=$(switches "$name"); done
    sleep "$seconds"
    for name in "${names[@]}"; do
        alive "$name" || fail "the editor $name the pump ended during round $round$(said "$name")"
    done
    for name in "${names[@]}"; do t1[$name]=$(ticks "$name"); s1[$name]=$(switches "$name"); done
    note=
    for name in "${names[@]}"; do
        d_ticks[$name]=$((t1[$name] - t0[$name]))
        read -r n changed <<< "$(switches_between "${s0[$name]}" "${s1[$name]}")"
        d_switches[$name]=$n
        [ "$changed" -eq 0 ] || note+="$name: $changed threads came or went, not counted; "
        total_ticks[$name]=$((total_ticks[$name] + d_ticks[$name]))
        total_switches[$name]=$((total_switches[$name] + d_switches[$name]))
    done
    row "$round" "${d_ticks[with]}" "${d_switches[with]}" "${d_ticks[without]}" "${d_switches[without]}" \
        "$(ratio "${d_ticks[with]}" "${d_ticks[without]}")" "$(ratio "${d_switches[with]}" "${d_switches[without]}")" \
        "${note%; }"
done

tick_ratio=$(ratio "${total_ticks[with]}" "${total_ticks[without]}")
switch_ratio=$(ratio "${total_switches[with]}" "${total_switches[without]}")
row total "${total_ticks[with]}" "${total_switches[with]}" "${total_ticks[without]}" "${total_switches[without]}" \
    "$tick_ratio" "$switch_ratio" ""
echo
if awk -v a="$tick_ratio" -v b="$switch_ratio" -v g="$goal" 'BEGIN { exit !(a != "n/a" && b != "n/a" && a <= g && b <= g) }'; then
    echo "Goal met: with the pump the idle editor's CPU time ($tick_ratio) and wakeups ($switch_ratio) are within $goal times those without it."
else
    echo "Goal not met: with the pump the idle editor's CPU time is $tick_ratio and its wakeups $switch_ratio times those without it (goal: within $goal each)."
fi
