// Job files: what a good one holds, and every way a bad one is refused with its file, line and
// field; the content a hash and a signature cover; signatures that hold and those that do not.
#include "line/job.h"

#include <gtest/gtest.h>

#include <string>

#include "line/crypto.h"
#include "line/job_release.h"

namespace vantorelle::line {
namespace {

// Feeds job text to ParseJob and checks either the Job it yields or the file, line and field of
// the JobError. The tests share one valid text from GoodJob and edit or extend it, so a refusal
// can be traced to a single change. Accepted jobs go back through JobText and ParseJob to show
// that the hash survives, and the signing test uses the same path. kSha is 64 hex digits because
// the parser refuses any other length; no image file is opened to compare it.
const std::string kSha(64, 'a');

std::string GoodJob() {
  return R"({
  "vantorelle_job": 1,
  "name": "controller",
  "version": "2",
  "notes": "rev B boards",
  "chip": "at89c2051",
  "image": { "path": "fw.hex", "sha256": ")" +
         kSha + R"(" },
  "operations": { "erase": true, "lock": 2, "signature_check": false },
  "serial": { "address": "0x7F0", "size": 4, "format": "bcd", "first": 1000, "step": 2,
              "series": "A", "file": "a.next" },
  "log": "../logs/line.csv"
}
)";
}

// Changes the first occurrence only, so from must be long enough to hit the intended field. Text
// that is not found fails the test but still returns the input unchanged; EXPECT is used because
// ASSERT cannot return from a function with a value.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(Job, AGoodOneAndWhatItHolds) {
  auto read = ParseJob(GoodJob(), "jobs/line.json");
  // The message after << is evaluated only on failure, when read does hold a JobError; otherwise
  // std::get would throw.
  ASSERT_TRUE(std::holds_alternative<Job>(read)) << std::get<JobError>(read).text();
  const Job& job = std::get<Job>(read);
  EXPECT_EQ(job.chip, "AT89C2051");  // the catalogue's spelling
  EXPECT_EQ(job.lockMode, 2);
  EXPECT_TRUE(job.erase);
  EXPECT_FALSE(job.signatureCheck);
  ASSERT_TRUE(job.serial);
  EXPECT_EQ(job.serial->field.address, 0x7F0u);
  EXPECT_EQ(job.serial->field.format, SerialFormat::Bcd);
  EXPECT_EQ(job.serial->first, 1000u);
  EXPECT_EQ(job.serial->step, 2u);
  // Paths resolve against the job file's directory, not the working directory: jobs/ plus
  // ../logs/line.csv collapses to logs/line.csv.
  EXPECT_EQ(job.Resolve(job.imagePath), "jobs/fw.hex");
  EXPECT_EQ(job.Resolve(*job.log), "logs/line.csv");
  EXPECT_EQ(job.hash.size(), 64u);
  // Its own text reads back as the same job.
  const auto again = ParseJob(JobText(job), "other.json");
  ASSERT_TRUE(std::holds_alternative<Job>(again));
  // The second parse used another file name, so the hash must not depend on where the job was read
  // from.
  EXPECT_EQ(std::get<Job>(again).hash, job.hash);
  // The layout is not the content; a value is.
  const auto relaid =
      ParseJob(Replace(GoodJob(), "\"version\": \"2\",", "\"version\":\"2\" ,"), "x");
  EXPECT_EQ(std::get<Job>(relaid).hash, job.hash);
  const auto changed = ParseJob(Replace(GoodJob(), "\"first\": 1000", "\"first\": 1001"), "x");
  EXPECT_NE(std::get<Job>(changed).hash, job.hash);
  // A job may ask for the operator and the lot in every record; it is another job then.
  EXPECT_FALSE(job.requiresOperator || job.requiresLot);
  const auto named = ParseJob(
      Replace(GoodJob(), "\"log\":", "\"operator\": \"required\", \"lot\": \"required\", \"log\":"),
      "x");
  ASSERT_TRUE(std::holds_alternative<Job>(named)) << std::get<JobError>(named).text();
  const Job& withNames = std::get<Job>(named);
  EXPECT_TRUE(withNames.requiresOperator && withNames.requiresLot);
  EXPECT_NE(withNames.hash, job.hash);
  EXPECT_EQ(std::get<Job>(ParseJob(JobText(withNames), "y")).hash, withNames.hash);
}

