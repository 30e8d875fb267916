# Screenshots of the explorer's record editor and a tool dialog. Sourced by
# scripts/explorer_demo.sh after its own screenshots: uses its start, stop and shot functions
# and the sample database in $customers.

# 7. The record editor on the first customer, a value being edited in place.
start $'[Settings]\nShowSplash=0\nMaxChild=1\n' "$customers"
xdotool key ctrl+Home
sleep 0.5
# Records menu: "View records", "Add record...", "Edit record...".
xdotool key alt+r Down Down Return
sleep 1.5
xdotool key Tab Down Up Return
shot record-editor 1
xdotool key Escape
sleep 0.3
xdotool key Escape
# 8. A tool dialog: the settings.
sleep 0.5
xdotool key F12
shot settings-dialog 1.5
xdotool key Escape
stop
