# The helpers of the window cases, sourced by app_test.sh once it has read its arguments: they
# start an X server of the case's own and the application in it, wait for what the cases act on,
# and press keys and click widgets, each once. They use the script's app, app_name, title,
# close_window and pids, and the case's own folder in work. The widgets they press are named in
# widgets.sh.
#
# What the X server cannot tell a case, the application does: with KESTAL_WINDOW_LOG set it
# writes a line for each of its windows whenever its place, its input (taken, or blocked by a
# modal box), its focus or its enabled buttons change (app/WindowReport.h). A case clicks a
# window only once the application says it is where it will stay and takes input, and the X
# server shows it mapped at that place; it presses a key only once the window has the focus. It
# then waits for the effect, and a deadline is a failure that says what was awaited.

source "$(dirname "${BASH_SOURCE[0]}")/widgets.sh"

# Deadlines are in seconds for the ordinary build at rest, and stretched by
# KESTAL_TEST_SLOWNESS (the build sets it) for a build that runs several times slower. They only
# bound a wait: a case goes on as soon as what it awaits is there.
slowness=${KESTAL_TEST_SLOWNESS:-1}

# The application takes SIGTERM as a request to quit, which a running firmware upgrade step
# holds back until it is over; whatever is still there after five seconds is killed. The X
# server goes last. With KEEP_WORK set, the case's folder (the application's and the surface's
# logs among it) stays for a look.
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait_for_exit_within "$p" 5 || kill -KILL "$p" 2>/dev/null; done
    [ -n "${x_server:-}" ] && kill "$x_server" 2>/dev/null
    wait 2>/dev/null
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}

# Says what failed, and which windows were shown then and what the application last said of them.
fail() {
    echo "FAIL: $*" >&2
    echo "shown windows:" >&2
    xdotool search --onlyvisible --name . 2>/dev/null | while read -r w; do
        echo "  $w $(xdotool getwindowname "$w" 2>/dev/null | head -n1)" >&2
    done
    if [ -s "${KESTAL_WINDOW_LOG:-}" ]; then
        echo "the application's last window lines:" >&2
        grep -v ' buttons ' "$KESTAL_WINDOW_LOG" | tail -n 8 | sed 's/^/  /' >&2
    fi
    exit 1
}

# Runs the command after $1 every twentieth of a second until it succeeds, for up to $1 seconds
# (stretched); true once it has.
wait_until() {
    local end
    end=$(deadline "$1")
    shift
    until "$@"; do
        past "$end" && return 1
        sleep 0.05
    done
}

# The time $1 seconds (stretched) from now, in microseconds; whether a time has passed.
deadline() { echo $(( ${EPOCHREALTIME/./} + $1 * slowness * 1000000 )); }
past() { [ "${EPOCHREALTIME/./}" -gt "$1" ]; }

# An X server of the case's own, so that no other case shares its focus or its windows.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    x_server=$!
    wait_until 20 grep -q '^[0-9]' "$work/display" || fail "the X server did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n1 "$work/display")
}

#-----------------------------------------------------------------------------------------------
# Windows, as the application reports them and the X server shows them.

# The last line the application wrote for its shown window titled exactly $1 (the one last
# changed, where several are), for the window with the id after "id:", or for one whose title
# holds the text after "part:"; windows whose ids are listed in $2 are passed over. Nothing when
# there is none.
window_line() {
    awk -v want="$1" -v skip=" ${2:-} " '
        $3 == "buttons" { next }
        {
            key = $1 " " $2; t = $0
            for (i = 0; i < 9; i++) sub(/^[^ ]* /, "", t)
            last[key] = $0; name[key] = t; changed[key] = NR
        }
        END {
            best = ""
            for (k in last) {
                split(last[k], f, " ")
                if (f[7] != "shown" || index(skip, " " f[2] " ") > 0) continue
                if (want ~ /^id:/) { if (f[2] != substr(want, 4)) continue }
                else if (want ~ /^part:/) { if (index(name[k], substr(want, 6)) == 0) continue }
                else if (name[k] != want) continue
                if (best == "" || changed[k] > changed[best]) best = k
            }
            if (best != "") print last[best]
        }' "$KESTAL_WINDOW_LOG" 2>/dev/null
}

