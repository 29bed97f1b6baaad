/*
 * Holds the text of --help as one constant, with no code that runs. The marker @PORT@ stands in it
 * three times, once in the example and twice in the closing paragraph on attached values, so
 * whoever prints the text has to replace each of them, not just the first. The usage line is not
 * part of it and has to be printed before it.
 */
#include "cli/help_text.h"

namespace vantorelle::cli {

// A raw string: line breaks and spaces reach the terminal as they stand here, backslashes would
// need no escape, and a closing parenthesis directly followed by a double quote would end the text
// early. The header's extern declaration must be included above, because a const at namespace
// scope is otherwise local to its source file and the linker would not find it. The text restates
// rules that code enforces elsewhere: the options it calls free for run are absent from TakeJob's
// list of fixed ones, and the default 1 of --serial-start and --serial-step is what TakeJob
// compares with. Change both together.
const char* const kHelp = R"(Reads, programs, verifies, erases and locks MCS-51 chips through the
Vantorelle programmer board.
Example: vantorelle-cli -p @PORT@ -d AT89C2051 read out.hex

Commands
  devices             the chips: name, signature, flash, lock modes, package
  ports               the system's serial ports, USB adapters marked
  read OUT            read the chip into OUT
  program IN          check the signature, program IN, verify, lock (-l)
  verify IN           compare the chip with IN
  blank | id          blank check | print the chip's signature
  erase               check the signature, then erase
  lock                write the lock bits of -l
  version             the board's firmware version (needs -d)
  diff IN             show the ranges where the chip differs from IN (--max N)
  convert IN OUT      convert an image; with -d the chip's image, without it
                      the loaded data alone (HEX and S-record gaps stay gaps,
                      a binary OUT fills them with 0xFF from address 0)
  checksum IN         the checksum of IN's chip image (--crc: 32-bit CRC)
  IN and OUT may be "-": standard input or output.

Chip and port
  -p, --port PORT     COM1..COM4 (or 1..4), a device path or a name under /dev;
                      several -p run program, verify, blank, erase, id, lock
                      and version on every board at once
  -d, --device NAME   a chip of `devices`, or auto: each board's signature
  -l, --lock MODE     lock mode 0..3 for program and lock (no 3 on 20-pin chips)
      --timeout MS    wait for each answer of the board, 1..60000 (default 50)

Operations
  -e, --erase         program: erase the chip first
  -F, --force         program, erase: skip the signature check
  -s, --ignore-size   use the chip's part of an image that is larger
  -n, --dry-run       program, erase, lock: check everything, write nothing
  -i, --input-format FMT  auto | bin | hex | srec | eep (default: by extension)
  -f, --format FMT    bin | hex | srec | rom | eep for OUT (default: extension)

Production
      --repeat        after each chip, ask for the next (q to stop)
      --serial ADDR,SIZE[,le|be|ascii|bcd]  write a serial number per chip
      --serial-start N  the first serial number (default 1)
      --serial-file FILE  keep the next serial number in FILE between runs
      --serial-step N  the step from one serial number to the next (default 1)
      --log FILE      append a CSV row per chip and board
      --station NAME, --operator NAME, --lot NAME  written into every log row
                      and JSON result

Jobs (the engineer fixes a run; the operator only starts it)
  job new IMAGE [JOB] a job file from -d, -l, -e, -F, --serial..., --series
                      NAME, --log, --require-db (runs only on the line's
                      database) (to standard output without JOB)
      --quantity N    the job allows N good chips, over its serial file or
                      the line's database
      --expires TIME  stations refuse the job from TIME on (2030-12-31T18:00Z)
  job show JOB        the job, its hash, whether its image and signature hold
  job keygen NAME     an Ed25519 key pair: NAME.key (secret), NAME.pub
  job sign JOB        sign the job with --key NAME.key (after another signer:
                      both signatures stay)
  run JOB             program as the job fixes it (-p, --repeat, --station,
                      --operator, --lot stay free)
      --trust KEY     run and show refuse a job not signed by KEY (NAME.pub),
                      or not released as the trust policy file KEY asks
      --station-key KEY  sign a checkpoint of the station's chain with KEY
                      (NAME.key) every --checkpoint-every N chips (100) and
                      at the end

  --db URL            keep the serial series and the log in the line's
                      PostgreSQL database (or VANTORELLE_DB, or libpq's
                      environment with --db ''); needs --station; never a
                      password in URL
  db setup            create or migrate the line's schema (its owner)
  db station add NAME ROLE [SOCKETS]  the login ROLE is station NAME, with
                      SOCKETS boards (default 1) (the owner)
  db series add [JOB] the series of JOB's serial rule, or of --series and
                      --serial... (the owner)

Reports
  report LOG...       chips good and failed, yield, failures by cause, serial
                      ranges of a --log, or with --db of the line (--lot,
                      --station, --operator, --since TIME, --until TIME: a
                      date or an RFC 3339 time; --csv or --json); exit 1 when
                      a serial number is on two good chips
  report --verify LOG...  every station's chain of rows in each log (or --db):
                      exit 1 naming the first row changed, removed or
                      inserted; --station-pub NAME=KEY checks NAME's
                      checkpoints
  report --serial N LOG...  the chip with serial number N: its rows, job,
                      signers, checks and chain, as JSON
  report --html FILE LOG...  a page of charts and tables to look at
      --trace FILE    write every byte on the wire to FILE

Output
  -q, --quiet         print nothing on standard error for a chip that succeeds
  -v, --verbose       also the port's device and each operation's time
      --json          print each result as a JSON object on standard output
  -h, --help          this text
  -V, --version       the version

Options may come anywhere before "--", with values attached (-p@PORT@,
--port=@PORT@) and flags bundled (-eF). Exit status: 0 success, 1 failure,
2 usage error, 128+N when stopped by signal N. More: man vantorelle-cli.
)";

}  // namespace vantorelle::cli
