# bash completion for grptool: the commands, each command's options and their
# values, and for operands the files of the kind the command takes (group
# files, or pictures after the output of pack), with folders to go into.
# The helpers _zl_* are in common.bash, which the install appends.

_zl_grptool_value() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    case $1 in
        --format) COMPREPLY=($(compgen -W "png pcx" -- "$cur")) ;;
        --key) COMPREPLY=($(compgen -W "0 255" -- "$cur")) ;;
        *) return 1 ;;
    esac
    return 0  # compgen fails when nothing matches: the value is completed all the same
}

_zl_grptool() {
    local extract_options="-o --format --force --help" extract_values="-o --format"
    local pack_options="--remap --key --force --help" pack_values="--key"
    local inputs=('*.[pP][nN][gG]' '*.[pP][cC][xX]')
    _zl_container_tool '*.[gG][rR][pP]' _zl_grptool_value
}
complete -o filenames -F _zl_grptool grptool