# Whether the window $1 (as for window_line, $2 passed over) is ready for what $3 asks: "input"
# (shown where the application means it to be, taking input, and mapped there by the X server)
# or "keys" (that, and it has the focus as well). Leaves its id and place in wid, wx, wy, ww and
# wh.
window_is() {
    local line f
    line=$(window_line "$1" "${2:-}")
    [ -n "$line" ] || return 1
    read -r -a f <<< "$line"
    [ "${f[7]}" = ready ] || return 1
    [ "$3" = keys ] && { [ "${f[8]}" = focused ] || return 1; }
    [ "$(x_shows "${f[1]}")" = "${f[2]} ${f[3]} ${f[4]} ${f[5]} IsViewable" ] || return 1
    if [ "$3" = keys ]; then
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "${f[1]}" ] || return 1
    fi
    wid=${f[1]} wx=${f[2]} wy=${f[3]} ww=${f[4]} wh=${f[5]}
}

# Where the X server shows the window with the id $1, and whether it is mapped: its left and top
# edges on the screen, its width and height, and its map state, on one line.
x_shows() {
    xwininfo -id "$1" 2>/dev/null | awk -F': *' '
        /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
        /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } /Map State/ { m = $2 }
        END { if (m != "") print x, y, w, h, m }'
}

# Waits until the window $1 is ready for input ($2 = keys: and has the focus), for up to $3
# seconds (20 when not given), passing over the windows whose ids are in $4; leaves its id and
# place in wid, wx, wy, ww and wh, or fails saying what it waited for.
await_window() {
    local what=${2:-input}
    wait_until "${3:-20}" window_is "$1" "${4:-}" "$what" && return 0
    local last
    last=$(window_line "$1" "${4:-}")
    fail "waited for the window $1 to be shown and ready for $what: the application last said '${last:-nothing}'," \
         "the X server shows '$( [ -n "$last" ] && x_shows "$(cut -d' ' -f2 <<< "$last")")'"
}

# Whether no window $1 (as for window_line) is shown, as the application tells and as the X
# server shows; await_gone waits until then, or fails.
is_gone() {
    [ -z "$(window_line "$1")" ] || return 1
    case $1 in
        id:*)   [[ "$(x_shows "${1#id:}")" != *IsViewable ]] ;;
        part:*) [ -z "$(xdotool search --onlyvisible --name "$(regex_quote "${1#part:}")" 2>/dev/null)" ] ;;
        *)      [ -z "$(xdotool search --onlyvisible --name "^$(regex_quote "$1")\$" 2>/dev/null)" ] ;;
    esac
}
regex_quote() { printf '%s' "$1" | sed 's/[.[\*^$()+?{|/]/\\&/g'; }
await_gone() {
    wait_until "${2:-20}" is_gone "$1" || fail "waited for the window $1 to go"
}

# Whether the window with the id $1 has a shown and enabled text button reading $2.
has_button() {
    grep " $1 buttons " "$KESTAL_WINDOW_LOG" 2>/dev/null | tail -n1 | cut -d' ' -f4- | tr '|' '\n' | grep -qxF "$2"
}

#-----------------------------------------------------------------------------------------------
# Acting: each click and key once, on a window ready for it.

# Clicks the window $1 (as for await_window) at $2 from its left edge and $3 above its bottom
# edge, once it takes input.
click_in() {
    await_window "$1"
    xdotool mousemove $((wx + $2)) $((wy + wh - $3)) click 1
}

# Clicks the widget named $1 (in widgets.sh) once its window takes input and, where the widget is
# a button, once that button is enabled.
press() {
    local frame x y w h text
    read -r frame x y w h text <<< "${widgets[$1]:-}"
    [ -n "$frame" ] || fail "no widget named $1"
    local window_id
    case $frame in
        content) window_id=$window ;;
        panel)   window_id=$panel ;;
    esac
    await_window "id:$window_id"
    if [ -n "$text" ]; then
        wait_until 20 has_button "$window_id" "$text" || fail "waited for the button $text to take clicks"
    fi
    local point
    point=$(widget_centre "$1" "$wx" "$wy" "$wh")
    xdotool mousemove ${point% *} ${point#* } click 1
}

