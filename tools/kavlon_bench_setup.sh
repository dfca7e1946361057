#!/bin/sh
# For the load harness (ptybench.py --setup): after kavlon opened the port, starts logging
# the way a user does, with keys only: File > New Logfile, the log path typed into the save
# dialog and confirmed, then Logging > Start Logging. Finally clicks into the text view so
# the harness's probe keys reach the program.
# usage: kavlon_bench_setup.sh WINDOW_ID LOGFILE|nolog
wid="$1"; log="$2"
sleep 0.5
xdotool mousemove --window "$wid" 200 200 click 1   # focus the view (no window manager)
sleep 0.3
if [ -n "$log" ] && [ "$log" != nolog ]; then
  xdotool key alt+f                                  # File
  sleep 0.4
  xdotool key n                                      # New Logfile: the save dialog opens
  sleep 1.2
  pid=$(xdotool getwindowpid "$wid")
  dialog=$(xdotool search --onlyvisible --pid "$pid" | grep -v "^$wid\$" | tail -1)
  [ -n "$dialog" ] && xdotool windowfocus --sync "$dialog"
  xdotool key ctrl+a                                 # the name field has the focus
  xdotool type --delay 5 "$log"
  for i in 1 2 3; do                                 # a first Return may only close completion
    sleep 0.5
    xdotool key Return
    sleep 0.5
    [ -e "$log" ] && break
  done
  sleep 0.3
  xdotool windowfocus --sync "$wid"
  xdotool key alt+l                                  # Logging
  sleep 0.4
  xdotool key s                                      # Start Logging
  sleep 0.3
fi
xdotool mousemove --window "$wid" 200 200 click 1