TEST(Job, BadOnesNameTheFileLineAndField) {
  // One edit of GoodJob, from replaced by to, and the error it must give. An empty field means the
  // text failed as JSON before any field could be blamed.
  struct Case {
    const char* from;
    const char* to;
    int line;
    const char* field;
    const char* message;  // a part of it
  };
  const Case cases[] = {
      {"\"name\": \"controller\",", "", 1, "name", "missing"},
      {"\"chip\": \"at89c2051\"", "\"chip\": \"AT89C9999\"", 6, "chip",
       "no chip of the device menu"},
      {"\"chip\": \"at89c2051\"", "\"chip\": \"AT89C55WD\"", 6, "chip", "the chips are:"},
      {"\"lock\": 2", "\"lock\": 3", 8, "operations.lock", "offers lock modes 0..2"},
      {"\"lock\": 2", "\"lock\": \"2\"", 8, "operations.lock", "whole number"},
      {"\"erase\": true", "\"erase\": 1", 8, "operations.erase", "true or false"},
      {"\"0x7F0\"", "\"0x7FE\"", 9, "serial.address", "outside the AT89C2051's 2048 bytes"},
      {"\"size\": 4", "\"size\": 9", 9, "serial.size", "1..8 bytes"},
      {"\"bcd\"", "\"hex\"", 9, "serial.format", "le, be, ascii or bcd"},
      {"\"first\": 1000", "\"first\": 100000000", 9, "serial.first", "does not fit"},
      {"\"step\": 2", "\"step\": 0", 9, "serial.step", "1 or more"},
      {"\"series\": \"A\",", "", 9, "serial.series", "missing"},
      {"\"sha256\": \"", "\"sha256\": \"12", 7, "image.sha256", "64 hex digits"},
      {"\"notes\"", "\"note\"", 5, "note", "unknown field"},
      {"\"step\"", "\"stride\"", 9, "serial.stride", "unknown field"},
      {"\"vantorelle_job\": 1", "\"vantorelle_job\": 2", 2, "vantorelle_job", "format 1"},
      {"\"log\": \"../logs/line.csv\"", "\"log\": \"x\",", 12, "", "not JSON"},
      {"\"step\": 2", "\"step\": 33333E3333", 1, "", "number overflow"},
      {"\"log\":", "\"operator\": \"yes\", \"log\":", 11, "operator", "\"required\""},
      {"\"log\":", "\"lot\": true, \"log\":", 11, "lot", "text"},
  };
  for (const Case& c : cases) {
    const auto read = ParseJob(Replace(GoodJob(), c.from, c.to), "line.json");
    ASSERT_TRUE(std::holds_alternative<JobError>(read)) << c.to;
    const JobError& e = std::get<JobError>(read);
    EXPECT_EQ(e.file, "line.json") << c.to;
    EXPECT_EQ(e.line, c.line) << c.to << ": " << e.text();
    EXPECT_EQ(e.field, c.field) << c.to << ": " << e.text();
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.to << ": " << e.text();
  }
  EXPECT_EQ(std::get<JobError>(ReadJob("/nonexistent/line.json")).message, "no such job file");
}

