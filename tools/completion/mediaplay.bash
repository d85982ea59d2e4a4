# bash completion for mediaplay: its options and their values, then a group
# file and a sound bank; --music takes a song.
# The helpers _zl_* are in common.bash, which the install appends.

_zl_mediaplay() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
        --headless | --fonts) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --display | --audio) COMPREPLY=($(compgen -W "sdl record none" -- "$cur")); return ;;
        --caption) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
        --music) _zl_files '*.[iI][mM][fF]' '*.[wW][lL][fF]' '*.[dD][rR][oO]' '*.[rR][aA][dD]' '*.[mM][iI][dD]'; return ;;
        --opl-log) _zl_files '*.[dD][rR][oO]'; return ;;
        --scale | --hold | --latency) COMPREPLY=(); return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--headless --scale --display --audio --hold --latency --caption --fonts --music --opl-log --help --version" -- "$cur"))
        return
    fi
    local i n=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --headless | --fonts | --display | --audio | --scale | --hold | --latency | --caption | --music | --opl-log) ((i++)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done
    if ((n == 0)); then _zl_files '*.[gG][rR][pP]'; elif ((n == 1)); then _zl_files '*.[sS][nN][dD]'; else COMPREPLY=(); fi
}
complete -o filenames -F _zl_mediaplay mediaplay
