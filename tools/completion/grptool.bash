# bash completion for grptool: the commands, each command's options and their
# values, and for operands the files of the kind the command takes (group
# files, or pictures after the output of pack), with folders to go into.

# _zl_files PATTERN...: the files matching any of the patterns, and folders.
_zl_files() {
    local cur=${COMP_WORDS[COMP_CWORD]} pattern
    COMPREPLY=($(compgen -d -- "$cur"))
    for pattern in "$@"; do
        COMPREPLY+=($(compgen -f -X "!$pattern" -- "$cur"))
    done
}

# _zl_operands: how many operands (words not options or option values) lie
# between the command at COMP_WORDS[$1] and the word being completed.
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

_zl_grptool() {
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
        -o) if [[ $command == extract ]]; then COMPREPLY=($(compgen -d -- "$cur")); else _zl_files '*.[gG][rR][pP]'; fi
            return ;;
        --format) COMPREPLY=($(compgen -W "png pcx" -- "$cur")); return ;;
        --key) COMPREPLY=($(compgen -W "0 255" -- "$cur")); return ;;
    esac
    local options
    case $command in
        list | check) options="--help" ;;
        extract) options="-o --format --force --help" ;;
        pack) options="--remap --key --force --help" ;;
        repair) options="-o --force --help" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == pack ]] && (($(_zl_operands "$at" "--key") > 0)); then
        _zl_files '*.[pP][nN][gG]' '*.[pP][cC][xX]'
    elif [[ $command == extract ]] && (($(_zl_operands "$at" "-o --format") > 0)); then
        COMPREPLY=()  # image indices
    else
        _zl_files '*.[gG][rR][pP]'
    fi
}
complete -o filenames -F _zl_grptool grptool
