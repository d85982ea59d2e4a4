# bash completion for sndtool: the commands, each command's options and their
# values, and for operands sound banks, or sound files after the output of
# pack, with folders to go into.

_zl_files() {
    local cur=${COMP_WORDS[COMP_CWORD]} pattern
    COMPREPLY=($(compgen -d -- "$cur"))
    for pattern in "$@"; do
        COMPREPLY+=($(compgen -f -X "!$pattern" -- "$cur"))
    done
}

_zl_operands() {
    local i n=0 takes_value=" $2 "
    for ((i = $1 + 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -*) [[ $takes_value == *" ${COMP_WORDS[i]} "* ]] && ((i++)) ;;
            *) ((n++)) ;;
        esac
    done
    echo $n
}

_zl_sndtool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list extract check pack repair help" at=0 i
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} != -* ]] && { at=$i; break; }
    done
    if ((at == 0)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[at]}
    case $prev in
        -o) if [[ $command == extract ]]; then COMPREPLY=($(compgen -d -- "$cur")); else _zl_files '*.[sS][nN][dD]'; fi
            return ;;
        --rate) COMPREPLY=($(compgen -W "11025 22050 44100" -- "$cur")); return ;;
    esac
    local options
    case $command in
        list | check) options="--help" ;;
        extract) options="-o --force --help" ;;
        pack) options="--rate --force --help" ;;
        repair) options="-o --force --help" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == pack ]] && (($(_zl_operands "$at" "--rate") > 0)); then
        _zl_files '*.[vV][oO][cC]' '*.[wW][aA][vV]' '*.[fF][lL][aA][cC]' '*.[oO][gG][gG]' '*.[aA][iI][fF]*' '*.[aA][uU]'
    elif [[ $command == extract ]] && (($(_zl_operands "$at" "-o") > 0)); then
        COMPREPLY=()  # entry indices
    else
        _zl_files '*.[sS][nN][dD]'
    fi
}
complete -o filenames -F _zl_sndtool sndtool
