# bash completion for mvtool.  The subcommands and their options are read
# from the tool's own --help, so that new subcommands complete with no edit
# here; the serials of present boards come from sysfs, read without opening
# a board.

# The subcommand names of "TOOL --help" (its "Subcommands:" section).
_mvtool_subcommands()
{
    "$1" --help 2>/dev/null |
        awk '/^Subcommands:/ { inside = 1; next } inside && /^[^ ]/ { exit }
             inside && /^  [a-z]/ { print $1 }'
}

# The options of "TOOL [SUBCOMMAND] --help": "-o,--output TEXT" gives -o and --output.
_mvtool_options()
{
    "$@" --help 2>/dev/null |
        awk '/^Options:/ { inside = 1; next } inside && /^[^ ]/ { inside = 0 }
             inside && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

# The USB id given to --vid or --pid on the line (as sysfs spells it), else the default.
_mvtool_id()
{
    local option=$1 default=$2 i value=
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        [[ ${COMP_WORDS[i]} == "$option" ]] && value=${COMP_WORDS[i + 1]}
    done
    if [[ $value =~ ^(0[xX][0-9a-fA-F]+|[0-9]+)$ ]]; then
        printf '%04x' "$((value))"
    else
        printf '%s' "$default"
    fi
}

# The serial of every board on the bus with the ids of the line.
_mvtool_serials()
{
    local vid pid device serial
    vid=$(_mvtool_id --vid 04b4)
    pid=$(_mvtool_id --pid 00f1)
    for device in /sys/bus/usb/devices/*; do
        [[ $(<"$device/idVendor") == "$vid" && $(<"$device/idProduct") == "$pid" ]] || continue
        serial=$(<"$device/serial") && [[ -n $serial ]] && printf '%s\n' "$serial"
    done 2>/dev/null
}

_mvtool()
{
    local tool=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local subcommands subcommand= word i
    subcommands=$(_mvtool_subcommands "$tool")
    for ((i = 1; i < COMP_CWORD; i++)); do
        for word in $subcommands; do
            [[ ${COMP_WORDS[i]} == "$word" ]] && subcommand=$word && break 2
        done
    done

    # The value of -d, as typed: bash splits "serial=MV1" at "=" into words of
    # their own and completes only the part after the "=".
    local line=${COMP_LINE:0:COMP_POINT} typed before
    typed=${line##*[[:space:]]}
    before=${line%"$typed"}
    before=${before%"${before##*[![:space:]]}"}
    COMPREPLY=()
    case ${before##*[[:space:]]} in
        -d | --device)
            if [[ $typed == serial=* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(_mvtool_serials)" -- "${typed#serial=}")
            else
                mapfile -t COMPREPLY < <(compgen -W "$(_mvtool_serials | sed 's/^/serial=/')" -- "$typed")
            fi
            return ;;
    esac
    case $prev in
        --vid | --pid | --timeout)
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_mvtool_options "$tool" $subcommand)" -- "$cur")
    elif [[ -z $subcommand ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    else
        # Arguments of subcommands are numbers or files (designs, images, data).
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _mvtool mvtool
