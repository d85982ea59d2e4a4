# bash completion for sndtool: the commands, each command's options and their
# values, and for operands sound banks, or sound files after the output of
# pack, with folders to go into.
# The helpers _zl_* are in common.bash, which the install appends.

_zl_sndtool_value() {
    case $1 in
        --rate) COMPREPLY=($(compgen -W "11025 22050 44100" -- "${COMP_WORDS[COMP_CWORD]}")) ;;
        *) return 1 ;;
    esac
    return 0  # compgen fails when nothing matches: the value is completed all the same
}

_zl_sndtool() {
    local extract_options="-o --force --help" extract_values="-o"
    local pack_options="--rate --force --help" pack_values="--rate"
    local inputs=('*.[vV][oO][cC]' '*.[wW][aA][vV]' '*.[fF][lL][aA][cC]' '*.[oO][gG][gG]' '*.[aA][iI][fF]*' '*.[aA][uU]')
    _zl_container_tool '*.[sS][nN][dD]' _zl_sndtool_value
}
complete -o filenames -F _zl_sndtool sndtool
