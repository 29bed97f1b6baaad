// The command line's options: how each is taken, and the commands it belongs to.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorelle::cli {
namespace {

// What one parse leaves behind. An empty exit means that the words passed the parse and, where it
// ran, the command check; otherwise it is the exit code that one of them returned.
struct Parsed {
  std::optional<int> exit;
  Options options;
  std::string error;  // the first line on standard error
};

// Runs the parse, then the check of options against the command, which is the first argument left
// over. The words are taken by value because the program's name goes in front of them and argv
// needs pointers to writable characters.
Parsed Parse(std::vector<std::string> words, bool checkCommand = true) {
  words.insert(words.begin(), "vantorelle-cli");
  // The pointers lead into the strings of words, so they are taken after the insert, and words
  // must stay unchanged while argv is in use. The closing null is not counted in argc, as for
  // main.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Parsed p;
  // gtest allows one capture of standard error at a time, so it has to be ended before Parse
  // returns.
  testing::internal::CaptureStderr();
  p.exit = ParseOptions(static_cast<int>(words.size()), argv.data(), p.options);
  // Words that the parse itself refused keep that exit code and message.
  if (!p.exit && checkCommand && !p.options.args.empty())
    p.exit = RefuseMisplacedOptions(p.options, p.options.args.front());
  const std::string err = testing::internal::GetCapturedStderr();
  // Without a line break find gives npos, and substr then takes the whole text, which may be
  // empty.
  p.error = err.substr(0, err.find('\n'));
  return p;
}

// One command line mixes the forms: a value attached, after "=" or as the next word, a cluster of
// short options, and a long name cut short (--ti). The cluster -eFsn alone accounts for erase,
// force, ignoreSize and dryRun.
TEST(Options, EachIsTakenAsWrittenInEveryForm) {
  const Parsed p = Parse({"-p/dev/ttyUSB0", "--port=COM2", "-eFsn", "-vv", "-l", "2", "--ti=80",
                          "--serial", "0x10,4,be", "--serial-start", "7", "--station", "s1",
                          "--json", "program", "-", "--", "-q"});
  ASSERT_FALSE(p.exit) << p.error;
  const Options& o = p.options;
  // A repeated port option adds to the list, in the order given.
  EXPECT_EQ(o.ports, (std::vector<std::string>{"/dev/ttyUSB0", "COM2"}));
  EXPECT_TRUE(o.erase && o.force && o.ignoreSize && o.dryRun && o.json);
  EXPECT_FALSE(o.quiet);  // after "--" it is an argument
  EXPECT_EQ(o.verbose, 2);
  EXPECT_EQ(o.lockMode, 2);
  EXPECT_EQ(o.timeoutMs, 80);
  // An assertion and not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(o.serial);
  EXPECT_EQ(o.serial->address, 0x10u);
  EXPECT_EQ(o.serialStart, 7u);
  EXPECT_EQ(o.station, "s1");
  // A lone "-" is an ordinary argument, while the "--" that ends the options is dropped.
  EXPECT_EQ(o.args, (std::vector<std::string>{"program", "-", "-q"}));
}

// A value an option does not take, an option that is not one, or one given to a command it does
// not belong to: a usage error, with the program's own words.
TEST(Options, WrongOnesAreUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    const char* error;
  };
  // What counts as a good --serial depends on the command: program wants a field such as 0x10,4
  // and refuses 500, report wants a number such as 500 and refuses 0x10,4. --ver fits three long
  // names and is refused, where --ti above is taken.
  const Case cases[] = {
      {{"-l", "4", "lock"}, "vantorelle-cli: --lock takes 0..3"},
      {{"--timeout", "0", "id"}, "vantorelle-cli: --timeout takes 1..60000 (milliseconds)"},
      {{"-i", "elf", "verify", "a"}, "vantorelle-cli: unknown input format elf"},
      {{"--serial", "x", "program", "a"},
       "vantorelle-cli: --serial takes ADDR,SIZE[,le|be|ascii|bcd]"},
      {{"--serial-step", "0", "program", "a"},
       "vantorelle-cli: --serial-step takes a number, 1 or more"},
      {{"--max", "0", "diff", "a"}, "vantorelle-cli: --max takes a number of lines, 1 or more"},
      {{"--bogus", "id"}, "vantorelle-cli: unknown option --bogus"},
      {{"--ver", "id"},
       "vantorelle-cli: option --ver is ambiguous: it may be --verify, --verbose or --version"},
      {{"id", "-p"}, "vantorelle-cli: option -p needs a value"},
      {{"--crc", "verify", "a"}, "vantorelle-cli: --crc belongs to checksum"},
      {{"--repeat", "read", "a"},
       "vantorelle-cli: --repeat and --log belong to the chip commands but read"},
      {{"--log", "x.csv", "convert", "a", "b"},
       "vantorelle-cli: --repeat and --log belong to the chip commands but read"},
      {{"--serial", "0,4", "verify", "a"},
       "vantorelle-cli: --serial belongs to program (a field) and report (a chip's number)"},
      {{"--serial", "500", "program", "a"},
       "vantorelle-cli: --serial takes ADDR,SIZE[,le|be|ascii|bcd]"},
      {{"--serial", "0x10,4", "report", "l.csv"},
       "vantorelle-cli: report --serial takes a chip's serial number (decimal)"},
      {{"--quantity", "0", "job", "new", "a"},
       "vantorelle-cli: --quantity takes a number of good chips, 1 or more"},
      {{"--quantity", "5", "run", "j"},
       "vantorelle-cli: --quantity and --expires belong to job new"},
      {{"-n", "verify", "a"}, "vantorelle-cli: -n belongs to program, erase and lock"},
      {{"--since", "2026-01-01", "id"},
       "vantorelle-cli: --since, --until and --csv belong to report"},
      {{"--csv", "run", "job.json"}, "vantorelle-cli: --since, --until and --csv belong to report"},
      {{"--verify", "verify", "a"}, "vantorelle-cli: --verify belongs to report"},
      {{"--trust", "k.pub", "program", "a"},
       "vantorelle-cli: --trust belongs to run, job show and report, --key to job sign"},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.words);
    // An empty exit compares unequal to the code, so an option that was wrongly accepted fails
    // here too.
    EXPECT_EQ(p.exit, kExitUsage) << c.words.front();
    EXPECT_EQ(p.error, c.error) << c.words.front();
  }
}

// What a job fixes is the job's to refuse (run names it as fixed by the job), and what run
// takes passes.
TEST(Options, RunTakesWhatAJobLeavesFree) {
  // The same --crc that is refused with verify above must pass with run. The last two rows are no
  // runs: they pair --repeat and --crc with commands they belong to.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"--repeat", "-p", "COM1", "--station", "s", "--trust", "k.pub", "-n", "run", "j"},
           {"--serial", "0,4", "run", "j"},
           {"--crc", "run", "j"},
           {"--log", "l.csv", "run", "j"},
           {"--repeat", "diff", "a"},
           {"--crc", "checksum", "a"}}) {
    const Parsed p = Parse(words);
    EXPECT_FALSE(p.exit) << words.front() << ": " << p.error;
  }
}

}  // namespace
}  // namespace vantorelle::cli
