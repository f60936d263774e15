#!/usr/bin/env bash
# Takes the README's pictures of Tozelka: starts the program on the bundled samples under Xvfb with
# a window manager (openbox), drives it with the keyboard as a user would (xdotool) and saves four
# screenshots (ImageMagick) in docs/screenshots/:
#   main.png      the main window with the map and the graticule
#   shaded.png    the main window with the shaded relief map (陰影段彩) and the graticule
#   contours.png  the contour window at 50 m
#   track.png     the map-and-track window with the track
#   listing.png   the listing window with the full listing
#   profile.png   the elevation profile window, the pointer over the climb
#   terrain.png   the terrain window (地形図表示) as the first command opens it: the sample sheet as
#                 a terrain, the walk on it, the legend, a distance measured with the ruler (距離を
#                 測る) over three points, the profile under the map, the pointer on the profile
#                 marking the point on the map
# Installs what it needs that is missing (xvfb, openbox, xdotool, imagemagick) and builds the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/docs/screenshots"

missing=()
for p in xvfb openbox xdotool imagemagick x11-utils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" tozelka

# A display of our own, with a window manager, so windows get frames, focus and their places.
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
program=""
# What the program remembers (window sizes, the track's colour, the choosers' folders, the terrain
# library) is kept apart from the user's own, so the pictures show what a first run shows.
settings="$(mktemp -d)"
export XDG_CONFIG_HOME="$settings/config" XDG_CACHE_HOME="$settings/cache" XDG_DATA_HOME="$settings/data"
cleanup() { kill $program $wm $xvfb 2>/dev/null || true; rm -rf "$settings"; }
trap cleanup EXIT
sleep 1

mkdir -p "$out"
cd "$root/samples"
"$root/build/src/tozelka" 523960.mem hakone_walk.gpx >/dev/null 2>&1 &
program=$!
# xdotool's own --sync gives up with an X error when a window it walks goes away meanwhile:
# it is asked again until the window is there.
for _ in $(seq 100); do
    xdotool search --name "Tozelka ver" >/dev/null 2>&1 && break
    sleep 0.2
done
sleep 2

key() { xdotool key "$@"; sleep 0.6; }
# The View menu's item `n` (0 = the first): the menu opens on its first item.
view_item() { key alt+v; for ((i = 0; i < $1; i++)); do xdotool key Down; done; key Return; }
# The active window, cut to the top left `size` of it when given (the layout: maximised windows are
# mostly empty).
shot() { # file [size]
    sleep 1
    local crop=()
    if [ -n "${2:-}" ]; then crop=(-crop "$2+0+0" +repage); fi
    import -window "$(xdotool getactivewindow)" "${crop[@]}" -strip "$out/$1"
}

# The command line opened the sheet, showed its information and painted its map; the graticule over it.
view_item 7
shot main.png 640x450

view_item 2                 # 陰影段彩描写
view_item 7                 # 経緯度表示
shot shaded.png 640x450

view_item 3                 # 等高線描写
key alt+v Down Down Down Down Return  # 等高線５０ｍ間隔表示: at 10 m the mountains are black
shot contours.png 640x450
key alt+x

view_item 8                 # TRKファイル軌道表示
key alt+v Return            # 数値地図表示
key alt+v Down Return       # 軌道表示
shot track.png 640x430
key alt+x

view_item 9                 # TRKファイル経緯度、時間表示
key alt+v Return            # 経緯度、時間表示
shot listing.png
key alt+f Up Return         # 閉じる

view_item 10                # TRKファイル標高断面図表示
xdotool mousemove --window "$(xdotool getactivewindow)" 470 260
shot profile.png
key alt+f Up Return         # 閉じる

# The terrain window as the README's first command opens it: the sheet and the walk in both windows.
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
"$root/build/src/tozelka" --terrain-window 523960.mem hakone_walk.gpx >/dev/null 2>&1 &
program=$!
# Its title names the sheet once the terrain is shown (a search meets windows that come and go).
window=""
for _ in $(seq 100); do
    window="$(xdotool search --name "地形図表示 - 523960.mem" 2>/dev/null | head -n 1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
done
sleep 4
xdotool windowactivate --sync "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"
# 距離を測る (Ctrl+M), three points clicked on the map across the walk's climb.
key ctrl+m
for point in "30 20" "52 34" "40 52"; do
    set -- $point
    xdotool mousemove $((X + WIDTH * $1 / 100)) $((Y + HEIGHT * $2 / 100)) click 1
    sleep 0.5
done
xdotool mousemove $((X + WIDTH * 45 / 100)) $((Y + HEIGHT - 100))
sleep 0.5
xdotool mousemove_relative 2 0
shot terrain.png

# Fewer colours where the picture allows it keeps the files small.
for f in "$out"/*.png; do
    convert "$f" -colors 256 -strip "PNG8:$f"
done
ls -l "$out"

# --- Step: the panorama (展望図) of the real GSI file (tozelka-batch, no display needed) ---
# From the ridge at the sample mesh's northern edge, looking from south-east round to west: the
# summits the mesh holds (named by their heights) as the peaks to name, the seen one labelled, the
# hidden one listed. Writes docs/screenshots/panorama.png; the list is what the README shows.
bash "$root/scripts/build.sh" tozelka-batch
sight="$(mktemp -d)"
gsi="$root/samples/gsi/FG-GML-5238-74-00-DEM5A-20161001.xml"
"$root/build/src/tozelka-batch" summits "$gsi" --prominence 1 "$sight/peaks.csv"
"$root/build/src/tozelka-batch" panorama "$gsi" --at 35.25825,138.50983 --azimuth 120,300 \
    --degrees-per-pixel 0.1 --peaks "$sight/peaks.csv" "$out/panorama.png" --list "$sight/list.csv"
iconv -f CP932 -t UTF-8 "$sight/list.csv"
convert "$out/panorama.png" -colors 256 -strip "PNG8:$out/panorama.png"
rm -rf "$sight"
ls -l "$out/panorama.png"
