// Releasing a job to a station: the trust policy's own faults, the signatures a policy asks for
// (two people, each with a key of their own), an expired job and a version lower than one run
// before; and the fields of a job that carry these.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/crypto.h"
#include "line/job.h"
#include "line/job_release.h"

namespace vantorelle::line {
namespace {

// GenerateKeyPair is dereferenced unchecked, so a test asserts CryptoAvailable before it makes one
// of these. Keys are new for each object: a policy and the jobs tried against it must share one.
struct People {
  KeyPair ann = *GenerateKeyPair(), bo = *GenerateKeyPair(), eve = *GenerateKeyPair();
};

// The role arguments are JSON text pasted in as they stand, so a case can pass an empty list or a
// role named twice. Eve is in no policy, which makes her the stranger.
std::string Policy(const People& p, const std::string& annRoles = R"(["engineer"])",
                   const std::string& require = R"(["engineer", "quality"])") {
  return R"({ "vantorelle_trust": 1, "keys": [
    { "name": "ann", "key": ")" +
         p.ann.publicKey + R"(", "roles": )" + annRoles + R"( },
    { "name": "bo", "key": ")" +
         p.bo.publicKey + R"(", "roles": ["quality"] } ],
  "require": )" +
         require + " }";
}

// The content is taken after the fields are set and before a signature is added, so signatures do
// not cover one another. A field set on the returned job is not in its content.
Job SignedBy(const std::vector<const KeyPair*>& signers) {
  Job job;
  job.name = "controller";
  job.version = "2";
  job.chip = "AT89C2051";
  job.imagePath = "fw.bin";
  job.imageSha256 = std::string(64, 'a');
  job.content = JobContent(job);
  for (const KeyPair* k : signers)
    job.signatures.push_back({k->publicKey, *Sign(job.content, k->secretKey)});
  return job;
}

TEST(Release, APolicyThatCannotReleaseAnythingIsRefused) {
  ASSERT_TRUE(CryptoAvailable());
  const People p;
  struct Case {
    std::string text;
    const char* says;
  };
  // Cases that edit the text call Policy(p) twice: the same keys give the same text, so an offset
  // found in one copy holds in the other. The edited text stays well-formed JSON, so it is the
  // policy's rules that refuse it.
  const Case cases[] = {
      {"", "no trust policy"},
      {"[1]", "no trust policy"},
      {R"({"vantorelle_trust": 2, "keys": [], "require": []})", "format 1"},
      {Policy(p).replace(Policy(p).find("\"require\""), 9, "\"requires\""), "unknown field"},
      {R"({"vantorelle_trust": 1, "keys": [], "require": ["engineer"]})", "keys: must be a list"},
      {Policy(p, R"([])"), "keys[0]: roles"},
      {Policy(p, R"(["engineer", "engineer"])"), "keys[0]: roles"},
      {Policy(p, R"(["engineer"])", R"([])"), "require: must be"},
      {Policy(p, R"(["engineer"])", R"(["engineer", "safety"])"), "cannot give"},
      // One person with both roles still cannot release alone.
      {Policy(p, R"(["engineer", "quality"])", R"(["engineer", "quality", "safety"])"),
       "cannot give"},
      {Policy(p).replace(Policy(p).find(p.bo.publicKey), p.bo.publicKey.size(), p.ann.publicKey),
       "names a key or a holder twice"},
      {Policy(p).replace(Policy(p).find(p.bo.publicKey), p.bo.publicKey.size(), "x"),
       "keys[1]: key: must be a public key"},
  };
  for (const Case& c : cases) {
    const auto policy = ParseTrustPolicy(c.text, "trust.json");
    ASSERT_FALSE(policy) << c.text;
    EXPECT_NE(policy.failure().detail.find(c.says), std::string::npos) << policy.failure().detail;
    EXPECT_EQ(policy.failure().detail.rfind("trust.json: ", 0), 0u);
  }
}

TEST(Release, TwoRolesNeedTwoPeopleWhoseSignaturesHold) {
  ASSERT_TRUE(CryptoAvailable());
  const People p;
  const auto policy = ParseTrustPolicy(Policy(p), "trust.json");
  ASSERT_TRUE(policy) << policy.failure().detail;
  // Here ann holds both roles and bo still has quality, so the policy can be met, yet ann's single
  // signature must not count for two roles.
  const auto both = ParseTrustPolicy(Policy(p, R"(["engineer", "quality"])"), "trust.json");
  ASSERT_TRUE(both) << both.failure().detail;
  Job changed = SignedBy({&p.ann, &p.bo});
  changed.content += " ";
  // Ann's signature under her own key still holds. The same value listed with bo's key does not,
  // so it must not fill the quality role.
  Job copied = SignedBy({&p.ann});
  copied.signatures.push_back({p.bo.publicKey, copied.signatures[0].value});
  struct Case {
    const char* name;
    Job job;
    const TrustPolicy& trust;
    const char* says;  // empty: released
  };
  const Case cases[] = {
      {"unsigned", SignedBy({}), *policy, "it is not signed"},
      {"the engineer alone", SignedBy({&p.ann}), *policy, "it has only ann (engineer)"},
      {"the engineer and a stranger", SignedBy({&p.ann, &p.eve}), *policy,
       "needs the signatures of engineer and quality"},
      {"a stranger alone", SignedBy({&p.eve}), *policy, "signed by no key this station trusts"},
      {"the engineer twice", SignedBy({&p.ann, &p.ann}), *policy, "each by a key of its own"},
      {"one person with both roles", SignedBy({&p.ann}), *both, "each by a key of its own"},
      {"both", SignedBy({&p.ann, &p.bo}), *policy, ""},
      {"both, the other way round", SignedBy({&p.bo, &p.eve, &p.ann}), *policy, ""},
      {"changed after both signed", changed, *policy, "changed after ann signed it"},
      {"a signature copied to the other key", copied, *policy, "changed after bo signed it"},
  };
  for (const Case& c : cases) {
    const std::string problem = ReleaseProblem(c.job, c.trust, 0);
    // An empty says needs a branch of its own: find("") succeeds in any text, so the other branch
    // would pass a job that was wrongly refused.
    if (*c.says == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.says), std::string::npos) << c.name << ": " << problem;
    }
  }
  // The signatures round-trip through the job's text, in their order.
  const Job two = SignedBy({&p.ann, &p.bo});
  const auto reread = ParseJob(JobText(two), "two.json");
  ASSERT_TRUE(std::holds_alternative<Job>(reread));
  EXPECT_EQ(std::get<Job>(reread).signatures.size(), 2u);
  // The signatures hold only if ParseJob rebuilds the very bytes that were signed, so this also
  // checks that writing and reading leave the content unchanged.
  EXPECT_EQ(ReleaseProblem(std::get<Job>(reread), *policy, 0), "");
}

