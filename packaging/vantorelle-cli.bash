# bash completion for vantorelle-cli
_vantorelle_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -d | --device)
      local devices
      devices=$(vantorelle-cli devices 2>/dev/null | awk 'NR > 1 && !/disabled/ { print $1 }')
      COMPREPLY=($(compgen -W "$devices" -- "$cur"))
      return ;;
    -p | --port)
      COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4" -- "$cur") $(compgen -f -- "${cur:-/dev/tty}"))
      return ;;
    -l | --lock)
      COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur"))
      return ;;
    -f | --format)
      COMPREPLY=($(compgen -W "bin hex srec rom eep" -- "$cur"))
      return ;;
    -i | --input-format)
      COMPREPLY=($(compgen -W "auto bin hex srec eep" -- "$cur"))
      return ;;
    --log)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --timeout)
      COMPREPLY=($(compgen -W "50 200 500 1000" -- "$cur"))
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-p --port -d --device -l --lock -e --erase -F --force -s --ignore-size
      -i --input-format -f --format --timeout --repeat --log -q --quiet --crc -h --help -V --version" -- "$cur"))
    return
  fi
  local i command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -p | --port | -d | --device | -l | --lock | -f | --format | -i | --input-format | --log | --timeout) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "devices read program verify blank erase id lock version convert checksum" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _vantorelle_cli vantorelle-cli
