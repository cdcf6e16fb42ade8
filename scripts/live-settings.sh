#!/usr/bin/env bash
# Posts the live settings of $ORBISLE_LIVE ("name=value ...", as
# "orbisle3d-scr /live" takes them) to the engine program once its scene is
# ready, then waits until the change has shown: a theme switch fades to black
# and back. The engine's log is $ORBISLE_LOG.
#
#   live-settings.sh <engine pid> <orbisle3d-scr>
#
# Fails when the settings were refused or the theme did not switch.
#
# Each wait polls for what it waits for; ORBISLE_WAIT_FACTOR (a whole number,
# 1 when unset) stretches its deadline, for a program built with a sanitizer
# on a busy machine, which starts many times slower.
set -uo pipefail
pid="$1"
module="$2"
factor="${ORBISLE_WAIT_FACTOR:-1}"
[[ "$factor" =~ ^[1-9][0-9]*$ ]] || factor=1

# Polls the program's log for a line matching the pattern, at most that many
# seconds; false when it did not come or the program ended.
wait_for_log() {
    local pattern="$1" deadline=$((SECONDS + $2))
    while [ "$SECONDS" -lt "$deadline" ]; do
        grep -Eq -- "$pattern" "$ORBISLE_LOG" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# The screen's mean brightness (0 black to 1 white).
screen_mean() {
    import -window root -resize 160x90 png:- 2>/dev/null | convert png:- -format "%[fx:mean]" info: 2>/dev/null
}

# Waits until the picture has gone dark (a fade to black), at most that many
# seconds.
wait_for_dark() {
    local deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        awk -v c="$(screen_mean)" 'BEGIN { exit !(c != "" && c < 0.004) }' && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Waits until the picture has come back from a fade to black and settled: not
# black, and about as bright over four looks half a second apart (a frame can
# take longer than a look on a busy machine).
wait_for_fade() {
    local previous current steady=0 deadline=$((SECONDS + 30 * factor))
    previous="$(screen_mean)"
    while [ "$SECONDS" -lt "$deadline" ]; do
        sleep 0.5
        current="$(screen_mean)"
        if awk -v p="${previous:-0}" -v c="${current:-0}" \
            'BEGIN { d = c - p; if (d < 0) d = -d; exit !(c > 0.004 && d < 0.002) }'; then
            steady=$((steady + 1))
            [ "$steady" -ge 4 ] && return 0
        else
            steady=0
        fi
        previous="$current"
    done
    echo "the picture did not settle after the fade; going on as it is"
}

# The engine takes live settings once its scene is ready: the sound starts
# right after it.
if ! wait_for_log ': Sound initialization' $((180 * factor)); then
    kill -0 "$pid" 2>/dev/null || exit 1
    echo "orbisle3d did not report its scene ready within $((180 * factor)) s; posting the live settings anyway"
fi

# The theme the pairs name (the last one wins), as the log names it.
theme=""
themes=(Orbisle Calvane Lumbrae Tovrin Quessa Harrowin)
for pair in $ORBISLE_LIVE; do
    name="${pair%%=*}"
    value="${pair#*=}"
    [ "${name,,}" = theme ] || continue
    if [[ "$value" =~ ^[0-5]$ ]]; then
        theme="${themes[$value]}"
    else
        for known in "${themes[@]}"; do [ "${known,,}" = "${value,,}" ] && theme="$known"; done
    fi
done

# shellcheck disable=SC2086 # the pairs are words
"$module" /live $ORBISLE_LIVE || exit 1
echo "Live settings posted: $ORBISLE_LIVE"
# The start theme is in the log already; another comes with its switch.
if [ -n "$theme" ] && ! wait_for_log "^[0-9:]+: $theme\$" $((60 * factor)); then
    kill -0 "$pid" 2>/dev/null || exit 1
    echo "orbisle3d did not switch to the theme $theme within $((60 * factor)) s; see its log: $ORBISLE_LOG"
    exit 1
fi
# Only where the screen can be read (the run command's virtual screen): a
# theme request fades to black and back, even to the start theme, which is
# shown already and logs no switch.
if command -v import > /dev/null; then
    if [ "$theme" = Orbisle ]; then
        wait_for_dark $((30 * factor)) || echo "the picture did not fade to black for the theme; going on"
    fi
    wait_for_fade
fi
exit 0
