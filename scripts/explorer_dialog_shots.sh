# Screenshots of the explorer's record editor, a tool dialog and a data search under way.
# Sourced by scripts/explorer_demo.sh after its own screenshots: uses its start, stop and shot
# functions, the sample database in $customers and the sample folder $sample.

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

# 9. A data search caught part way on a larger database: the hits listed so far and the
# progress line and bar under the page; Escape (Cancel) stops it.
ledger="$sample/ledger.kvr"
python3 - "$sample/ledger.csv" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("data\n")
    for n in range(1, 20001):
        state = "Paid" if n % 7 == 0 else "Open"
        out.write(f"{state} {n:07d} ledger line".encode().hex().upper() + "\n")
PY
(cd "$bin" && "${wine_cmd[@]}" tarn.exe load "$(winpath "$ledger")" --format csv --capacity 20000 \
  <"$sample/ledger.csv" >/dev/null)
rm -f "$sample/ledger.csv"
start $'[Settings]\nShowSplash=0\nMaxChild=1\n' "$(winpath "$ledger")"
# Search menu: "Search results", then "Data search...".
xdotool key alt+s Down Return
pause 1.5
xdotool type --delay 50 "Paid"
search=""
for _ in $(seq 50); do
  search="$(xdotool search --name '^Data Search$' 2>/dev/null | head -1 || true)"
  [ -n "$search" ] && break
  sleep 0.2
done
if [ -n "$search" ]; then
  eval "$(xdotool getwindowgeometry --shell "$search")"
  # OK: 130..180 by 200..215 dialog units of the 240 by 220 dialog.
  xdotool mousemove $((X + WIDTH * 155 / 240)) $((Y + HEIGHT - HEIGHT * 12 / 220 - 4)) click 1
  shot data-search 4
  xdotool key Escape
else
  echo "  data-search.png: the Data Search dialog did not appear" >&2
fi
pause 1
stop
