# What the toolkit's bash completions share; the install appends it to each
# program's completion file, so that each file stands on its own as
# bash-completion loads it.

# _zl_files PATTERN...: the files matching any of the patterns, and folders.
_zl_files() {
    local cur=${COMP_WORDS[COMP_CWORD]} pattern
    COMPREPLY=($(compgen -d -- "$cur"))
    for pattern in "$@"; do
        COMPREPLY+=($(compgen -f -X "!$pattern" -- "$cur"))
    done
}

# _zl_operands AT TAKES_VALUE: how many operands (words not options or option
# values) lie between the command at COMP_WORDS[AT] and the word being
# completed; TAKES_VALUE lists the options followed by a value.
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

# _zl_command COMMANDS: the index in COMP_WORDS of a tool's command (its first
# word that is not an option), in `at`; 0 when the word being completed is
# the command, which is then completed from COMMANDS, --help and --version.
_zl_command() {
    local i
    at=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} != -* ]] && { at=$i; return; }
    done
    COMPREPLY=($(compgen -W "$1 --help --version" -- "${COMP_WORDS[COMP_CWORD]}"))
}

# _zl_container_tool CONTAINER VALUE: completes the command line of a tool
# whose commands work on the files that match the pattern CONTAINER (grptool,
# sndtool). The caller's locals give what differs: `extract_options` and
# `pack_options`, the options of those commands; `extract_values` and
# `pack_values`, those of them that take a value; `inputs`, the patterns of
# pack's inputs. VALUE PREV completes the value of the option PREV, and fails
# when PREV is not one it knows.
_zl_container_tool() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list extract check pack repair help" at
    _zl_command "$commands"
    ((at == 0)) && return
    local command=${COMP_WORDS[at]}
    if [[ $prev == -o ]]; then
        if [[ $command == extract ]]; then COMPREPLY=($(compgen -d -- "$cur")); else _zl_files "$1"; fi
        return
    fi
    "$2" "$prev" && return
    local options
    case $command in
        list | check) options="--help" ;;
        extract) options=$extract_options ;;
        pack) options=$pack_options ;;
        repair) options="-o --force --help" ;;
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")); return ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == pack ]] && (($(_zl_operands "$at" "$pack_values") > 0)); then
        _zl_files "${inputs[@]}"
    elif [[ $command == extract ]] && (($(_zl_operands "$at" "$extract_values") > 0)); then
        COMPREPLY=()  # entry or image indices
    else
        _zl_files "$1"
    fi
}
