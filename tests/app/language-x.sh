#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# language-x.sh VELLORA: the built program speaks the language of the desktop it is started in, read from the
# environment as gettext reads it (LC_ALL, then LC_MESSAGES, then LANG, with LANGUAGE's list of choices), whether
# or not the system has that locale generated. In a real X server that the script starts itself: Ctrl+Del over a
# catalogue of one book asks to remove all books in a box whose caption is the language's, and in Russian the
# menus open by their Russian access keys.
set -euo pipefail
x_first_display=180
x_fail_shows_stderr=1
source "$(dirname "$0")/x-session.sh"

# The window of pid captioned title, once it is shown (seconds at most). xdotool's own --name matches the
# WM_NAME property, where Qt leaves a caption beyond Latin-1 garbled; getwindowname reads _NET_WM_NAME.
titled() {
    local tries=0 window
    while ((tries < $3 * 10)); do
        for window in $(xdotool search --all --onlyvisible --pid "$1" --name '.*' 2>/dev/null); do
            if [[ $(xdotool getwindowname "$window" 2>/dev/null) == "$2" ]]; then
                echo "$window"
                return 0
            fi
        done
        tries=$((tries + 1))
        sleep 0.1
    done
    return 1
}

# name | environment | the confirmation box's caption
cases=(
    "russian|LANG=ru_RU.UTF-8|Подтверждение"
    "russian messages|LANG=C.UTF-8 LC_MESSAGES=ru_RU.UTF-8|Подтверждение"
    "LC_ALL over LANG|LANG=ru_RU.UTF-8 LC_ALL=C.UTF-8|Confirm"
    "english first among the choices|LANG=ru_RU.UTF-8 LANGUAGE=en:ru|Confirm"
    "russian after a language without a translation|LANG=en_US.UTF-8 LANGUAGE=de:ru|Подтверждение"
    "german|LANG=de_DE.UTF-8|Confirm"
    "russian after a choice that is no language|LANG=ru_RU.UTF-8 LANGUAGE=xx:ru|Подтверждение"
    "C ignores LANGUAGE|LANG=C LANGUAGE=ru|Confirm"
)

number=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name environment caption <<<"$entry"
    echo "== $name ($environment): \"$caption\""
    number=$((number + 1))
    dir=$work/$number
    mkdir -p "$dir"
    printf 'Author\r\n\tTitle\r\n' >"$dir/Vellora.dat"
    cp "$vellora" "$dir/vellora"
    # Only what the case names: the session's own locale variables stay out.
    # shellcheck disable=SC2086
    LC_ALL= LC_MESSAGES= LANGUAGE= env $environment bash -c 'cd / && exec "$0" 2>>"$1"' "$dir/vellora" \
        "$dir/stderr" &
    pid=$!
    started+=("$pid")
    id=$(named "$pid" Vellora) || true
    if [[ -z $id ]]; then
        fail "$name: no window"
        continue
    fi
    xdotool windowfocus --sync "$id"
    xdotool key ctrl+Delete
    if box=$(titled "$pid" "$caption" 10); then
        xdotool windowfocus --sync "$box"
        # No: the catalogue keeps its book.
        xdotool key Escape
    else
        fail "$name: no box captioned \"$caption\""
    fi
    if [[ $caption == Подтверждение ]]; then
        # Alt+Д opens "Добавить", and П its "Добавить папку".
        for _ in $(seq 1 20); do
            xdotool windowfocus --sync "$id"
            xdotool key alt+Cyrillic_de Cyrillic_pe
            titled "$pid" 'Добавление папки' 5 >/dev/null && break
            xdotool key Escape
        done
        if dialog=$(titled "$pid" 'Добавление папки' 1); then
            xdotool windowfocus --sync "$dialog"
            xdotool key Escape
        else
            fail "$name: Alt+Д, П opened no \"Добавление папки\""
        fi
    fi
    kill -TERM "$pid"
    ended "$pid"
    ((status == 0)) || fail "$name: ended with $status"
    cmp -s "$dir/Vellora.dat" <(printf 'Author\r\n\tTitle\r\n') || fail "$name: the catalogue changed"
done

((failures == 0)) || exit 1
echo "every language as the environment asked"