# Presses the key $2 in the window $1 (as for await_window) once it has the focus.
key_in() {
    await_window "$1" keys
    xdotool key "$2"
}

# Gives the window $1 the focus, as a click into it would on a desktop, and waits until the
# application says it has it.
focus() {
    await_window "$1"
    xdotool windowfocus --sync "$wid" 2>/dev/null
    await_window "id:$wid" keys
}

#-----------------------------------------------------------------------------------------------
# The application.

start_app() {
    KESTAL_VIRTUAL_SURFACE=$1 "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    wait_until 20 window_is "$title" "" input || {
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended at start: $(cat "$work/app.log")"
        # No more waiting: what the main window's wait found is said.
        await_window "$title" input 0
    }
    window=$wid win_x=$wx win_y=$wy win_w=$ww win_h=$wh
}

wait_for_exit() {
    wait_for_exit_within "$1" 20
}

# Waits until process $1 has ended, for up to $2 seconds (stretched).
wait_for_exit_within() {
    wait_until "$2" eval "! kill -0 $1 2>/dev/null"
}

# Waits until the file $1 has a line matching the pattern $2, for up to $3 seconds (20 when not
# given).
wait_for_file_line() {
    wait_until "${3:-20}" grep -qP "$2" "$1" 2>/dev/null
}

# Waits until the surface's log has a line matching the pattern $1, for up to $2 seconds.
wait_for_log_line() {
    wait_for_file_line "$KESTAL_VIRTUAL_SURFACE_LOG" "$1" "${2:-20}"
}

# How many lines of the surface's log match the pattern $1; whether more than $2 do.
log_count() { grep -cP "$1" "$KESTAL_VIRTUAL_SURFACE_LOG" 2>/dev/null; }
log_count_above() { [ "$(log_count "$1")" -gt "$2" ]; }

# Presses the widget named $1, then waits until the surface's log has more lines matching $2
# than before.
press_and_await_more() {
    local before
    before=$(log_count "$2")
    press "$1"
    wait_until "${3:-20}" log_count_above "$2" "$before"
}

# Presses the widget named $1, then waits until the surface's log shows a message with the bytes
# $2.
press_and_await_sent() {
    press_and_await_more "$1" "^\d+\t$2\$" "${3:-20}"
}

# Picks item $2 of the box named $1 through its pop-up menu, with the keys: the menu opens at
# the box's current item, and $2 is how many items further down the wanted one lies. A menu
# stays open only while a window of the application has the focus: the main window's is awaited
# first.
pick_in_box() {
    await_window "id:$window" keys
    press "$1"
    await_window menu
    local keys=()
    for _ in $(seq 1 "$2"); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
    await_gone menu
}

# Types the path $2 into the file-name box of the framework's own file dialog titled $1, as a
# person would, and accepts it: with Return by default, or with $3 = open-button by pressing the
# Open button with the pointer, which takes the keyboard focus from the box first. The box spans
# the dialog above its buttons; the Open button is the right-most of the row below the file
# browser. Waits until the dialog has gone or asks whether to overwrite a file.
enter_in_file_dialog() {
    await_window "$1"
    local dialog=$wid dx=$wx dy=$wy dw=$ww dh=$wh
    # A click into the box selects its text, but only when it did not have the focus already:
    # Ctrl+A does so in any case.
    xdotool mousemove $((dx + dw / 2)) $((dy + dh - 65)) click 1
    await_window "id:$dialog" keys
    xdotool key ctrl+a
    xdotool type --delay 10 "$2"
    if [ "${3:-}" = open-button ]; then
        xdotool mousemove $((dx + dw - 16 - 20)) $((dy + dh - 10 - 13)) click 1
    else
        # The first Return takes the path apart into folder and name, the second accepts the
        # name; the box deals with each in turn.
        xdotool key Return Return
    fi
    wait_until 20 dialog_answered "$1" || fail "the $1 dialog did not take $2"
}