// Layouts that would let a reader of the file misread what runs, or that would exhaust the
// stack of whatever walks the value: each refused with its line.
TEST(Job, LayoutTricksAreRefused) {
  // Holds the whole text as std::string, since a const char* would end at an embedded NUL.
  struct Case {
    std::string text;
    int line;
    const char* field;
    const char* message;
  };
  // Brackets are balanced, so depth alone is the reason to refuse this value.
  const std::string deep = "\"notes\": " + std::string(200000, '[') + std::string(200000, ']');
  const Case cases[] = {
      {Replace(GoodJob(), "\"lock\": 2", "\"lock\": 0, \"lock\": 2"), 8, "lock", "twice"},
      {Replace(GoodJob(), "\"name\"", "\"n\\u0061me\": \"x\", \"name\""), 3, "name", "twice"},
      {Replace(GoodJob(), "\"log\"",
               "\"signature\": {\"key\": \"k\", \"ed25519\": \"s\"},\n"
               "  \"signature\": {\"key\": \"k\", \"ed25519\": \"s\"},\n  \"log\""),
       12, "signature", "twice"},
      {GoodJob() + std::string(1, '\0'), 13, "", "follows the job's closing"},
      {GoodJob() + "{}", 13, "", "follows the job's closing"},
      {Replace(GoodJob(), "rev B boards", std::string("rev\0B", 5)), 5, "", "NUL"},
      {Replace(GoodJob(), "\"notes\": \"rev B boards\"", deep), 5, "", "nested more than"},
  };
  for (const Case& c : cases) {
    const auto read = ParseJob(c.text, "line.json");
    ASSERT_TRUE(std::holds_alternative<JobError>(read)) << c.message;
    const JobError& e = std::get<JobError>(read);
    EXPECT_EQ(e.line, c.line) << e.text();
    EXPECT_EQ(e.field, c.field) << e.text();
    EXPECT_NE(e.message.find(c.message), std::string::npos) << e.text();
  }
  // The same key in two objects, and braces inside strings, are no trick.
  const auto fine = ParseJob(Replace(GoodJob(), "rev B boards", "rev {B} \\\"[boards\\\""), "x");
  EXPECT_TRUE(std::holds_alternative<Job>(fine)) << std::get<JobError>(fine).text();
}

TEST(Job, SignaturesThatHoldAndThoseThatDoNot) {
  ASSERT_TRUE(CryptoAvailable());
  // The standard SHA-256 test vector for abc, which ties the hash to the algorithm and not just to
  // itself.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto engineer = GenerateKeyPair();
  const auto other = GenerateKeyPair();
  ASSERT_TRUE(engineer && other);
  EXPECT_EQ(PublicKeyOf(engineer->secretKey), engineer->publicKey);
  EXPECT_TRUE(IsPublicKey(engineer->publicKey));
  EXPECT_FALSE(IsPublicKey(engineer->secretKey));
  Job job = std::get<Job>(ParseJob(GoodJob(), "line.json"));
  EXPECT_EQ(SignatureProblem(job, engineer->publicKey), "it is not signed");
  // The signature is made over job.content, not over the file text. JobText then writes it into
  // the job, and the reread copy must still verify, so adding a signature must not alter the
  // content it covers.
  job.signatures = {Job::Signature{engineer->publicKey, *Sign(job.content, engineer->secretKey)}};
  const std::string signedText = JobText(job);
  const Job reread = std::get<Job>(ParseJob(signedText, "line.json"));
  EXPECT_EQ(SignatureProblem(reread, engineer->publicKey), "");
  EXPECT_NE(SignatureProblem(reread, other->publicKey).find("signed by another key"),
            std::string::npos);
  // Lock mode 1 is valid for this chip, so the edited job still parses and only the signature can
  // give it away. The edit relies on JobText writing "lock": 2 with exactly this spacing.
  const Job changed =
      std::get<Job>(ParseJob(Replace(signedText, "\"lock\": 2", "\"lock\": 1"), "line.json"));
  EXPECT_NE(SignatureProblem(changed, engineer->publicKey).find("changed after it was signed"),
            std::string::npos);
  // A signature copied from another key's job does not hold under the key it names.
  Job forged = reread;
  // Only the key name changes; the signature bytes still come from the engineer's key, so looking
  // up the key by name is not enough to pass.
  forged.signatures[0].key = other->publicKey;
  EXPECT_FALSE(SignatureProblem(forged, other->publicKey).empty());
}

}  // namespace
}  // namespace vantorelle::line
