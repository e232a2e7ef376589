# bash completion for mvtool.  The subcommands and their options are read
# from the tool's own --help, so that new subcommands complete with no edit
# here; the boards offered after -d are those "mvtool list --json" shows,
# in its order, so that an index offered is the index the tool takes.

# The subcommand names of "TOOL --help" (its "Subcommands:" section).
_mvtool_subcommands()
{
    "$1" --help 2>/dev/null |
        awk '/^Subcommands:/ { inside = 1; next } inside && /^[^ ]/ { exit }
             inside && /^  [a-z]/ { print $1 }'
}

# The options of "TOOL [SUBCOMMAND] --help": "-o,--output TEXT" gives -o and
# --output.  With "values", only the options that take a value (a TYPE
# follows their names).
_mvtool_options()
{
    local only=
    [[ $1 == values ]] && only=1 && shift
    "$@" --help 2>/dev/null |
        awk -v only="$only" '/^Options:/ { inside = 1; next } inside && /^[^ ]/ { inside = 0 }
             inside && /^  -/ && (!only || $2 ~ /^[A-Z]+(:|$)/) {
                 n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}

# The word as the shell will read it: quotes and backslashes removed, nothing
# expanded (no eval: the line is the user's text).
_mvtool_dequote()
{
    local word=$1 plain='' quote='' c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote= || plain+=$c
        elif [[ $c == '\' ]]; then
            ((i++))
            plain+=${word:i:1}
        elif [[ $c == "'" || $c == '"' ]] && [[ -z $quote || $quote == "$c" ]]; then
            [[ $quote == "$c" ]] && quote= || quote=$c
        else
            plain+=$c
        fi
    done
    printf '%s' "$plain"
}

# File names for the word being completed: readline quotes them and ends a
# directory with "/" instead of a space.
_mvtool_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$(_mvtool_dequote "$1")")
}

# The boards "-d" can name, with the --vid and --pid of the line: their
# indices, and serial=TEXT for those with a serial.
_mvtool_boards()
{
    local tool=$1 ids=() i
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        [[ ${COMP_WORDS[i]} == --vid || ${COMP_WORDS[i]} == --pid ]] && ids+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}")
    done
    "$tool" -q "${ids[@]}" list --json 2>/dev/null |
        grep -oE '"(index":[0-9]+|serial":"[^"]+")' | sed -E 's/^"index"://; s/^"serial":"(.*)"$/serial=\1/'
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
            local boards
            boards=$(_mvtool_boards "$tool")
            if [[ $typed == serial=* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(sed -n 's/^serial=//p' <<< "$boards")" -- "${typed#serial=}")
            else
                mapfile -t COMPREPLY < <(compgen -W "$boards" -- "$typed")
            fi
            return ;;
    esac
    case $prev in
        -o | --output | -i | --input)
            _mvtool_files "$cur"
            return ;;
    esac
    local option
    for option in $(_mvtool_options values "$tool" $subcommand); do
        [[ $prev == "$option" ]] && return
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_mvtool_options "$tool" $subcommand)" -- "$cur")
    elif [[ -z $subcommand ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    elif [[ $subcommand == help ]]; then
        [[ $prev == help ]] && mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    else
        # The subcommands whose arguments are files: designs and images.
        case $subcommand in
            program | compress-design | load-fw | make-fw-image | replay-check) _mvtool_files "$cur" ;;
        esac
    fi
}

complete -F _mvtool mvtool
