# bash completion for vantorelle-cli
_vantorelle_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -d | --device)
      # Names are case-insensitive: at89c2<TAB> finds AT89C2051.
      local device
      COMPREPLY=()
      for device in auto $(vantorelle-cli devices 2>/dev/null | awk 'NR > 1 && !/disabled/ { print $1 }'); do
        [[ ${device,,} == "${cur,,}"* ]] && COMPREPLY+=("$device")
      done
      return ;;
    -p | --port)
      # The serial ports only: COM1..COM4, the on-board and USB adapters, and their stable names.
      local port ports=(COM1 COM2 COM3 COM4)
      for port in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [ -e "$port" ] && ports+=("$port")
      done
      COMPREPLY=()
      for port in "${ports[@]}"; do
        [[ ${port,,} == "${cur,,}"* ]] && COMPREPLY+=("$port")
      done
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
    --log | --trace | --trust | --key | --station-key | --html)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --timeout)
      COMPREPLY=($(compgen -W "50 200 500 1000" -- "$cur"))
      return ;;
    --serial)
      COMPREPLY=($(compgen -W "0x7FC,4 0x7FC,4,be 0x7F8,8,ascii 0x7FC,4,bcd" -- "$cur"))
      return ;;
    --serial-file)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --serial-start | --serial-step | --max | --series | --station | --operator | --lot | --since | --until | --db | --quantity | --expires | --checkpoint-every | --station-pub)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-p --port -d --device -l --lock -e --erase -F --force -s --ignore-size
      -i --input-format -f --format --timeout --repeat --log --trace --serial --serial-start --serial-file
      --serial-step --series --station --operator --lot --trust --key --since --until --csv --verify --db
      --html --quantity --expires --station-key --checkpoint-every --station-pub
      -n --dry-run --max -q --quiet -v --verbose --json --crc -h --help -V --version" -- "$cur"))
    return
  fi
  local i command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -p | --port | -d | --device | -l | --lock | -f | --format | -i | --input-format | --log | --trace | --timeout | --serial | --serial-start | --serial-file | --serial-step | --series | --station | --operator | --lot | --trust | --key | --since | --until | --db | --max | --html | --quantity | --expires | --station-key | --checkpoint-every | --station-pub) ((i++)) ;;
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "devices ports read program verify blank erase id lock version convert checksum diff job run report db" -- "$cur"))
  elif [ "$command" = job ] && [ "$i" -eq $((COMP_CWORD - 1)) ]; then
    COMPREPLY=($(compgen -W "new show sign keygen" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -o filenames -F _vantorelle_cli vantorelle-cli
