# bash completion for qzi18n: commands, their options, charset names after
# -f/-t (from `qzi18n -l`), directories after -d and --root, files elsewhere.

# Each name as listed and in capitals (iconv's spelling): any case is taken.
_qzi18n_charsets() {
    qzi18n -l 2>/dev/null | tr ' ' '\n' | awk '{ print; if (toupper($0) != $0) print toupper($0) }'
}

_qzi18n() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local commands="convert charsets uri currency detect registry languages sort fonts"
    local convert_opts="-f --from --from-code -t --to --to-code -o --output -d --directory --in-place -j --jobs
        -c --check --report -v --verbose --add-bom --remove-bom --html --ncr --from-html --strict --progress
        --chunk-size --help"

    case $prev in
        -f|--from|--from-code|-t|--to|--to-code)
            mapfile -t COMPREPLY < <(compgen -W "$(_qzi18n_charsets)" -- "$cur")
            return ;;
        -d|--directory|--root)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        -j|--jobs|--chunk-size|--format)
            return ;;
    esac

    local command="" sub="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -f|-t|--from|--to|--from-code|--to-code) command=convert; break ;;
            -*) ;;
            *) command=${words[i]}; sub=${words[i+1]}; [[ $((i + 1)) -lt $cword ]] || sub=""; break ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "-f -t -l --list -V --version -h --help" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi

    local words_for=""
    case $command in
        convert) words_for=$convert_opts ;;
        charsets) words_for="-l --list --help" ;;
        uri) [[ -z $sub ]] && words_for="encode decode" ;;
        registry)
            if [[ -z $sub ]]; then words_for="get set list delete import export"
            else words_for="--user --machine --format --help"; fi ;;
        languages)
            if [[ -z $sub || $sub == -* ]]; then words_for="set-ui set-doc pick --root --help"
            else words_for="--root --help"; fi ;;
        sort) words_for="--ui --root --help" ;;
        fonts) words_for="--root --help" ;;
        *) words_for="--help" ;;
    esac
    if [[ $cur == -* || ( $command != convert && $command != sort && $command != detect ) ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$words_for" -- "$cur")
    fi
    if [[ ${#COMPREPLY[@]} -eq 0 && $cur != -* ]]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -o filenames -F _qzi18n qzi18n