TEST(Release, AnExpiredJobAndALowerVersionAreRefused) {
  Job job = SignedBy({});
  job.expires = 1'800'000'000;
  job.expiresText = "2027-01-15T08:00:00Z";
  // The policy is empty and asks for no signature, so the unsigned job is judged by its expiry
  // alone. One second before that time it may still run; at the time itself it has expired.
  EXPECT_EQ(ReleaseProblem(job, {}, 1'799'999'999), "");
  EXPECT_EQ(ReleaseProblem(job, {}, 1'800'000'000), "it expired at 2027-01-15T08:00:00Z");
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Numeric parts compare as numbers: 10 is above 2 and 01 equals 1. A further part makes a
  // version higher, so 1.2.0 is above 1.2, and a number ranks above a letter in the same place, as
  // 2.1 against 2.a.
  const Case versions[] = {{"2", "10", -1},        {"1.10", "1.9", 1},  {"1.2", "1.2", 0},
                           {"1.2", "1", 1},        {"1.2.0", "1.2", 1}, {"01", "1", 0},
                           {"2-rc1", "2-rc2", -1}, {"2.b", "2.a", 1},   {"2.1", "2.a", 1}};
  for (const Case& c : versions) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " " << c.a;
  }
  job.version = "2";
  // Running the same version again is allowed: 2 is already in the list and nothing there is
  // higher.
  EXPECT_EQ(RollbackProblem(job.name, job.version, {"1", "2", "1.9"}), "");
  // Both 10 and 3 are above 2 and the message names 10; compared as text, 10 would come below 2.
  EXPECT_EQ(RollbackProblem(job.name, job.version, {"1", "10", "3"}),
            "it is version 2 of \"controller\", and version 10 of it has run already: a lower "
            "version is not run again");
}

TEST(Release, TheJobsFieldsForQuantityExpiryAndSignatures) {
  // head stops before the closing brace of the job, so each tail adds its fields and closes the
  // object.
  const std::string head =
      R"({"vantorelle_job": 1, "name": "c", "version": "1", "chip": "AT89C2051",
  "image": {"path": "f", "sha256": ")" +
      std::string(64, 'a') + R"("}, "serial": {"address": 0, "size": 2, "series": "S"})";
  struct Case {
    std::string tail;
    const char* field;  // empty: read
    const char* says;
  };
  const Case cases[] = {
      {R"(, "quantity": 5, "expires": "2027-03-31T20:00:00+02:00"})", "", ""},
      {R"(, "quantity": 0})", "quantity", "1 or more"},
      {R"(, "quantity": "5"})", "quantity", "whole number"},
      {R"(, "expires": "2027-03-31T20:00"})", "expires", "with its zone"},
      {R"(, "expires": "2027-03-31"})", "expires", "with its zone"},
      {R"(, "expires": "soon+1"})", "expires", "with its zone"},
      {R"(, "signatures": []})", "signatures", "1 to 16"},
      {R"(, "signatures": [{"key": "k"}]})", "signatures[0]", "must be"},
      {R"(, "signature": {"key": "k", "ed25519": "s"}, "signatures": [{"key": "k", "ed25519": "s"}]})",
       "signatures", "not both"},
  };
  for (const Case& c : cases) {
    const auto read = ParseJob(head + c.tail, "j.json");
    if (*c.field == '\0') {
      ASSERT_TRUE(std::holds_alternative<Job>(read)) << std::get<JobError>(read).text();
      const Job& job = std::get<Job>(read);
      EXPECT_EQ(job.quantity, 5u);
      // 20:00 at +02:00 is 18:00 UTC on 31 March 2027, which is 1806516000 seconds since 1970.
      EXPECT_EQ(job.expires, 1806516000);
      // Both are signed with the rest: they are in the content.
      EXPECT_NE(job.content.find("\"quantity\":5"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<JobError>(read)) << c.tail;
    EXPECT_EQ(std::get<JobError>(read).field, c.field) << std::get<JobError>(read).text();
    EXPECT_NE(std::get<JobError>(read).message.find(c.says), std::string::npos)
        << std::get<JobError>(read).text();
  }
  // A quantity needs serial numbers to be counted with.
  const auto unnumbered =
      ParseJob(head.substr(0, head.find(", \"serial\"")) + R"(, "quantity": 3})", "j.json");
  // Cutting head before its serial field leaves the image object closed, so the text is still
  // valid JSON and the quantity is what gets refused.
  ASSERT_TRUE(std::holds_alternative<JobError>(unnumbered));
  EXPECT_EQ(std::get<JobError>(unnumbered).field, "quantity");
}

}  // namespace
}  // namespace vantorelle::line