# Whether the file dialog titled $1 has gone or asks whether to overwrite a file.
dialog_answered() { is_gone "$1" || window_is "File already exists" "" input; }

# Waits for a chooser titled $1 (300 x 200, at its dialog's bottom) and presses its OK button at
# 90, 160, which ends it.
confirm_chooser() {
    click_in "$1" $((90 + 50)) $((200 - 160 - 15))
    await_gone "$1"
}

# Presses "Firmware Upgrade" and OK in the warning; leaves the upgrader's panel window in panel
# and its place in px, py, pw and ph, through which the panel's widgets are found.
open_upgrader() {
    press firmware-upgrade
    key_in "Firmware Upgrader about to start" Return
    await_gone "Firmware Upgrader about to start"
    # The panel takes the keyboard focus when its dialog opens.
    await_window "Firmware Upgrade" keys
    panel=$wid px=$wx py=$wy pw=$ww ph=$wh
}

# Step 1: the simulated surface, recognised as the model $1.
connect_step() {
    press step-connect
    confirm_chooser "Choose Your Fenz Device"
    await_window "Firmware Upgrade: $1"
}

# A user-defined mapping file as the system writes it: control 1 a control change on channel 5,
# number 64; every other control a note on channel 1, number 0.
write_user_defined_map() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<map mode="user-defined" name="Mine">\r\n  <controls>\r\n'
    for id in $(seq 1 108); do
        if [ "$id" -le 90 ]; then kind=button; elif [ "$id" -le 98 ]; then kind=knob
        elif [ "$id" -eq 99 ]; then kind=jog-wheel; elif [ "$id" -le 107 ]; then kind=fader; else kind=master-fader; fi
        if [ "$id" -eq 1 ]; then
            printf '    <control id="1" kind="button" type="cc" chan="5" value="64"/>\r\n'
        else
            printf '    <control id="%d" kind="%s" type="note" chan="1" value="0"/>\r\n' "$id" "$kind"
        fi
    done
    printf '  </controls>\r\n</map>\r\n'
}

# A second start while the application runs: it opens no window and ends, and the running
# window comes to the front, taking the focus from another program's window.
expect_hand_over() {
    xclock -title "elsewhere" &
    local clock=$!
    pids+=($clock)
    local other=
    wait_until 20 eval 'other=$(xdotool search --onlyvisible --name "^elsewhere$" 2>/dev/null | head -n1); [ -n "$other" ]' \
        || fail "no other window to take the focus"
    xdotool windowfocus --sync "$other"
    wait_until 20 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$other" ] && [ "$(window_line "id:$window" | cut -d" " -f9)" = unfocused ]' \
        || fail "could not move the focus away"

    local windows_before
    windows_before=$(xdotool search --onlyvisible --name "^$app_name" | wc -l)
    "$app" > "$work/second.log" 2>&1 &
    local second=$!
    wait_for_exit "$second" || fail "the second instance did not end"
    wait "$second" || fail "the second instance ended with an error"

    [ "$(xdotool search --onlyvisible --name "^$app_name" | wc -l)" -eq "$windows_before" ] || fail "the second instance opened a window"
    wait_until 20 window_is "id:$window" "" keys || fail "the running window did not come to the front"
    kill -0 "$app_pid" || fail "the running instance ended"
    kill "$clock" 2>/dev/null
    wait "$clock" 2>/dev/null
}

# Waits until the running instance has read everything written into the hand-over pipe $1. The
# pipe's reader reads it a byte at a time and deals with each at once.
wait_until_pipe_read() {
    python3 - "$1" "$((20 * slowness))" <<'PY'
import fcntl, os, struct, sys, termios, time
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    try:
        fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        fd = None
    if fd is not None:
        unread = struct.unpack('i', fcntl.ioctl(fd, termios.FIONREAD, b'\0' * 4))[0]
        os.close(fd)
        if unread == 0:
            sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
PY
}

#-----------------------------------------------------------------------------------------------
# Firmware upgrades, from a firmware mirror of the case's own on loopback.

# Starts an Upgrade run of the largest image the device takes, with the stand-in for the window
# manager's close ready, and waits until it has written block 30.
upgrade_until_block_30() {
    "$close_window" > "$work/atoms.log" 2>&1 &
    pids+=($!)
    wait_for_file_line "$work/atoms.log" '^ready$' || fail "could not make the atoms of the close message"
    prepare_upgrade tamrel 63487
    press_and_await_sent step-upgrade '9F 05 05' || fail "Upgrade sent nothing"
    wait_for_log_line '^# block 30 written' 60 || fail "the write did not reach block 30"
}

# Serves an image of $2 bytes on a firmware mirror of this case's own, starts the editor
# against the simulated $1 (tamrel or ostrel) and takes the upgrader through steps 1 to 4: the
# device, its upgrade mode, its upgrade port and the image, downloaded from the mirror. Leaves
# the image in $image and the panel in panel.
prepare_upgrade() {
    local model=$1 product
    [ "$model" = tamrel ] && product=Tamrel || product=Ostrel

    mkdir -p "$work/www/files"
    image=$work/www/files/tamrel_ostrel_9.9.bin
    # Random bytes, the last one not a zero, which the surface's note would count as padding.
    { head -c $(($2 - 1)) /dev/urandom; printf '\x5a'; } > "$image"
    cat > "$work/www/firmware.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<firmwares>
  <firmware pid="176" name="Tamrel" version="9.9" fw="files/tamrel_ostrel_9.9.bin"/>
  <firmware pid="177" name="Ostrel" version="9.9" fw="files/tamrel_ostrel_9.9.bin"/>
</firmwares>
XML
    start_server
    export KESTAL_FIRMWARE_SERVER="http://127.0.0.1:$server_port/"

    start_app "$model"
    open_upgrader
    connect_step "$product"
    erase_and_activate

    # Step 4: the version from the mirror, downloaded; Upgrade takes clicks once the image is in.
    press step-version
    confirm_chooser "Firmware Version"
    wait_for_file_line "$work/server.log" '"GET /files/tamrel_ostrel_9.9.bin HTTP/1.1" 200' \
        || fail "the image was never downloaded"
}

# Step 2, the upgrade-mode request, which the surface answers by switching to its upgrade mode
# and showing its upgrade port; then that port, chosen in step 3.
erase_and_activate() {
    press_and_await_more step-erase '^\d+\tF0 1D 03 01 30 00 7F 7F F7$' || fail "Erase sent no upgrade-mode request"
    press step-activate
    confirm_chooser "Choose Your Fenz Device"
}

# The surface's reset note gives the size and CRC-32 of the image as the file has them (the
# image ends in a byte other than zero, prepare_upgrade sees to that), then as it was written:
# with zeros after it to the end of its last block.
expect_image_on_surface() {
    local own blocks size crc padded_crc
    own=$(stat -c %s "$image")
    blocks=$(( (own + 511) / 512 ))
    size=$((blocks * 512))
    crc=$(python3 -c 'import sys, zlib; print("%08X" % zlib.crc32(open(sys.argv[1], "rb").read()))' "$image")
    padded_crc=$(python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); d += bytes(int(sys.argv[2]) - len(d)); print("%08X" % zlib.crc32(d))' "$image" "$size")
    grep -q "^# reset: image of $own bytes, CRC-32 $crc .*; as written, padded to $size bytes, CRC-32 $padded_crc" "$KESTAL_VIRTUAL_SURFACE_LOG" \
        || fail "the surface does not hold the file's $own bytes (CRC-32 $crc), padded to $size (CRC-32 $padded_crc): $(grep '^# reset' "$KESTAL_VIRTUAL_SURFACE_LOG")"
}

# A web server on loopback serving $work/www, for this case only; its port in server_port.
start_server() {
    python3 -u -m http.server --bind 127.0.0.1 --directory "$work/www" 0 > "$work/server.log" 2>&1 &
    pids+=($!)
    wait_for_file_line "$work/server.log" 'port \d+' || fail "the loopback web server did not start"
    server_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -n1)
}
